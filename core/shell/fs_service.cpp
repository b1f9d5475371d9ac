/*
 * Carries out the interface's file calls. fs_operation picks a handler by name; the handler takes
 * its path from the JSON arguments and has the scope resolve it, then opens the parent folder and
 * has the scope check again where that folder really lies. From then on the system calls name just
 * the last component, relative to the open descriptor, so swapping a folder on the way for a link
 * no longer changes what is touched. Recursive folder creation instead walks down from the data
 * folder. Success is answered as JSON text, failure as plain error text.
 */
#include "shell/fs_service.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "common/files_at.hpp"

namespace brev::shell {
namespace fs = std::filesystem;

namespace {

using Result = Expected<std::string, std::string>;

// The type tests run before the lookup because indexing a const object by a key it lacks is not
// allowed. An empty string counts as present and is passed on.
Expected<std::string, std::string> text_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string())
        return fail(std::string("missing required key ") + key);
    return args[key].get<std::string>();
}

// A missing option and one of the wrong type both read as empty, so a base directory given as a
// number reaches the scope as if none had been named.
std::string option_text(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains("options") || !args["options"].is_object()) return {};
    const Json& o = args["options"];
    return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

// Just the JSON value true switches a flag on; 1 or "true" leave it off.
bool option_flag(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains("options") || !args["options"].is_object()) return false;
    const Json& o = args["options"];
    return o.contains(key) && o[key].is_boolean() && o[key].get<bool>();
}

std::string failure(const char* what, const fs::path& p, const std::string& cause) {
    return std::string("failed to ") + what + " " + p.string() + ": " + cause;
}

// The JSON answer of operations that have no value to return.
const std::string kNull = "null";

// The real path of an open folder, wherever the links on its way led.
Expected<fs::path, std::string> real_path_of(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating NUL and cuts a long path silently. A result that fills the
    // buffer may therefore be cut and is treated as too long, and the string is built from the
    // returned length.
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return fail(errno_text(n < 0 ? errno : ENAMETOOLONG));
    return fs::path(std::string(buf, static_cast<std::size_t>(n)));
}

