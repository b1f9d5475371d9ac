/*
 * Watches folders through inotify and calls back when a registered file in them changes. watch
 * starts the descriptor and thread on first use; from then on the thread loops over reading
 * events, checking the folders themselves and reporting files in folders that came back. Callbacks
 * run with dispatch_mutex_ held but mutex_ free, so they may call watch. Where both mutexes are
 * needed, dispatch_mutex_ is taken first; the reverse order could deadlock.
 */
#include "runtime/file_watcher.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <set>
#include <vector>

#include "common/files.hpp"

namespace brev {

namespace {

// Serves both as the mask asked of the kernel and as the filter in read_events, so the two cannot
// drift apart.
constexpr std::uint32_t kCountedEvents = IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;
// The folder itself went away: its watch is dead (or, once moved, follows
// the folder to a place nobody asked about).
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
// How often watched folders are looked at (and gone ones tried again).
constexpr int kCheckMs = 250;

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
    // fd_ is set only once the thread runs, so a failed start leaves it at -1 and the next watch
    // tries again.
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

Expected<void, std::string> FileWatcher::rewatch_locked(const std::string& folder, Folder& f, const Key* registering) {
    // IN_ONLYDIR makes the call fail when something other than a folder now has that name.
    const int wd = inotify_add_watch(fd_, folder.c_str(), kCountedEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) return fail("Failed to watch folder " + folder + ": " + errno_text(errno));
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        const std::string cause = errno_text(errno);
        inotify_rm_watch(fd_, wd);
        return fail("Failed to watch folder " + folder + ": " + cause);
    }
    // True only for a folder that had lost its watch. A fresh one still has no references here, so
    // its first watch reports nothing as changed.
    const bool renewed = f.wd < 0 && f.refs > 0;
    f.wd = wd;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    folder_of_wd_[wd] = folder;
    if (!renewed) return {};
    std::cerr << "[HotReload] Watching folder again: " << folder << std::endl;
    // The key being registered right now is left out: its caller is only just setting it up and
    // should not be told of a change. The others are only queued here; report_rechecked calls them
    // later, without mutex_.
    for (const auto& [key, entry] : entries_)
        if (entry.folder == folder && (registering == nullptr || key != *registering)) recheck_.push_back(key);
    return {};
}

Expected<void, std::string> FileWatcher::add_folder_locked(const std::string& folder, const Key& registering) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        Folder fresh;
        // The folder enters the map only after its watch succeeds, so a failure leaves no entry
        // behind.
        if (auto added = rewatch_locked(folder, fresh, nullptr); !added) return added;
        fresh.refs = 1;
        folders_[folder] = fresh;
        return {};
    }
    if (it->second.wd < 0) {
        if (auto added = rewatch_locked(folder, it->second, &registering); !added) return added;
    }
    ++it->second.refs;
    return {};
}

void FileWatcher::release_folder_locked(const std::string& folder) {
    auto it = folders_.find(folder);
    if (it == folders_.end() || --it->second.refs > 0) return;
    if (it->second.wd >= 0) {
        inotify_rm_watch(fd_, it->second.wd);
        // Removing a watch makes the kernel queue an IN_IGNORED for it. With the name gone,
        // folder_gone_locked finds nothing for that number and skips the event.
        folder_of_wd_.erase(it->second.wd);
    }
    folders_.erase(it);
}

void FileWatcher::drop_watch_locked(const std::string& folder, Folder& f, const char* why) {
    // Our watch goes even where the kernel keeps it (on a moved folder, or on
    // a deleted one while a file in it is still open).
    inotify_rm_watch(fd_, f.wd);
    // Events still queued under the old number must find no folder, or they would count against
    // the watch that replaces it.
    folder_of_wd_.erase(f.wd);
    f.wd = -1;
    std::cerr << "[HotReload] Watch error: folder " << folder << " " << why << "; it is watched again when it reappears"
              << std::endl;
}

void FileWatcher::folder_gone_locked(int wd, std::uint32_t mask) {
    auto name = folder_of_wd_.find(wd);
    if (name == folder_of_wd_.end()) return;  // already dropped, or released by its last user
    auto it = folders_.find(name->second);
    if (it == folders_.end()) return;
    drop_watch_locked(it->first, it->second, (mask & IN_MOVE_SELF) ? "was moved away" : "is gone");
}

void FileWatcher::check_folders() {
    std::lock_guard lock(mutex_);
    for (auto& [folder, f] : folders_) {
        if (f.wd < 0) {
            (void)rewatch_locked(folder, f, nullptr);  // still gone: tried again later
            continue;
        }
        // A folder deleted while a file in it is open gets no event until
        // that file is closed: its place is looked at instead.
        struct stat st {};
        // Device and inode tell a new folder at the same path from the one being watched; the path
        // alone would look unchanged.
        if (::stat(folder.c_str(), &st) != 0 || st.st_dev != f.dev || st.st_ino != f.ino) {
            drop_watch_locked(folder, f, "is gone or was replaced");
            (void)rewatch_locked(folder, f, nullptr);
        }
    }
}

