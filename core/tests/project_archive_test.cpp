// The .bvx archive through the bundle commands: what is written, what comes
// back, and what a failed or hostile save leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "project_io/archive_writer.hpp"
#include "project_io/file_io.hpp"
#include "project_io/project_archive.hpp"
#include "project_io/project_json.hpp"
#include "support/command_fixture.hpp"
#include "support/pdf_fixtures.hpp"
#include "support/project_files.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::CommandFixture;
using testing::pdf_element;
using testing::project_document;
using testing::read_archive_entries;
using testing::read_bytes;
using testing::tiny_pdf_bytes;
using testing::write_bytes;

std::uint32_t le(const std::string& raw, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(raw.at(at + i));
    return v;
}

// The local headers from the start of the file, one after the other's data:
// each must say what the central directory says, with nothing between them.
void expect_tight_local_headers(const std::string& raw, const std::vector<ArchiveEntry>& entries) {
    std::size_t at = 0;
    for (const ArchiveEntry& e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(le(raw, at, 4), 0x04034b50u);
        EXPECT_EQ(le(raw, at + 6, 2), 0u);  // flags: no data descriptor, no encryption
        EXPECT_EQ(le(raw, at + 8, 2), 0u);  // stored
        EXPECT_EQ(le(raw, at + 10, 2), 0u);
        EXPECT_EQ(le(raw, at + 12, 2), 0x0021u);
        EXPECT_EQ(le(raw, at + 18, 4), e.bytes.size());
        EXPECT_EQ(le(raw, at + 22, 4), e.bytes.size());
        const std::size_t name_length = le(raw, at + 26, 2);
        EXPECT_EQ(le(raw, at + 28, 2), 0u);  // no large-file record, no alignment padding
        EXPECT_EQ(raw.substr(at + 30, name_length), e.name);
        EXPECT_EQ(raw.substr(at + 30 + name_length, e.bytes.size()), e.bytes);
        at += 30 + name_length + e.bytes.size();
    }
    EXPECT_EQ(le(raw, at, 4), 0x02014b50u);  // the central directory follows the last entry
}

fs::path extraction_folder() { return fs::temp_directory_path() / ("brevantile-" + std::to_string(::getpid())); }

class ProjectArchive : public CommandFixture {
protected:
    // Two PDFs beside the project, named by the document list.
    Json two_pdf_project() {
        write_bytes(temp_ / "plan-a.pdf", tiny_pdf_bytes("A"));
        write_bytes(temp_ / "plan-b.pdf", tiny_pdf_bytes("B"));
        Json second = Json::object();
        second["id"] = "doc-b";
        second["url"] = "blob:http://x/1";
        second["originalPath"] = (temp_ / "plan-b.pdf").string();  // no `path`: the save adds it
        return project_document(Json::array({pdf_element("doc-a", (temp_ / "plan-a.pdf").string()), second}));
    }

    Json save(const fs::path& target, const Json& project) {
        return ok("save_project_bundle", {{"path", target.string()}, {"data", to_json_text(project)}});
    }

    Json load(const fs::path& target) {
        const Json text = ok("load_project_bundle", {{"path", target.string()}});
        return text.is_string() ? Json::parse(text.get<std::string>()) : Json();
    }
};

TEST_F(ProjectArchive, WritesStoredEntriesInOrderWithFixedTimeModeAndIdenticalBytes) {
    Json project = two_pdf_project();
    project["embeddedPdfs"] = Json::object();  // the older form's member is dropped,
    project["jobInfo"] = {{"client", "C"}};    // and the last member takes its place
    const fs::path target = temp_ / "job.bvx";
    EXPECT_TRUE(save(target, project).is_null());

    const std::vector<ArchiveEntry> entries = read_archive_entries(target);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "project.json");
    EXPECT_EQ(entries[1].name, "pdfs/doc-a.pdf");
    EXPECT_EQ(entries[2].name, "pdfs/doc-b.pdf");
    for (const ArchiveEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.method, 0);  // stored
        EXPECT_EQ(e.dos_date, 0x0021);
        EXPECT_EQ(e.dos_time, 0);
        EXPECT_EQ(e.made_by >> 8, 3);  // Unix
        EXPECT_EQ(e.external_attributes >> 16, 0100644u);
        EXPECT_EQ(e.flags, 0);         // no encryption, no data descriptor
        EXPECT_EQ(e.extra_length, 0);  // no large-file record
    }
    EXPECT_EQ(entries[1].bytes, tiny_pdf_bytes("A"));
    EXPECT_EQ(entries[2].bytes, tiny_pdf_bytes("B"));
    expect_tight_local_headers(read_bytes(target), entries);

    Json expected = two_pdf_project();
    expected["jobInfo"] = {{"client", "C"}};
    expected["project"]["pdfs"][1]["path"] = (temp_ / "plan-b.pdf").string();
    EXPECT_EQ(entries[0].bytes, expected.dump(2));
}

