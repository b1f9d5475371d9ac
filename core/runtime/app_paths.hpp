#pragma once
// Where the program keeps its per-user files and finds its resources.
#include <filesystem>
#include <string>

#include "common/expected.hpp"

namespace brev {

inline constexpr const char* kAppIdentifier = "com.brevantile.brevantile";

// $XDG_DATA_HOME (or ~/.local/share) joined with the application identifier;
// fails with "unknown path" when neither variable gives an absolute folder.
Expected<std::filesystem::path, std::string> app_data_dir();

// The folder beside the executable ("share/brevantile" when installed).
std::filesystem::path resource_dir();

}  // namespace brev
