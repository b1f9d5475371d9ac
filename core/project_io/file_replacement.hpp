#pragma once
// Replacing a project file without ever destroying the previous good copy:
// the new content is complete in a ".tmp" sibling, the old file moves to the
// ".bak" sibling, and the ".tmp" is renamed into place.
#include <filesystem>
#include <string>

#include "project_io/file_io.hpp"

namespace brev::project_io {

// The rename that moves the finished file into place. Tests hand a failing
// one to the writers to check the recovery; everything else uses rename(2).
using RenameStep = Status (*)(const std::filesystem::path& from, const std::filesystem::path& to);
Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Archives: every failing step fails the save. When the final rename fails,
// the backup that this replacement made (and only that one) is moved back.
Status replace_strict(const std::filesystem::path& temp, const std::filesystem::path& target,
                      const std::filesystem::path& backup, RenameStep final_rename = &rename_path);

// Moves `backup` back to `target` (failures ignored) and gives the finalize error.
std::string restore_backup_after_failed_rename(const std::filesystem::path& backup,
                                               const std::filesystem::path& target, const std::string& cause);

// A bundle's project.json: failing to set the old file aside is ignored; a
// failed final rename is reported and nothing is restored.
Status replace_lenient(const std::filesystem::path& temp, const std::filesystem::path& target,
                       const std::filesystem::path& backup, RenameStep final_rename = &rename_path);

}  // namespace brev::project_io
