// Project files made to harm: nesting that would exhaust the stack, archives
// that unpack without end, documents that name files outside the project,
// special files as save targets, and damaged archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/files.hpp"
#include "project_io/extraction_folder.hpp"
#include "project_io/project_archive.hpp"
#include "project_io/project_json.hpp"
#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"
#include "support/export_fixtures.hpp"
#include "support/project_files.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
namespace pio = project_io;
using testing::pdf_element;
using testing::project_document;
using testing::read_archive_entries;
using testing::read_bytes;
using testing::tiny_pdf_bytes;
using testing::write_bytes;

// The project with `jobInfo` nested `depth` arrays deep.
std::string nested_project_text(std::size_t depth) {
    const std::string plain = to_json_text(project_document(Json::array()));
    return plain.substr(0, plain.size() - 1) + ",\"jobInfo\":" + std::string(depth, '[') + std::string(depth, ']') +
           "}";
}

fs::path own_extraction_folder() { return fs::temp_directory_path() / ("brevantile-" + std::to_string(::getpid())); }

std::size_t files_in(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

class HostileProject : public testing::CommandFixture {
protected:
    Json load(const std::string& command, const fs::path& path) {
        const Json text = ok(command, {{"path", path.string()}});
        return text.is_string() ? Json::parse(text.get<std::string>()) : Json();
    }
};

TEST_F(HostileProject, NestingDeeperThan512LevelsIsRefusedOnEveryReadAndWrite) {
    const std::string deep = nested_project_text(50000);
    const std::string refusal = " is nested deeper than 512 levels";
    testing::write_foreign_zip(temp_ / "deep.bvx", {{"project.json", deep}});
    fs::create_directories(temp_ / "bundle");
    write_bytes(temp_ / "bundle" / "project.json", deep);
    write_bytes(temp_ / "deep.json", deep);
    const struct {
        const char* command;
        fs::path path;
        std::string named;
    } reads[] = {
        {"load_project_bundle", temp_ / "deep.bvx", "project.json in " + fs::canonical(temp_ / "deep.bvx").string()},
        {"load_project_bundle", temp_ / "bundle", (fs::canonical(temp_ / "bundle") / "project.json").string()},
        {"load_project_file", temp_ / "deep.json", fs::canonical(temp_ / "deep.json").string()},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.path);
        EXPECT_EQ(error(read.command, {{"path", read.path.string()}}),
                  "Failed to parse project JSON: " + read.named + refusal);
    }

    const struct {
        const char* command;
        fs::path path;
        const char* prefix;
    } writes[] = {
        {"save_project_bundle", temp_ / "new.bvx", "Failed to parse project JSON: "},
        {"save_project_bundle", temp_ / "bundle", "Failed to parse project JSON: "},
        {"save_project_file", temp_ / "new.json", "Failed to parse project JSON for saving: "},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.path);
        EXPECT_EQ(error(write.command, {{"path", write.path.string()}, {"data", deep}}),
                  std::string(write.prefix) + "the project data" + refusal);
    }
    EXPECT_FALSE(fs::exists(temp_ / "new.bvx"));
    EXPECT_FALSE(fs::exists(temp_ / "new.json"));
    EXPECT_EQ(read_bytes(temp_ / "bundle" / "project.json"), deep);

    // A project nested within the bound goes through every form unchanged.
    const Json fine = Json::parse(nested_project_text(400));
    ok("save_project_bundle", {{"path", (temp_ / "fine.bvx").string()}, {"data", to_json_text(fine)}});
    EXPECT_EQ(load("load_project_bundle", temp_ / "fine.bvx"), fine);
    ok("save_project_bundle", {{"path", (temp_ / "bundle").string()}, {"data", to_json_text(fine)}});
    EXPECT_EQ(load("load_project_bundle", temp_ / "bundle")["jobInfo"], fine["jobInfo"]);
    ok("save_project_file", {{"path", (temp_ / "fine.json").string()}, {"data", to_json_text(fine)}});
    EXPECT_EQ(load("load_project_file", temp_ / "fine.json")["jobInfo"], fine["jobInfo"]);

    // The writer refuses what no reader would give it.
    Json built = Json::array();
    for (int i = 0; i < 600; ++i) built = Json::array({std::move(built)});
    EXPECT_THROW(to_json_text(built), std::length_error);
}

