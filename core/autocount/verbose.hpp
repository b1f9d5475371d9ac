#pragma once
// The subsystem's diagnostic lines, written only while
// BREVANTILE_AUTOCOUNT_VERBOSE is set (looked up anew at every call).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace brev::autocount {

bool autocount_verbose();

// Writes "[AutoCount] " + text + "\n" in one call when verbose is on.
void verbose_line(std::FILE* stream, const std::string& text);

using Clock = std::chrono::steady_clock;
// Whole milliseconds since `start`, truncated.
std::int64_t elapsed_ms(Clock::time_point start);

}  // namespace brev::autocount
