/*
 * Saves a project as a folder and reads it back. Saving parses the JSON, copies the PDFs and
 * points the documents at the copies, and only then serialises the changed value and swaps it in
 * for project.json, so that the new text names copies already in place. A SaveLock on project.json
 * covers both the copying and the swap. Reading bounds, checks and parses project.json, then works
 * out again from ids and file names which document owns which copy, so the folder may have moved
 * in between.
 */
#include "project_io/project_bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "common/files.hpp"
#include "project_io/file_replacement.hpp"
#include "project_io/project_json.hpp"
#include "project_io/save_session.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

// The id "plan 1/A" gives plan_1_A.pdf. Different ids can give the same name, which is why
// copy_documents keeps track of who owns a destination.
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

// A path that cannot be examined counts as a different file, so place_document goes on to copy.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Copies through a temporary sibling so that a failed copy never truncates
// the copy a previous save left there.
Status copy_pdf(int in, const fs::path& destination, const SaveOptions& options) {
    // This removes leftovers of this process as well as those of dead ones, so it relies on the
    // SaveLock that write_project_bundle holds.
    clear_stale_temps(destination);
    struct stat st {};
    if (::fstat(in, &st) != 0) return fail(errno_text(errno));
    Status copied = run_step(options, "copy pdf");
    if (!copied) return copied;
    BREV_TRY(out, TempFile::create(destination));
    copied = copy_range(in, 0, out->fd().get(), 0, static_cast<std::uint64_t>(st.st_size));
    // Sync and close come before the rename, so a write error that shows up late leaves the old
    // copy under its name.
    if (copied) copied = sync_fd(out->fd().get());
    if (copied) copied = out->fd().close();
    if (copied) copied = rename_path(out->path(), destination);
    // The temp name is given up here, so the destructor has nothing left to delete.
    if (copied) out->placed();
    return copied;
}

// The answer points into `pdfs` and holds only while the list keeps its size.
Json* first_document_with_id(Json& pdfs, const std::string& id) {
    for (Json& element : pdfs) {
        if (!element.is_object()) continue;
        auto it = element.find("id");
        if (it != element.end() && it->is_string() && it->get_ref<const std::string&>() == id) return &element;
    }
    return nullptr;
}

// Puts one document's PDF at `destination`; false when no bytes for it are at
// hand. A document whose file is gone keeps the copy an earlier save left
// there, else takes the bytes of the open document.
Expected<bool, std::string> place_document(const PdfSource& pair, const fs::path& destination,
                                           const SaveOptions& options) {
    if (pair.present) {
        // A bundle saved back into its own folder has the copy as its source, and there is nothing
        // to do.
        if (same_file(pair.source, destination)) return true;
        auto in = open_regular_file(pair.source);
        if (!in) return fail("Failed to copy PDF " + pair.id + ": " + in.error());
        if (auto copied = copy_pdf(in->get(), destination, options); !copied)
            return fail("Failed to copy PDF " + pair.id + ": " + copied.error());
        return true;
    }
    if (is_pdf_file(destination)) return true;
    std::optional<UniqueFd> open = options.open_document_source ? options.open_document_source(pair.id) : std::nullopt;
    // Bytes that do not begin as a PDF count as none: the document is left out and the save goes
    // on.
    if (!open || !starts_as_pdf(open->get())) return false;
    if (auto copied = copy_pdf(open->get(), destination, options); !copied)
        return fail("Failed to copy PDF " + pair.id + ": " + copied.error());
    return true;
}

// Every document's copy or none: a copy that fails fails the save before
// project.json is touched. A document without bytes at hand is left out.
Status copy_documents(const std::vector<PdfSource>& sources, Json& value, const fs::path& pdf_folder,
                      const SaveOptions& options, std::vector<std::string>& left_out) {
    Json* pdfs = project_pdfs(value);
    if (!pdfs) return {};
    std::map<fs::path, std::string> claimed;  // destination -> id that owns it in this save
    for (const PdfSource& pair : sources) {
        const fs::path destination = bundle_pdf_file_name(pdf_folder, pair.id);
        // The ids "a/b" and "a_b" both become a_b.pdf. Copying the second would overwrite the PDF
        // of the first, so the save fails instead. A document that was left out claims no name.
        if (auto owner = claimed.find(destination); owner != claimed.end())
            return fail("Failed to copy PDF " + pair.id + ": " + destination.filename().string() +
                        " already holds the PDF of document " + owner->second);
        BREV_TRY(placed, place_document(pair, destination, options));
        // An error has already returned through BREV_TRY; false means only that no bytes were
        // found.
        if (!*placed) {
            leave_out_document(value, pair, left_out);
            continue;
        }
        claimed.emplace(destination, pair.id);
        // Sets `path` as well as `url`, since document_source looks at `path` first and the next
        // save must find the copy.
        if (Json* element = first_document_with_id(*pdfs, pair.id)) point_document_at(*element, destination, true);
        log_line("Copied PDF " + pair.id + " to sidecar");
    }
    return {};
}

