/*
 * Keeps recognised characters in a binary file per document and reads back those of one page.
 * store_scan_chars writes a header naming the source file, a table of page entries, then the
 * character records, or removes the file when no page has any. load_scan_chars checks the header
 * against the open source, finds the page's entry and reads only that page's records. The structs
 * below are written and read as raw memory, so changing one changes the file format.
 */
#include "ingestion_service/scan_chars.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/files.hpp"

namespace brev::ingestion {
namespace fs = std::filesystem;
namespace {

// Layout, native byte order (the file never leaves this machine):
//   magic[8], source identity (4 x 64 bits), page entries (32 bits), then per
//   entry its page index and character count (32 bits each) and the offset
//   of its records (64 bits), then the records themselves.
constexpr char kMagic[8] = {'B', 'R', 'V', 'C', 'H', 'R', '1', 0};

// All four fields must agree for two identities to be equal, so a source that was replaced,
// resized or given a new modification time no longer matches.
struct Identity {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Identity&) const = default;
};

struct Header {
    char magic[8];
    Identity source;
    std::uint32_t entries;
    // Fills the header to 48 bytes (8 + 32 + 4 + 4), so that the struct has no hidden padding at
    // its end.
    std::uint32_t unused;
};

struct Entry {
    std::uint32_t page;
    std::uint32_t count;
    // Counted in bytes from the start of the file, not from the end of the table.
    std::uint64_t offset;
};

Identity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Copies the value's memory as it is, so T must be a plain struct without pointers or owned data.
template <class T>
void append(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// pread may deliver less than was asked for, so it is repeated until the range is full. An error
// or the end of the file before that gives false; a size of zero succeeds at once.
bool read_at(int fd, void* into, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n, size -= static_cast<std::size_t>(n), offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Closes the descriptor on every return path. It may hold -1 from a failed open, and copying is
// forbidden because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

fs::path scan_chars_path(const fs::path& app_data, std::string_view id) {
    return index_folder(app_data) / (std::string(id) + ".chars");
}

Expected<void, std::string> store_scan_chars(const fs::path& app_data, std::string_view id, const fs::path& source,
                                             const IngestionResult& result) {
    const fs::path file = scan_chars_path(app_data, id);
    // These point into result.pages, which stays unchanged for the whole call.
    std::vector<const PageText*> scanned;
    for (const PageText& p : result.pages)
        if (!p.ocr_chars.empty()) scanned.push_back(&p);
    if (scanned.empty()) {
        std::error_code ec;
        // Removing a file that does not exist sets no error, so a document never scanned succeeds
        // here.
        fs::remove(file, ec);
        if (ec) return fail("cannot remove " + file.string() + ": " + ec.message());
        return {};
    }
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return fail("cannot read " + source.string() + ": " + std::strerror(errno));
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.source = identity_of(st);
    header.entries = static_cast<std::uint32_t>(scanned.size());
    std::string bytes;
    append(bytes, header);
    // Records begin after the whole table: with two pages the first offset is 48 + 2 * 16 = 80,
    // and the second follows the first page's records.
    std::uint64_t offset = sizeof(Header) + scanned.size() * sizeof(Entry);
    for (const PageText* p : scanned) {
        append(bytes, Entry{p->page_index, static_cast<std::uint32_t>(p->ocr_chars.size()), offset});
        offset += p->ocr_chars.size() * sizeof(PageCharBox);
    }
    // Must go through the pages in the same order as the loop above, since the offsets were worked
    // out for it.
    for (const PageText* p : scanned)
        bytes.append(reinterpret_cast<const char*>(p->ocr_chars.data()), p->ocr_chars.size() * sizeof(PageCharBox));
    return write_file_atomic(file, bytes);
}

std::optional<std::vector<PageCharBox>> load_scan_chars(const fs::path& app_data, std::string_view id, int source_fd,
                                                        std::uint32_t page) {
    struct stat source {
    }, kept{};
    // The identity comes from the descriptor, so it describes the file actually open even if its
    // path now leads elsewhere.
    if (source_fd < 0 || ::fstat(source_fd, &source) != 0) return std::nullopt;
    // O_NONBLOCK keeps the open from hanging should the path be a pipe; the S_ISREG test then
    // refuses anything but a regular file.
    const Fd fd(::open(scan_chars_path(app_data, id).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    Header header{};
    if (fd.get() < 0 || ::fstat(fd.get(), &kept) != 0 || !S_ISREG(kept.st_mode) ||
        !read_at(fd.get(), &header, sizeof header, 0) || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
        !(header.source == identity_of(source)))
        return std::nullopt;
    const auto length = static_cast<std::uint64_t>(kept.st_size);
    // Limits the count by the file's length before memory is reserved for it; a file of 112 bytes
    // can hold at most (112 - 48) / 16 = 4 entries.
    if (header.entries > (length - sizeof header) / sizeof(Entry)) return std::nullopt;
    std::vector<Entry> entries(header.entries);
    if (!read_at(fd.get(), entries.data(), entries.size() * sizeof(Entry), sizeof header)) return std::nullopt;
    for (const Entry& e : entries) {
        if (e.page != page) continue;
        // The offset is compared first so that the subtraction cannot wrap, and dividing avoids a
        // product that could overflow.
        if (e.offset > length || e.count > (length - e.offset) / sizeof(PageCharBox)) return std::nullopt;
        std::vector<PageCharBox> chars(e.count);
        if (!read_at(fd.get(), chars.data(), chars.size() * sizeof(PageCharBox), e.offset)) return std::nullopt;
        // Forces a terminator into each character's text, so reading it as a C string ends inside
        // the array whatever the file held.
        for (PageCharBox& c : chars) c.utf8[sizeof c.utf8 - 1] = 0;
        return chars;
    }
    return std::nullopt;
}

}  // namespace brev::ingestion
