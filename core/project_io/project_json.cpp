/*
 * Reads and rewrites the document entries of a project's JSON for the code that saves and opens
 * it. prepare_project_json parses the text and lists the documents that name a local file, with
 * the index of each in project.pdfs; a writer then points the entry at its copy with
 * point_document_at or gives up the PDF with leave_out_document. Those indexes hold only while no
 * entry is added or removed. Parsing and writing answer failures as text behind the caller's
 * prefix.
 */
#include "project_io/project_json.hpp"

#include <array>

#include "project_io/file_io.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

namespace {

// Spelled out as ranges so that the locale has no say, as it would with isalnum.
bool is_ascii_alnum_or_dash(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Empty text names no file, which is what gives the blanks set by mark_document_missing their
// effect.
bool names_local_file(const Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty()) return false;
    static constexpr std::array<std::string_view, 4> remote = {"blob:", "http://", "https://", "brevantile:"};
    for (auto prefix : remote)
        if (text.starts_with(prefix)) return false;
    return true;
}

std::string document_label(const Json& element, const std::string& id) {
    auto name = element.find("name");
    if (name != element.end() && name->is_string() && !name->get_ref<const std::string&>().empty())
        return name->get<std::string>();
    return id;
}

}  // namespace

// The answer points into `element`, so copy the text before changing that entry.
const std::string* document_source(const Json& element) {
    for (const char* key : {"path", "originalPath", "url"}) {
        auto it = element.find(key);
        if (it != element.end() && names_local_file(*it)) return &it->get_ref<const std::string&>();
    }
    return nullptr;
}

// With both fields blank and originalPath gone, document_source answers nullptr, and
// prepare_project_json passes the entry by on the next save.
void mark_document_missing(Json& element) {
    element["url"] = "";
    element["path"] = "";
    element.erase("originalPath");
    element["missing"] = true;
}

std::string left_out_text(const PdfSource& document) {
    return "Saved without the PDF of \"" + document.label + "\": it is gone from " + document.source;
}

// The warning uses the label and source kept in `document`, since the entry itself no longer names
// the file once it is marked.
void leave_out_document(Json& value, const PdfSource& document, std::vector<std::string>& left_out) {
    Json* pdfs = project_pdfs(value);
    if (pdfs && document.element < pdfs->size()) mark_document_missing((*pdfs)[document.element]);
    left_out.push_back(left_out_text(document));
    log_line(left_out.back());
}

// Expects UTF-8: "Plan é/2" gives "Plan___2", as the space, the two-byte é and the slash each
// become one "_". The result holds no dot or separator, so an id cannot lead out of the folder it
// is joined to.
std::string sanitize_id_chars(std::string_view id) {
    std::string out;
    out.reserve(id.size());
    for (std::size_t i = 0; i < id.size();) {
        const auto c = static_cast<unsigned char>(id[i]);
        if (c < 0x80) {
            out.push_back(is_ascii_alnum_or_dash(c) ? static_cast<char>(c) : '_');
            ++i;
            continue;
        }
        // One "_" per scalar value: skip the continuation bytes of this one.
        out.push_back('_');
        ++i;
        while (i < id.size() && (static_cast<unsigned char>(id[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

// An empty id and the id "pdf" therefore share one file name, a clash that the callers settle like
// any other.
std::string sanitize_pdf_id(std::string_view id) {
    std::string s = sanitize_id_chars(id);
    return s.empty() ? std::string("pdf") : s;
}

Json* project_pdfs(Json& value) {
    if (!value.is_object()) return nullptr;
    auto project = value.find("project");
    if (project == value.end() || !project->is_object()) return nullptr;
    auto pdfs = project->find("pdfs");
    if (pdfs == project->end() || !pdfs->is_array()) return nullptr;
    return &*pdfs;
}

// The keys a, b, c, d without b become a, d, c. The values are moved out, so `object` is hollow
// until the rebuilt one replaces it at the end.
void swap_remove_member(Json& object, const std::string& key) {
    if (!object.is_object() || !object.contains(key)) return;
    std::vector<std::pair<std::string, Json>> members;
    members.reserve(object.size());
    for (auto& [k, v] : object.items()) members.emplace_back(k, std::move(v));
    std::size_t at = 0;
    while (members[at].first != key) ++at;
    // Skipped for the last member, which would otherwise be moved onto itself.
    if (at + 1 != members.size()) members[at] = std::move(members.back());
    members.pop_back();
    Json rebuilt = Json::object();
    for (auto& [k, v] : members) rebuilt[k] = std::move(v);
    object = std::move(rebuilt);
}

void point_document_at(Json& element, const fs::path& file, bool also_path) {
    const std::string text = valid_utf8(file.string());
    element["url"] = text;
    if (also_path) element["path"] = text;
}

Expected<Json, std::string> parse_json(const std::string& text, const std::string& prefix, std::string_view source) {
    auto parsed = parse_json_text(text, source);
    if (!parsed) return fail(prefix + parsed.error());
    return parsed;
}

Expected<std::string, std::string> pretty_json_text(const Json& value, const std::string& prefix) {
    // The pretty writer recurses; deeper values never reach it.
    if (json_nested_deeper_than(value, kMaxJsonDepth)) return fail(prefix + json_depth_refusal("the project"));
    try {
        // dump throws on strings that are not valid UTF-8; the catch turns that into failure text.
        return value.dump(2);
    } catch (const std::exception& e) {
        return fail(prefix + e.what());
    }
}

Expected<std::string, std::string> compact_json_text(const Json& value, const std::string& prefix) {
    try {
        return to_json_text(value);
    } catch (const std::exception& e) {
        return fail(prefix + e.what());
    }
}

// Entries without a string id or a local file are passed over unchanged, but they still count for
// `element`: with a remote document at 0 and a local one at 1, the first source has element 1.
Expected<PreparedProject, std::string> prepare_project_json(const std::string& text, std::string_view source_name) {
    BREV_TRY(parsed, parse_json(text, "Failed to parse project JSON: ", source_name));
    PreparedProject out{std::move(*parsed), {}};

    if (Json* pdfs = project_pdfs(out.value)) {
        for (std::size_t at = 0; at < pdfs->size(); ++at) {
            Json& element = (*pdfs)[at];
            if (!element.is_object()) continue;
            auto id = element.find("id");
            if (id == element.end() || !id->is_string()) continue;
            const std::string* source = document_source(element);
            if (!source) continue;
            PdfSource pair{id->get<std::string>(), *source, document_label(element, id->get<std::string>()),
                           is_pdf_file(*source), at};
            // A PDF that is gone is only logged here, and the writer decides what becomes of it.
            // One found through originalPath or url gets a `path` if the entry has none.
            if (!pair.present)
                log_line("PDF source not found for bundle copy: " + *source);
            else if (!element.contains("path"))
                element["path"] = pair.source;
            out.sources.push_back(std::move(pair));
        }
    }
    // Comes last because it rebuilds the top-level object that `pdfs` points into.
    swap_remove_member(out.value, "embeddedPdfs");
    return out;
}

}  // namespace brev::project_io
