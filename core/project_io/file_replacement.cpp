#include "project_io/file_replacement.hpp"

#include <sys/stat.h>
#include <unistd.h>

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

// A copy for file systems without hard links: complete beside the backup
// before it takes the backup's name.
Status copy_to_backup(const fs::path& target, const fs::path& backup) {
    BREV_TRY(in, open_regular_file(target));
    struct stat st {};
    if (::fstat(in->get(), &st) != 0) return fail(errno_text(errno));
    BREV_TRY(out, TempFile::create(backup));
    Status copied = copy_range(in->get(), 0, out->fd().get(), 0, static_cast<std::uint64_t>(st.st_size));
    if (copied) copied = out->fd().close();
    if (copied) copied = rename_path(out->path(), backup);
    if (copied) out->placed();
    return copied;
}

bool links_unsupported(int err) {
    return err == EPERM || err == EXDEV || err == EMLINK || err == ENOTSUP || err == ENOSYS;
}

// The previous file under the backup name too; the target keeps its name.
// The new backup is complete under a name of its own before it replaces the
// old one in one rename, so a kill at any step leaves a whole backup.
Status keep_backup(const fs::path& target, const fs::path& backup, const SaveOptions& options) {
    std::error_code ec;
    // Only a folder in the way is removed first: it is no backup.
    if (fs::is_directory(fs::symlink_status(backup, ec))) {
        fs::remove(backup, ec);
        if (ec) return fail("Failed to remove old project backup: " + cause_text(ec));
    }
    clear_stale_temps(backup);
    if (auto step = run_step(options, "link backup"); !step)
        return fail("Failed to backup existing project file: " + step.error());
    const fs::path linked = unique_temp_path(backup);
    if (::link(target.c_str(), linked.c_str()) != 0) {
        const int err = errno;
        if (!links_unsupported(err)) return fail("Failed to backup existing project file: " + errno_text(err));
        if (auto copied = copy_to_backup(target, backup); !copied)
            return fail("Failed to backup existing project file: " + copied.error());
        return {};
    }
    Status renamed = run_step(options, "rename backup");
    if (renamed) renamed = rename_path(linked, backup);
    // Renaming onto a link of the same file leaves both names (a kill before
    // the last save's rename left the backup linked to the target).
    ::unlink(linked.c_str());
    if (!renamed) return fail("Failed to remove old project backup: " + renamed.error());
    return {};
}

Status place(const fs::path& temp, const fs::path& target, const SaveOptions& options) {
    Status placed = run_step(options, "rename");
    if (placed) placed = rename_path(temp, target);
    if (!placed) return fail(finalize_error(placed.error()));
    // The save has succeeded; the step only lets a test end the program here.
    (void)run_step(options, "sync folder");
    sync_folder(target.parent_path());
    return {};
}

}  // namespace

Status rename_path(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return fail(errno_text(errno));
    return {};
}

Status replace_strict(const fs::path& temp, const fs::path& target, const fs::path& backup,
                      const SaveOptions& options) {
    std::error_code ec;
    const fs::file_status target_status = fs::symlink_status(target, ec);
    if (!ec && fs::exists(target_status)) {
        if (fs::is_directory(target_status))
            return fail("Cannot replace directory with project file: " + target.string());
        if (Status kept = keep_backup(target, backup, options); !kept) return kept;
    }
    return place(temp, target, options);
}

Status replace_lenient(const fs::path& temp, const fs::path& target, const fs::path& backup,
                       const SaveOptions& options) {
    if (entry_exists(target)) {
        Status kept = keep_backup(target, backup, options);
        if (!kept) log_line("Could not keep " + backup.filename().string() + ": " + kept.error());
    }
    return place(temp, target, options);
}

}  // namespace brev::project_io
