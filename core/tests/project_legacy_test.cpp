// The older single-file project with Base64-embedded PDFs: opening, saving,
// and the archive opener's fall-back to it.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "project_io/base64.hpp"
#include "project_io/file_io.hpp"
#include "support/command_fixture.hpp"
#include "support/project_files.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::CommandFixture;
using testing::lines_starting;
using testing::pdf_element;
using testing::project_document;
using testing::read_bytes;
using testing::tiny_pdf_bytes;
using testing::write_bytes;

class LegacyProject : public CommandFixture {
protected:
    Json load(const std::string& command, const fs::path& file) {
        const Json text = ok(command, {{"path", file.string()}});
        return text.is_string() ? Json::parse(text.get<std::string>()) : Json();
    }
};

TEST_F(LegacyProject, OpeningExtractsEachDecodablePdfAndSkipsBadBase64) {
    Json project = project_document(Json::array(
        {pdf_element("a", "/old/a.pdf"), pdf_element("b", "/old/b.pdf"), pdf_element("c", "/old/c.pdf")}));
    project["embeddedPdfs"] = {{"a", project_io::base64_encode(tiny_pdf_bytes("A"))},
                               {"b", project_io::base64_encode(tiny_pdf_bytes("B"))},
                               {"c", "%%% not base64 %%%"}};
    write_bytes(temp_ / "job.bvx", to_json_text(project));

    ::testing::internal::CaptureStdout();
    const Json opened = load("load_project_file", temp_ / "job.bvx");
    const std::string out = ::testing::internal::GetCapturedStdout();

    const Json& pdfs = opened["project"]["pdfs"];
    for (int i = 0; i < 2; ++i) {
        const fs::path copy = pdfs[i]["url"].get<std::string>();
        EXPECT_EQ(copy.parent_path(), fs::temp_directory_path() / ("brevantile-" + std::to_string(::getpid())));
        EXPECT_EQ(copy.filename().string().rfind("brevantile_temp_", 0), 0u);
        EXPECT_EQ(read_bytes(copy), tiny_pdf_bytes(i == 0 ? "A" : "B"));
        EXPECT_EQ(pdfs[i]["path"], project["project"]["pdfs"][i]["path"]);  // only url moves
        fs::remove(copy);
    }
    EXPECT_EQ(pdfs[2], project["project"]["pdfs"][2]);
    EXPECT_EQ(opened["embeddedPdfs"], Json::object());
    EXPECT_EQ(lines_starting(out, "[ProjectIO] Failed to decode PDF c: ").size(), 1u);
    EXPECT_EQ(lines_starting(out, "[ProjectIO] Optimizing: Extracting 3 embedded PDFs...").size(), 1u);
}

TEST_F(LegacyProject, WarnsAboutEveryExtensionButExactlyBvx) {
    const std::pair<const char*, bool> cases[] = {{"job.json", true}, {"job", false}, {"job.BVX", true}, {"job.bvx", false}};
    for (const auto& [name, warns] : cases) {
        write_bytes(temp_ / name, to_json_text(project_document(Json::array())));
        ::testing::internal::CaptureStdout();
        load("load_project_file", temp_ / name);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(lines_starting(out, "[ProjectIO] Warning: File does not have .bvx extension: ").size(), warns ? 1u : 0u)
            << name;
    }
}

TEST_F(LegacyProject, SavingEmbedsLocalPdfsOnOneLineAndRoundTripsThroughTheBundleOpener) {
    write_bytes(temp_ / "a.pdf", tiny_pdf_bytes("A"));
    write_bytes(temp_ / "key", "PRIVATE KEY");
    Json blob = pdf_element("web", "blob:http://localhost/1");
    Json project = project_document(Json::array({pdf_element("a", (temp_ / "a.pdf").string()), blob,
                                                 pdf_element("key", (temp_ / "key").string()),
                                                 pdf_element("kept", (temp_ / "gone.pdf").string())}));
    project["embeddedPdfs"] = {{"kept", project_io::base64_encode(tiny_pdf_bytes("kept"))}};
    const fs::path file = temp_ / "sub" / "job.bvx";

    // A file that is no PDF is never embedded: the project is saved without it, and the answer names it.
    ::testing::internal::CaptureStdout();
    const Json left_out = ok("save_project_file", {{"path", file.string()}, {"data", to_json_text(project)}});
    const std::string left_out_log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(left_out, Json({{"warnings", Json::array({"Saved without the PDF of \"key\": it is gone from " +
                                                        (temp_ / "key").string()})}}));
    EXPECT_EQ(lines_starting(left_out_log, "[ProjectIO] PDF path not found for embedding: " + (temp_ / "key").string()).size(),
              1u);
    EXPECT_EQ(read_bytes(file).find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(Json::parse(read_bytes(file))["project"]["pdfs"][2]["missing"], true);
    project["project"]["pdfs"].erase(2);

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ok("save_project_file", {{"path", file.string()}, {"data", to_json_text(project)}}).is_null());
    const std::string saved_out = ::testing::internal::GetCapturedStdout();

    const std::string text = read_bytes(file);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const Json saved = Json::parse(text);
    Json embedded = project["embeddedPdfs"];
    embedded["a"] = project_io::base64_encode(tiny_pdf_bytes("A"));
    EXPECT_EQ(saved["embeddedPdfs"], embedded);  // nothing of the key file, nothing for blob:
    EXPECT_EQ(lines_starting(saved_out, "[ProjectIO] Optimizing: Embedding 1 PDFs in backend...").size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "sub"), fs::directory_iterator()), 1);  // no temporary left

    ::testing::internal::CaptureStdout();
    const Json opened = load("load_project_bundle", file);
    const std::string open_out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines_starting(open_out, "[ProjectIO] Not a .bvx archive or archive load failed (").size(), 1u);
    for (int i : {0, 2}) {
        const fs::path copy = opened["project"]["pdfs"][i]["url"].get<std::string>();
        EXPECT_EQ(read_bytes(copy), tiny_pdf_bytes(i == 0 ? "A" : "kept"));
        fs::remove(copy);
    }
    EXPECT_EQ(opened["project"]["pdfs"][1], blob);
}

