/*
 * Keeps saves of one target apart within this process and cleans up after those that break off. A
 * save takes a SaveLock, clears stale temps, fills a TempFile and calls placed() once the file has
 * its final name; without that call the destructor deletes it.
 */
#include "project_io/save_session.hpp"

#include <unistd.h>

#include <map>
#include <mutex>

#include "common/files.hpp"
#include "common/noted_temps.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

Status run_step(const SaveOptions& options, std::string_view step) {
    if (!options.before_step) return {};
    return options.before_step(step);
}

namespace {

std::mutex g_locks_mutex;
// Weak, so that a mutex lives only as long as a SaveLock holds or waits for it.
std::map<std::string, std::weak_ptr<std::mutex>> g_locks;

std::shared_ptr<std::mutex> path_mutex(const fs::path& target) {
    std::lock_guard guard(g_locks_mutex);
    for (auto it = g_locks.begin(); it != g_locks.end();) it = it->second.expired() ? g_locks.erase(it) : std::next(it);
    // /a/./job.bvx and /a/job.bvx share a mutex; a symbolic link to the file gets its own.
    std::weak_ptr<std::mutex>& slot = g_locks[target.lexically_normal().string()];
    std::shared_ptr<std::mutex> mutex = slot.lock();
    if (!mutex) slot = mutex = std::make_shared<std::mutex>();
    return mutex;
}

}  // namespace

SaveLock::SaveLock(const fs::path& target) {
    auto mutex = path_mutex(target);
    mutex->lock();
    held_ = std::move(mutex);
}

// Unlocks before held_ is released, as the mutex may go with it.
SaveLock::~SaveLock() { static_cast<std::mutex*>(held_.get())->unlock(); }

fs::path unique_temp_path(const fs::path& target) {
    fs::path temp = target;
    temp.replace_filename(target.filename().string() + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
                          random_uuid_v4());
    return temp;
}

void clear_stale_temps(const fs::path& target) {
    const std::string base = target.filename().string();
    const fs::path folder = target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = temp_owner(name, base);
        // This process's own temps count as stale, so the target's SaveLock must be held, or a
        // running save loses its file.
        const bool stale = name == base + ".tmp" || (owner > 0 && (owner == ::getpid() || process_is_gone(owner)));
        if (!stale || !it->is_regular_file(ec)) continue;
        if (::unlink(it->path().c_str()) == 0) log_line("Removed stale temp project file: " + it->path().string());
    }
}

Expected<TempFile, std::string> TempFile::create(const fs::path& target) {
    const fs::path path = unique_temp_path(target);
    BREV_TRY(fd, create_new_file(path, 0644));
    return TempFile(path, std::move(*fd), note_temp(path));
}

TempFile::TempFile(TempFile&& o) noexcept
    : path_(std::move(o.path_)), fd_(std::move(o.fd_)), note_(std::move(o.note_)) {
    // A moved-from string may keep its text, and the old object's destructor would then delete the
    // new owner's file.
    o.path_.clear();
    o.note_.clear();
}

void TempFile::placed() {
    path_.clear();
    drop_note();
}

void TempFile::drop_note() {
    drop_temp_note(note_);
    note_.clear();
}

TempFile::~TempFile() {
    (void)fd_.close();  // nobody is left to tell; the file goes anyway
    if (!path_.empty()) ::unlink(path_.c_str());
    drop_note();
}

}  // namespace brev::project_io
