#pragma once
// One inotify watcher for the whole process: one descriptor, one thread,
// reference-counted folder watches and a registry from (scope, document id)
// to the watched file. A scope is whatever owns the registrations (the
// application state); forgetting it guarantees that none of its callbacks
// runs afterwards.
//
// What counts as a change of the file: IN_CLOSE_WRITE and IN_ATTRIB
// (modified) and IN_MOVED_FROM / IN_MOVED_TO (renamed away, renamed onto it).
// Created and deleted do not count. Notifications read in one batch give at
// most one callback per registration.
//
// A watched folder that is deleted, moved away or replaced loses its watch
// (the kernel says so, or a look at its place every few hundred milliseconds
// does); the folder stays registered and is watched again as soon as it
// exists once more, at once when a new registration is made in it. Files of the registrations in it that exist by then
// count as changed: the folder came back with new copies of them.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/expected.hpp"

namespace brev {

class FileWatcher {
public:
    // Runs on the watcher thread.
    using OnChange = std::function<void()>;

    static FileWatcher& process();

    FileWatcher() = default;
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Watches the folder of `canonical` for changes of that file, replacing
    // the registration of (scope, id). Fails with the step and the system's
    // text; nothing is registered then.
    Expected<void, std::string> watch(const void* scope, const std::string& id, const std::filesystem::path& canonical,
                                      OnChange on_change);
    // Drops every registration of the scope; waits for a running callback.
    void forget_scope(const void* scope);

    // Registrations and folder watches in use, for tests.
    std::size_t registrations() const;
    std::size_t folder_watches() const;

private:
    struct Entry {
        std::string folder;
        std::string name;
        std::shared_ptr<OnChange> on_change;
    };
    struct Folder {
        int wd = -1;  // -1: the folder is gone and waits to be watched again
        int refs = 0;
        dev_t dev = 0;  // the folder the watch is on
        ino_t ino = 0;
    };
    using Key = std::pair<const void*, std::string>;

    Expected<void, std::string> start_locked();
    Expected<void, std::string> add_folder_locked(const std::string& folder, const Key& registering);
    Expected<void, std::string> rewatch_locked(const std::string& folder, Folder& f, const Key* registering);
    void release_folder_locked(const std::string& folder);
    void drop_watch_locked(const std::string& folder, Folder& f, const char* why);
    void folder_gone_locked(int wd, std::uint32_t mask);
    void check_folders();
    void run(int fd);
    // False when the descriptor failed for good.
    bool read_events(int fd);
    void dispatch(const std::map<int, std::vector<std::string>>& changed);
    void report_rechecked();
    // Runs with dispatch_mutex_ held.
    static void run_callbacks(const std::vector<std::shared_ptr<OnChange>>& due);

    mutable std::mutex mutex_;   // registry, folders and rechecks
    std::mutex dispatch_mutex_;  // held while callbacks run
    int fd_ = -1;
    std::thread thread_;
    std::map<Key, Entry> entries_;
    std::map<std::string, Folder> folders_;
    std::map<int, std::string> folder_of_wd_;
    // Registrations in folders watched again, reported as changed when their
    // file exists.
    std::vector<Key> recheck_;
};

}  // namespace brev
