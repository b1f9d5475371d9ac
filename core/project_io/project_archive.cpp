/*
 * Saves a project as a ZIP archive holding project.json and one PDF per document, and reads such
 * an archive back by unpacking its PDFs into an extraction folder. Saving finds the bytes of the
 * documents first, writes a temporary file beside the target, syncs it and then puts it in the
 * target's place, so a failure before that last step leaves the old archive as it was. Reading
 * checks the entries for overlap, sharing and size before it unpacks a PDF, then points the JSON
 * at the new copies. Stored entries are copied by offset from the file itself; the others go
 * through libzip.
 */
#include "project_io/project_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <vector>

#include "common/files.hpp"
#include "project_io/archive_writer.hpp"
#include "project_io/extraction_folder.hpp"
#include "project_io/file_replacement.hpp"
#include "project_io/save_session.hpp"
#include "project_io/project_json.hpp"
#include "project_io/project_paths.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

// Saving and reading both find a document's entry through this name, so changing the scheme would
// make PDFs in existing archives look missing. An id that sanitizing leaves as "abc" gives
// "pdfs/abc.pdf". Two ids may end up with one name, which refuse_shared_entries and add_documents
// check for.
std::string pdf_entry_name(const std::string& id) { return "pdfs/" + sanitize_pdf_id(id) + ".pdf"; }

namespace {

// The text for a libzip code that did not come with an error object, which also lets this code
// report its own findings, such as a CRC mismatch, in libzip's words.
std::string zip_code_text(int code) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    // Copied before zip_error_fini, because the text belongs to the error object and goes with it.
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return text;
}

// Discarding closes the archive without writing changes, which suits handles opened with
// ZIP_RDONLY. It also frees the source and with it the FILE that open_archive handed over.
struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// An entry handle belongs to its archive, so it has to be declared after the OpenedArchive it
// comes from and is then closed first.
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

// A bare file name has an empty parent and needs no folder. When the status of the folder cannot
// be read it counts as absent, and create_directories then supplies the error that is reported.
Status create_folder_of(const fs::path& target) {
    const fs::path folder = target.parent_path();
    std::error_code ec;
    if (folder.empty() || fs::exists(fs::status(folder, ec))) return {};
    fs::create_directories(folder, ec);
    if (ec) return fail("Failed to create project file directory: " + cause_text(ec));
    return {};
}

using ReadResult = Expected<std::string, ArchiveReadError>;

// The flag is set for an empty file, or for one libzip does not know as a ZIP and that does not
// begin like one either. Damage, I/O errors and bad JSON leave it false, so a caller can tell
// another format from a broken archive.
Unexpected<ArchiveReadError> read_error(std::string text, bool not_an_archive = false) {
    return fail(ArchiveReadError{std::move(text), not_an_archive});
}

// Both members refer to one open file, so replacing the path meanwhile cannot make them disagree.
// They also share a file position, which is why `raw` is read with explicit offsets and not with
// plain reads that would move libzip's position.
struct OpenedArchive {
    ZipHandle za;
    UniqueFd raw;  // the same file, for copying stored entries in the kernel
    std::uint64_t file_size = 0;
};

// Looks for the signature of a local file header at offset 0. A file shorter than four bytes fails
// the read and counts as no ZIP.
bool starts_as_zip(int fd) {
    unsigned char head[4];
    return pread_exact(fd, head, sizeof head, 0).ok() && head[0] == 'P' && head[1] == 'K' && head[2] == 3 &&
           head[3] == 4;
}

