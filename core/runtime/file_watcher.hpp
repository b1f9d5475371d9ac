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
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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
    Expected<void, std::string> watch(const void* scope, const std::string& id,
                                      const std::filesystem::path& canonical, OnChange on_change);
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
        int wd = -1;
        int refs = 0;
    };
    using Key = std::pair<const void*, std::string>;

    Expected<void, std::string> start_locked();
    Expected<void, std::string> add_folder_locked(const std::string& folder);
    void release_folder_locked(const std::string& folder);
    void run(int fd);
    void dispatch(const std::map<int, std::vector<std::string>>& changed);

    mutable std::mutex mutex_;       // registry and folders
    std::mutex dispatch_mutex_;      // held while callbacks run
    int fd_ = -1;
    std::thread thread_;
    std::map<Key, Entry> entries_;
    std::map<std::string, Folder> folders_;
    std::map<int, std::string> folder_of_wd_;
};

}  // namespace brev
