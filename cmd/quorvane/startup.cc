#include "cmd/quorvane/startup.h"

#include "cmd/quorvane/log.h"
#include "cmd/quorvane/router.h"
#include "telvora/startup.h"

namespace quorvane {

void startUp() {
  // The JSON writer needs no preparation.
  prepareLogger();
  makeDefaultRouter();
  i18n::telvora::buildTablesAndPatterns();
}

}  // namespace quorvane
