#pragma once
// Checks every path that a project-file command receives and names the
// temporary and backup siblings of a project file.
#include <filesystem>
#include <string>

#include "common/expected.hpp"

namespace brev::project_io {

// The path to use for all further work, or the refusal text.
Expected<std::filesystem::path, std::string> validate_project_path(const std::string& text);

// The canonical parent joined with the requested path's file name.
std::filesystem::path join_canonical_parent(const std::filesystem::path& requested,
                                            const std::filesystem::path& canonical_parent);

// job.bvx + ".tmp" -> job.bvx.tmp in the same folder; fails for a path
// without a file name.
Expected<std::filesystem::path, std::string> sibling_temp_path(const std::filesystem::path& path,
                                                               const std::string& suffix);

}  // namespace brev::project_io