// Each step runs only if the one before it succeeded, and the first failure is the answer. The
// close is checked too, because a write error can surface there.
Status write_temp_project(TempFile& temp, const std::string& text, const SaveOptions& options) {
    Status written = run_step(options, "write project.json");
    if (written) written = write_all(temp.fd().get(), text);
    if (written) written = run_step(options, "sync");
    if (written) written = sync_fd(temp.fd().get());
    if (written) written = temp.fd().close();
    return written;
}

}  // namespace

SaveAnswer write_project_bundle(const fs::path& folder, const std::string& project_json, const SaveOptions& options) {
    BREV_TRY_VOID(create_folder(folder, "Failed to create bundle directory: "));
    BREV_TRY(prepared, prepare_project_json(project_json));
    const fs::path pdf_folder = folder / "pdfs";
    BREV_TRY_VOID(create_folder(pdf_folder, "Failed to create pdfs directory: "));

    const fs::path target = folder / "project.json";
    // Taken before the clean-up: clear_stale_temps also removes temps of this process, which could
    // belong to another save of this bundle that is still running.
    SaveLock lock(target);
    clear_stale_temps(target);
    std::vector<std::string> left_out;
    BREV_TRY_VOID(copy_documents(prepared->sources, prepared->value, pdf_folder, options, left_out));

    // Serialised after the copying because copy_documents rewrites the document entries in this
    // value.
    BREV_TRY(text, pretty_json_text(prepared->value, "Failed to serialize project: "));
    if (auto step = run_step(options, "create"); !step)
        return fail("Failed to write temp project file: " + step.error());
    auto temp = TempFile::create(target);
    if (!temp) return fail("Failed to write temp project file: " + temp.error());
    if (auto written = write_temp_project(*temp, *text, options); !written)
        return fail("Failed to write temp project file: " + written.error());
    BREV_TRY_VOID(replace_lenient(temp->path(), target, folder / "project.json.bak", options));
    temp->placed();
    log_line("Saved directory bundle to: " + folder.string());
    return left_out;
}

namespace {

// Compares only the last two parts, so a bundle that was moved or renamed still matches:
// /old/job/pdfs/a_b.pdf names a_b.pdf.
bool stored_path_names(const Json& element, const std::string& file_name) {
    auto it = element.find("path");
    if (it == element.end() || !it->is_string()) return false;
    const fs::path stored(it->get_ref<const std::string&>());
    return stored.filename() == file_name && stored.parent_path().filename() == "pdfs";
}

// Points each document at its copy. When several ids share one file name,
// only the document that the save copied there is pointed at it; the others
// are marked missing.
void point_documents_at_copies(Json& pdfs, const fs::path& pdf_folder) {
    // The first pass counts the ids behind each file name, so that the second knows of a clash as
    // soon as it meets the first document involved.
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
        const bool exists = fs::exists(fs::status(copy, ec)) && !ec;
        // A name used once owns its copy whatever `path` says. With the ids "a/b" and "a_b" the
        // count for a_b is 2, so the stored path must end in pdfs/a_b.pdf, and the first such
        // document takes the copy.
        const bool owns_copy =
            exists && (sharing[name] == 1 || (!taken.count(name) && stored_path_names(element, name + ".pdf")));
        // Documents that name no local file, such as one with only a blob: url, stay as they are.
        if (!owns_copy) {
            // A file outside the bundle is never taken on its say-so.
            if (document_source(element)) mark_document_missing(element);
            continue;
        }
        taken.insert(name);
        point_document_at(element, copy, true);
    }
}

}  // namespace

Expected<std::string, std::string> read_project_bundle(const fs::path& folder) {
    const fs::path file = folder / "project.json";
    std::error_code ec;
    if (!fs::exists(fs::status(file, ec)) || ec) return fail("Bundle project.json not found: " + file.string());
    auto read = read_file_bounded(file, kMaxProjectJsonBytes);
    if (!read) return fail("Failed to read project.json: " + read.error());
    // A cut-off read is refused here with the size as the cause, before it could turn up as a
    // puzzling parse error.
    if (read->truncated)
        return fail("Failed to read project.json: project.json is larger than " + std::to_string(kMaxProjectJsonBytes) +
                    " bytes");
    const std::string& bytes = read->bytes;
    if (auto utf8 = require_utf8(bytes); !utf8) return fail("Failed to read project.json: " + utf8.error());
    BREV_TRY(value, parse_json(bytes, "Failed to parse project JSON: ", file.string()));
    if (Json* pdfs = project_pdfs(*value)) point_documents_at_copies(*pdfs, folder / "pdfs");
    BREV_TRY(compact, compact_json_text(*value, "Failed to serialize project: "));
    log_line("Loaded directory bundle from: " + folder.string() + " (" + std::to_string(compact->size()) + " bytes)");
    return std::move(*compact);
}

}  // namespace brev::project_io
