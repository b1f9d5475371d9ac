#include "project_io/legacy_project.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// A whole file in memory that is not cleared first: a single-file project is
// mostly embedded PDFs, megabytes that the read fills anyway.
struct FileText {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

Expected<FileText, std::string> read_whole_file(const fs::path& path) {
    auto fd = open_regular_file(path);
    if (!fd) return fail(std::move(fd).error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return fail(errno_text(errno));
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
        const ssize_t n = ::read(fd->get(), text.data.get() + text.size, room - text.size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        if (n == 0) return text;
        text.size += static_cast<std::size_t>(n);
    }
}

// The PDF a Base64 text holds, decoded straight into a new file of its own:
// the copy, or nothing when it cannot be written; the Base64 fault else.
Expected<std::optional<fs::path>, std::string> write_extracted_copy(std::string_view base64) {
    auto folder = extraction_folder();
    std::optional<fs::path> copy;
    std::optional<UniqueFd> out;
    if (folder) {
        copy = *folder / ("brevantile_temp_" + random_uuid_v4() + ".pdf");
        if (auto made = create_new_file(*copy, 0600)) out = std::move(*made);
    }
    // Without a file the text is still decoded, for its fault.
    bool written = out.has_value();
    auto decoded = base64_decode_to(base64, [&](const unsigned char* bytes, std::size_t n) {
        if (written) written = write_all(out->get(), std::string_view(reinterpret_cast<const char*>(bytes), n)).ok();
        return true;
    });
    if (out && !out->close()) written = false;
    if (!decoded || !written) {
        if (out) ::unlink(copy->c_str());
        if (!decoded) return fail(std::move(decoded).error());
        return std::optional<fs::path>();
    }
    record_extracted_copy(*copy);
    return copy;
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

// `split` holds the values the parser was not given (their members read "");
// the text of a value that turns out to be no JSON string is refused whole.
Expected<std::map<std::string, fs::path>, std::string> extract_embedded(Json& embedded, const LegacyText* split) {
    std::map<std::string, fs::path> copies;
    log_line("Optimizing: Extracting " + std::to_string(embedded.size()) + " embedded PDFs...");
    Json members = std::move(embedded);
    embedded = Json::object();
    for (auto& [id, value] : members.items()) {
        if (!value.is_string()) continue;
        std::string_view text = value.get_ref<const std::string&>();
        bool was_split = false;
        if (split != nullptr)
            if (auto kept = split->embedded.find(id); kept != split->embedded.end()) text = kept->second, was_split = true;
        auto copy = extract_value(text, was_split);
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

Expected<Json, std::string> parse_json_whole(std::string_view bytes, const fs::path& path) {
    if (bytes.size() > kMaxProjectJsonBytes)
        return fail("Failed to read project file: the project JSON is larger than " +
                    std::to_string(kMaxProjectJsonBytes) + " bytes");
    if (auto utf8 = require_utf8(bytes); !utf8) return fail("Failed to read project file: " + utf8.error());
    return parse_json(std::string(bytes), "Failed to parse project JSON: ", path.string());
}

// The project of the file's text, its embedded values left to `split` when
// the text splits; "" then stands for each. Fails as reading the whole text fails.
Expected<Json, std::string> parse_legacy_text(std::string_view bytes, const std::optional<LegacyText>& split,
                                              const fs::path& path) {
    if (!split) return parse_json_whole(bytes, path);
    const std::string& json = split->json;
    if (json.size() > kMaxProjectJsonBytes)
        return fail("Failed to read project file: the project JSON is larger than " +
                    std::to_string(kMaxProjectJsonBytes) + " bytes");
    // The split takes out only printable ASCII, so it cannot hide bad UTF-8.
    if (auto utf8 = require_utf8(json); !utf8) return fail("Failed to read project file: " + utf8.error());
    auto value = parse_json(json, "Failed to parse project JSON: ", path.string());
    // The parser's message places the fault in the text as the file holds it.
    if (!value) return parse_json_whole(bytes, path);
    return value;
}

}  // namespace

Expected<std::string, std::string> load_legacy_project(const std::string& path_text) {
    auto path = validate_project_path(path_text);
    if (!path) return fail(std::move(path).error());
    if (!exists_at(*path)) return fail("Project file not found: " + path_text);
    if (path->has_extension() && path->extension() != ".bvx")
        log_line("Warning: File does not have .bvx extension: " + path_text);

    auto bytes = read_whole_file(*path);
    if (!bytes) return fail("Failed to read project file: " + bytes.error());
    const std::optional<LegacyText> split = split_legacy_text(bytes->view());
    auto value = parse_legacy_text(bytes->view(), split, *path);
    if (!value) return fail(std::move(value).error());

    std::map<std::string, fs::path> copies;
    if (value->is_object()) {
        auto embedded = value->find("embeddedPdfs");
        if (embedded != value->end() && embedded->is_object() && !embedded->empty()) {
            auto extracted = extract_embedded(*embedded, split ? &*split : nullptr);
            // The parser names the fault of a text it refuses.
            if (!extracted) {
                auto whole = parse_json_whole(bytes->view(), *path);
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

// The Base64 members of the file being replaced, for documents whose files are gone.
Json previous_embedded(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return Json::object();
    auto bytes = read_file(path);
    if (!bytes) return Json::object();
    const std::optional<LegacyText> split = split_legacy_text(*bytes);
    auto value = parse_json_text(split ? split->json : *bytes, path.string());
    if (!value || !value->is_object()) return Json::object();
    auto embedded = value->find("embeddedPdfs");
    if (embedded == value->end() || !embedded->is_object()) return Json::object();
    if (split)
        for (auto& [id, member] : embedded->items())
            if (auto kept = split->embedded.find(id); kept != split->embedded.end() && member.is_string())
                member = std::string(kept->second);
    return std::move(*embedded);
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

void embed_documents(const std::vector<Embedding>& list, Json& value, const fs::path& path,
                     const SaveOptions& options, std::vector<std::string>& left_out, StreamedPdfs& streamed) {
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

// Buffers the project's text on its way to the file.
class TextOut {
public:
    explicit TextOut(int fd) : fd_(fd) {}
    Status add(std::string_view text) {
        buffer_.append(text);
        return buffer_.size() >= kFlushAt ? flush() : Status{};
    }
    Status flush() {
        Status written = write_all(fd_, buffer_);
        buffer_.clear();
        return written;
    }
    // The Base64 text of everything `in` holds, read and encoded a piece at a time.
    Status add_base64_of(int in) {
        constexpr std::size_t kPiece = 3u << 20;  // whole groups of three bytes
        std::vector<char> bytes(kPiece);
        std::string encoded;
        for (std::uint64_t at = 0;;) {
            std::size_t got = 0;
            while (got < kPiece) {
                const ssize_t n = ::pread(in, bytes.data() + got, kPiece - got, static_cast<off_t>(at + got));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return fail(errno_text(errno));
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got == 0) return {};
            encoded.resize(base64_encoded_size(got));
            base64_encode_into(std::string_view(bytes.data(), got), encoded.data());
            if (Status added = add(encoded); !added) return added;
            if (got < kPiece) return {};
            at += got;
        }
    }

private:
    static constexpr std::size_t kFlushAt = 1u << 20;
    int fd_;
    std::string buffer_;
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

SaveAnswer save_legacy_project(const std::string& path_text, const std::string& project_json, const SaveOptions& options) {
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
