#include "project_io/legacy_project.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/files.hpp"
#include "project_io/base64.hpp"
#include "project_io/extraction_folder.hpp"
#include "project_io/file_replacement.hpp"
#include "project_io/legacy_text.hpp"
#include "project_io/project_json.hpp"
#include "project_io/project_paths.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

namespace {

bool exists_at(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec)) && !ec;
}

// A whole file in memory that is not cleared first: read only when the
// streamed split cannot take the text, to let the parser name its fault.
struct FileText {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

Expected<FileText, std::string> read_whole_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno_text(errno));
    // One byte more than the file holds, to see it grow.
    std::size_t room = static_cast<std::size_t>(st.st_size) + 1;
    FileText text{std::unique_ptr<char[]>(new char[room]), 0};
    for (;;) {
        if (text.size == room) {
            std::unique_ptr<char[]> larger(new char[room * 2]);
            std::memcpy(larger.get(), text.data.get(), text.size);
            text.data = std::move(larger);
            room *= 2;
        }
        const ssize_t n = ::pread(fd, text.data.get() + text.size, room - text.size, static_cast<off_t>(text.size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        if (n == 0) return text;
        text.size += static_cast<std::size_t>(n);
    }
}

// A new file for an extracted copy; without one (no folder, no room) the
// text is still decoded, for its fault.
struct NewCopy {
    fs::path path;
    std::optional<UniqueFd> out;
};

NewCopy new_extracted_copy() {
    NewCopy copy;
    auto folder = extraction_folder();
    if (!folder) return copy;
    copy.path = *folder / ("brevantile_temp_" + random_uuid_v4() + ".pdf");
    if (auto made = create_new_file(copy.path, 0600)) copy.out = std::move(*made);
    return copy;
}

// The PDF a Base64 text holds, decoded straight into a new file of its own:
// the copy, or nothing when it cannot be written; the Base64 fault else.
Expected<std::optional<fs::path>, std::string> write_extracted_copy(std::string_view base64) {
    NewCopy copy = new_extracted_copy();
    bool written = copy.out.has_value();
    auto decoded = base64_decode_to(base64, [&](const unsigned char* bytes, std::size_t n) {
        if (written)
            written = write_all(copy.out->get(), std::string_view(reinterpret_cast<const char*>(bytes), n)).ok();
        return true;
    });
    if (copy.out && !copy.out->close()) written = false;
    if (!decoded || !written) {
        if (copy.out) ::unlink(copy.path.c_str());
        if (!decoded) return fail(std::move(decoded).error());
        return std::optional<fs::path>();
    }
    record_extracted_copy(copy.path);
    return std::optional<fs::path>(copy.path);
}

// One embedded value decoded to its copy. A split value is decoded as the
// file holds it; only one that fails is read as the parser would read it
// (its escapes undone), and nothing answers a value no parser takes.
std::optional<Expected<std::optional<fs::path>, std::string>> extract_value(std::string_view raw, bool split) {
    auto copy = write_extracted_copy(raw);
    if (copy || !split) return copy;
    std::string unescaped;
    const auto value = legacy_value(raw, unescaped);
    if (!value) return std::nullopt;
    if (value->data() == raw.data()) return copy;
    return write_extracted_copy(*value);
}

// Decodes each embedded value into its extracted copy while the split reads
// the file, a piece at a time. A value that does not decode as the file
// holds it is kept by its place in the file, for a second look once the
// project is parsed. Copies not taken are removed with the sink.
class ExtractingSink : public EmbeddedValueSink {
public:
    struct Value {
        bool decoded = false;
        std::optional<fs::path> copy;  // decoded and written
        std::uint64_t begin = 0, end = 0;
    };

    ExtractingSink() : out_(new unsigned char[Base64Decoder::room_for(kLegacyPieceMax)]) {}
    ~ExtractingSink() override {
        for (const auto& [id, value] : values_)
            if (value.copy) ::unlink(value.copy->c_str());
    }
    ExtractingSink(const ExtractingSink&) = delete;
    ExtractingSink& operator=(const ExtractingSink&) = delete;

    void begin(const std::string& id, std::uint64_t offset) override {
        id_ = id;
        begin_ = offset;
        decoder_ = Base64Decoder();
        decoding_ = true;
        copy_ = new_extracted_copy();
        written_ = copy_.out.has_value();
    }
    void add(std::string_view piece) override {
        if (!decoding_) return;
        const auto n = decoder_.add(piece, out_.get());
        if (!n)
            decoding_ = false;
        else
            write(*n);
    }
    void end(std::uint64_t offset, bool plain) override {
        Value value{false, std::nullopt, begin_, offset};
        if (decoding_ && plain)
            if (const auto n = decoder_.finish(out_.get())) value.decoded = true, write(*n);
        if (copy_.out && !copy_.out->close()) written_ = false;
        if (value.decoded && written_)
            value.copy = copy_.path;
        else if (copy_.out)
            ::unlink(copy_.path.c_str());
        copy_ = NewCopy();
        values_.insert_or_assign(id_, std::move(value));
    }
    void drop(const std::string& id) override {
        auto it = values_.find(id);
        if (it == values_.end()) return;
        if (it->second.copy) ::unlink(it->second.copy->c_str());
        values_.erase(it);
    }

    Value* find(const std::string& id) {
        auto it = values_.find(id);
        return it == values_.end() ? nullptr : &it->second;
    }
    // The copy of a decoded value, now the caller's.
    std::optional<fs::path> take(Value& value) {
        std::optional<fs::path> copy = std::move(value.copy);
        value.copy.reset();
        if (copy) record_extracted_copy(*copy);
        return copy;
    }

private:
    void write(std::size_t n) {
        if (written_ && n > 0)
            written_ = write_all(copy_.out->get(), std::string_view(reinterpret_cast<const char*>(out_.get()), n)).ok();
    }

    std::unique_ptr<unsigned char[]> out_;
    std::map<std::string, Value> values_;
    std::string id_;
    std::uint64_t begin_ = 0;
    Base64Decoder decoder_;
    bool decoding_ = false;
    NewCopy copy_;
    bool written_ = false;
};

using CopyResult = std::optional<Expected<std::optional<fs::path>, std::string>>;
// The copy of one embedded member, given its id and its parsed value.
using CopyOf = std::function<CopyResult(const std::string& id, const std::string& value)>;

// A value that no JSON string is fails the whole extraction.
Expected<std::map<std::string, fs::path>, std::string> extract_embedded(Json& embedded, const CopyOf& copy_of) {
    std::map<std::string, fs::path> copies;
    log_line("Optimizing: Extracting " + std::to_string(embedded.size()) + " embedded PDFs...");
    Json members = std::move(embedded);
    embedded = Json::object();
    for (auto& [id, value] : members.items()) {
        if (!value.is_string()) continue;
        auto copy = copy_of(id, value.get_ref<const std::string&>());
        if (!copy) {
            for (const auto& [made_id, made] : copies) ::unlink(made.c_str());
            return fail(std::string("no JSON string"));
        }
        if (!*copy) {
            log_line("Failed to decode PDF " + id + ": " + copy->error());
            continue;
        }
        if (!**copy) continue;
        log_line("Extracted PDF " + id + " to " + (**copy)->string());
        copies[id] = std::move(***copy);
    }
    return copies;
}

// The copy of a member the split handed to `sink`: decoded as the file
// held it, or read again from the file and decoded as the parser reads it.
CopyResult split_copy(ExtractingSink& sink, int fd, const std::string& id, const std::string& parsed) {
    ExtractingSink::Value* value = sink.find(id);
    if (value == nullptr) return extract_value(parsed, false);
    if (value->decoded) return Expected<std::optional<fs::path>, std::string>(sink.take(*value));
    std::string raw(value->end - value->begin, '\0');
    // A file that cannot be read again is read whole, which names the cause.
    if (!pread_exact(fd, raw.data(), raw.size(), value->begin)) return std::nullopt;
    return extract_value(raw, true);
}

Expected<Json, std::string> parse_json_whole(std::string_view bytes, const fs::path& path) {
    if (auto utf8 = require_utf8(bytes); !utf8) return fail("Failed to read project file: " + utf8.error());
    return parse_json(std::string(bytes), "Failed to parse project JSON: ", path.string());
}

std::string too_large_text() {
    return "Failed to read project file: the project JSON is larger than " + std::to_string(kMaxProjectJsonBytes) +
           " bytes";
}

// The project of the whole file, for a text the split cannot take; a file
// too large is refused without reading it.
Expected<Json, std::string> parse_file_whole(int fd, const fs::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail("Failed to read project file: " + errno_text(errno));
    if (static_cast<std::uint64_t>(st.st_size) > kMaxProjectJsonBytes) return fail(too_large_text());
    auto bytes = read_whole_file(fd);
    if (!bytes) return fail("Failed to read project file: " + bytes.error());
    if (bytes->size > kMaxProjectJsonBytes) return fail(too_large_text());
    return parse_json_whole(bytes->view(), path);
}

// The project of the split text; nothing when the parser refuses it, so that
// the whole file is parsed and the parser's message places the fault in the
// text as the file holds it.
Expected<std::optional<Json>, std::string> parse_split_text(const std::string& json, const fs::path& path) {
    // The split leaves out only what decoded as Base64, so it cannot hide bad UTF-8.
    if (auto utf8 = require_utf8(json); !utf8) return fail("Failed to read project file: " + utf8.error());
    auto value = parse_json(json, "Failed to parse project JSON: ", path.string());
    if (!value) return std::optional<Json>();
    return std::optional<Json>(std::move(*value));
}

}  // namespace

