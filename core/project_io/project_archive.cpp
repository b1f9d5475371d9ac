#include "project_io/project_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "common/files.hpp"
#include "project_io/project_json.hpp"
#include "project_io/project_paths.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

std::string pdf_entry_name(const std::string& id) { return "pdfs/" + sanitize_pdf_id(id) + ".pdf"; }

namespace {

std::string zip_code_text(int code) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return text;
}

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

// One PDF streamed into its entry while the archive is written. The file is
// opened again only then, and must still be the file checked when the entry
// was started, so a swapped-in FIFO or device can never hang or leak into
// the save.
struct PdfEntrySource {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    zip_uint64_t size = 0;
    int fd = -1;
    zip_uint64_t done = 0;
    zip_error_t error{};
    std::string failure;  // the copy failure, for the save's error text

    zip_int64_t fail_with(int zip_code, std::string cause) {
        if (failure.empty()) failure = std::move(cause);
        zip_error_set(&error, zip_code, 0);
        return -1;
    }

    zip_int64_t open() {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return fail_with(ZIP_ER_OPEN, errno_text(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail_with(ZIP_ER_OPEN, errno_text(errno));
        if (!S_ISREG(st.st_mode) || st.st_dev != device || st.st_ino != inode)
            return fail_with(ZIP_ER_OPEN, "the file was replaced while the project was being saved");
        done = 0;
        return 0;
    }

    zip_int64_t read(void* data, zip_uint64_t len) {
        if (done >= size) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<zip_uint64_t>(len, size - done));
        for (;;) {
            const ssize_t n = ::read(fd, data, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail_with(ZIP_ER_READ, errno_text(errno));
            if (n == 0) return fail_with(ZIP_ER_READ, "the file became shorter while the project was being saved");
            done += static_cast<zip_uint64_t>(n);
            return n;
        }
    }

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

zip_int64_t pdf_entry_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<PdfEntrySource*>(userdata);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            return s->open();
        case ZIP_SOURCE_READ:
            return s->read(data, len);
        case ZIP_SOURCE_CLOSE:
            s->close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = s->size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, len);
        case ZIP_SOURCE_FREE:
            s->close();
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// Adds an entry with the archive's fixed settings; the source is freed on failure.
Status add_entry(zip_t* za, const std::string& name, zip_source_t* source) {
    const zip_int64_t index = zip_file_add(za, name.c_str(), source, 0);
    if (index < 0) {
        std::string cause = zip_strerror(za);
        zip_source_free(source);
        return fail(std::move(cause));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za, i, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_dostime(za, i, kEntryDosTime, kEntryDosDate, 0) != 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, kEntryUnixMode << 16) != 0)
        return fail(std::string(zip_strerror(za)));
    return {};
}

Status add_pdf_entry(zip_t* za, PdfEntrySource& pdf, const std::string& id) {
    const std::string entry = pdf_entry_name(id);
    auto fd = open_regular_file(pdf.path);
    if (!fd) return fail("Failed to open PDF " + pdf.path + ": " + fd.error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return fail("Failed to open PDF " + pdf.path + ": " + errno_text(errno));
    // Entries carry no large-file extension.
    if (static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::uint32_t>::max())
        return fail("Failed to copy PDF " + pdf.path + " into archive: " + zip_code_text(ZIP_ER_INVAL) +
                    " (larger than 4294967295 bytes)");
    pdf.device = st.st_dev;
    pdf.inode = st.st_ino;
    pdf.size = static_cast<zip_uint64_t>(st.st_size);
    zip_source_t* source = zip_source_function(za, &pdf_entry_callback, &pdf);
    if (!source) return fail("Failed to start " + entry + " archive entry: " + zip_strerror(za));
    if (auto added = add_entry(za, entry, source); !added)
        return fail("Failed to start " + entry + " archive entry: " + added.error());
    return {};
}

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

Status create_folder_of(const fs::path& target) {
    const fs::path folder = target.parent_path();
    std::error_code ec;
    if (folder.empty() || fs::exists(fs::status(folder, ec))) return {};
    fs::create_directories(folder, ec);
    if (ec) return fail("Failed to create project file directory: " + cause_text(ec));
    return {};
}

}  // namespace

Status write_project_archive(const fs::path& target, const std::string& project_json,
                             const ArchiveWriteOptions& options) {
    if (auto made = create_folder_of(target); !made) return made;
    auto prepared = prepare_project_json(project_json);
    if (!prepared) return fail(std::move(prepared).error());
    auto text = pretty_json_text(prepared->value, "Failed to serialize project: ");
    if (!text) return fail(std::move(text).error());

    auto temp = sibling_temp_path(target, ".tmp");
    if (!temp) return fail(std::move(temp).error());
    auto backup = sibling_temp_path(target, ".bak");
    if (!backup) return fail(std::move(backup).error());

    std::error_code ec;
    if (entry_exists(*temp)) {
        fs::remove(*temp, ec);
        if (ec) return fail("Failed to remove stale temp project file: " + cause_text(ec));
    }
    {
        auto created = create_new_file(*temp, 0644);
        if (!created) return fail("Failed to create temp project archive: " + created.error());
        if (auto closed = created->close(); !closed)
            return fail("Failed to create temp project archive: " + closed.error());
    }
    int code = 0;
    ZipHandle za(zip_open(temp->c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!za) return fail("Failed to create temp project archive: " + zip_code_text(code));

    zip_source_t* json_source = zip_source_buffer(za.get(), text->data(), text->size(), 0);
    if (!json_source) return fail(std::string("Failed to write project.json archive entry: ") + zip_strerror(za.get()));
    if (auto added = add_entry(za.get(), "project.json", json_source); !added)
        return fail("Failed to start project.json archive entry: " + added.error());

    // The sources must outlive zip_close, which streams them in order.
    std::vector<std::unique_ptr<PdfEntrySource>> pdfs;
    for (const PdfSource& pair : prepared->sources) {
        pdfs.push_back(std::make_unique<PdfEntrySource>());
        pdfs.back()->path = pair.source;
        if (auto added = add_pdf_entry(za.get(), *pdfs.back(), pair.id); !added) return added;
    }

    if (zip_close(za.get()) != 0) {
        for (const auto& pdf : pdfs)
            if (!pdf->failure.empty()) return fail("Failed to copy PDF " + pdf->path + " into archive: " + pdf->failure);
        return fail(std::string("Failed to finalize project archive: ") + zip_strerror(za.get()));
    }
    za.release();  // zip_close freed it
    for (const PdfSource& pair : prepared->sources) log_line("Added PDF " + pair.id + " to .bvx archive");

    {
        auto written = open_regular_file(*temp);
        if (!written) return fail("Failed to finalize project archive: " + written.error());
        if (auto synced = sync_fd(written->get()); !synced)
            return fail("Failed to finalize project archive: " + synced.error());
    }
    if (auto replaced = replace_strict(*temp, target, *backup, options.final_rename); !replaced) return replaced;
    log_line("Saved .bvx archive to: " + target.string());
    return {};
}

namespace {

using ReadResult = Expected<std::string, ArchiveReadError>;

Unexpected<ArchiveReadError> read_error(std::string text, bool not_an_archive = false) {
    return fail(ArchiveReadError{std::move(text), not_an_archive});
}

Expected<ZipHandle, ArchiveReadError> open_archive(const fs::path& path) {
    auto fd = open_regular_file(path);
    if (!fd) return read_error("Failed to open project archive: " + fd.error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return read_error("Failed to open project archive: " + errno_text(errno));
    // libzip takes an empty file for an empty archive; it is no archive at all.
    if (st.st_size == 0) return read_error("Failed to read project archive: " + zip_code_text(ZIP_ER_NOZIP), true);
    FILE* file = ::fdopen(fd->get(), "rb");
    if (!file) return read_error("Failed to open project archive: " + errno_text(errno));
    fd->release();
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &ze);
    if (!source) {
        std::fclose(file);
        std::string cause = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return read_error("Failed to read project archive: " + cause);
    }
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, &ze);
    if (!za) {
        zip_source_free(source);
        const bool not_zip = zip_error_code_zip(&ze) == ZIP_ER_NOZIP;
        std::string cause = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return read_error("Failed to read project archive: " + cause, not_zip);
    }
    zip_error_fini(&ze);
    return ZipHandle(za);
}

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

// Streams one entry into a new file; a failure leaves no partial copy behind.
Status extract_entry(zip_file_t* entry, const std::string& entry_name, const fs::path& copy) {
    auto out = create_new_file(copy, 0600);
    if (!out) return fail("Failed to create extracted PDF " + copy.string() + ": " + out.error());
    std::vector<char> buffer(1 << 20);
    auto failed = [&](const std::string& cause) {
        out->close();
        ::unlink(copy.c_str());
        return fail("Failed to extract " + entry_name + ": " + cause);
    };
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0) return failed(zip_file_strerror(entry));
        if (n == 0) break;
        if (auto w = write_all(out->get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w)
            return failed(w.error());
    }
    if (auto closed = out->close(); !closed) return failed(closed.error());
    return {};
}

}  // namespace

