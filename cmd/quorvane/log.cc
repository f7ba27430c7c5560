/*
 * Stamps text with the local time and writes it to standard error; a line is formatted first and
 * only then written under one process-wide lock.
 */
#include "cmd/quorvane/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quorvane {
namespace {

std::mutex logMutex;

void writeAll(const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    // write may take only part of the bytes, so the loop resumes after that part; errors other
    // than an interrupted call drop the rest.
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void prepareLogger() { tzset(); }

std::string formatLogLine(std::time_t t, std::string_view text) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line = stamp;
  line += text;
  // The stamp ends in a blank, so the line is never empty here, even for empty text.
  if (line.back() != '\n') line.push_back('\n');
  return line;
}

void logLine(std::string_view text) {
  std::string line = formatLogLine(std::time(nullptr), text);
  std::lock_guard<std::mutex> lock(logMutex);
  writeAll(line);
}

void logFatal(std::string_view text) {
  logLine(text);
  std::_Exit(1);
}

}  // namespace quorvane