TEST_F(ProjectArchive, OpeningExtractsPrivateCopiesUnderFreshNames) {
    const fs::path target = temp_ / "job.bvx";
    save(target, two_pdf_project());
    fs::remove(temp_ / "plan-a.pdf");  // the archive alone must be enough
    fs::remove(temp_ / "plan-b.pdf");

    const std::regex name(
        "brevantile_doc-[ab]_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.pdf");
    const auto check_copies = [&](const Json& opened) {
        for (int i = 0; i < 2; ++i) {
            const Json& doc = opened["project"]["pdfs"][i];
            const fs::path copy = doc["url"].get<std::string>();
            EXPECT_EQ(doc["path"], doc["url"]);
            EXPECT_EQ(copy.parent_path(), extraction_folder());
            EXPECT_TRUE(std::regex_match(copy.filename().string(), name)) << copy;
            EXPECT_EQ(read_bytes(copy), tiny_pdf_bytes(i == 0 ? "A" : "B"));
            EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        }
    };
    const Json first = load(target);
    check_copies(first);
    const Json second = load(target);
    check_copies(second);
    for (int i = 0; i < 2; ++i) EXPECT_NE(second["project"]["pdfs"][i]["url"], first["project"]["pdfs"][i]["url"]);
    EXPECT_EQ(first["project"]["name"], "Job");
}

TEST_F(ProjectArchive, OpeningAnotherProjectRemovesTheCopiesNoOpenDocumentReads) {
    const fs::path plan = testing::write_letter_pdf(temp_.path(), "plan.pdf");
    save(temp_ / "job.bvx", project_document(Json::array({pdf_element("doc", plan.string())})));
    std::vector<fs::path> copies;
    for (int round = 0; round < 6; ++round) {
        copies.push_back(load(temp_ / "job.bvx")["project"]["pdfs"][0]["url"].get<std::string>());
        // The interface opens the document of the project it just opened, under its id.
        ok("open_file", {{"id", "doc"}, {"path", copies.back().string()}});
        if (round == 0) continue;
        // The copy the open document reads stays; the one before it, read by nothing now, goes at the next opening.
        EXPECT_TRUE(fs::exists(copies.back()));
        EXPECT_TRUE(fs::exists(copies[round - 1])) << "round " << round;
        if (round >= 2) EXPECT_FALSE(fs::exists(copies[round - 2])) << "round " << round;
    }
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(extraction_folder())) left += entry.path().extension() == ".pdf";
    EXPECT_EQ(left, 2u);
    // A copy that no document ever opened goes as well.
    const fs::path unopened = load(temp_ / "job.bvx")["project"]["pdfs"][0]["url"].get<std::string>();
    load(temp_ / "job.bvx");
    EXPECT_FALSE(fs::exists(unopened));
    EXPECT_TRUE(fs::exists(copies.back()));
}

TEST_F(ProjectArchive, SavingTwiceKeepsThePreviousVersionAsBackupAndNoTemp) {
    const fs::path target = temp_ / "job.bvx";
    Json project = two_pdf_project();
    save(target, project);
    project["project"]["name"] = "Job v2";
    save(target, project);

    EXPECT_FALSE(fs::exists(temp_ / "job.bvx.tmp"));
    EXPECT_EQ(Json::parse(read_archive_entries(target)[0].bytes)["project"]["name"], "Job v2");
    EXPECT_EQ(Json::parse(read_archive_entries(temp_ / "job.bvx.bak")[0].bytes)["project"]["name"], "Job");
}

TEST_F(ProjectArchive, SavingIntoMissingFoldersCreatesThemEvenWithoutTheExtension) {
    const fs::path target = temp_ / "new" / "deeper" / "job";
    save(target, two_pdf_project());
    EXPECT_EQ(read_archive_entries(target).size(), 3u);
}