ReadResult read_project_archive(const fs::path& path) {
    auto za = open_archive(path);
    if (!za) return fail(std::move(za).error());

    std::string text;
    {
        ZipFileHandle entry(zip_fopen(za->get(), "project.json", 0));
        if (!entry) return read_error(std::string("Project archive missing project.json: ") + zip_strerror(za->get()));
        auto read = read_bounded_entry(entry.get());
        if (!read) return read_error("Failed to read project.json from archive: " + read.error());
        if (auto utf8 = require_utf8(*read); !utf8)
            return read_error("Failed to read project.json from archive: " + utf8.error());
        text = std::move(*read);
    }
    auto value = parse_json(text, "Failed to parse project JSON: ");
    if (!value) return read_error(std::move(value).error());

    if (Json* pdfs = project_pdfs(*value)) {
        const fs::path temp_folder = fs::temp_directory_path();
        for (Json& element : *pdfs) {
            if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
            const std::string id = element["id"].get<std::string>();
            const std::string entry_name = pdf_entry_name(id);
            ZipFileHandle entry(zip_fopen(za->get(), entry_name.c_str(), 0));
            if (!entry) continue;
            const fs::path copy = temp_folder / ("brevantile_" + sanitize_pdf_id(id) + "_" + random_uuid_v4() + ".pdf");
            if (auto extracted = extract_entry(entry.get(), entry_name, copy); !extracted)
                return read_error(extracted.error());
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
