/*
 * Decides which paths file operations may touch. A request is made absolute, refused if it
 * contains "..", brought to canonical form and checked against the application data folder and the
 * user's picks. Roots and picks are stored in the same canonical form, because paths are compared
 * part by part as text. The other named roots complete relative paths but grant no access by
 * themselves.
 */
#include "shell/fs_scope.hpp"

#include <system_error>

namespace brev::shell {
namespace fs = std::filesystem;

namespace {

// Symlinks resolved for the part of the path that exists, the rest kept as
// written, so a link cannot lead out of a root.
fs::path canonical_prefix(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

// Compares whole components, so "/data/app" contains "/data/app/x" and itself but not
// "/data/application". An empty root would contain every path, so callers must keep empty roots
// out.
bool within(const fs::path& path, const fs::path& root) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator on the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

bool same_path(const fs::path& a, const fs::path& b) { return within(a, b) && within(b, a); }

}  // namespace

FsScope::FsScope(std::map<std::string, fs::path> roots) {
    // An empty root is left out, so its name is later answered as unknown.
    for (auto& [name, root] : roots)
        if (!root.empty()) roots_[name] = canonical_prefix(root);
    // Without an AppData root `own_` stays empty, and check() then grants nothing through it.
    if (auto own = roots_.find("AppData"); own != roots_.end()) own_ = own->second;
}

std::map<std::string, fs::path> standard_roots(const fs::path& app_data, const fs::path& documents,
                                               const fs::path& downloads, const fs::path& desktop) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return {
        {"AppData", app_data}, {"Document", documents}, {"Download", downloads}, {"Desktop", desktop}, {"Temp", temp}};
}

Expected<fs::path, std::string> FsScope::base_directory(const std::string& name) const {
    auto it = roots_.find(name);
    if (it == roots_.end()) return fail("unknown base directory: " + name);
    return it->second;
}

// A picked folder opens everything beneath it, a picked file just itself.
void FsScope::allow_picked(const fs::path& picked) {
    std::lock_guard lock(picked_mutex_);
    picked_.push_back(canonical_prefix(picked));
}

bool FsScope::picked(const fs::path& canonical) const {
    std::lock_guard lock(picked_mutex_);
    for (const auto& root : picked_)
        if (within(canonical, root)) return true;
    return false;
}

bool FsScope::is_root(const fs::path& canonical) const {
    for (const auto& [name, root] : roots_)
        if (same_path(canonical, root)) return true;
    return false;
}

Expected<void, std::string> FsScope::check(const fs::path& canonical, FsAccess access) const {
    const bool own = !own_.empty() && within(canonical, own_);
    // Comes before the grants, since the data folder lies within itself and would pass them: its
    // files can be changed, the folder itself cannot. The same holds for a root the user picked.
    if (access != FsAccess::Read && is_root(canonical))
        return fail("forbidden path: " + canonical.string() + " (a root folder itself)");
    // Picks are not consulted here: choosing a file allows reading and writing it, but not
    // removing or renaming it.
    if (access == FsAccess::Manage) {
        if (own) return {};
        return fail("forbidden path: " + canonical.string() +
                    " (folders are made, and files removed or renamed, only inside the application data folder)");
    }
    if (own || picked(canonical)) return {};
    return fail("forbidden path: " + canonical.string());
}

Expected<fs::path, std::string> FsScope::resolve(const std::string& path, const std::string& base_dir,
                                                 FsAccess access) const {
    // System calls end a path at the first NUL, so the path checked would differ from the one
    // opened.
    if (path.find('\0') != std::string::npos) return fail(std::string("invalid path: contains a NUL character"));
    fs::path p(path);
    if (!base_dir.empty() && p.is_relative()) {
        BREV_TRY(base, base_directory(base_dir));
        p = *base / p;
    }
    if (!p.is_absolute()) return fail("forbidden path: " + path + " (not absolute)");
    // Tested before lexically_normal, which would fold ".." away as text; after a symlink that can
    // name another folder than the system would reach.
    for (const auto& part : p)
        if (part == "..") return fail("forbidden path: " + p.string() + " (\"..\" is not allowed)");
    const fs::path canonical = canonical_prefix(p.lexically_normal());
    BREV_TRY_VOID(check(canonical, access));
    // Callers should use this path and not the requested text, as it is the one that was checked.
    return canonical;
}

}  // namespace brev::shell
