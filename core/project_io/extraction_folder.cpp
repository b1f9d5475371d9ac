/*
 * Keeps the temporary copies of one running process in a folder named after its pid and cleans up
 * after it. Folders made here are remembered in one set and single copies in a separate list, each
 * behind its own mutex. Every folder removal first checks that the path is a real directory of
 * this user.
 */
#include "project_io/extraction_folder.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <iostream>
#include <set>
#include <vector>

#include "common/files.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "brevantile-";

std::mutex g_mutex;
std::set<fs::path> g_made;
std::mutex g_copies_mutex;
std::vector<fs::path> g_copies;

void remove_at_exit() { remove_extraction_folders(); }

// The pid in "brevantile-<pid>", or 0 for any other name.
pid_t folder_owner(std::string_view name) {
    // At most nine digits are taken, so the largest result, 999999999, fits a 32-bit pid_t and the
    // sum below cannot overflow.
    if (!name.starts_with(kPrefix) || name.size() == kPrefix.size() || name.size() > kPrefix.size() + 9) return 0;
    pid_t pid = 0;
    for (char c : name.substr(kPrefix.size())) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// A real folder of ours, never a link someone planted under our name.
bool is_own_folder(const fs::path& folder) {
    // lstat describes a link itself, so a symbolic link fails S_ISDIR even when it points to a
    // folder of this user.
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

Expected<fs::path, std::string> extraction_folder() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return fail("Failed to find the temporary folder: " + ec.message());
    const fs::path folder = temp / (std::string(kPrefix) + std::to_string(::getpid()));
    std::lock_guard guard(g_mutex);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("Failed to create " + folder.string() + ": " + errno_text(errno));
    // EEXIST passes the mkdir, since a later call finds its own folder, so this check decides
    // whether the existing entry may be used.
    if (!is_own_folder(folder)) return fail("Failed to create " + folder.string() + ": " + errno_text(EEXIST));
    // Registered after g_made was constructed, so at exit the handler runs before the set is
    // destroyed.
    if (g_made.empty()) std::atexit(&remove_at_exit);
    g_made.insert(folder);
    return folder;
}

void record_extracted_copy(const fs::path& copy) {
    std::lock_guard guard(g_copies_mutex);
    g_copies.push_back(copy);
}

void release_extracted_copies(const std::function<bool(const fs::path&)>& in_use) {
    // The lock is held while in_use runs, so that callback must not call back into this function
    // or record_extracted_copy.
    std::lock_guard guard(g_copies_mutex);
    std::vector<fs::path> kept;
    for (const fs::path& copy : g_copies) {
        if (in_use(copy)) {
            // Only claimed copies are kept; one whose unlink fails is logged and not tried again.
            kept.push_back(copy);
        } else if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
            std::cerr << "[ProjectIO] Failed to remove extracted copy " << copy.string() << ": " << errno_text(errno)
                      << std::endl;
        }
    }
    g_copies = std::move(kept);
}

void remove_extraction_folders() {
    std::lock_guard guard(g_mutex);
    for (const fs::path& folder : g_made) {
        std::error_code ec;
        if (is_own_folder(folder)) fs::remove_all(folder, ec);
    }
    g_made.clear();
}

void clear_dead_extraction_folders() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return;
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t owner = folder_owner(it->path().filename().string());
        if (owner <= 0 || owner == ::getpid() || !process_is_gone(owner)) continue;
        if (!is_own_folder(it->path())) continue;
        // A separate error code, because a failed removal stored in ec would end the scan.
        std::error_code removed;
        fs::remove_all(it->path(), removed);
    }
}

Expected<std::uint64_t, std::string> free_bytes(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return fail(errno_text(errno));
    // f_bavail leaves out blocks reserved for root and counts in f_frsize units: 1000 blocks of
    // 4096 give 4096000 bytes.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace brev::project_io
