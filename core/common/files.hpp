#pragma once
// File helpers shared by every module that writes or reads user files.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "expected.hpp"

namespace brev {

// The system's text for an errno value.
std::string errno_text(int err);

// Writes all of `bytes` to `fd`, resuming after interrupted writes; false
// with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// Replaces `target` with `bytes` without ever truncating the only good copy:
// the bytes go to a fresh sibling in the same folder, are synced, and the
// sibling is renamed over the target; the folder is synced after. The parent
// folder must exist. Fails with the system's text of the failing step.
Expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// write_file_atomic onto the file that `target` leads to when it is a
// symbolic link (followed link by link, a dangling one included), so the
// link stays and its target gets the bytes; the sibling lies beside that
// target. A chain of more than 40 links fails with the system's text.
Expected<void, std::string> write_file_atomic_through_links(const std::filesystem::path& target,
                                                            std::string_view bytes);

// Twelve random lower-case hex digits, for the names of temporaries.
std::string random_hex_suffix();

// Whether no process of this pid is running (a pid of 0 or less never is gone).
bool process_is_gone(pid_t pid);

// Removes the temporaries that write_file_atomic calls of programs no longer
// running left in `folder` and, `depth` levels down, its folders; links are
// not followed. Each removal is logged.
void clear_dead_atomic_temps(const std::filesystem::path& folder, int depth);

// Makes the renames and creations in a folder durable (an empty path is the
// current folder). Best effort: a folder that cannot be synced leaves the
// renames in place.
void sync_folder(const std::filesystem::path& folder);

// Reads at most `limit` bytes of a regular file through one descriptor opened
// without blocking (a FIFO never hangs the caller). Fails with the system's
// text; `truncated` is set when the file holds more than `limit` bytes (then
// nothing is read when its size says so at once, else the first `limit`).
struct BoundedRead {
    std::string bytes;
    bool truncated = false;
};
Expected<BoundedRead, std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit);

// Fails for a path that names a device, a FIFO or a socket (after links):
// "Refusing to write <path>: it is not a regular file". Every command that
// writes a file the user named checks this first, so that a save never
// replaces a special file. Nothing there, a file or a folder passes.
Expected<void, std::string> refuse_special_file(const std::filesystem::path& path);

// Reads a whole file; fails with the system's text.
Expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace brev
