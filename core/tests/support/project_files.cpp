/*
 * Builds project inputs and inspects archives byte by byte. read_archive_entries walks the ZIP
 * central directory itself, to get header fields exactly as stored, and takes each entry's
 * contents through libzip, so both views of an archive end up in one ArchiveEntry. Failures to
 * read or write surface as exceptions, which fail the calling test.
 */
#include "support/project_files.hpp"

#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brev::testing {
namespace fs = std::filesystem;

std::string tiny_pdf_bytes(const std::string& tag) {
    std::string bytes = "%PDF-1.4\n%";
    // The explicit length of 6 is needed because the first byte is NUL: built from the bare
    // literal, the string would be empty.
    bytes += std::string("\x00\xff\xe2\xe3\r\n", 6);
    bytes += "% " + tag + "\n%%EOF\n";
    return bytes;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open too, since writing to a stream that did not open leaves it in a failed
    // state.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    // An empty file inserts nothing and sets the failbit of `s`, yet str() still returns an empty
    // string.
    s << in.rdbuf();
    return s.str();
}

Json project_document(const Json& pdfs) {
    Json doc = Json::object();
    doc["version"] = 1;
    doc["project"] = Json::object();
    doc["project"]["id"] = "p1";
    doc["project"]["name"] = "Job";
    doc["project"]["pdfs"] = pdfs;
    doc["project"]["markups"] = Json::object();
    return doc;
}

Json pdf_element(const std::string& id, const std::string& url) {
    Json e = Json::object();
    e["id"] = id;
    e["name"] = id;
    e["url"] = url;
    e["path"] = url;
    return e;
}

namespace {

// ZIP numbers are little-endian. Going through unsigned char stops bytes above 0x7f from being
// sign-extended, and at() throws on an offset past the end of a truncated archive.
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1))
                                                                                 << 8);
}
// Low half first: bytes 50 4b 01 02 give 0x4b50 and 0x0201, joined as 0x02014b50. The cast before
// the shift keeps the top bit out of a signed int.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

std::string entry_bytes(zip_t* za, const std::string& name) {
    zip_file_t* f = zip_fopen(za, name.c_str(), 0);
    if (!f) throw std::runtime_error("libzip cannot open entry " + name);
    std::string out;
    char buf[8192];
    // Declared outside the loop because its last value tells the end of the entry (0) from a read
    // error (negative), checked after the handle is closed.
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
    if (n < 0) throw std::runtime_error("libzip cannot read entry " + name);
    return out;
}

}  // namespace

std::vector<ArchiveEntry> read_archive_entries(const fs::path& archive) {
    const std::string raw = read_bytes(archive);
    // Searches from the back, because this record ends the archive and the same four bytes could
    // also occur earlier in entry data. The entry count is at offset 10 in it and the start of the
    // central directory at offset 16.
    const std::size_t eocd = raw.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
    const std::uint16_t count = u16(raw, eocd + 10);
    std::size_t at = u32(raw, eocd + 16);

    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) throw std::runtime_error("libzip cannot open the archive, code " + std::to_string(code));
    std::vector<ArchiveEntry> entries;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (u32(raw, at) != 0x02014b50) throw std::runtime_error("bad central header");
        ArchiveEntry e;
        e.made_by = u16(raw, at + 4);
        e.flags = u16(raw, at + 8);
        e.method = u16(raw, at + 10);
        e.dos_time = u16(raw, at + 12);
        e.dos_date = u16(raw, at + 14);
        const std::uint16_t name_len = u16(raw, at + 28);
        e.extra_length = u16(raw, at + 30);
        const std::uint16_t comment_len = u16(raw, at + 32);
        e.external_attributes = u32(raw, at + 38);
        e.name = raw.substr(at + 46, name_len);
        e.bytes = entry_bytes(za, e.name);
        // A central header is 46 fixed bytes followed by name, extra field and comment. A 5-byte
        // name with neither of the others moves on by 51; skipping any length would miss the next
        // signature.
        at += 46 + name_len + e.extra_length + comment_len;
        entries.push_back(std::move(e));
    }
    zip_discard(za);
    return entries;
}

void write_foreign_zip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) throw std::runtime_error("cannot create zip");
    for (const auto& [name, bytes] : entries) {
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
        // `entries` must stay unchanged until then.
        zip_source_t* s = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        if (!s || zip_file_add(za, name.c_str(), s, 0) < 0) throw std::runtime_error("cannot add entry");
    }
    if (zip_close(za) != 0) throw std::runtime_error("cannot write zip");
}

std::vector<std::string> lines_starting(const std::string& captured, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(captured);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

}  // namespace brev::testing
