#pragma once
// Replacing a project file without ever leaving the path empty: the new
// content is complete in a temporary sibling, the old file gets a second name
// ".bak" (a hard link, a copy where links are refused), and one rename puts
// the new file in place.
#include <filesystem>
#include <string>

#include "project_io/file_io.hpp"
#include "project_io/save_session.hpp"

namespace brev::project_io {

// rename(2), replacing what is at `to`.
Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Archives: every failing step fails the save; the target is untouched by
// every failure.
Status replace_strict(const std::filesystem::path& temp, const std::filesystem::path& target,
                      const std::filesystem::path& backup, const SaveOptions& options);

// A bundle's project.json: a backup that cannot be made is passed over; a
// failed rename fails the save.
Status replace_lenient(const std::filesystem::path& temp, const std::filesystem::path& target,
                       const std::filesystem::path& backup, const SaveOptions& options);

}  // namespace brev::project_io