// Ownership of the descriptor moves in steps: from `fd` to the FILE, from there to the libzip
// source, and from there to the archive. Each failure path frees what is owned at that point, and
// `raw` stays apart from this chain.
Expected<OpenedArchive, ArchiveReadError> open_archive(const fs::path& path) {
    auto fd = open_regular_file(path);
    if (!fd) return read_error("Failed to open project archive: " + fd.error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return read_error("Failed to open project archive: " + errno_text(errno));
    // libzip takes an empty file for an empty archive; it is no archive at all.
    if (st.st_size == 0) return read_error("Failed to read project archive: " + zip_code_text(ZIP_ER_NOZIP), true);
    // Duplicated before the FILE takes over the first descriptor, so that `raw` stays usable after
    // libzip has closed its own, as the signature check below needs. The close-on-exec form keeps
    // it out of programs started later.
    UniqueFd raw(::fcntl(fd->get(), F_DUPFD_CLOEXEC, 0));
    if (raw.get() < 0) return read_error("Failed to open project archive: " + errno_text(errno));
    FILE* file = ::fdopen(fd->get(), "rb");
    if (!file) return read_error("Failed to open project archive: " + errno_text(errno));
    // The FILE now closes this descriptor. Without the release it would be closed a second time,
    // perhaps after the number had been given to another file.
    fd->release();
    zip_error_t ze;
    zip_error_init(&ze);
    // Offset 0 and length -1 cover the whole file. On success the source owns the FILE, so fclose
    // is right only in the failure branch.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &ze);
    if (!source) {
        std::fclose(file);
        std::string cause = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return read_error("Failed to read project archive: " + cause);
    }
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &ze);
    if (!za) {
        // A failed open leaves the source with the caller. Freeing it closes the FILE too, so no
        // separate fclose may follow.
        zip_source_free(source);
        // The code and the text are both taken out before zip_error_fini clears the error object.
        const bool not_zip = zip_error_code_zip(&ze) == ZIP_ER_NOZIP;
        std::string cause = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        // A file that begins as a ZIP is a damaged archive, never the older form.
        if (starts_as_zip(raw.get()))
            return read_error(
                "Failed to read project archive: the archive is damaged: " +
                (not_zip ? std::string("its central directory is missing, so the file was cut short or overwritten")
                         : cause));
        return read_error("Failed to read project archive: " + cause, not_zip);
    }
    zip_error_fini(&ze);
    return OpenedArchive{ZipHandle(za), std::move(raw), static_cast<std::uint64_t>(st.st_size)};
}

// ZIP numbers are little-endian whatever the machine: the bytes 34 12 give 0x1234. Reading byte by
// byte also avoids unaligned access.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The upper half is widened to unsigned before the shift, since shifting a promoted int by 16
// could run into its sign bit.
std::uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16; }

bool pread_all(int fd, void* data, std::size_t len, std::uint64_t at) { return pread_exact(fd, data, len, at).ok(); }

// One record of the central directory: where the entry's local header lies
// and how many bytes follow it.
struct CentralRecord {
    // Name as the raw bytes of the directory, `local` as an offset from the start of the file,
    // `compressed` as the size in the archive and not the unpacked one.
    std::string name;
    std::uint64_t local = 0;
    std::uint64_t compressed = 0;
};

// The central directory's records in their order; empty when it cannot be
// read. Records with large-file fields are left out: they take libzip's own
// road.
std::vector<CentralRecord> central_records(const OpenedArchive& archive) {
    std::vector<CentralRecord> records;
    // The end record has 22 fixed bytes and a comment of up to 65535, so it must begin within the
    // last 65557 bytes. A smaller file is read whole.
    const std::uint64_t tail_len = std::min<std::uint64_t>(archive.file_size, 22 + 0xFFFF);
    std::vector<unsigned char> tail(tail_len);
    if (!pread_all(archive.raw.get(), tail.data(), tail.size(), archive.file_size - tail_len)) return records;
    // Searches backwards for the end record's signature. The start is one too high because the
    // loop condition decrements before the body runs: with a tail of 100 bytes the first offset
    // tried is 78, the last place where 22 bytes still fit. A tail under 22 bytes starts at 0 and
    // tries nothing.
    std::size_t eocd = tail.size() >= 22 ? tail.size() - 22 + 1 : 0;
    while (eocd-- > 0)
        if (le32(&tail[eocd]) == 0x06054b50) break;
    // When nothing matched, the last decrement took the unsigned counter below zero, so the
    // largest value means "not found".
    if (eocd == static_cast<std::size_t>(-1)) return records;
    const std::uint32_t cd_size = le32(&tail[eocd + 12]);
    const std::uint32_t cd_offset = le32(&tail[eocd + 16]);
    // The all-ones offset is the marker for large-file fields held elsewhere. The sum is made in
    // 64 bits so that two large 32-bit values cannot wrap past the size check, which also bounds
    // the buffer allocated next.
    if (cd_offset == 0xFFFFFFFF || std::uint64_t(cd_offset) + cd_size > archive.file_size) return records;
    std::vector<unsigned char> cd(cd_size);
    if (!pread_all(archive.raw.get(), cd.data(), cd.size(), cd_offset)) return records;
    // A record has 46 fixed bytes, then its name, extra field and comment, whose three lengths
    // give the step to the next. A wrong signature or a name running past the end stops the walk,
    // and the records read so far are kept.
    for (std::size_t at = 0; at + 46 <= cd.size();) {
        if (le32(&cd[at]) != 0x02014b50) break;
        const std::size_t name_len = le16(&cd[at + 28]), extra_len = le16(&cd[at + 30]),
                          comment_len = le16(&cd[at + 32]);
        const std::uint32_t compressed = le32(&cd[at + 20]);
        const std::uint32_t local = le32(&cd[at + 42]);
        if (at + 46 + name_len > cd.size()) break;
        // Either field at all ones means the real value is in a large-file extra field, so the
        // record is passed over while the walk goes on.
        if (local != 0xFFFFFFFF && compressed != 0xFFFFFFFF)
            records.push_back({std::string(reinterpret_cast<const char*>(&cd[at + 46]), name_len), local, compressed});
        at += 46 + name_len + extra_len + comment_len;
    }
    return records;
}

