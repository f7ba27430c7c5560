// The service's start-up: makes the logger and the empty default router ready, then runs
// the library's start-up, which ends the process itself if the library cannot be built.
// Runs once, first, on the main thread, before any other thread exists.
#pragma once

namespace quorvane {

void startUp();

}  // namespace quorvane
