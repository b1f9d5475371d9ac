/*
 * Reads files within a size limit and replaces them atomically, so that a failed write leaves the
 * old content in place. A write resolves links if asked, refuses special files, opens the parent
 * folder and then works by name inside that descriptor: temporary, sync, rename, folder sync. The
 * temporary's name carries the writer's pid, which the cleanup walk parses back to remove files
 * whose writer has died. The name builder and its parser must therefore change together.
 */
#include "files.hpp"

#include "files_at.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>

namespace brev {
namespace fs = std::filesystem;

std::string errno_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

std::string random_hex_suffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string s;
    // One 64-bit draw holds sixteen hex digits; the loop takes the lowest twelve, four bits at a
    // time. The generator is per thread, so it needs no lock.
    auto v = rng();
    for (int i = 0; i < 12; ++i, v >>= 4) s.push_back(hex[v & 0xF]);
    return s;
}

namespace {

// ".<name>.<pid>-<12 hex>.tmp": the writer's pid lets a later start tell
// the temporaries of a program that died from those of one still writing.
std::string atomic_temp_name(const std::string& name) {
    return "." + name + "." + std::to_string(::getpid()) + "-" + random_hex_suffix() + ".tmp";
}

// The writer's pid when `name` is an atomic write's temporary, else 0.
pid_t atomic_temp_owner(std::string_view name) {
    // Parsed from the end, since the target's own name may contain dots and dashes:
    // ".a.b.json.123-0123456789ab.tmp" loses ".tmp", then the dash and twelve digits, and the last
    // dot left starts the pid, 123.
    constexpr std::string_view kEnd = ".tmp";
    constexpr std::size_t kSuffix = 12;
    if (name.size() < 2 || name[0] != '.' || !name.ends_with(kEnd)) return 0;
    name.remove_suffix(kEnd.size());
    if (name.size() < kSuffix + 1 || name[name.size() - kSuffix - 1] != '-') return 0;
    for (char c : name.substr(name.size() - kSuffix))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    name.remove_suffix(kSuffix + 1);
    const std::size_t dot = name.rfind('.');
    // A dot at index 0 is the leading one, so no pid field exists. At most nine digits are
    // accepted, which keeps the sum below within a 32-bit pid.
    if (dot == 0 || dot == std::string_view::npos || name.size() - dot - 1 > 9 || name.size() - dot - 1 == 0) return 0;
    pid_t pid = 0;
    for (char c : name.substr(dot + 1)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

}  // namespace

// Signal 0 delivers nothing and only checks that the pid exists. A refusal for lack of permission
// means the process is there, so only ESRCH counts as gone.
bool process_is_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

void clear_dead_atomic_temps(const fs::path& folder, int depth) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        // An entry that cannot be examined is skipped without ending the walk: the loop's
        // increment sets ec afresh before it is tested again.
        if (ec) continue;
        if (fs::is_directory(st)) {
            if (depth > 0) clear_dead_atomic_temps(it->path(), depth - 1);
            continue;
        }
        const pid_t owner = atomic_temp_owner(it->path().filename().string());
        if (!fs::is_regular_file(st) || owner <= 0 || !process_is_gone(owner)) continue;
        if (::unlink(it->path().c_str()) == 0)
            std::cout << "Removed the temporary file of an unfinished write: " << it->path().string() << std::endl;
    }
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the bytes; the next pass continues after them.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void sync_folder(const fs::path& folder) {
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

Expected<void, std::string> write_file_atomic(const fs::path& target, std::string_view bytes) {
    // Checked before anything is created, because the final rename would put a regular file in
    // place of a device or FIFO.
    if (auto special = refuse_special_file(target); !special) return special;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const int dirfd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return fail(errno_text(errno));
    auto written = write_file_atomic_at(dirfd, target.filename().string(), bytes);
    ::close(dirfd);
    return written;
}

Expected<void, std::string> write_file_atomic_through_links(const fs::path& target, std::string_view bytes) {
    // The same bound as the kernel's for one lookup.
    constexpr int kMaxLinks = 40;
    fs::path at = target;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(at, ec);
        // A missing path is not a symlink either, so a dangling link ends the loop at the name it
        // points to, and the write creates that file.
        if (!fs::is_symlink(st)) break;
        if (hops == kMaxLinks) return fail(errno_text(ELOOP));
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return fail(errno_text(ec.value()));
        // A relative link counts from the folder that holds it: "/a/b/link" pointing to "../c"
        // becomes "/a/b/../c".
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return write_file_atomic(at, bytes);
}

Expected<void, std::string> write_file_atomic_at(int dirfd, const std::string& name, std::string_view bytes) {
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = atomic_temp_name(name);
        fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name collision is worth another try with a new suffix; any other error would come
        // back.
        if (fd < 0 && errno != EEXIST) return fail(errno_text(errno));
    }
    if (fd < 0) return fail(errno_text(EEXIST));
    // Keep the permissions of the file being replaced.
    struct stat st {};
    // Done before the rename, so the new content never appears under the target's name with other
    // permissions. Without an existing regular file, the mode from the creation stays.
    if (::fstatat(dirfd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
    auto dropped = [&](int err) {
        ::unlinkat(dirfd, tmp.c_str(), 0);
        return fail(errno_text(err));
    };
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
        // Saved at once, since close and unlinkat may overwrite errno.
        const int err = errno;
        ::close(fd);
        return dropped(err);
    }
    // Some file systems report a failed write only at close, so this must succeed before the old
    // file is replaced.
    if (::close(fd) != 0) return dropped(errno);
    if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) return dropped(errno);
    // The caller's descriptor may be O_PATH, which fsync rejects, so the folder is opened again
    // for reading. Failures here are ignored: the rename has already happened.
    const int folder = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

Expected<BoundedRead, std::string> read_file_bounded(const fs::path& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno_text(errno));
    auto read = read_open_file_bounded(fd, limit);
    ::close(fd);
    return read;
}

Expected<BoundedRead, std::string> read_open_file_bounded(int fd, std::size_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno_text(errno));
    // Checked on the open descriptor, so the answer holds for the very file that is read, whatever
    // happens to its path.
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string("not a regular file"));
    BoundedRead out;
    // Too large already: nothing is read.
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        out.truncated = true;
        return out;
    }
    std::string& bytes = out.bytes;
    // One byte more than the file holds, to see it grow.
    bytes.resize(std::min(static_cast<std::size_t>(st.st_size), limit) + 1);
    std::size_t done = 0;
    for (;;) {
        // A full buffer means the file outgrew its reported size. With limit 100 and a 10-byte
        // file the buffer starts at 11 and grows to 23; it never exceeds limit + 1, and filling
        // that last byte proves truncation.
        if (done == bytes.size()) {
            if (done > limit) break;
            bytes.resize(std::min(limit, done * 2) + 1);
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Drops the unused tail and the probe byte beyond the limit.
    bytes.resize(std::min(done, limit));
    out.truncated = done > limit;
    return out;
}

Expected<std::string, std::string> read_file(const fs::path& path) {
    // One below the largest size_t, so that limit + 1 in the buffer sizing cannot wrap to zero.
    BREV_TRY(r, read_file_bounded(path, static_cast<std::size_t>(-1) - 1));
    return std::move(r->bytes);
}

Expected<void, std::string> refuse_special_file(const fs::path& path) {
    struct stat st {};
    // A path that cannot be examined passes too; the write that follows reports its own error.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
    return fail("Refusing to write " + path.string() + ": it is not a regular file");
}

}  // namespace brev