// Local header offsets by entry name.
std::map<std::string, std::uint64_t> local_header_offsets(const std::vector<CentralRecord>& records) {
    std::map<std::string, std::uint64_t> offsets;
    // emplace keeps the first record when a name occurs twice.
    for (const CentralRecord& r : records) offsets.emplace(r.name, r.local);
    return offsets;
}

// Entries whose bytes lie over each other's never come from a writer: they
// let a small archive unpack to many times its size.
Status refuse_overlapping_entries(std::vector<CentralRecord> records) {
    // Sorted by place in the file, so comparing neighbours is enough. The list is taken by value,
    // which leaves the caller's in directory order.
    std::stable_sort(records.begin(), records.end(),
                     [](const CentralRecord& a, const CentralRecord& b) { return a.local < b.local; });
    for (std::size_t i = 1; i < records.size(); ++i) {
        // The local header is 30 bytes before its name; the entry's data follows it.
        const CentralRecord& before = records[i - 1];
        // An entry at 0 with 100 compressed bytes needs the next one at 130 or later; 129 is
        // refused. Two records with the same offset are refused as well, even with no data. Name
        // and extra field are not counted, so this is the least room an entry can take.
        if (records[i].local < before.local + 30 + before.compressed)
            return fail("Failed to read project archive: the archive is damaged: its entries " + before.name + " and " +
                        records[i].name + " overlap");
    }
    return {};
}

// Two documents whose ids name one stored entry would unpack it twice.
Status refuse_shared_entries(zip_t* za, const Json& pdfs) {
    // Remembers which id claimed an entry first, so the message can name both documents. The same
    // id listed twice is refused too.
    std::map<std::string, std::string> document_of_entry;
    for (const Json& element : pdfs) {
        if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
        const std::string& id = element["id"].get_ref<const std::string&>();
        const std::string entry = pdf_entry_name(id);
        // An entry the archive does not hold is not unpacked, so sharing its name does no harm
        // here.
        if (zip_name_locate(za, entry.c_str(), 0) < 0) continue;
        auto [at, fresh] = document_of_entry.emplace(entry, id);
        if (!fresh)
            return fail("Failed to read project archive: the archive is damaged: documents " + at->second + " and " +
                        id + " share the entry " + entry);
    }
    return {};
}

