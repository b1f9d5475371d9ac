// Where the real drawings are: $BREVANTILE_CORPUS, else ../shared/corpus from
// the project's root. The benches that read them define BREV_SOURCE_DIR.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace brev::bench {

inline std::filesystem::path corpus_folder() {
    if (const char* set = std::getenv("BREVANTILE_CORPUS")) return set;
    return std::filesystem::path(BREV_SOURCE_DIR) / ".." / "shared" / "corpus";
}

}  // namespace brev::bench
