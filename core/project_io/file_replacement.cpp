#include "project_io/file_replacement.hpp"

#include <cerrno>
#include <cstdio>

#include "common/files.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

namespace {

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

std::string finalize_error(const std::string& cause) { return "Failed to finalize project file: " + cause; }

}  // namespace

Status rename_path(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return fail(errno_text(errno));
    return {};
}

std::string restore_backup_after_failed_rename(const fs::path& backup, const fs::path& target,
                                               const std::string& cause) {
    if (entry_exists(backup)) (void)rename_path(backup, target);
    return finalize_error(cause);
}

Status replace_strict(const fs::path& temp, const fs::path& target, const fs::path& backup,
                      RenameStep final_rename) {
    bool made_backup = false;
    std::error_code ec;
    const fs::file_status target_status = fs::symlink_status(target, ec);
    if (!ec && fs::exists(target_status)) {
        if (fs::is_directory(target_status))
            return fail("Cannot replace directory with project file: " + target.string());
        if (entry_exists(backup)) {
            fs::remove(backup, ec);
            if (ec) return fail("Failed to remove old project backup: " + cause_text(ec));
        }
        if (auto moved = rename_path(target, backup); !moved)
            return fail("Failed to backup existing project file: " + moved.error());
        made_backup = true;
    }
    if (auto placed = final_rename(temp, target); !placed) {
        // A stale backup from an earlier save must not come back as the project.
        if (made_backup) return fail(restore_backup_after_failed_rename(backup, target, placed.error()));
        return fail(finalize_error(placed.error()));
    }
    sync_folder(target.parent_path());
    return {};
}

Status replace_lenient(const fs::path& temp, const fs::path& target, const fs::path& backup,
                       RenameStep final_rename) {
    if (entry_exists(target)) {
        std::error_code ec;
        fs::remove(backup, ec);
        (void)rename_path(target, backup);
    }
    if (auto placed = final_rename(temp, target); !placed) return fail(finalize_error(placed.error()));
    sync_folder(target.parent_path());
    return {};
}

}  // namespace brev::project_io
