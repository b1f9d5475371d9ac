#pragma once
// Writes a ZIP of stored entries through libzip into a file the caller
// created: fixed entry settings (1980-01-01 00:00, rw-r--r-- made on Unix,
// no encryption, no large-file records). libzip copies the bytes when the
// archive is finished, through sources that read and write in large blocks.
#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_io/file_io.hpp"

namespace brev::project_io {

inline constexpr std::uint16_t kEntryDosDate = 0x0021;
inline constexpr std::uint16_t kEntryDosTime = 0;
inline constexpr std::uint32_t kEntryUnixMode = 0100644;

// Why finishing failed, and the entry whose bytes could not be copied (empty
// when the failure was the archive's own).
struct FinishError {
    std::string entry;
    std::string cause;
};

class ArchiveWriter {
public:
    // `fd` is open for reading and writing, empty, and stays the caller's.
    static Expected<ArchiveWriter, std::string> open(int fd);
    ArchiveWriter(ArchiveWriter&&) noexcept;
    ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
    ~ArchiveWriter();  // discards an unfinished archive

    // Both refuse a name that the archive already holds (the text of that
    // failure is `duplicate_name_text()`) and an entry that would take the
    // archive past 4 GiB. `bytes` must outlive finish().
    Status add_bytes(const std::string& name, std::string_view bytes);
    // Takes `source` and copies `size` bytes from `offset` when the archive
    // is finished. With `crc` given, bytes that do not sum to it fail the
    // copy (bytes taken from another archive).
    Status add_file(const std::string& name, UniqueFd source, std::uint64_t size, std::uint64_t offset = 0,
                    std::optional<std::uint32_t> crc = std::nullopt);
    // Copies every entry and writes the central directory.
    Expected<void, FinishError> finish();

    bool holds(const std::string& name) const;
    static std::string duplicate_name_text();

    struct Output;
    struct Input;

private:
    ArchiveWriter(std::unique_ptr<Output> out, zip_t* archive);
    Status add(const std::string& name, zip_source_t* source, std::uint64_t size);

    std::unique_ptr<Output> out_;  // outlives the archive, which writes through it
    std::vector<std::unique_ptr<Input>> inputs_;
    zip_t* archive_ = nullptr;
    std::uint64_t end_ = 0;  // the archive's size so far, directory excluded
    std::uint64_t directory_ = 0;
};

}  // namespace brev::project_io
