/*
 * Writes tagged diagnostic lines on request and measures the times they report.
 */
#include "autocount/verbose.hpp"

#include <cstdlib>

namespace brev::autocount {

// Presence alone counts, so a value of 0 also enables it.
bool autocount_verbose() { return std::getenv("BREVANTILE_AUTOCOUNT_VERBOSE") != nullptr; }

void verbose_line(std::FILE* stream, const std::string& text) {
    if (!autocount_verbose()) return;
    const std::string line = "[AutoCount] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    // Without this, a crash could lose lines still buffered.
    std::fflush(stream);
}

std::int64_t elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace brev::autocount
