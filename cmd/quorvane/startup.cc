#include "cmd/quorvane/startup.h"

#include <malloc.h>

#include "cmd/quorvane/log.h"
#include "cmd/quorvane/router.h"
#include "telvora/startup.h"

namespace quorvane {

void startUp() {
  // glibc raises its threshold for mapping large blocks each time one is freed, and with it the
  // size at which it trims the heap; a single 1 MB head then leaves megabytes resident in its
  // event loop's heap for good. A fixed threshold keeps large buffers mapped, so that they go
  // back to the system when their request ends.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // The JSON writer needs no preparation.
  prepareLogger();
  makeDefaultRouter();
  i18n::telvora::buildTablesAndPatterns();
}

}  // namespace quorvane
