// The quorvane service: parses, validates and formats telephone numbers over HTTP on port
// 8080. It takes no arguments and reads no configuration.
#include "cmd/quorvane/handlers.h"
#include "cmd/quorvane/log.h"
#include "cmd/quorvane/router.h"
#include "cmd/quorvane/server.h"
#include "cmd/quorvane/startup.h"

int main() {
  quorvane::startUp();
  quorvane::Router& router = quorvane::defaultRouter();
  router.handle("/parse", quorvane::parse);
  router.handle("/", quorvane::index);
  quorvane::logFatal(quorvane::listenAndServe(router));
}
