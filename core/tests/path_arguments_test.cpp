// Path arguments that hold a NUL byte are refused by the argument reader,
// before any body could hand the shorter path to the file system.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"
#include "support/pdf_fixtures.hpp"

namespace brev::testing {
namespace {

namespace fs = std::filesystem;

class PathArguments : public CommandFixture {
protected:
    // The file's path with a NUL and more text after it.
    static std::string cut(const fs::path& path) { return path.string() + std::string("\0junk.pdf", 9); }
    static std::string refusal(const fs::path& path) {
        return "Invalid path: nul byte found in provided data at position: " + std::to_string(path.string().size());
    }
    fs::path logo_png() const {
        const fs::path p = temp_ / "logo.png";
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
        cairo_surface_write_to_png(s, p.c_str());
        cairo_surface_destroy(s);
        return p;
    }
};

struct PathCase {
    const char* command;
    Json args;
    fs::path shorter;  // what the file system would see before the NUL
};

TEST_F(PathArguments, EveryPathArgumentRefusesANulByteWithItsPosition) {
    const fs::path pdf = write_letter_pdf(temp_.path());
    const fs::path project = temp_ / "project.json";
    const fs::path bundle = temp_ / "project.bvx";
    const fs::path report = temp_ / "estimate.pdf";
    const fs::path out = temp_ / "out.pdf";
    const fs::path logo = logo_png();
    const Json export_rest = {{"pageIndices", {0}}, {"markups", Json::object()}, {"includeAreaLabels", false}};
    auto export_args = [&](const std::string& source, const std::string& output) {
        Json a = export_rest;
        a["sourcePath"] = source;
        a["outputPath"] = output;
        return a;
    };
    const PathCase cases[] = {
        {"open_file", {{"id", "n"}, {"path", cut(pdf)}}, pdf},
        {"ingest_file", {{"id", "n"}, {"path", cut(pdf)}}, pdf},
        {"export_pdf", export_args(cut(pdf), out.string()), pdf},
        {"export_pdf", export_args(pdf.string(), cut(out)), out},
        {"load_project_file", {{"path", cut(project)}}, project},
        {"save_project_file", {{"path", cut(project)}, {"data", "{}"}}, project},
        {"load_project_bundle", {{"path", cut(bundle)}}, bundle},
        {"save_project_bundle", {{"path", cut(bundle)}, {"data", "{}"}}, bundle},
        {"generate_typst_estimate", estimate_args(sample_estimate(), cut(report)), report},
        {"import_company_logo", {{"sourcePath", cut(logo)}}, logo},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.command + (" " + c.shorter.filename().string()));
        EXPECT_EQ(error(c.command, c.args), refusal(c.shorter));
    }
    // Nothing was opened, indexed, written or imported under the shorter paths.
    EXPECT_TRUE(state_->documents.read().value()->empty());
    for (const fs::path& written : {project, bundle, report, out}) EXPECT_FALSE(fs::exists(written)) << written;
    EXPECT_FALSE(fs::exists(app_data() / "estimate-assets" / "company-logo.png"));
    EXPECT_FALSE(fs::exists(app_data() / "indices"));
}

TEST_F(PathArguments, TheFirstNulIsTheOneNamedAndOtherTextArgumentsMayHoldOne) {
    const fs::path pdf = write_letter_pdf(temp_.path());
    const std::string two = pdf.string() + std::string("\0a\0b", 4);
    EXPECT_EQ(error("open_file", {{"id", "x"}, {"path", two}}), refusal(pdf));
    EXPECT_EQ(error("open_file", {{"id", "x"}, {"path", std::string("\0", 1)}}),
              "Invalid path: nul byte found in provided data at position: 0");
    // Only paths are checked: a document id is any text.
    EXPECT_EQ(ok("open_file", {{"id", std::string("a\0b", 3)}, {"path", pdf.string()}}), Json(1));
}

}  // namespace
}  // namespace brev::testing
