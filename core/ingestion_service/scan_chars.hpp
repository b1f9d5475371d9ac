#pragma once
// The characters that recognition read on a document's scanned pages, kept
// beside its index file ("indices/ID.chars") so that searching such a page
// never recognises it again. The file names the file it was read from (its
// device, inode, size and modification time): characters of another file
// are never answered.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "bridge/bridge_text.h"
#include "common/expected.hpp"
#include "ingestion_service/text_index.hpp"

namespace brev::ingestion {

std::filesystem::path scan_chars_path(const std::filesystem::path& app_data, std::string_view id);

// Keeps the characters of the recognised pages of `result`, read from the
// file at `source`; a document without any removes what was kept before.
Expected<void, std::string> store_scan_chars(const std::filesystem::path& app_data, std::string_view id,
                                             const std::filesystem::path& source, const IngestionResult& result);

// The kept characters of page `page` when they were read from the file open
// as `source_fd`; none when nothing was kept for that page or that file.
std::optional<std::vector<PageCharBox>> load_scan_chars(const std::filesystem::path& app_data, std::string_view id,
                                                        int source_fd, std::uint32_t page);

}  // namespace brev::ingestion
