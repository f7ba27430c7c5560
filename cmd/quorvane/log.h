// The process-wide logger: lines on standard error, each beginning with the local date and
// time ("2006/01/02 15:04:05 "), ending in one line feed. Each line, however long, goes out
// in one write under the logger's lock, so lines of different tasks never interleave.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quorvane {

// Makes the logger ready (the local time zone); called once by startUp.
void prepareLogger();

// The line that logLine writes for `text` at time `t`.
std::string formatLogLine(std::time_t t, std::string_view text);

void logLine(std::string_view text);

// Writes `text` as one log line and ends the process with exit status 1 at once, running no
// clean-up.
[[noreturn]] void logFatal(std::string_view text);

}  // namespace quorvane
