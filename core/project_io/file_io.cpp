/*
 * Wraps POSIX file calls so that failures come back as text instead of exceptions or errno.
 * Descriptors travel in a move-only owner, while the copy and read helpers borrow plain ones and
 * work at explicit offsets. The loops resume after interrupted calls and partial transfers, and
 * the copies treat an early end of the source as an error. Random UUIDs and a UTF-8 check complete
 * the set.
 */
#include "project_io/file_io.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <iostream>

#include "common/files.hpp"
#include "common/json_text.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

std::string cause_text(const std::error_code& ec) {
    // Codes of these two categories are errno values here, so they get the same wording as the
    // direct system calls below.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return errno_text(ec.value());
    return ec.message();
}

void log_line(std::string_view message) { std::cout << "[ProjectIO] " << message << std::endl; }

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Status UniqueFd::close() {
    // Ownership is given up before closing, so the destructor cannot close the same number again,
    // even after a failure. EINTR counts as closed: Linux has already freed the descriptor, and a
    // retry could hit one that another thread just opened.
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(errno_text(errno));
    return {};
}

Expected<UniqueFd, std::string> open_regular_file(const fs::path& path) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return fail(errno_text(errno));
    struct stat st {};
    // The type is read from the open descriptor, not the path, so swapping the path afterwards
    // cannot change what was checked.
    if (::fstat(fd.get(), &st) != 0) return fail(errno_text(errno));
    if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string("not a regular file"));
    return fd;
}

bool holds_pdf_header(std::string_view head) {
    // The whole marker must fit in the window, so with 1024 bytes it can start at offset 1019 at
    // the latest.
    return head.substr(0, kPdfHeaderWindow).find("%PDF-") != std::string_view::npos;
}

bool starts_as_pdf(int fd) {
    char head[kPdfHeaderWindow];
    std::size_t got = 0;
    while (got < sizeof head) {
        // pread leaves the file position alone, so the caller can go on reading from where it was.
        // A read error or end of file ends the loop, and the bytes gathered so far are judged.
        const ssize_t n = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return holds_pdf_header(std::string_view(head, got));
}

bool is_pdf_file(const fs::path& path) {
    auto fd = open_regular_file(path);
    return fd && starts_as_pdf(fd->get());
}

Expected<UniqueFd, std::string> create_new_file(const fs::path& path, unsigned mode) {
    // O_EXCL makes the existence check and the creation one step, and an existing link, even a
    // dangling one, fails with EEXIST. The umask still trims the mode.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() < 0) return fail(errno_text(errno));
    return fd;
}

Status write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_text(errno));
        }
        // A write may take only part of the bytes; the next round continues behind them at the
        // descriptor's own position.
        done += static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

constexpr const char* kShortSource = "the file ended before all its bytes were copied";

// Copies through a buffer small enough to stay in the CPU cache, summing the
// bytes while they are hot when `crc` is given: reading once, summing and
// writing from there costs less than a kernel copy plus a second read.
Status copy_range_with_buffer(int in, std::uint64_t in_at, int out, std::uint64_t out_at, std::uint64_t len,
                              std::uint32_t* crc = nullptr) {
    // One buffer of 524288 bytes per thread, reused by later calls.
    thread_local std::vector<unsigned char> buffer(512 << 10);  // fresh pages cost a fault each
    while (len > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), len));
        const ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(in_at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        if (n == 0) return fail(std::string(kShortSource));
        // Summed once per successful read, before the write loop, so partial or repeated writes
        // cannot count bytes twice. The sum continues from the value in crc, which the caller must
        // set first.
        if (crc) *crc = libdeflate_crc32(*crc, buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
            const ssize_t w = ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(n) - done,
                                       static_cast<off_t>(out_at + done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail(errno_text(errno));
            done += static_cast<std::size_t>(w);
        }
        in_at += static_cast<std::uint64_t>(n);
        out_at += static_cast<std::uint64_t>(n);
        len -= static_cast<std::uint64_t>(n);
    }
    return {};
}

}  // namespace

Status copy_range(int in, std::uint64_t in_at, int out, std::uint64_t out_at, std::uint64_t len) {
    // The kernel advances these two offsets itself and leaves the positions of both descriptors
    // untouched.
    auto from = static_cast<off_t>(in_at);
    auto to = static_cast<off_t>(out_at);
    for (bool copied_any = false; len > 0; copied_any = true) {
        const ssize_t n =
            ::copy_file_range(in, &from, out, &to, static_cast<std::size_t>(std::min<std::uint64_t>(len, 1u << 30)), 0);
        if (n < 0 && errno == EINTR) continue;
        // These errors say that the kernel cannot do this copy, for example EXDEV between file
        // systems. The buffered copy starts over from in_at, out_at and len, which is right only
        // while nothing has been copied.
        if (n < 0 && !copied_any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            return copy_range_with_buffer(in, in_at, out, out_at, len);
        if (n < 0) return fail(errno_text(errno));
        if (n == 0) return fail(std::string(kShortSource));
        // One call moves at most 1 GiB and may move less, so 2.5 GiB takes at least three rounds.
        len -= static_cast<std::uint64_t>(n);
    }
    return {};
}

Status pread_exact(int fd, void* data, std::size_t len, std::uint64_t at) {
    auto* p = static_cast<char*>(data);
    while (len > 0) {
        const ssize_t n = ::pread(fd, p, len, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        // Zero bytes before len is used up means the file is too short; a len of 0 succeeds
        // without reading.
        if (n == 0) return fail(std::string("unexpected end of file"));
        p += n;
        at += static_cast<std::uint64_t>(n);
        len -= static_cast<std::size_t>(n);
    }
    return {};
}

Expected<std::uint32_t, std::string> copy_range_with_crc(int in, std::uint64_t in_at, int out, std::uint64_t out_at,
                                                         std::uint64_t len) {
    // Zero is the starting value of a CRC-32 in libdeflate, and also the answer for an empty
    // range.
    std::uint32_t crc = 0;
    BREV_TRY_VOID(copy_range_with_buffer(in, in_at, out, out_at, len, &crc));
    return crc;
}

Status sync_fd(int fd) {
    // fsync returns after the file's data and metadata were handed to the storage device, which a
    // plain write does not wait for.
    if (::fsync(fd) != 0) return fail(errno_text(errno));
    return {};
}

namespace {

void ensure_sodium() {
    // A function-local static is initialised once, even when several threads arrive together.
    static const int ready = sodium_init();
    (void)ready;  // 1 (already initialised) is as good as 0
}

}  // namespace

std::string random_uuid_v4() {
    ensure_sodium();
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    // The high four bits become the version, 4, and the top two bits of byte 8 the variant, binary
    // 10: 0xAB turns into 0x4B here, and 0xFF into 0xBF below.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(hex[b[i] >> 4]);
        s.push_back(hex[b[i] & 0x0F]);
    }
    return s;
}

Status require_utf8(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return fail(std::string("stream did not contain valid UTF-8"));
    return {};
}

}  // namespace brev::project_io
