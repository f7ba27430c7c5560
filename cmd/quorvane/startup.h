// The service's start-up: fixes how the allocator keeps large blocks, makes the logger and the
// empty default router ready, then runs the library's start-up, which ends the process itself
// if the library cannot be built.
// Runs once, first, on the main thread, before any other thread exists.
#pragma once

namespace quorvane {

void startUp();

}  // namespace quorvane
