#include "project_io/project_bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "common/files.hpp"
#include "project_io/project_json.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

fs::path bundle_pdf_file_name(const fs::path& folder, const std::string& id) {
    return folder / (sanitize_pdf_id(id) + ".pdf");
}

namespace {

Status create_folder(const fs::path& folder, const char* failure) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(failure + cause_text(ec));
    return {};
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Copies through a temporary sibling so that a failed copy never truncates
// the copy a previous save left there.
Status copy_pdf(const fs::path& source, const fs::path& destination) {
    auto in = open_regular_file(source);
    if (!in) return fail(std::move(in).error());
    const fs::path temp = destination.parent_path() / ("." + destination.filename().string() + "." + random_uuid_v4() + ".tmp");
    auto out = create_new_file(temp, 0644);
    if (!out) return fail(std::move(out).error());
    struct stat st {};
    if (::fstat(in->get(), &st) != 0) return fail(errno_text(errno));
    Status copied = copy_range(in->get(), 0, out->get(), 0, static_cast<std::uint64_t>(st.st_size));
    if (copied) copied = sync_fd(out->get());
    if (copied) copied = out->close();
    if (copied) copied = rename_path(temp, destination);
    if (!copied) ::unlink(temp.c_str());
    return copied;
}

Json* first_document_with_id(Json& pdfs, const std::string& id) {
    for (Json& element : pdfs) {
        if (!element.is_object()) continue;
        auto it = element.find("id");
        if (it != element.end() && it->is_string() && it->get_ref<const std::string&>() == id) return &element;
    }
    return nullptr;
}

void copy_documents(const std::vector<PdfSource>& sources, Json& value, const fs::path& pdf_folder) {
    Json* pdfs = project_pdfs(value);
    if (!pdfs) return;
    std::map<fs::path, std::string> claimed;  // destination -> id that owns it in this save
    for (const PdfSource& pair : sources) {
        const fs::path destination = bundle_pdf_file_name(pdf_folder, pair.id);
        if (auto owner = claimed.find(destination); owner != claimed.end()) {
            log_line("Failed to copy PDF " + pair.id + ": " + destination.filename().string() +
                     " already holds the PDF of document " + owner->second);
            continue;
        }
        if (!same_file(pair.source, destination)) {
            if (auto copied = copy_pdf(pair.source, destination); !copied) {
                log_line("Failed to copy PDF " + pair.id + ": " + copied.error());
                continue;
            }
        }
        claimed.emplace(destination, pair.id);
        if (Json* element = first_document_with_id(*pdfs, pair.id)) point_document_at(*element, destination, true);
        log_line("Copied PDF " + pair.id + " to sidecar");
    }
}

Status write_temp_project(const fs::path& temp, const std::string& text) {
    std::error_code ec;
    // A stale entry, a link included, is removed rather than written through.
    if (fs::exists(fs::symlink_status(temp, ec)) && !fs::is_directory(fs::symlink_status(temp, ec)))
        fs::remove(temp, ec);
    auto out = create_new_file(temp, 0644);
    if (!out) return fail(std::move(out).error());
    if (auto w = write_all(out->get(), text); !w) return w;
    if (auto s = sync_fd(out->get()); !s) return s;
    return out->close();
}

}  // namespace

Status write_project_bundle(const fs::path& folder, const std::string& project_json,
                            const BundleWriteOptions& options) {
    if (auto made = create_folder(folder, "Failed to create bundle directory: "); !made) return made;
    auto prepared = prepare_project_json(project_json);
    if (!prepared) return fail(std::move(prepared).error());
    const fs::path pdf_folder = folder / "pdfs";
    if (auto made = create_folder(pdf_folder, "Failed to create pdfs directory: "); !made) return made;

    copy_documents(prepared->sources, prepared->value, pdf_folder);

    auto text = pretty_json_text(prepared->value, "Failed to serialize project: ");
    if (!text) return fail(std::move(text).error());
    const fs::path temp = folder / "project.json.tmp";
    if (auto written = write_temp_project(temp, *text); !written)
        return fail("Failed to write temp project file: " + written.error());
    if (auto replaced = replace_lenient(temp, folder / "project.json", folder / "project.json.bak", options.final_rename);
        !replaced)
        return replaced;
    log_line("Saved directory bundle to: " + folder.string());
    return {};
}

namespace {

bool stored_path_names(const Json& element, const std::string& file_name) {
    auto it = element.find("path");
    if (it == element.end() || !it->is_string()) return false;
    const fs::path stored(it->get_ref<const std::string&>());
    return stored.filename() == file_name && stored.parent_path().filename() == "pdfs";
}

// Points each document at its copy. When several ids share one file name,
// only the document that the save copied there is pointed at it; the others
// keep their references.
void point_documents_at_copies(Json& pdfs, const fs::path& pdf_folder) {
    std::map<std::string, int> sharing;
    for (const Json& element : pdfs)
        if (element.is_object() && element.contains("id") && element["id"].is_string())
            ++sharing[sanitize_pdf_id(element["id"].get<std::string>())];
    std::set<std::string> taken;
    for (Json& element : pdfs) {
        if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) continue;
        const std::string name = sanitize_pdf_id(element["id"].get<std::string>());
        const fs::path copy = pdf_folder / (name + ".pdf");
        std::error_code ec;
        if (!fs::exists(fs::status(copy, ec)) || ec) continue;
        if (sharing[name] > 1 && (taken.count(name) || !stored_path_names(element, name + ".pdf"))) continue;
        taken.insert(name);
        point_document_at(element, copy, true);
    }
}

}  // namespace

Expected<std::string, std::string> read_project_bundle(const fs::path& folder) {
    const fs::path file = folder / "project.json";
    std::error_code ec;
    if (!fs::exists(fs::status(file, ec)) || ec) return fail("Bundle project.json not found: " + file.string());
    auto bytes = read_file(file);
    if (!bytes) return fail("Failed to read project.json: " + bytes.error());
    if (auto utf8 = require_utf8(*bytes); !utf8) return fail("Failed to read project.json: " + utf8.error());
    auto value = parse_json(*bytes, "Failed to parse project JSON: ");
    if (!value) return fail(std::move(value).error());
    if (Json* pdfs = project_pdfs(*value)) point_documents_at_copies(*pdfs, folder / "pdfs");
    auto compact = compact_json_text(*value, "Failed to serialize project: ");
    if (!compact) return fail(std::move(compact).error());
    log_line("Loaded directory bundle from: " + folder.string() + " (" + std::to_string(compact->size()) + " bytes)");
    return std::move(*compact);
}

}  // namespace brev::project_io