// What copy_stored_entry needs: where the data begins in the archive file, how long it is, and the
// CRC the archive states for it.
struct StoredEntry {
    std::uint64_t data_offset = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// A plain stored entry whose bytes can be copied as they lie in the file.
std::optional<StoredEntry> stored_entry(const OpenedArchive& archive,
                                        const std::map<std::string, std::uint64_t>& offsets, const std::string& name) {
    // An empty result is not an error. Reading then opens the entry through libzip, and saving
    // turns to the document the program has open.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive.za.get(), name.c_str(), 0, &st) != 0) return std::nullopt;
    // libzip marks which fields it filled in, and the ones tested below mean nothing unless their
    // bits are set.
    const auto needed =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    if ((st.valid & needed) != needed || st.comp_method != ZIP_CM_STORE || st.encryption_method != ZIP_EM_NONE ||
        st.size != st.comp_size)
        return std::nullopt;
    auto local = offsets.find(name);
    if (local == offsets.end()) return std::nullopt;
    unsigned char header[30];
    if (!pread_all(archive.raw.get(), header, sizeof header, local->second) || le32(header) != 0x04034b50)
        return std::nullopt;
    // The lengths come from the local header, since its extra field may differ from the one in the
    // central directory. With the header at 1000, a 12-byte name such as "pdfs/abc.pdf" and no
    // extra field, the data begins at 1000 + 30 + 12 = 1042.
    StoredEntry entry{local->second + 30 + le16(header + 26) + le16(header + 28), st.size, st.crc};
    if (entry.data_offset + entry.size > archive.file_size) return std::nullopt;
    return entry;
}

// The limit is held against the bytes that really come out, not the size the archive states, and
// is tested before each append. A text of exactly the limit passes.
Expected<std::string, std::string> read_bounded_entry(zip_file_t* file) {
    std::string text;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) return fail(std::string(zip_file_strerror(file)));
        if (n == 0) return text;
        if (text.size() + static_cast<std::uint64_t>(n) > kMaxProjectJsonBytes)
            return fail("project.json is larger than " + std::to_string(kMaxProjectJsonBytes) + " bytes");
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Copies a stored entry in the kernel and checks its CRC.
Status copy_stored_entry(int archive_fd, const StoredEntry& entry, int out) {
    // The CRC is known only once the bytes are written, so on a mismatch the output already holds
    // the bad data and extract_entry removes it.
    BREV_TRY(crc, copy_range_with_crc(archive_fd, entry.data_offset, out, 0, entry.size));
    if (*crc != entry.crc) return fail(zip_code_text(ZIP_ER_CRC));
    return {};
}

// An unknown size gives 0, and copy_entry_through_libzip then fails at the first byte. This fits
// check_extracted_size, which counts such an entry as nothing.
std::uint64_t stated_size(zip_t* za, const std::string& name) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
    return st.size;
}

// Never writes more than the entry's stated size, which the ceiling checked.
Status copy_entry_through_libzip(zip_file_t* entry, std::uint64_t size, int out) {
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t written = 0;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) return fail(std::string(zip_file_strerror(entry)));
        if (n == 0) return {};
        // Counted before the write, so the piece that would pass the stated size is not written at
        // all.
        written += static_cast<std::uint64_t>(n);
        if (written > size) return fail(zip_code_text(ZIP_ER_INCONS));
        if (auto w = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w) return w;
    }
}

// Extracts one entry into a new file; a failure leaves no partial copy behind.
Status extract_entry(const OpenedArchive& archive, const std::optional<StoredEntry>& stored, zip_file_t* entry,
                     const std::string& entry_name, const fs::path& copy) {
    // The file is created with access for its owner alone. `entry` may be null when `stored` is
    // set, as it is then not used.
    auto out = create_new_file(copy, 0600);
    if (!out) return fail("Failed to create extracted PDF " + copy.string() + ": " + out.error());
    Status copied = stored ? copy_stored_entry(archive.raw.get(), *stored, out->get())
                           : copy_entry_through_libzip(entry, stated_size(archive.za.get(), entry_name), out->get());
    // Closing is part of the copy, because some file systems report a failed write only then.
    if (copied) copied = out->close();
    if (!copied) {
        (void)out->close();  // the copy's own failure is the one to report
        ::unlink(copy.c_str());
        return fail("Failed to extract " + entry_name + ": " + copied.error());
    }
    return {};
}

// The bytes of one document for the archive being written.
struct PdfInput {
    UniqueFd fd;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> crc;
    std::string origin;  // names the bytes in a failure
};