// The embedded values are read straight from the file's text; every text
// the parser reads otherwise must come out as the parser reads it.
TEST_F(LegacyProject, EmbeddedValuesReadAsTheParserReadsThemHoweverTheyAreWritten) {
    const std::string a = tiny_pdf_bytes("A"), b = tiny_pdf_bytes("B");
    // Any character of a JSON string may be written as an escape.
    std::string escaped = project_io::base64_encode(a);
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(escaped[0]));
    escaped.replace(0, 1, hex);
    const std::string pdfs = to_json_text(
        Json::array({pdf_element("a", "/old/a.pdf"), pdf_element("b", "/old/b.pdf"), pdf_element("c", "/old/c.pdf")}));
    const std::string text = "{ \"project\" : {\"pdfs\": " + pdfs + "},\n \"embeddedPdfs\" : {\"a\":\"" + escaped +
                             "\", \"b\": \"%%%\", \"c\": 5, \"b\" : \"" + project_io::base64_encode(b) + "\"} }";
    write_bytes(temp_ / "job.bvx", text);
    ::testing::internal::CaptureStdout();
    const Json opened = load("load_project_file", temp_ / "job.bvx");
    ::testing::internal::GetCapturedStdout();
    const Json& docs = opened["project"]["pdfs"];
    EXPECT_EQ(read_bytes(docs[0]["url"].get<std::string>()), a);
    // A key given twice counts with its last value.
    EXPECT_EQ(read_bytes(docs[1]["url"].get<std::string>()), b);
    EXPECT_EQ(docs[2]["url"], "/old/c.pdf");
    for (int i : {0, 1}) fs::remove(docs[i]["url"].get<std::string>());

    // Faults are named as the parser names them in the whole text.
    const struct {
        const char* name;
        std::string text;
    } broken[] = {
        {"control character", "{\"embeddedPdfs\": {\"a\": \"QU\x01JD\"}}"},
        {"bad UTF-8", "{\"embeddedPdfs\": {\"a\": \"QU\xff\"}}"},
        {"cut short", "{\"embeddedPdfs\": {\"a\": \"QUJD\"}"},
        {"trailing text", "{\"embeddedPdfs\": {\"a\": \"QUJD\"}} x"},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        write_bytes(temp_ / "broken.bvx", c.text);
        std::string expected = "Failed to read project file: stream did not contain valid UTF-8";
        if (is_valid_utf8(c.text)) {
            auto parsed = parse_json_text(c.text, "x");
            ASSERT_FALSE(parsed);
            expected = "Failed to parse project JSON: " + parsed.error();
        }
        EXPECT_EQ(error("load_project_file", {{"path", (temp_ / "broken.bvx").string()}}), expected);
    }
}

TEST(Base64, EncodesAsLibsodiumAndDecodesBackOrNamesTheFirstBadCharacter) {
    std::string bytes;
    for (int n = 0; n < 70; ++n) {
        SCOPED_TRACE(n);
        std::string expected(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(expected.data(), expected.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        expected.resize(expected.size() - 1);
        const std::string encoded = project_io::base64_encode(bytes);
        EXPECT_EQ(encoded, expected);
        auto decoded = project_io::base64_decode(encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
        bytes.push_back(static_cast<char>(n * 37 + 11));
    }
    const std::pair<const char*, int> bad[] = {{"QUJ", 3},   {"QU=D", 2},     {"====", 0}, {"QUJD\nQQ==", 4},
                                               {"QUJDQ", 5}, {"QUJDRA=*", 6}, {"Q%JD", 1}, {"QUJDREVGR0hJ%w==", 12}};
    for (const auto& [text, offset] : bad) {
        SCOPED_TRACE(text);
        auto decoded = project_io::base64_decode(text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), "invalid Base64 at offset " + std::to_string(offset));
    }
}

TEST_F(LegacyProject, OpeningAMissingFileNamesThePathAsGiven) {
    const std::string path = (temp_ / "none.bvx").string();
    EXPECT_EQ(error("load_project_file", {{"path", path}}), "Project file not found: " + path);
}

}  // namespace
}  // namespace brev
