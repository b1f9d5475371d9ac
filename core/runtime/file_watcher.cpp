#include "runtime/file_watcher.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <set>
#include <vector>

#include "common/files.hpp"

namespace brev {

namespace {

constexpr std::uint32_t kCountedEvents = IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

FileWatcher& FileWatcher::process() {
    // Never destroyed: the thread runs until the process ends.
    static FileWatcher* watcher = new FileWatcher();
    return *watcher;
}

FileWatcher::~FileWatcher() {
    if (thread_.joinable()) thread_.detach();
}

Expected<void, std::string> FileWatcher::start_locked() {
    if (fd_ >= 0) return {};
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) return fail("Failed to create the file watcher: " + errno_text(errno));
    try {
        thread_ = std::thread([this, fd] { run(fd); });
    } catch (const std::exception& e) {
        ::close(fd);
        return fail(std::string("Failed to start the file watcher thread: ") + e.what());
    }
    fd_ = fd;
    return {};
}

Expected<void, std::string> FileWatcher::add_folder_locked(const std::string& folder) {
    auto it = folders_.find(folder);
    if (it != folders_.end()) {
        ++it->second.refs;
        return {};
    }
    const int wd = inotify_add_watch(fd_, folder.c_str(), kCountedEvents | IN_ONLYDIR);
    if (wd < 0) return fail("Failed to watch folder " + folder + ": " + errno_text(errno));
    folders_[folder] = Folder{wd, 1};
    folder_of_wd_[wd] = folder;
    return {};
}

void FileWatcher::release_folder_locked(const std::string& folder) {
    auto it = folders_.find(folder);
    if (it == folders_.end() || --it->second.refs > 0) return;
    inotify_rm_watch(fd_, it->second.wd);
    folder_of_wd_.erase(it->second.wd);
    folders_.erase(it);
}

Expected<void, std::string> FileWatcher::watch(const void* scope, const std::string& id,
                                               const std::filesystem::path& canonical, OnChange on_change) {
    const std::string folder = canonical.parent_path().string();
    const std::string name = canonical.filename().string();
    if (folder.empty() || name.empty()) return fail("Failed to watch " + canonical.string() + ": no parent folder");
    std::lock_guard lock(mutex_);
    if (auto started = start_locked(); !started) return started;
    if (auto added = add_folder_locked(folder); !added) return added;
    const Key key{scope, id};
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        release_folder_locked(it->second.folder);
        entries_.erase(it);
    }
    entries_.emplace(key, Entry{folder, name, std::make_shared<OnChange>(std::move(on_change))});
    return {};
}

void FileWatcher::forget_scope(const void* scope) {
    std::lock_guard running(dispatch_mutex_);
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->first.first == scope) {
            release_folder_locked(it->second.folder);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t FileWatcher::registrations() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t FileWatcher::folder_watches() const {
    std::lock_guard lock(mutex_);
    return folders_.size();
}

void FileWatcher::run(int fd) {
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::cerr << "[HotReload] Watch error: " << errno_text(errno) << std::endl;
            return;
        }
        std::map<int, std::vector<std::string>> changed;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + off);
            off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & IN_IGNORED) {
                std::lock_guard lock(mutex_);
                folder_of_wd_.erase(ev->wd);
                continue;
            }
            if ((ev->mask & kCountedEvents) == 0 || ev->len == 0) continue;
            changed[ev->wd].emplace_back(ev->name);
        }
        if (!changed.empty()) dispatch(changed);
    }
}

void FileWatcher::dispatch(const std::map<int, std::vector<std::string>>& changed) {
    std::lock_guard running(dispatch_mutex_);
    std::vector<std::shared_ptr<OnChange>> due;
    {
        std::lock_guard lock(mutex_);
        std::set<std::pair<std::string, std::string>> files;
        for (const auto& [wd, names] : changed) {
            auto folder = folder_of_wd_.find(wd);
            if (folder == folder_of_wd_.end()) continue;
            for (const auto& name : names) files.emplace(folder->second, name);
        }
        for (const auto& [key, entry] : entries_)
            if (files.count({entry.folder, entry.name})) due.push_back(entry.on_change);
    }
    for (const auto& fn : due) {
        try {
            (*fn)();
        } catch (const std::exception& e) {
            std::cerr << "[HotReload] Watch error: " << e.what() << std::endl;
        }
    }
}

}  // namespace brev
