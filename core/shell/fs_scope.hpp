#pragma once
// Which paths the interface's file-system service may touch: the allowed
// roots (the per-user data folder, documents, downloads, desktop, the
// temporary folder) and whatever the user picked in a dialog.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace brev::shell {

// What an operation does to the path it names, each kind reaching only what
// the interface uses it on: reading and writing files of the application data
// folder and what the user picked; making folders, removing and renaming only
// inside the application data folder. No kind changes a root itself.
enum class FsAccess { Read, Write, Manage };

class FsScope {
public:
    // `roots` by their base-directory name ("AppData", "Document", ...).
    explicit FsScope(std::map<std::string, std::filesystem::path> roots);

    // The path that a call names: `path` alone when absolute, else joined to
    // the base directory. Normalised, ".." refused, the longest existing
    // prefix canonicalised; fails unless `access` may reach it.
    Expected<std::filesystem::path, std::string> resolve(const std::string& path, const std::string& base_dir,
                                                         FsAccess access) const;

    // Whether `access` may reach `canonical`, a path already resolved (or the
    // real path of a folder that was opened): "forbidden path: ..." if not.
    Expected<void, std::string> check(const std::filesystem::path& canonical, FsAccess access) const;

    // The application data folder, the one root the program owns.
    const std::filesystem::path& own_root() const { return own_; }

    // A path the user chose in a dialog becomes reachable (a folder with all
    // it holds).
    void allow_picked(const std::filesystem::path& picked);

    Expected<std::filesystem::path, std::string> base_directory(const std::string& name) const;

private:
    bool picked(const std::filesystem::path& canonical) const;
    bool is_root(const std::filesystem::path& canonical) const;
    std::map<std::string, std::filesystem::path> roots_;
    std::filesystem::path own_;
    mutable std::mutex picked_mutex_;
    std::vector<std::filesystem::path> picked_;
};

// The standard roots of this user: XDG folders and the temporary folder.
std::map<std::string, std::filesystem::path> standard_roots(const std::filesystem::path& app_data,
                                                            const std::filesystem::path& documents,
                                                            const std::filesystem::path& downloads,
                                                            const std::filesystem::path& desktop);

}  // namespace brev::shell