TEST_F(HostileProject, AnArchiveThatWouldUnpackPastTheCeilingIsRefusedAndLeavesNoCopies) {
    const std::string pdf = tiny_pdf_bytes("big") + std::string(5000, 'z');
    write_bytes(temp_ / "big.pdf", pdf);
    const Json project = project_document(Json::array({pdf_element("doc", (temp_ / "big.pdf").string())}));
    ok("save_project_bundle", {{"path", (temp_ / "stored.bvx").string()}, {"data", to_json_text(project)}});
    testing::write_foreign_zip(temp_ / "deflated.bvx",
                               {{"project.json", to_json_text(project)}, {"pdfs/doc.pdf", pdf}});
    ASSERT_LT(fs::file_size(temp_ / "deflated.bvx"), 1000u);

    for (const char* name : {"stored.bvx", "deflated.bvx"}) {
        SCOPED_TRACE(name);
        const std::size_t before = files_in(own_extraction_folder());
        auto refused = pio::read_project_archive(temp_ / name, {1000});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, "Failed to read project archive: its PDFs would take " +
                                            std::to_string(pdf.size()) +
                                            " bytes when unpacked, more than the 1000 bytes allowed");
        EXPECT_EQ(files_in(own_extraction_folder()), before);
        EXPECT_TRUE(pio::read_project_archive(temp_ / name, {pdf.size()}));
    }
}

// Points the central directory's record of `moved` at the local header of
// `onto`, as a crafted archive does to unpack one stored PDF many times.
void point_entry_at(const fs::path& archive, const std::string& moved, const std::string& onto) {
    std::string bytes = read_bytes(archive);
    auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    auto le16 = [&](std::size_t at) { return le32(at) & 0xFFFF; };
    const std::size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(eocd, std::string::npos);
    std::map<std::string, std::size_t> record_of;
    for (std::size_t at = le32(eocd + 16); bytes.compare(at, 4, "PK\x01\x02") == 0;
         at += 46 + le16(at + 28) + le16(at + 30) + le16(at + 32))
        record_of[bytes.substr(at + 46, le16(at + 28))] = at;
    ASSERT_TRUE(record_of.count(moved) && record_of.count(onto));
    bytes.replace(record_of[moved] + 42, 4, bytes.substr(record_of[onto] + 42, 4));
    write_bytes(archive, bytes);
}

TEST_F(HostileProject, AnArchiveWhoseEntriesOverlapOrWhoseDocumentsShareAnEntryIsDamaged) {
    const std::string pdf = tiny_pdf_bytes("same") + std::string(3000, 's');
    write_bytes(temp_ / "a.pdf", pdf);
    write_bytes(temp_ / "b.pdf", pdf);
    const Json two = project_document(
        Json::array({pdf_element("a", (temp_ / "a.pdf").string()), pdf_element("b", (temp_ / "b.pdf").string())}));
    ok("save_project_bundle", {{"path", (temp_ / "overlap.bvx").string()}, {"data", to_json_text(two)}});
    point_entry_at(temp_ / "overlap.bvx", "pdfs/b.pdf", "pdfs/a.pdf");

    Json shared =
        project_document(Json::array({pdf_element("doc", "/gone/doc.pdf"), pdf_element("doc", "/gone/doc.pdf")}));
    testing::write_foreign_zip(temp_ / "shared.bvx", {{"project.json", to_json_text(shared)}, {"pdfs/doc.pdf", pdf}});

    const struct {
        const char* name;
        std::string refusal;
    } cases[] = {
        {"overlap.bvx", "its entries pdfs/a.pdf and pdfs/b.pdf overlap"},
        {"shared.bvx", "documents doc and doc share the entry pdfs/doc.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = files_in(own_extraction_folder());
        auto refused = pio::read_project_archive(temp_ / c.name);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, "Failed to read project archive: the archive is damaged: " + c.refusal);
        EXPECT_EQ(files_in(own_extraction_folder()), before);
    }
}

TEST_F(HostileProject, ProjectJsonPastTheArchivesBoundIsRefusedInBundlesAndSingleFiles) {
    // Sparse files: the bound is checked before anything is parsed.
    const std::uintmax_t past = pio::kMaxProjectJsonBytes + 1;
    fs::create_directories(temp_ / "bundle");
    for (const fs::path& file : {temp_ / "bundle" / "project.json", temp_ / "single.json"}) {
        write_bytes(file, "");
        fs::resize_file(file, past);
    }
    const std::string bound = std::to_string(pio::kMaxProjectJsonBytes);
    EXPECT_EQ(error("load_project_bundle", {{"path", (temp_ / "bundle").string()}}),
              "Failed to read project.json: project.json is larger than " + bound + " bytes");
    EXPECT_EQ(error("load_project_file", {{"path", (temp_ / "single.json").string()}}),
              "Failed to read project file: the project JSON is larger than " + bound + " bytes");
}

// The temporary folder of these tests is their own.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTempFolder() {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> saved_;
};

