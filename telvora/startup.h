// The library's start-up. buildTablesAndPatterns builds, once per process and in one fixed
// order, the calling-code table, the character maps, the constant patterns, the error values
// and the empty indexes and cache, then loads the embedded metadata. Nothing else of the
// library may be used before it has returned.
//
// Runs on the start-up thread only, before any other thread exists; it takes no lock. A
// second call after it has returned does nothing; a call while it runs stops the process.
#pragma once

#include <string_view>

namespace i18n::telvora {

void buildTablesAndPatterns();

// Stops the process because start-up failed: writes "panic: " + message, an empty line and a
// trace of the calling thread to standard error, and exits with status 2. For start-up code
// only (a constant pattern that does not compile, metadata that does not load).
[[noreturn]] void startupPanic(std::string_view message);

}  // namespace i18n::telvora
