/*
 * Reads a gzip tarball through libarchive, either to unpack it or to take only the version from
 * its manifest. Both ways start at open_package and step through next_entry, and entry_parts turns
 * an entry's path into plain names. When unpacking, unpack_entry refuses unsuitable kinds and link
 * targets before it changes anything for that entry; open_parent then walks down from the
 * unpacking folder one name at a time, and the file, folder or link is made relative to the
 * descriptor it answers.
 */
#include "updater/package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "common/files.hpp"
#include "common/json_text.hpp"

namespace brev::updater {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kManifestLimit = 64 * 1024;
constexpr std::size_t kReadBlock = 64 * 1024;
// No set-user-id, set-group-id or sticky bit, and nothing writable by others.
constexpr mode_t kKeptModeBits = 0775;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Parts = std::vector<std::string>;

// Owns one descriptor and closes it at the end of its life; -1 means none. Move assignment swaps,
// so the descriptor held before is closed when the assigned temporary ends.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string archive_text(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown libarchive error";
}

Expected<Reader, std::string> open_package(int fd) {
    // The descriptor may have been written or read before, so it is rewound first. libarchive does
    // not close a descriptor opened this way: it stays the caller's and can be read again.
    if (::lseek(fd, 0, SEEK_SET) != 0) return fail("cannot read the package from its start: " + errno_text(errno));
    Reader r(archive_read_new(), archive_read_free);
    if (!r) return fail(std::string("cannot start libarchive"));
    archive_read_support_filter_gzip(r.get());
    archive_read_support_format_tar(r.get());
    if (archive_read_open_fd(r.get(), fd, kReadBlock) != ARCHIVE_OK)
        return fail("the package cannot be read: " + archive_text(r.get()));
    return r;
}

// The next entry, nullptr at the end.
Expected<archive_entry*, std::string> next_entry(archive* a) {
    // The entry belongs to the archive and is reused by the next call, so it must be used up
    // before moving on.
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
    // ARCHIVE_WARN still delivers a usable entry, so it is let through.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail("the package cannot be read: " + archive_text(a));
    return e;
}

std::vector<std::string_view> split(std::string_view s) {
    // The views point into the text passed in, which must outlive them. A trailing slash adds no
    // part: "1.2.0/bin/" gives "1.2.0" and "bin". "a//b" gives an empty part in the middle, which
    // the callers skip.
    std::vector<std::string_view> out;
    while (!s.empty()) {
        const auto at = s.find('/');
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return out;
}

// The entry's path as names below the unpacking folder: relative, no "..".
Expected<Parts, std::string> entry_parts(const char* raw) {
    const std::string_view path = raw != nullptr ? raw : "";
    if (path.empty()) return fail(std::string("the package holds an entry without a name"));
    if (path[0] == '/') return fail("the package's entry " + json_quote(path) + " has an absolute path");
    Parts parts;
    for (const auto part : split(path)) {
        // Dropping these parts turns "./1.2.0//bin" into "1.2.0" and "bin", so the number of parts
        // is the true depth, which check_link_target and package_version count on.
        if (part.empty() || part == ".") continue;
        if (part == "..") return fail("the package's entry " + json_quote(path) + " leaves its folder");
        parts.emplace_back(part);
    }
    if (parts.empty()) return fail("the package's entry " + json_quote(path) + " names no file");
    return parts;
}

// A link may climb only out of the folders it lies in below the version
// folder, and only before it names anything: after a name, ".." would climb
// out of wherever that name leads, which may itself be a link.
Expected<void, std::string> check_link_target(const Parts& link, const char* raw, const std::string& shown) {
    const std::string_view target = raw != nullptr ? raw : "";
    const std::string outside =
        "the package's link " + shown + " to " + json_quote(target) + " leads outside its version folder";
    if (target.empty() || target[0] == '/') return fail(outside);
    // Needs at least two names, or the unsigned subtraction wraps; unpack_entry checks that first.
    // For the link "1.2.0/bin/tool" the depth is 1, so "../share/x" passes, while "../../x" brings
    // ups to 2 and is refused.
    const std::size_t depth = link.size() - 2;  // folders between the version folder and the link
    std::size_t ups = 0;
    bool named = false;
    for (const auto part : split(target)) {
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            named = true;
        } else if (named || ++ups > depth) {
            return fail(outside);
        }
    }
    return {};
}

