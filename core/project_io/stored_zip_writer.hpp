#pragma once
// Writes a ZIP archive of stored entries straight into one file: fixed entry
// settings (1980-01-01 00:00, rw-r--r-- made on Unix, no encryption, no data
// descriptor, no large-file records) and file contents copied in the kernel,
// so a save costs about what copying its PDFs costs.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "project_io/file_io.hpp"

namespace brev::project_io {

inline constexpr std::uint16_t kEntryDosDate = 0x0021;
inline constexpr std::uint16_t kEntryDosTime = 0;
inline constexpr std::uint32_t kEntryUnixMode = 0100644;

class StoredZipWriter {
public:
    // `fd` is open for reading and writing, empty, and stays the caller's.
    explicit StoredZipWriter(int fd) : fd_(fd) {}

    // Refuses a name that the archive already holds (the text of that failure
    // is `duplicate_name_text()`).
    Status add_bytes(const std::string& name, std::string_view bytes);
    // Copies `size` bytes of `source` from its start.
    Status add_file(const std::string& name, int source, std::uint64_t size);
    // Writes the central directory.
    Status finish();

    bool holds(const std::string& name) const { return names_.count(name) != 0; }
    static std::string duplicate_name_text() { return "File already exists"; }

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };
    Status start_entry(const std::string& name, std::uint64_t size);
    Status write_header(const Entry& entry);
    Status write_at(std::string_view bytes, std::uint64_t at);

    int fd_;
    std::uint64_t end_ = 0;
    std::vector<Entry> entries_;
    std::set<std::string> names_;
};

}  // namespace brev::project_io
