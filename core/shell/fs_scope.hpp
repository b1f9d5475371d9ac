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

class FsScope {
public:
    // `roots` by their base-directory name ("AppData", "Document", ...).
    explicit FsScope(std::map<std::string, std::filesystem::path> roots);

    // The path that a call names: `path` alone when absolute, else joined to
    // the base directory. Normalised, ".." refused, the longest existing
    // prefix canonicalised; fails unless it lies within an allowed root.
    Expected<std::filesystem::path, std::string> resolve(const std::string& path, const std::string& base_dir) const;

    // A path the user chose in a dialog becomes reachable (a folder with all
    // it holds).
    void allow_picked(const std::filesystem::path& picked);

    Expected<std::filesystem::path, std::string> base_directory(const std::string& name) const;

private:
    bool allowed(const std::filesystem::path& canonical) const;
    std::map<std::string, std::filesystem::path> roots_;
    mutable std::mutex picked_mutex_;
    std::vector<std::filesystem::path> picked_;
};

// The standard roots of this user: XDG folders and the temporary folder.
std::map<std::string, std::filesystem::path> standard_roots(const std::filesystem::path& app_data,
                                                            const std::filesystem::path& documents,
                                                            const std::filesystem::path& downloads,
                                                            const std::filesystem::path& desktop);

}  // namespace brev::shell