// The folder holding the file that a call names, opened once and checked
// where it really is; every later step names the file inside it, never the
// path again, and follows no link at the file's own name.
class OpenParent {
public:
    static Expected<OpenParent, std::string> open(const FsScope& scope, const fs::path& target, FsAccess access,
                                                  const char* what) {
        OpenParent p;
        p.name_ = target.filename().string();
        // A path ending in a slash has an empty filename, and the dot names stand for folders
        // rather than for an entry inside the parent.
        if (p.name_.empty() || p.name_ == "." || p.name_ == "..") return fail(failure(what, target, "names no file"));
        // O_PATH needs no read permission on the folder and is enough for the *at calls. Links in
        // the parent path are followed here, which is why the real path is looked up next.
        p.fd_ = ::open(target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (p.fd_ < 0) return fail(failure(what, target, errno_text(errno)));
        auto real = real_path_of(p.fd_);
        if (!real) return fail(failure(what, target, real.error()));
        // If /data/x has become a link to /other, the name f is checked as /other/f. The last
        // component may still be a link itself, so callers must use calls that do not follow it.
        BREV_TRY_VOID(scope.check(*real / p.name_, access));
        return p;
    }
    // The source is left with -1, so its destructor closes nothing and the descriptor keeps a
    // single owner.
    OpenParent(OpenParent&& o) noexcept : fd_(std::exchange(o.fd_, -1)), name_(std::move(o.name_)) {}
    OpenParent& operator=(OpenParent&&) = delete;
    ~OpenParent() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    const char* name() const { return name_.c_str(); }

private:
    OpenParent() = default;
    int fd_ = -1;
    std::string name_;
};

// A descriptor closed when it goes.
struct Fd {
    // Must not be copied, since both copies would close the same descriptor number.
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The keys are parameters because a rename carries two paths, each with its own base directory
// option.
Expected<fs::path, std::string> scoped_path(const FsScope& scope, const Json& args, FsAccess access,
                                            const char* key = "path", const char* base_key = "baseDir") {
    BREV_TRY(path, text_arg(args, key));
    return scope.resolve(*path, option_text(args, base_key), access);
}

// Reads the whole file, refusing at once, before reading anything, one
// larger than a call may carry.
Expected<std::string, std::string> read_whole(const FsScope& scope, const fs::path& p) {
    BREV_TRY(parent, OpenParent::open(scope, p, FsAccess::Read, "read"));
    // O_NOFOLLOW makes the open fail if the name is a link. O_NONBLOCK keeps the open of a named
    // pipe without a writer from hanging the call.
    Fd file{::openat(parent->fd(), parent->name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return fail(failure("read", p, errno_text(errno)));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return fail(failure("read", p, errno_text(errno)));
    // The size is meaningful here for regular files; other kinds go on to the bounded read. A file
    // of exactly the limit is accepted.
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kFsReadLimit)
        return fail(failure("read", p,
                            "the file holds " + std::to_string(st.st_size) + " bytes, more than the " +
                                std::to_string(kFsReadLimit >> 20) + " MiB one call may read"));
    auto r = read_open_file_bounded(file.fd, kFsReadLimit);
    if (!r) return fail(failure("read", p, r.error()));
    // The size was taken before reading, so a file growing meanwhile is caught here instead of
    // being returned cut short.
    if (r->truncated) return fail(failure("read", p, "the file grew past the size one call may read"));
    return std::move(r->bytes);
}

// The bytes as one JSON string of their Base64 text, encoded in place.
std::string base64_json(const std::string& bytes) {
    // The length includes a terminating NUL. Three bytes give 5 (four characters and the NUL), so
    // out has 6: a quote at 0, text at 1 to 4, and the NUL at 5, which the closing quote replaces.
    // Base64 has no character that JSON must escape.
    const std::size_t encoded = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(encoded + 1, '"');  // the quotes, with the NUL between them overwritten
    sodium_bin2base64(out.data() + 1, encoded, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out[encoded] = '"';
    return out;
}

Expected<std::string, std::string> from_base64(const std::string& text) {
    // Four characters decode to at most three bytes; the extra three cover an incomplete group and
    // keep the buffer non-empty for empty text. "QUJD" gets 6 bytes of room and is then cut to 3.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    // With no ignore list and no end pointer, whitespace or trailing characters make the decoding
    // fail rather than being skipped.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return fail(std::string("contents are not valid Base64"));
    out.resize(len);
    return out;
}

Result op_exists(const FsScope& scope, const Json& args) {
    BREV_TRY(p, scoped_path(scope, args, FsAccess::Read));
    auto parent = OpenParent::open(scope, *p, FsAccess::Read, "look for");
    if (!parent) {
        // A folder that is not there holds nothing; one that turned out to
        // lie elsewhere is refused.
        if (parent.error().rfind("forbidden path", 0) == 0) return fail(parent.error());
        // Other failures to open the folder, such as missing permission, also end here as false.
        return std::string("false");
    }
    struct stat st {};
    // The entry itself is examined, so a link whose target is gone still exists.
    return std::string(::fstatat(parent->fd(), parent->name(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? "true" : "false");
}

// Makes each missing folder from the application data folder down, one step
// at a time inside the folder made before, never following a link.
Result make_folders(const FsScope& scope, const fs::path& target) {
    // The target must have been resolved for Manage, which keeps it under the data folder. With
    // the root /d/app, /d/app/a/b gives the steps a and b.
    const fs::path rel = target.lexically_relative(scope.own_root());
    Fd at{::open(scope.own_root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (at.fd < 0) return fail(failure("create folder", target, errno_text(errno)));
    auto real = real_path_of(at.fd);
    if (!real) return fail(failure("create folder", target, real.error()));
    // A different real path means that a link now stands somewhere in the root's path, and the
    // steps below would create folders in another place.
    if (*real != scope.own_root()) return fail("forbidden path: " + target.string() + " (the data folder moved)");
    for (const auto& part : rel) {
        if (part.empty() || part == ".") continue;
        // A folder already there is fine. If the existing entry is a file, the open below fails
        // because of O_DIRECTORY.
        if (::mkdirat(at.fd, part.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(failure("create folder", target, errno_text(errno)));
        // The next folder is opened through the current one before that is closed. O_DIRECTORY is
        // needed beside O_NOFOLLOW, as O_PATH would otherwise open a link itself instead of
        // failing.
        const int next = ::openat(at.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return fail(failure("create folder", target, errno_text(errno)));
        ::close(std::exchange(at.fd, next));
    }
    return kNull;
}

Result op_mkdir(const FsScope& scope, const Json& args) {
    BREV_TRY(p, scoped_path(scope, args, FsAccess::Manage));
    if (option_flag(args, "recursive")) return make_folders(scope, *p);
    // Without the recursive flag the parent must exist already, and an existing target is an
    // error.
    BREV_TRY(parent, OpenParent::open(scope, *p, FsAccess::Manage, "create folder"));
    if (::mkdirat(parent->fd(), parent->name(), 0777) != 0)
        return fail(failure("create folder", *p, errno_text(errno)));
    return kNull;
}

Result op_read_file(const FsScope& scope, const Json& args, bool text) {
    BREV_TRY(p, scoped_path(scope, args, FsAccess::Read));
    BREV_TRY(bytes, read_whole(scope, *p));
    // A JSON string must be valid UTF-8, so text passes through valid_utf8 first; the Base64 form
    // carries the bytes unchanged.
    if (text) return json_quote(valid_utf8(*bytes));
    return base64_json(*bytes);
}

Result op_write_file(const FsScope& scope, const Json& args, bool text) {
    BREV_TRY(p, scoped_path(scope, args, FsAccess::Write));
    BREV_TRY(contents, text_arg(args, "contents"));
    std::string decoded;
    // Decoding comes before the folder is opened, so malformed contents fail without touching the
    // target.
    if (!text) {
        auto bytes = from_base64(*contents);
        if (!bytes) return fail(failure("write", *p, bytes.error()));
        decoded = std::move(*bytes);
    }
    BREV_TRY(parent, OpenParent::open(scope, *p, FsAccess::Write, "write"));
    auto w = write_file_atomic_at(parent->fd(), parent->name(), text ? *contents : decoded);
    if (!w) return fail(failure("write", *p, w.error()));
    return kNull;
}

// No part of the interface removes a folder with what it holds.
Result op_remove(const FsScope& scope, const Json& args) {
    BREV_TRY(p, scoped_path(scope, args, FsAccess::Manage));
    if (option_flag(args, "recursive"))
        return fail(failure("remove", *p, "removing a folder with everything in it is not available"));
    BREV_TRY(parent, OpenParent::open(scope, *p, FsAccess::Manage, "remove"));
    if (::unlinkat(parent->fd(), parent->name(), 0) == 0) return kNull;
    // Linux answers EISDIR when a folder is unlinked as a file. The second call removes it only if
    // it is empty; otherwise its own errno, such as ENOTEMPTY, is what gets reported.
    if (errno == EISDIR && ::unlinkat(parent->fd(), parent->name(), AT_REMOVEDIR) == 0) return kNull;
    return fail(failure("remove", *p, errno_text(errno)));
}

Result op_rename(const FsScope& scope, const Json& args) {
    BREV_TRY(from, scoped_path(scope, args, FsAccess::Manage, "oldPath", "oldPathBaseDir"));
    BREV_TRY(to, scoped_path(scope, args, FsAccess::Manage, "newPath", "newPathBaseDir"));
    BREV_TRY(from_parent, OpenParent::open(scope, *from, FsAccess::Manage, "rename"));
    BREV_TRY(to_parent, OpenParent::open(scope, *to, FsAccess::Manage, "rename"));
    // Both ends passed the Manage check, so nothing moves into or out of the data folder. An
    // existing file at the new name is replaced.
    if (::renameat(from_parent->fd(), from_parent->name(), to_parent->fd(), to_parent->name()) != 0)
        return fail(failure("rename", *from, errno_text(errno)));
    return kNull;
}

Result op_read_dir(const FsScope& scope, const Json& args) {
    BREV_TRY(p, scoped_path(scope, args, FsAccess::Read));
    BREV_TRY(parent, OpenParent::open(scope, *p, FsAccess::Read, "read folder"));
    // A descriptor opened with O_PATH cannot be listed, so the folder is opened again for reading.
    // Once fdopendir succeeds the stream owns it and closedir closes it.
    const int fd = ::openat(parent->fd(), parent->name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(failure("read folder", *p, errno_text(errno)));
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return fail(failure("read folder", *p, errno_text(err)));
    }
    Json entries = Json::array();
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat link {
        }, target{};
        // Each entry is examined twice, as itself and through any link. A link to a folder reports
        // both isDirectory and isSymlink; a dangling link reports isSymlink alone.
        const bool is_link = ::fstatat(fd, d->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
        const bool resolved = ::fstatat(fd, d->d_name, &target, 0) == 0;
        Json e = Json::object();
        e["name"] = valid_utf8(name);
        e["isDirectory"] = resolved && S_ISDIR(target.st_mode);
        e["isFile"] = resolved && S_ISREG(target.st_mode);
        e["isSymlink"] = is_link;
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    return to_json_text(entries);
}

}  // namespace

Expected<std::string, std::string> fs_operation(const FsScope& scope, const std::string& op, const Json& args) {
    if (op == "exists") return op_exists(scope, args);
    if (op == "mkdir") return op_mkdir(scope, args);
    if (op == "read_file") return op_read_file(scope, args, false);
    if (op == "read_text_file") return op_read_file(scope, args, true);
    if (op == "write_file") return op_write_file(scope, args, false);
    if (op == "write_text_file") return op_write_file(scope, args, true);
    if (op == "remove") return op_remove(scope, args);
    if (op == "rename") return op_rename(scope, args);
    if (op == "read_dir") return op_read_dir(scope, args);
    // Operations that the permission table lists but that have no handler here, such as
    // read_text_file_lines, get this answer too.
    return fail("plugin:fs|" + op + " is not available in this application");
}

}  // namespace brev::shell
