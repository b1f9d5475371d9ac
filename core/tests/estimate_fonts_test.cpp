// The report's typefaces as they come out of the report's own glyph drawing:
// every weight it sets keeps its weight in the PDF (by the ink of a rendered
// line), is embedded, and its text can be read back.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "estimate_engine/estimate_fonts.hpp"
#include "estimate_engine/layout.hpp"
#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"
#include "support/export_fixtures.hpp"

namespace brev {
namespace {

using namespace estimate::layout;

constexpr const char* kLine = "Drywall partition 1,234.50 HOLLOW";

struct Face {
    const char* family;
    int weight;
};

// One line of `face` at 12 pt, alone on a page, as the report writes it.
std::filesystem::path write_line(const testing::TempDir& dir, const Face& face) {
    TextStyle style;
    style.family = face.family;
    style.weight = face.weight;
    style.size = 12;
    PageSetup page;
    page.margin = 40;
    Document doc(page, nullptr);
    doc.add(std::make_unique<Paragraph>(std::vector<Span>{Span::words(kLine, style)}, Align::Left));
    auto ctx = LayoutContext::create();
    EXPECT_TRUE(ctx);
    EXPECT_TRUE(doc.paginate(*ctx));
    auto pdf = doc.export_pdf();
    EXPECT_TRUE(pdf);
    const auto path = dir / (std::string(face.family) + "-" + std::to_string(face.weight) + ".pdf");
    std::ofstream(path, std::ios::binary) << (pdf ? *pdf : std::string());
    return path;
}

// The darkness of the rendered page, summed over its pixels.
double ink(const std::filesystem::path& pdf) {
    const auto pixels = testing::render_pdf_page(pdf, 0, 4);
    double sum = 0;
    for (std::size_t i = 0; i + 3 < pixels.rgba.size(); i += 4)
        sum += 255.0 * 3 - pixels.rgba[i] - pixels.rgba[i + 1] - pixels.rgba[i + 2];
    return sum;
}

TEST(EstimateFonts, EveryWeightTheReportSetsKeepsItsWeightIsEmbeddedAndReadsBack) {
    testing::TempDir dir;
    const Face faces[] = {{"Inter", 400}, {"Inter", 500}, {"Inter", 700}, {"DejaVu Serif", 400}, {"DejaVu Serif", 700}};
    std::map<std::pair<std::string, int>, double> inks;
    for (const Face& face : faces) {
        SCOPED_TRACE(std::string(face.family) + " " + std::to_string(face.weight));
        const auto pdf = write_line(dir, face);
        inks[{face.family, face.weight}] = ink(pdf);
        EXPECT_NE(testing::command_output("pdftotext '" + pdf.string() + "' -").find(kLine), std::string::npos);
        const auto fonts = testing::pdf_fonts(pdf);
        ASSERT_EQ(fonts.size(), 1u);
        EXPECT_TRUE(fonts[0].embedded) << fonts[0].name;
    }
    const double regular = inks[{"Inter", 400}], medium = inks[{"Inter", 500}], bold = inks[{"Inter", 700}];
    ASSERT_GT(regular, 0);
    // Inter's static files give 1.67 from regular to bold; each step is well clear of the next
    EXPECT_GT(bold / regular, 1.45) << regular << " " << medium << " " << bold;
    EXPECT_GT(medium / regular, 1.1) << regular << " " << medium;
    EXPECT_GT(bold / medium, 1.15) << medium << " " << bold;
    const double serif_book = inks[{"DejaVu Serif", 400}], serif_bold = inks[{"DejaVu Serif", 700}];
    EXPECT_GT(serif_bold / serif_book, 1.3) << serif_book << " " << serif_bold;
}

TEST(EstimateFonts, TheEmbeddedFilesOfferInterUprightAndItalicAndDejaVuSerifBookAndBold) {
    auto config = estimate::load_estimate_fonts();
    ASSERT_TRUE(config) << config.error();
    FcFontSet* fonts = FcConfigGetFonts(*config, FcSetApplication);
    ASSERT_NE(fonts, nullptr);
    std::set<std::string> files;
    std::set<std::pair<std::string, int>> faces;  // family and slant
    bool variable_inter = false;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        FcChar8* file = nullptr;
        int slant = 0;
        FcBool variable = FcFalse;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
        FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file);
        FcPatternGetInteger(fonts->fonts[i], FC_SLANT, 0, &slant);
        FcPatternGetBool(fonts->fonts[i], FC_VARIABLE, 0, &variable);
        const std::string name = reinterpret_cast<const char*>(family);
        faces.insert({name, slant == FC_SLANT_ROMAN ? 0 : 1});
        if (file) files.insert(reinterpret_cast<const char*>(file));
        if (name == "Inter" && variable) variable_inter = true;
    }
    EXPECT_EQ(files.size(), 4u);
    EXPECT_TRUE(variable_inter);
    EXPECT_EQ(faces, (std::set<std::pair<std::string, int>>{{"Inter", 0}, {"Inter", 1}, {"DejaVu Serif", 0}}));
}

}  // namespace
}  // namespace brev