const char* kind_of(mode_t type) {
    switch (type) {
        case AE_IFCHR: return "a character device";
        case AE_IFBLK: return "a block device";
        case AE_IFIFO: return "a FIFO";
        case AE_IFSOCK: return "a socket";
        default: return "an entry of unknown type";
    }
}

// The folder that holds the entry, opened without following any link and
// made where it is missing.
Expected<Fd, std::string> open_parent(int root, const Parts& parts, const std::string& shown) {
    // A duplicate is used because each step of the walk closes the descriptor before it, and the
    // caller's root must stay open for later entries.
    Fd at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (at.fd < 0) return fail("cannot open the unpacking folder: " + errno_text(errno));
    // The last name is the entry itself and is left out: "1.2.0/bin/x" opens "1.2.0" and then
    // "bin". For a single name the loop does not run and the unpacking folder is the answer.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        // O_NOFOLLOW with O_DIRECTORY makes a link fail here, even one that an earlier entry of
        // the same package created.
        int next = ::openat(at.fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // An archive need not list a folder before its contents. EEXIST is no failure, because
            // the second openat decides whether the thing found is a folder.
            if (::mkdirat(at.fd, name, 0755) != 0 && errno != EEXIST)
                return fail("cannot create the folder of " + shown + ": " + errno_text(errno));
            next = ::openat(at.fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            if (errno == ENOTDIR || errno == ELOOP)
                return fail("the package's entry " + shown + " lies below a link or a file");
            return fail("cannot open the folder of " + shown + ": " + errno_text(errno));
        }
        at = Fd(next);
    }
    return at;
}

Expected<void, std::string> write_file(archive* a, int parent, const std::string& name, mode_t mode,
                                       const std::string& shown) {
    // O_EXCL makes a second entry of the same path fail instead of overwriting the first. Until
    // the contents are complete, only the owner has access.
    Fd out(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return fail("cannot create " + shown + ": " + errno_text(errno));
    std::vector<char> buf(kReadBlock);
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) return fail("the package cannot be read at " + shown + ": " + archive_text(a));
        if (!write_all(out.fd, std::string_view(buf.data(), static_cast<std::size_t>(n))))
            return fail("cannot write " + shown + ": " + errno_text(errno));
    }
    // Unlike the mode given to openat, this one is not reduced by the umask. A mode of 04777
    // becomes 0775, and 0644 stays as it is.
    if (::fchmod(out.fd, mode & kKeptModeBits) != 0)
        return fail("cannot set the mode of " + shown + ": " + errno_text(errno));
    return {};
}