TEST_F(ProjectArchive, IdsThatShareAnEntryNameFailTheSaveAndLeaveTheTargetAlone) {
    write_bytes(temp_ / "a.pdf", tiny_pdf_bytes("dot"));
    write_bytes(temp_ / "b.pdf", tiny_pdf_bytes("underscore"));
    const Json project = project_document(
        Json::array({pdf_element("a.b", (temp_ / "a.pdf").string()), pdf_element("a_b", (temp_ / "b.pdf").string())}));
    const std::string err =
        error("save_project_bundle", {{"path", (temp_ / "job.bvx").string()}, {"data", to_json_text(project)}});
    EXPECT_EQ(err.rfind("Failed to start pdfs/a_b.pdf archive entry: ", 0), 0u) << err;
    EXPECT_FALSE(fs::exists(temp_ / "job.bvx"));
}

TEST_F(ProjectArchive, FilesThatAreNoPdfAreNeverPackedAndTheSaveNamesThem) {
    write_bytes(temp_ / "id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    ASSERT_EQ(::mkfifo((temp_ / "pipe").c_str(), 0600), 0);
    for (const fs::path& source : {temp_ / "id_ed25519", temp_ / "pipe", temp_.path()}) {
        SCOPED_TRACE(source);
        const Json project = project_document(Json::array({pdf_element("doc", source.string())}));
        ::testing::internal::CaptureStdout();
        const Json answer = save(temp_ / "job.bvx", project);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, Json({{"warnings", Json::array({"Saved without the PDF of \"doc\": it is gone from " +
                                                          source.string()})}}));
        EXPECT_EQ(testing::lines_starting(out, "[ProjectIO] PDF source not found for bundle copy: ").size(), 1u);
        const auto entries = read_archive_entries(temp_ / "job.bvx");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(read_bytes(temp_ / "job.bvx").find("secret"), std::string::npos);
        const Json doc = load(temp_ / "job.bvx")["project"]["pdfs"][0];
        EXPECT_EQ(doc["missing"], true);
        EXPECT_EQ(doc["path"], "");
        fs::remove(temp_ / "job.bvx");
    }
}

TEST_F(ProjectArchive, APdfWhoseHeaderFollowsOtherBytesIsSavedInEveryForm) {
    const std::string pdf = tiny_pdf_bytes("A");
    const std::string leads[] = {"\xEF\xBB\xBF", "junk line\r\n",
                                 "From: someone\nSubject: plans\n\n" + std::string(900, ' '), ""};
    for (const std::string& lead : leads) {
        SCOPED_TRACE(lead.size());
        write_bytes(temp_ / "plan.pdf", lead + pdf);
        const Json project = project_document(Json::array({pdf_element("doc", (temp_ / "plan.pdf").string())}));
        fs::create_directories(temp_ / "bundle");
        for (const char* target : {"job.bvx", "bundle"}) {
            SCOPED_TRACE(target);
            EXPECT_EQ(save(temp_ / target, project), Json(nullptr));
            const Json opened = load(temp_ / target);
            EXPECT_EQ(read_bytes(opened["project"]["pdfs"][0]["url"].get<std::string>()), lead + pdf);
        }
        EXPECT_EQ(ok("save_project_file", {{"path", (temp_ / "job.json").string()}, {"data", to_json_text(project)}}),
                  Json(nullptr));
        const Json single =
            Json::parse(ok("load_project_file", {{"path", (temp_ / "job.json").string()}}).get<std::string>());
        EXPECT_EQ(read_bytes(single["project"]["pdfs"][0]["url"].get<std::string>()), lead + pdf);
    }
    // Past the first 1,024 bytes the header no longer counts.
    write_bytes(temp_ / "plan.pdf", std::string(1024, ' ') + pdf);
    EXPECT_FALSE(project_io::is_pdf_file(temp_ / "plan.pdf"));
    write_bytes(temp_ / "plan.pdf", std::string(1019, ' ') + pdf);
    EXPECT_TRUE(project_io::is_pdf_file(temp_ / "plan.pdf"));
}

TEST_F(ProjectArchive, DocumentsWithoutALocalFileKeepTheirReferences) {
    Json blob = Json::object();
    blob["id"] = "web";
    blob["url"] = "blob:http://localhost/abc";
    blob["path"] = "";
    const Json project = project_document(Json::array({blob}));
    save(temp_ / "job.bvx", project);
    EXPECT_EQ(read_archive_entries(temp_ / "job.bvx").size(), 1u);
    EXPECT_EQ(load(temp_ / "job.bvx")["project"]["pdfs"], project["project"]["pdfs"]);
}