Expected<PdfInput, std::string> open_pdf_source(const PdfSource& pair) {
    auto source = open_regular_file(pair.source);
    if (!source) return fail("Failed to open PDF " + pair.source + ": " + source.error());
    struct stat st {};
    if (::fstat(source->get(), &st) != 0) return fail("Failed to open PDF " + pair.source + ": " + errno_text(errno));
    return PdfInput{std::move(*source), static_cast<std::uint64_t>(st.st_size), 0, std::nullopt, pair.source};
}

// A document whose file is gone: its copy in the archive being replaced, else
// the file the program still has open for it.
std::optional<PdfInput> find_gone_pdf(const PdfSource& pair, const std::optional<OpenedArchive>& previous,
                                      const fs::path& target, const SaveOptions& options) {
    // The old archive is asked first, and only a stored entry can serve, since its bytes can be
    // passed on as a range. A compressed one falls through to the open document.
    const std::string entry = pdf_entry_name(pair.id);
    if (previous) {
        const auto offsets = local_header_offsets(central_records(*previous));
        if (auto stored = stored_entry(*previous, offsets, entry)) {
            // The input gets its own descriptor because `previous` is closed when gather_documents
            // returns, while the bytes are needed later. An open descriptor also stays readable
            // after its file has been replaced.
            UniqueFd fd(::fcntl(previous->raw.get(), F_DUPFD_CLOEXEC, 0));
            if (fd.get() >= 0)
                return PdfInput{std::move(fd), stored->size, stored->data_offset, stored->crc,
                                target.string() + " (" + entry + ")"};
        }
    }
    if (!options.open_document_source) return std::nullopt;
    std::optional<UniqueFd> open = options.open_document_source(pair.id);
    struct stat st {};
    // The bytes must begin as a PDF before they stand in for the lost file; otherwise the document
    // counts as gone.
    if (!open || !starts_as_pdf(open->get()) || ::fstat(open->get(), &st) != 0) return std::nullopt;
    return PdfInput{std::move(*open), static_cast<std::uint64_t>(st.st_size), 0, std::nullopt,
                    "the open document " + pair.id};
}

// A target that is absent, a symbolic link or not readable as an archive gives nothing rather than
// an error, since the old archive is just one place to look. The link itself is examined, not what
// it points to.
std::optional<OpenedArchive> open_previous_archive(const fs::path& target) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(target, ec)) || ec) return std::nullopt;
    auto opened = open_archive(target);
    if (!opened) return std::nullopt;
    return std::move(*opened);
}

// One document's bytes, found before anything is written.
struct DocumentInput {
    std::string id;
    PdfInput input;
};

// The bytes of every document, in the order of the source list. A document
// whose PDF is nowhere at hand is left out of the save and marked missing.
Expected<std::vector<DocumentInput>, std::string> gather_documents(PreparedProject& prepared, const fs::path& target,
                                                                   const SaveOptions& options,
                                                                   std::vector<std::string>& left_out) {
    // A PDF marked present that cannot be opened fails the save; only one already marked gone may
    // be left out.
    std::vector<DocumentInput> inputs;
    std::optional<OpenedArchive> previous;
    bool looked_for_previous = false;
    for (const PdfSource& pair : prepared.sources) {
        if (pair.present) {
            BREV_TRY(opened, open_pdf_source(pair));
            inputs.push_back({pair.id, std::move(*opened)});
            continue;
        }
        // The old archive is opened at most once, and not at all when every PDF is present. The
        // flag is separate because an empty `previous` may also mean that the attempt failed.
        if (!looked_for_previous) {
            previous = open_previous_archive(target);
            looked_for_previous = true;
        }
        if (auto found = find_gone_pdf(pair, previous, target, options))
            inputs.push_back({pair.id, std::move(*found)});
        else
            leave_out_document(prepared.value, pair, left_out);
    }
    return inputs;
}

