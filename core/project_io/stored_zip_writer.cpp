/*
 * Lays out a ZIP archive by absolute offset in one file: each entry is a 30-byte header, its name
 * and its bytes, starting at end_, and finish() appends the directory that lists them. Both add
 * methods pass start_entry() first, and end_, names_ and entries_ change only after the writes
 * succeed. A failed add therefore leaves the bookkeeping as it was, and the next add writes over
 * its bytes. finish() comes once, after the last add.
 */
#include "project_io/stored_zip_writer.hpp"

#include <unistd.h>
#include <libdeflate.h>

#include <cerrno>
#include <limits>

#include "common/files.hpp"

namespace brev::project_io {

namespace {

constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kVersionNeeded = 10;                 // stored, nothing else
constexpr std::uint16_t kVersionMadeBy = (3u << 8) | 63u;    // Unix, 6.3

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
// ZIP numbers are little-endian, so the low half goes first: 0x04034b50 comes out as the bytes 50
// 4B 03 04.
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::string local_header(const std::string& name, std::uint32_t crc, std::uint32_t size) {
    std::string h;
    put32(h, 0x04034b50);
    put16(h, kVersionNeeded);
    put16(h, 0);  // flags
    put16(h, 0);  // stored
    put16(h, kEntryDosTime);
    put16(h, kEntryDosDate);
    put32(h, crc);
    put32(h, size);
    put32(h, size);
    put16(h, static_cast<std::uint16_t>(name.size()));
    put16(h, 0);  // no extra field
    h += name;
    return h;
}

}  // namespace

// pwrite may take fewer bytes than asked, so the rest follows at an advanced offset: if 60 of 100
// bytes at offset 40 are taken, the next call writes 40 bytes at 100. The descriptor's own file
// position is neither used nor moved.
Status StoredZipWriter::write_at(std::string_view bytes, std::uint64_t at) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    return {};
}

Status StoredZipWriter::start_entry(const std::string& name, std::uint64_t size) {
    if (holds(name)) return fail(duplicate_name_text());
    if (name.size() > 0xFFFF || entries_.size() >= 0xFFFF) return fail(std::string("Invalid argument"));
    // 30 is the fixed part of a local header. The limit is what lets the callers narrow size and
    // end_ to 32 bits; the directory is not counted yet, so finish() checks again.
    if (end_ + 30 + name.size() + size > kMaxOffset)
        return fail("the archive would exceed " + std::to_string(kMaxOffset) + " bytes");
    return {};
}

Status StoredZipWriter::write_header(const Entry& entry) {
    return write_at(local_header(entry.name, entry.crc, entry.size), entry.offset);
}

Status StoredZipWriter::add_bytes(const std::string& name, std::string_view bytes) {
    if (auto ok = start_entry(name, bytes.size()); !ok) return ok;
    Entry entry{name, libdeflate_crc32(0, bytes.data(), bytes.size()),
                static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(end_)};
    if (auto w = write_header(entry); !w) return w;
    if (auto w = write_at(bytes, end_ + 30 + name.size()); !w) return w;
    end_ += 30 + name.size() + bytes.size();
    names_.insert(name);
    entries_.push_back(std::move(entry));
    return {};
}

Status StoredZipWriter::add_file(const std::string& name, int source, std::uint64_t size) {
    if (auto ok = start_entry(name, size); !ok) return ok;
    Entry entry{name, 0, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(end_)};
    const std::uint64_t data_at = end_ + 30 + name.size();
    // The checksum is known only once the bytes are copied, so the data goes first and the header
    // fills the gap left before it. With end_ at 100 and a 5-byte name, the data starts at 135.
    auto crc = copy_range_with_crc(source, 0, fd_, data_at, size);
    if (!crc) return fail(std::move(crc).error());
    entry.crc = *crc;
    if (auto w = write_header(entry); !w) return w;
    end_ = data_at + size;
    names_.insert(name);
    entries_.push_back(std::move(entry));
    return {};
}

Status StoredZipWriter::finish() {
    std::string directory;
    for (const Entry& e : entries_) {
        put32(directory, 0x02014b50);
        put16(directory, kVersionMadeBy);
        put16(directory, kVersionNeeded);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, kEntryDosTime);
        put16(directory, kEntryDosDate);
        put32(directory, e.crc);
        put32(directory, e.size);
        put32(directory, e.size);
        put16(directory, static_cast<std::uint16_t>(e.name.size()));
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // The Unix mode belongs in the upper half of this field, so 0100644 becomes 0x81A40000;
        // the 3 in kVersionMadeBy tells readers to take it that way.
        put32(directory, kEntryUnixMode << 16);
        put32(directory, e.offset);
        directory += e.name;
    }
    if (end_ + directory.size() > kMaxOffset)
        return fail("the archive would exceed " + std::to_string(kMaxOffset) + " bytes");
    // Fits in 16 bits because start_entry() refuses an entry once 65,535 are held.
    const auto count = static_cast<std::uint16_t>(entries_.size());
    std::string tail;
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, count);
    put16(tail, count);
    put32(tail, static_cast<std::uint32_t>(directory.size()));
    put32(tail, static_cast<std::uint32_t>(end_));
    put16(tail, 0);  // comment
    if (auto w = write_at(directory + tail, end_); !w) return w;
    end_ += directory.size() + tail.size();
    return {};
}

}  // namespace brev::project_io
