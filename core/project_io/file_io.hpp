#pragma once
// Low-level file steps shared by the project writers and readers: error
// causes, log lines, exclusive creation, streaming copies and syncs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/expected.hpp"

namespace brev::project_io {

using Status = Expected<void, std::string>;

// The cause text of a file-system error code.
std::string cause_text(const std::error_code& ec);

// One "[ProjectIO] " diagnostic line on the standard output.
void log_line(std::string_view message);

// A file descriptor closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    int release();
    // Closes now and reports a failed close (buffered write errors show here).
    Status close();

private:
    int fd_ = -1;
};

// Opens a regular file for reading without ever blocking on a FIFO or device.
Expected<UniqueFd, std::string> open_regular_file(const std::filesystem::path& path);

// Where PDF readers look for the header: "%PDF-" anywhere in the first
// 1,024 bytes, behind a byte-order mark, a junk line or mail headers.
inline constexpr std::size_t kPdfHeaderWindow = 1024;

// True when `head`, the first bytes of a file, holds the PDF header.
bool holds_pdf_header(std::string_view head);

// True when the file open on `fd` holds the PDF header (read at offset 0).
bool starts_as_pdf(int fd);

// True when the path names a regular file that holds the PDF header.
// Project files name their PDFs, so anything else (a key file, a device)
// must never be packed or embedded.
bool is_pdf_file(const std::filesystem::path& path);

// Creates a new file, open for reading and writing, that did not exist
// (never follows or reuses an entry).
Expected<UniqueFd, std::string> create_new_file(const std::filesystem::path& path, unsigned mode);

// Writes every byte; fails with the system's text.
Status write_all(int fd, std::string_view bytes);

// Copies `len` bytes from `in` at `in_at` to `out` at `out_at`, in the kernel
// where it can; fails when `in` ends early.
Status copy_range(int in, std::uint64_t in_at, int out, std::uint64_t out_at, std::uint64_t len);

// Reads exactly `len` bytes at `at`.
Status pread_exact(int fd, void* data, std::size_t len, std::uint64_t at);

// Like copy_range, answering the CRC-32 of the bytes it copied; the bytes
// pass once through a small buffer, summed on the way.
Expected<std::uint32_t, std::string> copy_range_with_crc(int in, std::uint64_t in_at, int out, std::uint64_t out_at,
                                                         std::uint64_t len);

Status sync_fd(int fd);

// A fresh random version-4 UUID, hyphenated lower case.
std::string random_uuid_v4();

// "stream did not contain valid UTF-8" when the bytes are not UTF-8.
Status require_utf8(std::string_view bytes);

}  // namespace brev::project_io