Status add_documents(ArchiveWriter& zip, std::vector<DocumentInput>& inputs, const SaveOptions& options,
                     std::map<std::string, std::string>& origin_of_entry) {
    for (DocumentInput& doc : inputs) {
        const std::string entry = pdf_entry_name(doc.id);
        PdfInput& input = doc.input;
        // Two documents whose ids sanitize to one name are stopped here, before the second could
        // take the place of the first.
        if (zip.holds(entry)) return fail("Failed to start " + entry + " archive entry: " + zip.duplicate_name_text());
        if (auto step = run_step(options, "add pdf"); !step)
            return fail("Failed to copy PDF " + input.origin + " into archive: " + step.error());
        // The descriptor moves into the writer, so an input can be used once.
        if (auto added = zip.add_file(entry, std::move(input.fd), input.size, input.offset, input.crc); !added)
            return fail("Failed to copy PDF " + input.origin + " into archive: " + added.error());
        // Kept for finish(), which names a failed entry but does not know which file its bytes
        // came from.
        origin_of_entry.emplace(entry, input.origin);
        log_line("Added PDF " + doc.id + " to .bvx archive");
    }
    return {};
}

}  // namespace

SaveAnswer write_project_archive(const fs::path& target, const std::string& project_json, const SaveOptions& options) {
    BREV_TRY_VOID(create_folder_of(target));
    BREV_TRY(prepared, prepare_project_json(project_json));
    BREV_TRY(backup, sibling_temp_path(target, ".bak"));

    // Taken before stale temporary files are cleared and held until the function returns, so it
    // spans the gathering, the writing and the replacement.
    SaveLock lock(target);
    clear_stale_temps(target);
    std::vector<std::string> left_out;
    BREV_TRY(inputs, gather_documents(*prepared, target, options, left_out));
    // Made into text only after gathering, which may mark documents as missing in this same value.
    // The other order would store a project.json that disagrees with the PDFs in the archive.
    BREV_TRY(text, pretty_json_text(prepared->value, "Failed to serialize project: "));
    if (auto step = run_step(options, "create"); !step)
        return fail("Failed to create temp project archive: " + step.error());
    auto out = TempFile::create(target);
    if (!out) return fail("Failed to create temp project archive: " + out.error());
    auto zip = ArchiveWriter::open(out->fd().get());
    if (!zip) return fail("Failed to create temp project archive: " + zip.error());

    Status added = run_step(options, "write project.json");
    if (added) added = zip->add_bytes("project.json", *text);
    if (!added) return fail("Failed to write project.json archive entry: " + added.error());

    std::map<std::string, std::string> origin_of_entry;
    BREV_TRY_VOID(add_documents(*zip, *inputs, options, origin_of_entry));

    // libzip copies the PDFs here; a failed copy is reported against its source.
    if (auto step = run_step(options, "finish"); !step)
        return fail("Failed to finalize project archive: " + step.error());
    if (auto finished = zip->finish(); !finished) {
        // project.json has no origin in the map, so its failure, like one that belongs to no
        // entry, gets the general message below.
        auto origin = origin_of_entry.find(finished.error().entry);
        if (origin != origin_of_entry.end())
            return fail("Failed to copy PDF " + origin->second + " into archive: " + finished.error().cause);
        return fail("Failed to finalize project archive: " + finished.error().cause);
    }
    // The data is synced and the file closed before it replaces the target, so that a crash
    // afterwards does not leave a target whose contents never reached the disk.
    Status synced = run_step(options, "sync");
    if (synced) synced = sync_fd(out->fd().get());
    if (synced) synced = out->fd().close();
    if (!synced) return fail("Failed to finalize project archive: " + synced.error());
    BREV_TRY_VOID(replace_strict(out->path(), target, *backup, options));
    out->placed();
    log_line("Saved .bvx archive to: " + target.string());
    // A save that left documents out still succeeds; the caller learns of them from this list.
    return left_out;
}

