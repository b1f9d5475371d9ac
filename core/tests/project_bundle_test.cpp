// Directory bundles through the bundle commands: saving into a folder,
// re-saving into itself, moving it, and ids that share a file name.
#include <gtest/gtest.h>

#include <filesystem>

#include "project_io/project_bundle.hpp"
#include "support/command_fixture.hpp"
#include "support/project_files.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::CommandFixture;
using testing::pdf_element;
using testing::project_document;
using testing::read_bytes;
using testing::tiny_pdf_bytes;
using testing::write_bytes;

class ProjectBundle : public CommandFixture {
protected:
    fs::path bundle() const { return temp_ / "bundle"; }

    Json two_pdf_project() {
        write_bytes(temp_ / "a.pdf", tiny_pdf_bytes("A"));
        write_bytes(temp_ / "b.pdf", tiny_pdf_bytes("B"));
        return project_document(Json::array(
            {pdf_element("doc-a", (temp_ / "a.pdf").string()), pdf_element("doc-b", (temp_ / "b.pdf").string())}));
    }

    void save(const fs::path& folder, const Json& project) {
        EXPECT_TRUE(ok("save_project_bundle", {{"path", folder.string()}, {"data", to_json_text(project)}}).is_null());
    }

    Json load(const fs::path& folder) {
        const Json text = ok("load_project_bundle", {{"path", folder.string()}});
        return text.is_string() ? Json::parse(text.get<std::string>()) : Json();
    }
};

TEST_F(ProjectBundle, SavingIntoAnEmptyFolderWritesTheProjectAndOneCopyPerDocument) {
    fs::create_directory(bundle());
    save(bundle(), two_pdf_project());

    EXPECT_EQ(read_bytes(bundle() / "pdfs" / "doc-a.pdf"), tiny_pdf_bytes("A"));
    EXPECT_EQ(read_bytes(bundle() / "pdfs" / "doc-b.pdf"), tiny_pdf_bytes("B"));
    EXPECT_FALSE(fs::exists(bundle() / "project.json.bak"));
    const std::string text = read_bytes(bundle() / "project.json");
    const Json saved = Json::parse(text);
    EXPECT_EQ(text, saved.dump(2));
    const fs::path pdfs = fs::canonical(bundle() / "pdfs");
    EXPECT_EQ(saved["project"]["pdfs"][0]["url"], (pdfs / "doc-a.pdf").string());
    EXPECT_EQ(saved["project"]["pdfs"][1]["path"], (pdfs / "doc-b.pdf").string());
}

TEST_F(ProjectBundle, ResavingABundleOpenedFromItselfKeepsItsPdfsIntact) {
    fs::create_directory(bundle());
    save(bundle(), two_pdf_project());
    fs::remove(temp_ / "a.pdf");  // the bundle's copies are now the only ones
    fs::remove(temp_ / "b.pdf");
    const std::string first_project = read_bytes(bundle() / "project.json");

    Json opened = load(bundle());
    EXPECT_EQ(opened["project"]["pdfs"][0]["url"], fs::canonical(bundle() / "pdfs" / "doc-a.pdf").string());
    opened["project"]["name"] = "Job v2";
    save(bundle(), opened);

    EXPECT_EQ(read_bytes(bundle() / "pdfs" / "doc-a.pdf"), tiny_pdf_bytes("A"));
    EXPECT_EQ(read_bytes(bundle() / "pdfs" / "doc-b.pdf"), tiny_pdf_bytes("B"));
    EXPECT_EQ(read_bytes(bundle() / "project.json.bak"), first_project);
    EXPECT_EQ(Json::parse(read_bytes(bundle() / "project.json"))["project"]["name"], "Job v2");
    EXPECT_EQ(std::distance(fs::directory_iterator(bundle() / "pdfs"), fs::directory_iterator()), 2);
}

TEST_F(ProjectBundle, AMovedBundleOpensWithItsOwnCopies) {
    fs::create_directory(bundle());
    save(bundle(), two_pdf_project());
    fs::rename(bundle(), temp_ / "moved");

    const Json opened = load(temp_ / "moved");
    const fs::path pdfs = fs::canonical(temp_ / "moved" / "pdfs");
    EXPECT_EQ(opened["project"]["pdfs"][0]["url"], (pdfs / "doc-a.pdf").string());
    EXPECT_EQ(opened["project"]["pdfs"][1]["path"], (pdfs / "doc-b.pdf").string());
    EXPECT_EQ(read_bytes(opened["project"]["pdfs"][1]["url"].get<std::string>()), tiny_pdf_bytes("B"));
}

TEST_F(ProjectBundle, IdsThatShareAFileNameFailTheSaveAndLeaveTheBundleAlone) {
    fs::create_directory(bundle());
    save(bundle(), two_pdf_project());
    const std::string before = read_bytes(bundle() / "project.json");
    write_bytes(temp_ / "dot.pdf", tiny_pdf_bytes("dot"));
    write_bytes(temp_ / "underscore.pdf", tiny_pdf_bytes("underscore"));
    const Json project = project_document(Json::array(
        {pdf_element("a.b", (temp_ / "dot.pdf").string()), pdf_element("a_b", (temp_ / "underscore.pdf").string())}));

    EXPECT_EQ(error("save_project_bundle", {{"path", bundle().string()}, {"data", to_json_text(project)}}),
              "Failed to copy PDF a_b: a_b.pdf already holds the PDF of document a.b");
    EXPECT_EQ(read_bytes(bundle() / "project.json"), before);
}

TEST_F(ProjectBundle, ACopyThatFailsFailsTheSaveAndKeepsThePreviousProject) {
    fs::create_directory(bundle());
    save(bundle(), two_pdf_project());
    const std::string before = read_bytes(bundle() / "project.json");
    // A folder where the copy must go: no file can take its name.
    write_bytes(temp_ / "c.pdf", tiny_pdf_bytes("C"));
    fs::create_directories(bundle() / "pdfs" / "doc-c.pdf");
    Json project = two_pdf_project();
    project["project"]["pdfs"].push_back(pdf_element("doc-c", (temp_ / "c.pdf").string()));

    const std::string err =
        error("save_project_bundle", {{"path", bundle().string()}, {"data", to_json_text(project)}});
    EXPECT_EQ(err.rfind("Failed to copy PDF doc-c: ", 0), 0u) << err;
    EXPECT_EQ(read_bytes(bundle() / "project.json"), before);
}

TEST_F(ProjectBundle, OpeningWithoutProjectJsonNamesTheMissingFile) {
    fs::create_directory(bundle());
    EXPECT_EQ(error("load_project_bundle", {{"path", bundle().string()}}),
              "Bundle project.json not found: " + (fs::canonical(bundle()) / "project.json").string());
    EXPECT_EQ(error("load_project_bundle", {{"path", (temp_ / "nothing").string()}}),
              "Bundle project.json not found: " + (fs::canonical(temp_.path()) / "nothing" / "project.json").string());
}

}  // namespace
}  // namespace brev