pid_t a_finished_program() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(HostileProject, ExtractedCopiesLiveInAFolderOfTheProgramThatGoesWithIt) {
    fs::create_directories(temp_ / "tmp");
    ScopedTempFolder scoped(temp_ / "tmp");
    write_bytes(temp_ / "a.pdf", tiny_pdf_bytes("A"));
    const Json project = project_document(Json::array({pdf_element("doc", (temp_ / "a.pdf").string())}));
    ok("save_project_bundle", {{"path", (temp_ / "job.bvx").string()}, {"data", to_json_text(project)}});

    const fs::path copy =
        load("load_project_bundle", temp_ / "job.bvx")["project"]["pdfs"][0]["url"].get<std::string>();
    const fs::path folder = temp_ / "tmp" / ("brevantile-" + std::to_string(::getpid()));
    EXPECT_EQ(copy.parent_path(), folder);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    pio::remove_extraction_folders();
    EXPECT_FALSE(fs::exists(folder));

    // Leftovers of a program that is gone are cleared; a running one's and
    // other names stay.
    const fs::path dead = temp_ / "tmp" / ("brevantile-" + std::to_string(a_finished_program()));
    const fs::path running = temp_ / "tmp" / ("brevantile-" + std::to_string(::getppid()));
    const fs::path other = temp_ / "tmp" / "brevantile-notes";
    for (const fs::path& f : {dead, running, other}) {
        fs::create_directories(f);
        write_bytes(f / "brevantile_doc_x.pdf", tiny_pdf_bytes("left"));
    }
    pio::clear_dead_extraction_folders();
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(running / "brevantile_doc_x.pdf"));
    EXPECT_TRUE(fs::exists(other / "brevantile_doc_x.pdf"));
}

TEST_F(HostileProject, ADocumentNamingAPdfOutsideTheProjectOpensMissingAndIsNeverCopied) {
    write_bytes(temp_ / "private.pdf", tiny_pdf_bytes("private letter"));
    Json outside = pdf_element("doc", (temp_ / "private.pdf").string());
    outside["originalPath"] = (temp_ / "private.pdf").string();
    const Json crafted = project_document(Json::array({outside}));
    testing::write_foreign_zip(temp_ / "crafted.bvx", {{"project.json", to_json_text(crafted)}});
    fs::create_directories(temp_ / "crafted" / "pdfs");
    write_bytes(temp_ / "crafted" / "project.json", to_json_text(crafted));

    for (const fs::path& file : {temp_ / "crafted.bvx", temp_ / "crafted"}) {
        SCOPED_TRACE(file);
        const Json opened = load("load_project_bundle", file);
        const Json& doc = opened["project"]["pdfs"][0];
        EXPECT_EQ(doc["id"], "doc");
        EXPECT_EQ(doc["url"], "");
        EXPECT_EQ(doc["path"], "");
        EXPECT_FALSE(doc.contains("originalPath"));
        EXPECT_EQ(doc["missing"], true);

        ok("save_project_bundle", {{"path", (temp_ / "sent.bvx").string()}, {"data", to_json_text(opened)}});
        const auto entries = read_archive_entries(temp_ / "sent.bvx");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(read_bytes(temp_ / "sent.bvx").find("private letter"), std::string::npos);
        fs::remove(temp_ / "sent.bvx");
    }
}

TEST_F(HostileProject, EveryCommandThatWritesAUserNamedFileRefusesASpecialFile) {
    const fs::path fifo = temp_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::write_plan_pdf(temp_ / "plan.pdf", 1);
    const std::string data = to_json_text(project_document(Json::array()));
    const std::string refusal = "Refusing to write " + fifo.string() + ": it is not a regular file";
    const struct {
        const char* command;
        Json args;
        std::string expected;
    } cases[] = {
        {"save_project_bundle", {{"path", fifo.string()}, {"data", data}}, refusal},
        {"save_project_file", {{"path", fifo.string()}, {"data", data}}, refusal},
        {"export_pdf",
         {{"sourcePath", (temp_ / "plan.pdf").string()},
          {"outputPath", fifo.string()},
          {"pageIndices", {0}},
          {"markups", Json::object()},
          {"legend", nullptr},
          {"includeAreaLabels", false}},
         refusal},
        {"generate_typst_estimate", testing::estimate_args(testing::sample_estimate(), fifo),
         "Internal error: Failed to write PDF: " + refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(error(c.command, c.args), c.expected);
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    }
    // The helper under the interface's file writes and the per-user stores.
    auto written = write_file_atomic(fifo, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), refusal);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

TEST_F(HostileProject, ADamagedArchiveSaysItIsDamaged) {
    write_bytes(temp_ / "a.pdf", tiny_pdf_bytes("A"));
    const Json project = project_document(Json::array({pdf_element("doc", (temp_ / "a.pdf").string())}));
    ok("save_project_bundle", {{"path", (temp_ / "job.bvx").string()}, {"data", to_json_text(project)}});
    const std::string whole = read_bytes(temp_ / "job.bvx");
    write_bytes(temp_ / "cut.bvx", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(error("load_project_bundle", {{"path", (temp_ / "cut.bvx").string()}}),
              "Failed to read project archive: the archive is damaged: its central directory is missing, so the file "
              "was cut short or overwritten");
}

}  // namespace
}  // namespace brev