Expected<void, std::string> FileWatcher::watch(const void* scope, const std::string& id,
                                               const std::filesystem::path& canonical, OnChange on_change) {
    const std::string folder = canonical.parent_path().string();
    const std::string name = canonical.filename().string();
    if (folder.empty() || name.empty()) return fail("Failed to watch " + canonical.string() + ": no parent folder");
    std::lock_guard lock(mutex_);
    if (auto started = start_locked(); !started) return started;
    const Key key{scope, id};
    // The new folder is taken before the old one is released. Registering again in the same folder
    // moves its count from 1 to 2 and back to 1, so the kernel watch stays up and no event is lost
    // in between. A failure returns before the earlier registration is touched.
    if (auto added = add_folder_locked(folder, key); !added) return added;
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        release_folder_locked(it->second.folder);
        entries_.erase(it);
    }
    // The callback is shared so that the watcher thread can copy the pointer under mutex_ and call
    // it after letting go, even if this entry is replaced meanwhile.
    entries_.emplace(key, Entry{folder, name, std::make_shared<OnChange>(std::move(on_change))});
    return {};
}

void FileWatcher::forget_scope(const void* scope) {
    // Waits for callbacks in progress and keeps new ones from being collected until the entries
    // are gone. A callback must therefore not call this itself: it would wait for its own end.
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
    for (;;) {
        // Woken on time even when nothing is watched yet: a folder added
        // meanwhile is looked at from the next tick on.
        struct pollfd ready {
            fd, POLLIN, 0
        };
        const int n = ::poll(&ready, 1, kCheckMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::cerr << "[HotReload] Watch error: " << errno_text(errno) << std::endl;
            return;
        }
        if (n > 0 && !read_events(fd)) return;
        // Also reached when poll times out, which is how a vanished folder is noticed without any
        // event.
        check_folders();
        report_rechecked();
    }
}

bool FileWatcher::read_events(int fd) {
    // The kernel hands over whole events only, so the loop below never meets one cut in half. The
    // alignment is needed to read the buffer as inotify_event.
    alignas(struct inotify_event) char buffer[64 * 1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return true;
        std::cerr << "[HotReload] Watch error: " << errno_text(errno) << std::endl;
        return false;
    }
    std::map<int, std::vector<std::string>> changed;
    for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + off);
        // len counts the name with its NUL padding, so adding it to the header size lands on the
        // next event.
        off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        // Handled while parsing, before dispatch: names gathered earlier in this batch for the
        // same watch then find no folder and are skipped.
        if (ev->mask & kFolderGone) {
            std::lock_guard lock(mutex_);
            folder_gone_locked(ev->wd, ev->mask);
            continue;
        }
        // Without a name the event is about the folder itself, such as a change of its own
        // permissions.
        if ((ev->mask & kCountedEvents) == 0 || ev->len == 0) continue;
        changed[ev->wd].emplace_back(ev->name);
    }
    if (!changed.empty()) dispatch(changed);
    return true;
}

void FileWatcher::report_rechecked() {
    std::lock_guard running(dispatch_mutex_);
    std::vector<std::shared_ptr<OnChange>> due;
    {
        std::lock_guard lock(mutex_);
        for (const Key& key : recheck_) {
            auto it = entries_.find(key);
            // The registration may have been forgotten since it was queued.
            if (it == entries_.end()) continue;
            std::error_code ec;
            if (std::filesystem::exists(std::filesystem::path(it->second.folder) / it->second.name, ec))
                due.push_back(it->second.on_change);
        }
        // Files that do not exist yet are dropped too; when one appears later, the renewed watch
        // reports it as an ordinary event.
        recheck_.clear();
    }
    run_callbacks(due);
}

void FileWatcher::dispatch(const std::map<int, std::vector<std::string>>& changed) {
    std::lock_guard running(dispatch_mutex_);
    std::vector<std::shared_ptr<OnChange>> due;
    {
        std::lock_guard lock(mutex_);
        // A set, so a save that brings both IN_CLOSE_WRITE and IN_ATTRIB for one file leaves one
        // pair and one callback per registration.
        std::set<std::pair<std::string, std::string>> files;
        for (const auto& [wd, names] : changed) {
            auto folder = folder_of_wd_.find(wd);
            if (folder == folder_of_wd_.end()) continue;
            for (const auto& name : names) files.emplace(folder->second, name);
        }
        // Goes over the registrations rather than the files, since several keys may watch the same
        // file and each is told.
        for (const auto& [key, entry] : entries_)
            if (files.count({entry.folder, entry.name})) due.push_back(entry.on_change);
    }
    run_callbacks(due);
}

void FileWatcher::run_callbacks(const std::vector<std::shared_ptr<OnChange>>& due) {
    for (const auto& fn : due) {
        // An exception leaving the thread would end the process, and the callbacks after this one
        // would not run.
        try {
            (*fn)();
        } catch (const std::exception& e) {
            std::cerr << "[HotReload] Watch error: " << e.what() << std::endl;
        }
    }
}

}  // namespace brev