Expected<std::string, std::string> load_legacy_project(const std::string& path_text) {
    auto path = validate_project_path(path_text);
    if (!path) return fail(std::move(path).error());
    if (!exists_at(*path)) return fail("Project file not found: " + path_text);
    if (path->has_extension() && path->extension() != ".bvx")
        log_line("Warning: File does not have .bvx extension: " + path_text);

    auto fd = open_regular_file(*path);
    if (!fd) return fail("Failed to read project file: " + fd.error());
    ExtractingSink sink;
    auto split = split_legacy_file(fd->get(), sink, kMaxProjectJsonBytes);
    if (!split) return fail("Failed to read project file: " + split.error());
    std::optional<Json> value;
    if (*split) {
        auto parsed = parse_split_text(**split, *path);
        if (!parsed) return fail(std::move(parsed).error());
        value = std::move(*parsed);
    }
    CopyOf copy_of = [&](const std::string& id, const std::string& parsed) {
        return split_copy(sink, fd->get(), id, parsed);
    };
    if (!value) {
        auto whole = parse_file_whole(fd->get(), *path);
        if (!whole) return fail(std::move(whole).error());
        value = std::move(*whole);
        copy_of = [](const std::string&, const std::string& parsed) { return extract_value(parsed, false); };
    }

    std::map<std::string, fs::path> copies;
    if (value->is_object()) {
        auto embedded = value->find("embeddedPdfs");
        if (embedded != value->end() && embedded->is_object() && !embedded->empty()) {
            auto extracted = extract_embedded(*embedded, copy_of);
            // The parser names the fault of a text it refuses.
            if (!extracted) {
                auto whole = parse_file_whole(fd->get(), *path);
                return fail(whole ? "Failed to parse project JSON: an embedded PDF is no JSON string" : whole.error());
            }
            copies = std::move(*extracted);
        }
    }
    if (!copies.empty()) {
        if (Json* pdfs = project_pdfs(*value)) {
            for (Json& element : *pdfs) {
                if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
                auto copy = copies.find(element["id"].get<std::string>());
                if (copy != copies.end()) point_document_at(element, copy->second, false);
            }
        }
    }
    auto compact = compact_json_text(*value, "Failed to serialize optimized project: ");
    if (!compact) return fail(std::move(compact).error());
    log_line("Loaded project from: " + path_text + " (optimized size: " + std::to_string(compact->size()) + " bytes)");
    return std::move(*compact);
}