namespace {

// What the documents' stored copies take once extracted; refused above the
// ceiling or the free space of the folder they go to.
Status check_extracted_size(zip_t* za, Json& pdfs, const fs::path& folder, std::uint64_t ceiling) {
    // Adds up stated sizes before anything is unpacked. The copying holds to the same sizes, so
    // the sum bounds what will be written. Two PDFs stating 3 GB and 2 GB are refused under a
    // ceiling of 4 GB; a sum equal to the ceiling passes.
    std::uint64_t total = 0;
    for (const Json& element : pdfs) {
        if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
        zip_stat_t st;
        zip_stat_init(&st);
        const std::string entry = pdf_entry_name(element["id"].get<std::string>());
        if (zip_stat(za, entry.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) total += st.size;
    }
    if (total > ceiling)
        return fail("Failed to read project archive: its PDFs would take " + std::to_string(total) +
                    " bytes when unpacked, more than the " + std::to_string(ceiling) + " bytes allowed");
    auto free = free_bytes(folder);
    // When the free space cannot be found out, only the ceiling applies.
    if (free && total > *free)
        return fail("Failed to read project archive: its PDFs would take " + std::to_string(total) +
                    " bytes when unpacked, more than the " + std::to_string(*free) + " bytes free in " +
                    folder.string());
    return {};
}

}  // namespace

ReadResult read_project_archive(const fs::path& path, const ArchiveReadOptions& options) {
    BREV_TRY(opened, open_archive(path));
    const OpenedArchive& archive = *opened;
    zip_t* za = archive.za.get();

    std::string text;
    {
        // The inner scope closes this entry before the PDFs are opened.
        ZipFileHandle entry(zip_fopen(za, "project.json", 0));
        if (!entry) return read_error(std::string("Project archive missing project.json: ") + zip_strerror(za));
        auto read = read_bounded_entry(entry.get());
        if (!read) return read_error("Failed to read project.json from archive: " + read.error());
        // Checked before parsing, so bad bytes are reported as an encoding fault and not as a
        // syntax error.
        if (auto utf8 = require_utf8(*read); !utf8)
            return read_error("Failed to read project.json from archive: " + utf8.error());
        text = std::move(*read);
    }
    auto value = parse_json(text, "Failed to parse project JSON: ", "project.json in " + path.string());
    if (!value) return read_error(std::move(value).error());

    if (Json* pdfs = project_pdfs(*value)) {
        // If the directory cannot be read here, the list is empty: the overlap check has nothing
        // to compare, and without offsets each PDF goes through libzip.
        const std::vector<CentralRecord> records = central_records(archive);
        if (auto apart = refuse_overlapping_entries(records); !apart) return read_error(apart.error());
        if (auto own = refuse_shared_entries(za, *pdfs); !own) return read_error(own.error());
        auto folder = extraction_folder();
        if (!folder) return read_error(std::move(folder).error());
        if (auto fits = check_extracted_size(za, *pdfs, *folder, options.max_extracted_bytes); !fits)
            return read_error(fits.error());
        const auto offsets = local_header_offsets(records);
        for (Json& element : *pdfs) {
            // An element without a string id names no entry, so it stays in the JSON untouched.
            if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
            const std::string id = element["id"].get<std::string>();
            const std::string entry_name = pdf_entry_name(id);
            // A stored entry is copied straight from the archive file; only
            // other entries are opened through libzip.
            const std::optional<StoredEntry> stored = stored_entry(archive, offsets, entry_name);
            ZipFileHandle entry(stored ? nullptr : zip_fopen(za, entry_name.c_str(), 0));
            if (!stored && !entry) {
                // A file outside the archive is never taken on its say-so.
                if (document_source(element)) mark_document_missing(element);
                continue;
            }
            // The random part keeps copies from separate openings apart, which matters because
            // extract_entry creates a new file.
            const fs::path copy = *folder / ("brevantile_" + sanitize_pdf_id(id) + "_" + random_uuid_v4() + ".pdf");
            if (auto extracted = extract_entry(archive, stored, entry.get(), entry_name, copy); !extracted)
                return read_error(extracted.error());
            // Recorded and pointed at only after the copy is complete, so the JSON does not refer
            // to a partial file. If a later document fails, the copies made before it are already
            // on record.
            record_extracted_copy(copy);
            point_document_at(element, copy, true);
            log_line("Extracted PDF " + id + " from .bvx archive");
        }
    }
    auto compact = compact_json_text(*value, "Failed to serialize optimized project: ");
    if (!compact) return read_error(std::move(compact).error());
    log_line("Loaded .bvx archive from: " + path.string() + " (" + std::to_string(compact->size()) + " bytes)");
    return std::move(*compact);
}

}  // namespace brev::project_io