Expected<void, std::string> make_folder(int parent, const std::string& name, mode_t mode, const std::string& shown) {
    // The owner keeps the right to fill it.
    const mode_t kept = (mode & kKeptModeBits) | S_IRWXU;
    if (::mkdirat(parent, name.c_str(), kept) != 0) {
        struct stat st {};
        // A folder may be listed twice, or after open_parent already made it for something inside,
        // so an existing one is accepted. The check does not follow links, so a link to a folder
        // does not count as one.
        if (errno != EEXIST || ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            return fail("cannot create the folder " + shown + ": " + errno_text(errno == 0 ? EEXIST : errno));
    }
    // mkdirat's mode is subject to the umask, and an existing folder still has its earlier mode,
    // so it is set again in both cases. A folder listed as 0555 ends up as 0755.
    if (::fchmodat(parent, name.c_str(), kept, 0) != 0)
        return fail("cannot set the mode of " + shown + ": " + errno_text(errno));
    return {};
}

Expected<void, std::string> unpack_entry(archive* a, archive_entry* e, int root) {
    BREV_TRY(parts, entry_parts(archive_entry_pathname(e)));
    const std::string shown = json_quote(archive_entry_pathname(e));
    const mode_t type = archive_entry_filetype(e);
    // Asked separately from the type, since a tar hard link can be reported as a regular file and
    // would then pass the type check below.
    if (archive_entry_hardlink(e) != nullptr)
        return fail("the package holds a hard link at " + shown +
                    ": only files, folders and symbolic links are unpacked");
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
        return fail(std::string("the package holds ") + kind_of(type) + " at " + shown +
                    ": only files, folders and symbolic links are unpacked");
    if (type == AE_IFLNK) {
        // With a single name the link would stand where the version folder belongs, and
        // check_link_target could not compute its depth.
        if (parts->size() < 2) return fail("the package holds a link in place of its version folder: " + shown);
        if (auto inside = check_link_target(*parts, archive_entry_symlink(e), shown); !inside) return inside;
    }
    BREV_TRY(parent, open_parent(root, *parts, shown));
    const std::string& name = parts->back();
    const mode_t mode = archive_entry_perm(e);
    if (type == AE_IFDIR) return make_folder(parent->fd, name, mode, shown);
    if (type == AE_IFREG) return write_file(a, parent->fd, name, mode, shown);
    if (::symlinkat(archive_entry_symlink(e), parent->fd, name.c_str()) != 0)
        return fail("cannot create the link " + shown + ": " + errno_text(errno));
    return {};
}

}  // namespace

Expected<void, std::string> unpack_package(int fd, const fs::path& into) {
    BREV_TRY(reader, open_package(fd));
    // Entries are created relative to this descriptor, not by joining path texts, so the walk in
    // open_parent has a fixed start. It fails if the last name of the path is itself a link.
    Fd root(::open(into.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.fd < 0) return fail("cannot open " + into.string() + ": " + errno_text(errno));
    for (;;) {
        BREV_TRY(e, next_entry(reader->get()));
        if (*e == nullptr) return {};
        if (auto done = unpack_entry(reader->get(), *e, root.fd); !done) return done;
    }
}

Expected<std::string, std::string> manifest_version(const std::string& text) {
    try {
        // Malformed text makes the parser throw; the catch below turns that into an ordinary
        // failure, so callers need no handler.
        const Json j = Json::parse(text);
        if (!j.is_object() || !j.contains("version") || !j["version"].is_string())
            return fail(std::string("manifest.json names no version"));
        return j["version"].get<std::string>();
    } catch (const std::exception& e) {
        return fail(std::string("manifest.json cannot be read: ") + e.what());
    }
}

Expected<std::string, std::string> package_version(int fd) {
    BREV_TRY(reader, open_package(fd));
    for (;;) {
        BREV_TRY(e, next_entry(reader->get()));
        if (*e == nullptr) return fail(std::string("the package holds no manifest.json in its version folder"));
        auto parts = entry_parts(archive_entry_pathname(*e));
        // The first regular file named manifest.json exactly one folder deep is taken, whatever
        // that folder is called. Paths that entry_parts refuses are only passed over here, because
        // nothing is written; unpack_package fails on them.
        if (!parts || parts->size() != 2 || (*parts)[1] != "manifest.json" || archive_entry_filetype(*e) != AE_IFREG)
            continue;
        // The size is the archive's own claim, so it is bounded before it sizes the buffer: 65536
        // bytes pass, 65537 do not.
        if (archive_entry_size(*e) > static_cast<la_int64_t>(kManifestLimit))
            return fail("the package's manifest.json is larger than " + std::to_string(kManifestLimit) + " bytes");
        std::string text(static_cast<std::size_t>(archive_entry_size(*e)), '\0');
        const la_ssize_t n = archive_read_data(reader->get(), text.data(), text.size());
        // Fewer bytes than announced count as a failure, so a cut-off manifest does not reach the
        // parser.
        if (n < 0 || static_cast<std::size_t>(n) != text.size())
            return fail("the package's manifest.json cannot be read: " + archive_text(reader->get()));
        return manifest_version(text);
    }
}

}  // namespace brev::updater