namespace {

struct Embedding {
    std::string id;
    std::string url;
    std::string label;
    std::size_t element = 0;  // its place in project.pdfs
};

std::vector<Embedding> documents_to_embed(Json& value) {
    std::vector<Embedding> list;
    Json* pdfs = project_pdfs(value);
    if (!pdfs) return list;
    const Json* embedded = nullptr;
    if (auto it = value.find("embeddedPdfs"); it != value.end() && it->is_object()) embedded = &*it;
    for (std::size_t at = 0; at < pdfs->size(); ++at) {
        const Json& element = (*pdfs)[at];
        if (!element.is_object()) continue;
        auto id = element.find("id");
        auto url = element.find("url");
        if (id == element.end() || !id->is_string() || url == element.end() || !url->is_string()) continue;
        const auto& id_text = id->get_ref<const std::string&>();
        const auto& url_text = url->get_ref<const std::string&>();
        if (embedded && embedded->contains(id_text)) continue;
        if (url_text.empty() || url_text.starts_with("blob:")) continue;
        auto name = element.find("name");
        const bool named = name != element.end() && name->is_string() && !name->get_ref<const std::string&>().empty();
        list.push_back({id_text, url_text, named ? name->get<std::string>() : id_text, at});
    }
    return list;
}

// Each embedded value's text as the file holds it.
class CollectingSink : public EmbeddedValueSink {
public:
    void begin(const std::string& id, std::uint64_t) override {
        id_ = id;
        text_.clear();
    }
    void add(std::string_view piece) override { text_.append(piece); }
    void end(std::uint64_t, bool) override { values_.insert_or_assign(id_, std::move(text_)); }
    void drop(const std::string& id) override { values_.erase(id); }
    const std::string* find(const std::string& id) const {
        auto it = values_.find(id);
        return it == values_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, std::string> values_;
    std::string id_, text_;
};

// The Base64 members of the file being replaced, for documents whose files are gone.
Json previous_embedded(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return Json::object();
    auto fd = open_regular_file(path);
    if (!fd) return Json::object();
    CollectingSink sink;
    auto split = split_legacy_file(fd->get(), sink, kMaxProjectJsonBytes);
    std::optional<Json> value;
    if (split && *split) {
        if (auto parsed = parse_json_text(**split, path.string())) value = std::move(*parsed);
    }
    const bool from_split = value.has_value();
    if (!from_split) {
        auto bytes = read_whole_file(fd->get());
        if (!bytes || bytes->size > kMaxProjectJsonBytes) return Json::object();
        auto parsed = parse_json_text(bytes->view(), path.string());
        if (!parsed) return Json::object();
        value = std::move(*parsed);
    }
    if (!value->is_object()) return Json::object();
    auto embedded = value->find("embeddedPdfs");
    if (embedded == value->end() || !embedded->is_object()) return Json::object();
    if (!from_split) return std::move(*embedded);
    Json kept = Json::object();
    for (auto& [id, member] : embedded->items()) {
        const std::string* raw = member.is_string() ? sink.find(id) : nullptr;
        if (raw == nullptr) {
            kept[id] = std::move(member);
            continue;
        }
        std::string unescaped;
        if (const auto text = legacy_value(*raw, unescaped)) kept[id] = std::string(*text);
    }
    return kept;
}

Expected<std::string, std::string> read_open_document(const SaveOptions& options, const std::string& id) {
    std::optional<UniqueFd> fd = options.open_document_source ? options.open_document_source(id) : std::nullopt;
    if (!fd) return fail(std::string("not open"));
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return fail(errno_text(errno));
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (auto read = pread_exact(fd->get(), bytes.data(), bytes.size(), 0); !read) return fail(read.error());
    if (!holds_pdf_header(bytes)) return fail(std::string("not a PDF"));
    return bytes;
}

// A document whose file is gone keeps the bytes the file being replaced
// holds for it, else takes those of the open document, else is left out.
void embed_gone_document(const Embedding& doc, Json& value, const fs::path& path, std::optional<Json>& previous,
                         const SaveOptions& options, std::vector<std::string>& left_out) {
    Json& embedded = value["embeddedPdfs"];
    log_line("PDF path not found for embedding: " + doc.url);
    if (!previous) previous = previous_embedded(path);
    if (auto kept = previous->find(doc.id); kept != previous->end() && kept->is_string()) {
        embedded[doc.id] = std::move(*kept);
        return;
    }
    auto bytes = read_open_document(options, doc.id);
    if (!bytes) {
        leave_out_document(value, PdfSource{doc.id, doc.url, doc.label, false, doc.element}, left_out);
        return;
    }
    embedded[doc.id] = base64_encode(*bytes);
    log_line("Embedded PDF " + doc.id + " from the open document");
}

// The documents whose Base64 is made from their files as the project is
// written, by id; their members in `embeddedPdfs` hold "" until then.
using StreamedPdfs = std::map<std::string, UniqueFd>;

void embed_documents(const std::vector<Embedding>& list, Json& value, const fs::path& path, const SaveOptions& options,
                     std::vector<std::string>& left_out, StreamedPdfs& streamed) {
    log_line("Optimizing: Embedding " + std::to_string(list.size()) + " PDFs in backend...");
    if (!value.contains("embeddedPdfs")) value["embeddedPdfs"] = Json::object();
    Json& embedded = value["embeddedPdfs"];
    if (!embedded.is_object()) return;
    std::optional<Json> previous;
    for (const Embedding& doc : list) {
        if (!is_pdf_file(doc.url)) {
            embed_gone_document(doc, value, path, previous, options, left_out);
            continue;
        }
        auto file = open_regular_file(doc.url);
        if (!file) {
            log_line("Failed to read PDF for embedding " + doc.url + ": " + file.error());
            continue;
        }
        embedded[doc.id] = "";
        streamed.insert_or_assign(doc.id, std::move(*file));
        log_line("Embedded PDF " + doc.id + " from " + doc.url);
    }
}

// Buffers the project's text on its way to the file: one write a megabyte,
// through a buffer small enough to come back from the heap already mapped.
class TextOut {
public:
    explicit TextOut(int fd) : fd_(fd), buffer_(new char[kBuffer]) {}
    Status add(std::string_view text) {
        if (used_ + text.size() > kBuffer) {
            if (Status flushed = flush(); !flushed) return flushed;
            if (text.size() > kBuffer) return write_all(fd_, text);
        }
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
        return {};
    }
    Status flush() {
        Status written = write_all(fd_, std::string_view(buffer_.get(), used_));
        used_ = 0;
        return written;
    }
    // The Base64 text of everything `in` holds, read a piece at a time and
    // encoded straight into the buffer.
    Status add_base64_of(int in) {
        constexpr std::size_t kPiece = kBuffer / 4 * 3;  // whole groups of three bytes
        std::unique_ptr<char[]> bytes(new char[kPiece]);
        for (std::uint64_t at = 0;;) {
            std::size_t got = 0;
            while (got < kPiece) {
                const ssize_t n = ::pread(in, bytes.get() + got, kPiece - got, static_cast<off_t>(at + got));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return fail(errno_text(errno));
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got == 0) return {};
            if (used_ + base64_encoded_size(got) > kBuffer)
                if (Status flushed = flush(); !flushed) return flushed;
            base64_encode_into(std::string_view(bytes.get(), got), buffer_.get() + used_);
            used_ += base64_encoded_size(got);
            if (got < kPiece) return {};
            at += got;
        }
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{1} << 20;
    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// The project as compact JSON, each streamed document's Base64 made from its
// file where its member stands.
Status write_project_text(int fd, const Json& value, const StreamedPdfs& streamed) {
    TextOut out(fd);
    if (streamed.empty() || !value.is_object()) {
        if (Status added = out.add(to_json_text(value)); !added) return added;
        return out.flush();
    }
    Status added = out.add("{");
    bool first = true;
    for (const auto& [key, member] : value.items()) {
        if (added && !first) added = out.add(",");
        first = false;
        if (added) added = out.add(json_quote(key) + ":");
        if (!added) return added;
        if (key != "embeddedPdfs" || !member.is_object()) {
            added = out.add(to_json_text(member));
            continue;
        }
        added = out.add("{");
        bool first_pdf = true;
        for (const auto& [id, text] : member.items()) {
            if (added && !first_pdf) added = out.add(",");
            first_pdf = false;
            if (added) added = out.add(json_quote(id) + ":");
            auto file = streamed.find(id);
            if (!added) return added;
            if (file == streamed.end() || text != "") {
                added = out.add(to_json_text(text));
                continue;
            }
            added = out.add("\"");
            if (added) added = out.add_base64_of(file->second.get());
            if (added) added = out.add("\"");
        }
        if (added) added = out.add("}");
    }
    if (added) added = out.add("}");
    if (!added) return added;
    return out.flush();
}

// Written beside the file and renamed, so a failed save keeps the previous project.
Status replace_file(const fs::path& path, const Json& value, const StreamedPdfs& streamed, const SaveOptions& options) {
    SaveLock lock(path);
    clear_stale_temps(path);
    Status written = run_step(options, "create");
    if (!written) return written;
    auto temp = TempFile::create(path);
    if (!temp) return fail(std::move(temp).error());
    written = run_step(options, "write project.json");
    if (written) written = write_project_text(temp->fd().get(), value, streamed);
    if (written) written = run_step(options, "sync");
    if (written) written = sync_fd(temp->fd().get());
    if (written) written = temp->fd().close();
    if (written) written = run_step(options, "rename");
    if (written) written = rename_path(temp->path(), path);
    if (!written) return written;
    temp->placed();
    // The save has succeeded; the step only lets a test end the program here.
    (void)run_step(options, "sync folder");
    sync_folder(path.parent_path());
    return {};
}

}  // namespace

SaveAnswer save_legacy_project(const std::string& path_text, const std::string& project_json,
                               const SaveOptions& options) {
    auto path = validate_project_path(path_text);
    if (!path) return fail(std::move(path).error());
    if (auto special = refuse_special_file(*path); !special) return fail(special.error());
    const fs::path folder = path->parent_path();
    if (!folder.empty() && !exists_at(folder)) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fail("Failed to create directory: " + cause_text(ec));
    }
    auto value = parse_json(project_json, "Failed to parse project JSON for saving: ", "the project data");
    if (!value) return fail(std::move(value).error());

    const std::vector<Embedding> list = documents_to_embed(*value);
    std::vector<std::string> left_out;
    StreamedPdfs streamed;
    if (!list.empty()) embed_documents(list, *value, *path, options, left_out, streamed);

    // The writer refuses a value nested too deep before anything is written.
    if (json_nested_deeper_than(*value, kMaxJsonDepth))
        if (auto text = compact_json_text(*value, "Failed to serialize project for saving: "); !text)
            return fail(std::move(text).error());
    if (auto written = replace_file(*path, *value, streamed, options); !written)
        return fail("Failed to save project file: " + written.error());
    log_line("Saved project to: " + path_text);
    return left_out;
}

}  // namespace brev::project_io