TEST_F(ProjectArchive, BrokenArchivesAnswerTheirOwnErrorAndOtherFilesTheSingleFileError) {
    testing::write_foreign_zip(temp_ / "nojson.bvx", {{"readme.txt", "hello"}});
    write_bytes(temp_ / "garbage.bvx", "neither zip nor json");

    ::testing::internal::CaptureStdout();
    const std::string no_json = error("load_project_bundle", {{"path", (temp_ / "nojson.bvx").string()}});
    const std::string garbage = error("load_project_bundle", {{"path", (temp_ / "garbage.bvx").string()}});
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(no_json.rfind("Project archive missing project.json: ", 0), 0u) << no_json;
    EXPECT_EQ(garbage.rfind("Failed to parse project JSON: ", 0), 0u) << garbage;
    const auto fallbacks = testing::lines_starting(out, "[ProjectIO] Not a .bvx archive or archive load failed (");
    ASSERT_EQ(fallbacks.size(), 1u);
    EXPECT_NE(fallbacks[0].find("Failed to read project archive: "), std::string::npos);
}

// Archives made elsewhere: compressed entries are read through libzip; a
// stored entry whose bytes no longer match its CRC fails the open.
TEST_F(ProjectArchive, OpensCompressedArchivesAndRefusesDamagedEntries) {
    const Json project = project_document(Json::array({pdf_element("doc", "/elsewhere/doc.pdf")}));
    const std::string pdf = tiny_pdf_bytes("deflated") + std::string(4096, 'x');
    testing::write_foreign_zip(temp_ / "other.bvx", {{"project.json", to_json_text(project)}, {"pdfs/doc.pdf", pdf}});
    const Json opened = load(temp_ / "other.bvx");
    const fs::path copy = opened["project"]["pdfs"][0]["url"].get<std::string>();
    EXPECT_EQ(read_bytes(copy), pdf);
    fs::remove(copy);

    save(temp_ / "job.bvx", two_pdf_project());
    std::string bytes = read_bytes(temp_ / "job.bvx");
    const std::size_t at = bytes.find("% B\n");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = 'X';  // inside the stored bytes of pdfs/doc-b.pdf
    write_bytes(temp_ / "damaged.bvx", bytes);
    const std::string err = error("load_project_bundle", {{"path", (temp_ / "damaged.bvx").string()}});
    EXPECT_EQ(err, "Failed to extract pdfs/doc-b.pdf: CRC error");
    for (const auto& entry : fs::directory_iterator(extraction_folder()))  // no half copy left behind
        EXPECT_EQ(entry.path().filename().string().rfind("brevantile_doc-b_", 0), std::string::npos) << entry.path();
}

// A PDF that shrinks while the archive is written, and entries that would
// need large-file records.
TEST(ProjectArchiveWriter, RefusesEntriesPast4GiBAndNamesTheEntryWhoseSourceEndsEarly) {
    testing::TempDir temp;
    write_bytes(temp / "short.pdf", tiny_pdf_bytes("short"));
    auto open_pdf = [&] { return project_io::UniqueFd(project_io::open_regular_file(temp / "short.pdf")->release()); };
    auto out = project_io::create_new_file(temp / "job.bvx.tmp", 0644);
    ASSERT_TRUE(out);
    auto zip = project_io::ArchiveWriter::open(out->get());
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->add_bytes("project.json", "{}"));

    for (const std::uint64_t size : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) - 40}) {
        auto added = zip->add_file("pdfs/huge.pdf", open_pdf(), size);
        ASSERT_FALSE(added) << size;
        EXPECT_EQ(added.error(), "the archive would exceed 4294967295 bytes");
    }
    EXPECT_FALSE(zip->holds("pdfs/huge.pdf"));

    ASSERT_TRUE(zip->add_file("pdfs/short.pdf", open_pdf(), tiny_pdf_bytes("short").size() + 1));
    auto finished = zip->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().entry, "pdfs/short.pdf");
    EXPECT_EQ(finished.error().cause, "the file ended before all its bytes were copied");
}

TEST(ProjectIds, SanitisedNamesKeepOnlyAsciiLettersDigitsAndDashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"3f2b9c1e-0d4a-4b8e-9f1a-2c3d4e5f6a7b", "3f2b9c1e-0d4a-4b8e-9f1a-2c3d4e5f6a7b"},
        {"a.b", "a_b"},
        {"", "pdf"},
        {"\xc3\xa9", "_"},  // one non-ASCII letter, one "_"
        {"x/../y z", "x____y_z"},
        {"\xf0\x9f\x93\x90-1", "_-1"},  // a four-byte scalar value
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(project_io::sanitize_pdf_id(id), name) << id;
}

}  // namespace
}  // namespace brev
