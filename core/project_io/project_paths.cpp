/*
 * Turns path text into an absolute path, with links resolved where the file or its folder exists,
 * or into a refusal, and derives sibling names. The text is checked before the file system is
 * asked; an existing target is resolved whole, a new one through its parent.
 */
#include "project_io/project_paths.hpp"

#include "project_io/file_io.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

Expected<fs::path, std::string> validate_project_path(const std::string& text) {
    // System calls stop at the first null byte, so the path checked and the path opened could
    // differ.
    if (text.find('\0') != std::string::npos) return fail(std::string("Invalid path: contains null bytes"));
    // Two dots anywhere are refused, inside a file name too: simpler to trust
    // than a component-wise check.
    if (text.find("..") != std::string::npos) return fail(std::string("Invalid path: path traversal detected"));
    const fs::path path(text);
    if (!path.is_absolute()) return fail("Invalid path: must be absolute, got: " + text);

    std::error_code ec;
    if (fs::exists(fs::status(path, ec)) && !ec) {
        fs::path canonical = fs::canonical(path, ec);
        if (ec) return fail("Failed to canonicalize path: " + cause_text(ec));
        return canonical;
    }
    if (!path.has_parent_path() || path.parent_path() == path)
        return fail(std::string("Invalid path: no parent directory"));
    // The file is not there yet, so only its folder can be resolved; the name is put back as
    // given.
    const fs::path parent = path.parent_path();
    ec.clear();
    if (!fs::exists(fs::status(parent, ec)) || ec) return path;  // the writers create missing folders
    fs::path canonical_parent = fs::canonical(parent, ec);
    if (ec) return fail("Failed to canonicalize parent path: " + cause_text(ec));
    return join_canonical_parent(path, canonical_parent);
}

fs::path join_canonical_parent(const fs::path& requested, const fs::path& canonical_parent) {
    return canonical_parent / requested.filename();
}

Expected<fs::path, std::string> sibling_temp_path(const fs::path& path, const std::string& suffix) {
    // A path that ends in a slash, such as /jobs/, has no file name.
    if (!path.has_filename()) return fail("Invalid path: missing file name: " + path.string());
    fs::path sibling = path;
    sibling.replace_filename(path.filename().string() + suffix);
    return sibling;
}

}  // namespace brev::project_io
