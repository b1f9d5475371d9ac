// export_pdf through the dispatcher: generated plans in, output pages
// rendered back with MuPDF and read as bytes.
#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "commands/export_commands.hpp"
#include "markup_raster/markup_raster.hpp"
#include "markup_state/markup_readers.hpp"
#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"
#include "support/export_fixtures.hpp"

namespace brev {
namespace {

using testing::markup_json;
using testing::Pixels;
using testing::render_pdf_page;

// Binary mode keeps the bytes unchanged, and the empty second iterator marks the end of the
// stream. A file that cannot be opened reads as an empty string.
std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Gives each test a fresh three-page plan and an output path in the fixture's temporary folder.
// The output does not exist at the start, so a test can tell by its presence whether a failed
// export left something behind.
class ExportPdf : public testing::CommandFixture {
protected:
    // The path members below are initialised before this body runs, and temp_ before them as part
    // of the base class, so source_ is already usable here.
    ExportPdf() { testing::write_plan_pdf(source_, 3); }

    // Page indices count from zero and refer to the source. Markups are an object whose keys name
    // a source page, such as "0" or "d:0", or "default", and whose values are lists of markups.
    Json request(std::vector<int> pages, Json markups, bool labels = false) {
        return {{"sourcePath", source_.string()},
                {"outputPath", output_.string()},
                {"pageIndices", pages},
                {"markups", std::move(markups)},
                {"legend", nullptr},
                {"includeAreaLabels", labels}};
    }

    // Whether any pixel of the output page inside the box (in points) is dark.
    bool inked(int page, double x0, double y0, double x1, double y1) {
        // Zoom 2 gives two pixels per point, hence the doubled box below. Each call renders the
        // page again, so the answer reflects the file as it is now.
        const Pixels p = render_pdf_page(output_, page, 2);
        // The box is half open: 60 to 140 points scans pixels 120 to 279. Pixels beyond the page
        // are skipped, so a box wholly outside it counts as not inked.
        for (int y = static_cast<int>(y0 * 2); y < static_cast<int>(y1 * 2); ++y)
            for (int x = static_cast<int>(x0 * 2); x < static_cast<int>(x1 * 2); ++x)
                if (x >= 0 && y >= 0 && x < p.width && y < p.height && p.inked(x, y)) return true;
        return false;
    }

    std::filesystem::path source_ = temp_ / "plan.pdf";
    std::filesystem::path output_ = temp_ / "out.pdf";
};

// The plan writer gives each page its own shade of grey near the top left corner, so a single
// pixel tells which source page an output page came from. The list 2, 0, 2 covers both reordering
// and repetition.
TEST_F(ExportPdf, CopiesPagesInTheOrderAskedRepeatsIncluded) {
    EXPECT_EQ(ok("export_pdf", request({2, 0, 2}, Json::object())), Json(output_.string()));
    ASSERT_EQ(testing::pdf_page_count(output_), 3);
    const int expected[] = {2, 0, 2};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto marker = render_pdf_page(output_, i, 1).at(10, 10);
        EXPECT_NEAR(marker[0], testing::page_marker_grey(expected[i]), 2);
    }
}

// Index 3 is the first one past the three-page plan, and the 32-bit extremes cover arithmetic on
// the index. The good page 0 stands before the bad one, so the failure comes after a page that
// could be copied, and still no output may exist.
TEST_F(ExportPdf, PageOutOfRangeFailsItsCopyAndWritesNothing) {
    for (int bad : {3, 5, -1, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error("export_pdf", request({0, bad}, Json::object())),
                  "PDF operation failed: Failed to copy page (ec: 8)");
        EXPECT_FALSE(std::filesystem::exists(output_));
    }
    // An empty list, an empty path and a relative path each have a message of their own, apart
    // from the copy error above.
    EXPECT_EQ(error("export_pdf", request({}, Json::object())), "No pages to export");
    Json empty = request({0}, Json::object());
    empty["outputPath"] = "";
    EXPECT_EQ(error("export_pdf", empty), "Paths cannot be empty");
    Json relative = request({0}, Json::object());
    relative["outputPath"] = "out.pdf";
    EXPECT_EQ(error("export_pdf", relative), "Invalid path: must be absolute, got: out.pdf");
}

// Each entry names a page that exists, so the length alone can cause the refusal: 100,001 is one
// more than the bound.
TEST_F(ExportPdf, APageListBeyondTheBoundIsRefusedWithItsLength) {
    EXPECT_EQ(error("export_pdf", request(std::vector<int>(100001, 1), Json::object())),
              "The page list names 100001 pages, more than the 100000 one export may hold");
    EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(ExportPdf, ASourceThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // Opening a FIFO for reading normally blocks until a writer appears. None does here, so an
    // export that simply opened the path would hang this test instead of failing it.
    const auto fifo = temp_ / "plan.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Json r = request({0}, Json::object());
    r["sourcePath"] = fifo.string();
    EXPECT_EQ(error("export_pdf", r), "Failed to open the source PDF " + fifo.string() + ": it is not a regular file");
    r["sourcePath"] = temp_.path().string();
    // A folder gives the system's own error, where 21 is EISDIR on Linux, rather than the message
    // used for the FIFO.
    EXPECT_EQ(error("export_pdf", r),
              "Failed to open the source PDF " + temp_.path().string() + ": Is a directory (os error 21)");
    EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(ExportPdf, ASourceRewrittenWhileItIsExportedFailsTheExport) {
    // Many pages, each stamped, so the export is still reading when the
    // source is overwritten at its first read.
    testing::write_plan_pdf(source_, 60);
    const std::vector<std::array<double, 2>> square{{30, 30}, {1170, 30}, {1170, 870}, {30, 870}};
    std::vector<int> pages(60);
    Json markups = Json::object();
    for (int i = 0; i < 60; ++i) {
        pages[i] = i;
        markups[std::to_string(i)] = {markup_json("a", "area", {square}, {{"alpha", 0.4}})};
    }
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_ACCESS reports reads of the file. The watch is in place before the export starts, and
    // events queue up in the descriptor, so the first read is noticed even if the thread is
    // scheduled late.
    ASSERT_GE(::inotify_add_watch(watch, source_.c_str(), IN_ACCESS), 0);
    std::thread rewriter([&] {
        char events[4096];
        pollfd ready{watch, POLLIN, 0};
        // The wait ends after 60 seconds, so the join below returns even when nothing reads the
        // source. In that case the file is left alone and the expected error does not come.
        if (::poll(&ready, 1, 60000) != 1 || ::read(watch, events, sizeof events) <= 0) return;
        // Truncates and refills the same file rather than replacing it, so a descriptor the export
        // already holds sees the new bytes.
        std::ofstream out(source_, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 20000; ++i) out << static_cast<char>((i * 7919) & 0xFF);
    });
    const std::string text = error("export_pdf", request(pages, markups));
    // The join comes before the close because the thread polls and reads this descriptor.
    rewriter.join();
    ::close(watch);
    EXPECT_EQ(text, "the source PDF changed while it was exported");
    EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(ExportPdf, ALinkAtTheOutputPathIsReplacedNeverWrittenThrough) {
    const auto victim = temp_ / "notes.txt";
    { std::ofstream(victim) << "keep me"; }
    // Opening the link for writing would empty notes.txt. The checks below require the link itself
    // to give way to a regular file while its former target keeps its text.
    std::filesystem::create_symlink(victim, output_);
    EXPECT_EQ(ok("export_pdf", request({0}, Json::object())), Json(output_.string()));
    EXPECT_EQ(file_bytes(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(output_));
    EXPECT_EQ(testing::pdf_page_count(output_), 1);
}

TEST_F(ExportPdf, AnOutputThatCannotBeWrittenNamesItsCause) {
    // A folder already stands at the output path, so the export cannot put a file there and must
    // say why.
    std::filesystem::create_directory(temp_ / "folder.pdf");
    Json r = request({0}, Json::object());
    r["outputPath"] = (temp_ / "folder.pdf").string();
    EXPECT_EQ(error("export_pdf", r), "Cannot export to " + (temp_ / "folder.pdf").string() + ": it is a folder");

    // A file-size limit stands in for a full disk: the write fails half-way.
    // The limit is the harness's own, so that this process writes on.
    const auto input = temp_ / "export.jsonl";
    std::ofstream(input) << to_json_text(Json{{"cmd", "export_pdf"}, {"args", request({0, 1, 2}, Json::object())}})
                         << "\n";
    // Past the limit the kernel sends SIGXFSZ, which ends a process by default. The trap makes the
    // shell ignore it, and an ignored signal stays ignored across exec, so the write fails with
    // "File too large" and the command can still answer.
    const std::string answer = testing::command_output("trap '' XFSZ; ulimit -f 1; exec " +
                                                       std::string(BREV_INVOKE_PATH) + " < '" + input.string() + "'");
    // The answer is the one JSON line among the export's log lines.
    const auto at = answer.find("{\"");
    ASSERT_NE(at, std::string::npos) << answer;
    // Cuts out the text from the opening brace to the end of its line, so that log lines after the
    // answer do not reach the parser.
    const Json line = Json::parse(answer.substr(at, answer.find('\n', at) - at));
    ASSERT_TRUE(line.contains("error")) << answer;
    const std::string text = line["error"].get<std::string>();
    // rfind with position 0 tests for a prefix: the result is 0 only if the message starts with
    // this text. The system's cause follows it and is checked separately.
    EXPECT_EQ(text.rfind("PDF operation failed: Failed to save PDF to " + output_.string() + ": ", 0), 0u) << text;
    EXPECT_NE(text.find("File too large"), std::string::npos) << text;
    EXPECT_EQ(text.find("locked"), std::string::npos) << text;
    // The failure comes part way through writing, so this also covers the removal of a partial
    // file.
    EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(ExportPdf, AMissingOutputFolderIsNamed) {
    Json r = request({0}, Json::object());
    r["outputPath"] = (temp_ / "gone" / "out.pdf").string();
    // The message names the missing folder, not the whole output path.
    EXPECT_EQ(error("export_pdf", r), "Export folder not found: " + (temp_ / "gone").string());
}

TEST_F(ExportPdf, OutputThatIsTheSourceIsRefusedAndTheSourceStaysIntact) {
    const std::string before = file_bytes(source_);
    // A hard link is a second name for the same file. Comparing the two paths as text would not
    // show that they match, yet writing to one would change the other.
    std::filesystem::create_hard_link(source_, temp_ / "same.pdf");
    for (const auto& target : {source_, temp_ / "same.pdf"}) {
        // The note would alter the plan if the export went through, so the byte comparison at the
        // end would notice it.
        Json r = request({0}, Json::object({{"0", {markup_json("n", "note", {{{30, 30}}}, {{"text", "X"}})}}}));
        r["outputPath"] = target.string();
        EXPECT_EQ(error("export_pdf", r), "Invalid path: the output path is the source PDF");
    }
    EXPECT_EQ(file_bytes(source_), before);
}

TEST_F(ExportPdf, CutOutsShowThePageWhicheverWayTheyWereDrawn) {
    // Interface pixels are points times 3: the outline spans 50..250 points.
    const std::vector<std::array<double, 2>> outline{{150, 150}, {750, 150}, {750, 750}, {150, 750}};
    // Runs against the direction of the outline, while the next path runs with it. Under a nonzero
    // winding rule, a cut-out in the outline's own direction would be filled; both must show the
    // page.
    const std::vector<std::array<double, 2>> opposite{{300, 300}, {300, 600}, {600, 600}, {600, 300}};
    const std::vector<std::array<double, 2>> same{{300, 300}, {600, 300}, {600, 600}, {300, 600}};
    // Spans 300 to 350 points across, clear of the outline. An even-odd rule would fill it, so
    // this path tells a true cut-out from a mere change of fill rule.
    const std::vector<std::array<double, 2>> outside{{900, 300}, {1050, 300}, {1050, 450}, {900, 450}};
    // The indices count within the markup's list of paths: 0 is the outline, and 1 and 2 are the
    // cut-outs.
    const Json holes = {{"color", "#0000ff"}, {"alpha", 1}, {"holeIndices", {1, 2}}};
    const Json shells = {{"color", "#0000ff"}, {"alpha", 1}};
    ok("export_pdf", request({0, 1, 2}, {{"d:0", {markup_json("a", "area", {outline, opposite, outside}, holes)}},
                                         {"d:1", {markup_json("a", "area", {outline, same, outside}, holes)}},
                                         {"d:2", {markup_json("a", "area", {outline, same}, shells)}}}));
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        // At zoom 1 a pixel is a point. The cut-out covers 100 to 200 points each way, so 150 lies
        // inside it, while 70 lies in the blue band between cut-out and outline.
        const Pixels p = render_pdf_page(output_, page, 1);
        EXPECT_EQ(p.at(150, 150)[0], 255);  // inside the cut-out: the white page
        EXPECT_LT(p.at(70, 70)[0], 20);     // inside the outline: blue
        EXPECT_GT(p.at(70, 70)[2], 200);
        EXPECT_EQ(p.at(300, 200)[0], 255);  // beyond the outline
        EXPECT_EQ(p.at(325, 125)[0], 255);  // a cut-out inside no outline is not filled
    }
    // A second path that is not listed as a cut-out is an outline of its own, filled.
    EXPECT_LT(render_pdf_page(output_, 2, 1).at(150, 150)[0], 20);
}

TEST_F(ExportPdf, SemiTransparentAreasBlendTheirOwnColourOverThePage) {
    // alpha 0.5 is the byte 127: half of the white page shows through the blue.
    const std::vector<std::array<double, 2>> square{{150, 150}, {750, 150}, {750, 750}, {150, 750}};
    ok("export_pdf",
       request({0}, {{"0", {markup_json("a", "area", {square}, {{"color", "#0000ff"}, {"alpha", 0.5}})}}}));
    // Red and green come to 255 x (255 - 127) / 255 = 128. Blue is 255 in both the fill and the
    // page, so it stays at 255 whatever the alpha.
    const auto inside = render_pdf_page(output_, 0, 1).at(150, 150);
    EXPECT_NEAR(inside[0], 128, 2);
    EXPECT_NEAR(inside[1], 128, 2);
    EXPECT_EQ(inside[2], 255);
}

TEST_F(ExportPdf, HiddenMarkupsAreLeftOutButNotHiddenAsText) {
    // Covers 50 to 150 points, so the box from 60 to 140 lies wholly inside the fill. The two
    // pages differ only in the type of the hidden value, the boolean true against the text "true".
    const std::vector<std::array<double, 2>> square{{150, 150}, {450, 150}, {450, 450}, {150, 450}};
    Json markups = {{"0", {markup_json("a", "area", {square}, {{"hidden", true}, {"alpha", 1}})}},
                    {"1", {markup_json("a", "area", {square}, {{"hidden", "true"}, {"alpha", 1}})}}};
    ok("export_pdf", request({0, 1}, markups));
    EXPECT_FALSE(inked(0, 60, 60, 140, 140));
    EXPECT_TRUE(inked(1, 60, 60, 140, 140));
}

TEST_F(ExportPdf, NoteTextStandsBeyondItsLastPointAndLabelsNeedTheFlag) {
    // Note from (60, 100) to (180, 100) points: text at x 185, baseline 100.
    Json markups = {{"d:0",
                     {markup_json("n", "note", {{{180, 300}, {540, 300}}}, {{"text", "WWWW"}, {"color", "#ffffff"}}),
                      markup_json("a", "area", {{{600, 600}, {660, 600}, {660, 660}}},
                                  {{"alpha", 0},
                                   {"thickness", 0},
                                   {"color", "#ffffff"},
                                   {"exportLabels",
                                    Json::parse(R"([{"text":"MMMM","pos":{"x":300,"y":750}},{"text":"gone"}])")}})}}};
    ok("export_pdf", request({0}, markups, false));
    // The box starts at 185 points, which is 540 / 3 = 180 plus the gap of 5, and ends at the
    // baseline.
    EXPECT_TRUE(inked(0, 185, 92, 215, 100));
    // Anything drawn in the markup's white leaves no ink on the white page. Ink left of 185 would
    // therefore mean text that starts too early.
    EXPECT_FALSE(inked(0, 150, 85, 184, 102));
    EXPECT_FALSE(inked(0, 95, 240, 140, 252));
    ok("export_pdf", request({0}, markups, true));
    // The label's position 300, 750 is 100, 250 in points, and its baseline lies there. The area
    // has no fill and no outline width, so ink here comes from the label; the second label has no
    // position and must not make the export fail.
    EXPECT_TRUE(inked(0, 100, 242, 130, 250));
}

TEST_F(ExportPdf, DefaultMarkupsAppearOnEveryPageAfterThePagesOwn) {
    const std::vector<std::array<double, 2>> square{{300, 300}, {450, 300}, {450, 450}, {300, 450}};
    Json markups = {{"default", {markup_json("d", "area", {square}, {{"alpha", 1}, {"color", "#000000"}})}},
                    {"other:2", {markup_json("p", "area", {{{600, 300}, {750, 300}, {750, 450}}}, {{"alpha", 1}})}},
                    {"doc:x", {markup_json("x", "area", {{{900, 300}, {1050, 300}, {1050, 450}}}, {{"alpha", 1}})}}};
    // Output page 1 is source page 2. The key "other:2" follows the source index, so its triangle
    // must appear on output page 1 and not on page 0.
    ok("export_pdf", request({0, 2}, markups));
    for (int page : {0, 1}) EXPECT_TRUE(inked(page, 110, 110, 140, 140)) << page;
    EXPECT_FALSE(inked(0, 215, 105, 245, 145));
    EXPECT_TRUE(inked(1, 215, 105, 245, 145));
    EXPECT_FALSE(inked(1, 320, 105, 345, 145));  // a key whose index does not read goes nowhere
}

TEST_F(ExportPdf, LegendBoxIsDrawnAsPdfContent) {
    Json items = Json::parse(R"([{"name":"Walls","color":"#ff0000","quantity":"12 m"}])");
    ok("export_pdf", request({0}, {{"0",
                                    {markup_json("l", "legend", {{{300, 300}, {330, 300}, {330, 330}}},
                                                 {{"items", items}, {"alpha", 1}})}}}));
    // The box starts at 300 / 3 = 100 points and is 148.75 wide, so it ends at 248.75. A point at
    // 260 must show the page, where blue is 255, while the yellow background has blue 0.
    const Pixels p = render_pdf_page(output_, 0, 1);
    EXPECT_EQ(p.at(200, 105), (std::array<std::uint8_t, 4>{255, 255, 0, 255}));  // yellow background
    EXPECT_EQ(p.at(260, 150)[2], 255);                                           // beyond its 148.75 points
    // The colour swatch of the first row begins 8 points in from the left and 25 down from the
    // top; the extra 5 and 8 reach into it.
    const auto swatch = p.at(100 + 8 + 5, 100 + 25 + 8);
    EXPECT_GT(swatch[0], 200);
    EXPECT_LT(swatch[1], 60);
    // The font's name in the file shows that the row is written as text and not as part of an
    // image.
    EXPECT_NE(file_bytes(output_).find("/Helvetica"), std::string::npos);
}

TEST_F(ExportPdf, ReExportingAnExportKeepsBothNotesInHelvetica) {
    const Json first = {{"0", {markup_json("n", "note", {{{150, 150}}}, {{"text", "FIRST"}, {"color", "#ffffff"}})}}};
    ok("export_pdf", request({0}, first));
    const auto once = temp_ / "once.pdf";
    // The first export becomes the source of the second, which leaves output_ free and gives the
    // new note a page that already carries an exported one.
    std::filesystem::rename(output_, once);
    Json again =
        request({0}, {{"0", {markup_json("n", "note", {{{150, 450}}}, {{"text", "SECOND"}, {"color", "#ffffff"}})}}});
    again["sourcePath"] = once.string();
    ok("export_pdf", again);
    // The first note ends at 50 points plus the gap of 5, with its baseline at 50; the second
    // stands 100 points lower. Both must be readable after the second export.
    EXPECT_TRUE(inked(0, 55, 42, 90, 50));
    EXPECT_TRUE(inked(0, 55, 142, 95, 150));
    const std::string bytes = file_bytes(output_);
    // MuPDF embeds its Helvetica as a composite font over NimbusSans.
    int fonts = 0;
    for (std::size_t at = bytes.find("/BaseFont/"); at != std::string::npos; at = bytes.find("/BaseFont/", at + 1)) {
        // The 10 is the length of "/BaseFont/", and the name runs up to the next delimiter:
        // "/BaseFont/Helvetica/" yields "Helvetica". A name with a subset prefix would not pass
        // the comparison.
        const std::string name = bytes.substr(at + 10, bytes.find_first_of("/ >\n", at + 10) - at - 10);
        EXPECT_TRUE(name == "Helvetica" || name == "NimbusSans-Regular") << name;
        ++fonts;
    }
    // Without this the loop would pass when it finds no font name at all.
    EXPECT_GT(fonts, 0);
}

// Runs `edit` on the PDF at `path` with MuPDF and saves it in place.
template <class F>
void edit_pdf(const std::filesystem::path& path, F&& edit) {
    // The edited file replaces the one at path, so a caller that just inspects a document rewrites
    // it too. The function must return void, because ASSERT_NE leaves by a plain return.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    ASSERT_NE(ctx, nullptr);
    pdf_document* pdf = nullptr;
    // MuPDF reports errors by longjmp. A local variable changed inside fz_try has to be marked
    // with fz_var, or its value may be lost by the time fz_always drops the document.
    fz_var(pdf);
    fz_try(ctx) {
        pdf = pdf_open_document(ctx, path.c_str());
        // An error raised in here jumps past C++ destructors, so the callback must not hold
        // objects that need cleaning up across a MuPDF call. It must not return out of the fz_try
        // block by other means either.
        edit(ctx, pdf);
        pdf_save_document(ctx, pdf, path.c_str(), nullptr);
    }
    fz_always(ctx) pdf_drop_document(ctx, pdf);
    // Records a failure but does not stop the calling test, which goes on with whatever its
    // callback had gathered.
    fz_catch(ctx) ADD_FAILURE() << fz_caught_message(ctx);
    fz_drop_context(ctx);
}

TEST_F(ExportPdf, RepeatedPagesExportEachTimeAndShareTheirContent) {
    // More entries than the source has pages: a list of repeats is no longer refused.
    const std::vector<int> pages(7, 1);
    ASSERT_EQ(ok("export_pdf", request(pages, Json::object())), Json(output_.string()));
    ASSERT_EQ(testing::pdf_page_count(output_), 7);
    // Collects the object numbers of the pages' contents. Seven repeats that share one content
    // object leave a single number in the set.
    std::set<int> contents;
    edit_pdf(output_, [&](fz_context* ctx, pdf_document* pdf) {
        for (int i = 0; i < 7; ++i)
            contents.insert(pdf_to_num(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, pdf, i), PDF_NAME(Contents))));
    });
    EXPECT_EQ(contents.size(), 1u) << "each repeat holds a copy of the page's content";
    // pdf_to_num gives 0 for an object that is not an indirect reference. Contents missing or
    // stored inline on each page would also leave one number, and this check rules that out.
    EXPECT_NE(*contents.begin(), 0);

    // Each repeat is stamped with the page's markups.
    const Json markups = {
        {"1", {markup_json("a", "area", {{{90, 90}, {300, 90}, {300, 300}, {90, 300}}}, {{"alpha", 1}})}}};
    // Output pages 0, 2 and 3 come from source page 1 and must carry its markup; output page 1
    // comes from source page 0 and must not. The area covers 30 to 100 points, around the box
    // checked below.
    ASSERT_EQ(ok("export_pdf", request({1, 0, 1, 1}, markups)), Json(output_.string()));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(render_pdf_page(output_, i, 1).at(10, 10)[0], testing::page_marker_grey(i == 1 ? 0 : 1), 2);
        EXPECT_EQ(inked(i, 40, 40, 90, 90), i != 1);
    }
}

// Pixels of all the markup images a page of the export holds; they lie in
// the resources of the page's overlay form.
std::uint64_t stamped_pixels(const std::filesystem::path& path, int page) {
    std::uint64_t total = 0;
    edit_pdf(path, [&](fz_context* ctx, pdf_document* pdf) {
        // Goes from the page to its forms and from each form to its images. MuPDF gives a missing
        // dictionary the length 0, so a page without forms adds nothing to the total.
        pdf_obj* forms = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, pdf, page), "Resources/XObject");
        for (int f = 0; f < pdf_dict_len(ctx, forms); ++f) {
            pdf_obj* images = pdf_dict_getp(ctx, pdf_dict_get_val(ctx, forms, f), "Resources/XObject");
            for (int i = 0; i < pdf_dict_len(ctx, images); ++i) {
                // Skips images whose resource name lacks the stamp prefix, such as any the plan
                // itself brings in.
                if (std::string(pdf_to_name(ctx, pdf_dict_get_key(ctx, images, i))).rfind("BrevStamp", 0) != 0)
                    continue;
                pdf_obj* image = pdf_dict_get_val(ctx, images, i);
                // Each side is widened before the multiplication, so the product is formed in 64
                // bits.
                total += static_cast<std::uint64_t>(pdf_dict_get_int(ctx, image, PDF_NAME(Width))) *
                         static_cast<std::uint64_t>(pdf_dict_get_int(ctx, image, PDF_NAME(Height)));
            }
        }
    });
    return total;
}

struct Centre {
    double x = 0, y = 0;
    int pixels = 0;
};

// Centre of the dark pixels inside a box of the rendered page.
Centre dark_centre(const Pixels& p, int x0, int y0, int x1, int y1) {
    // x and y first gather sums and become means at the end. When no pixel is dark they stay 0,
    // and the division is skipped, so callers should look at the pixel count too.
    Centre c;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (p.inked(x, y)) c.x += x, c.y += y, ++c.pixels;
    if (c.pixels > 0) c.x /= c.pixels, c.y /= c.pixels;
    return c;
}

TEST_F(ExportPdf, OnlyInkedTilesAreStampedInPlaceOnUprightAndTurnedPages) {
    // Turns the source page before the export, so page 1 is shown as 300 x 400 points although it
    // is stored as 400 x 300.
    edit_pdf(source_, [](fz_context* ctx, pdf_document* pdf) {
        pdf_dict_put_int(ctx, pdf_lookup_page_obj(ctx, pdf, 1), PDF_NAME(Rotate), 90);
    });
    // Two symbols in far corners of each page as shown: 400 x 300 points
    // upright, 300 x 400 turned. Interface pixels are points times 3.
    struct Page {
        std::array<double, 2> a, b;
    };
    const Page pages[] = {{{50, 40}, {350, 260}}, {{50, 40}, {250, 360}}};
    const auto symbols = [](const Page& p) {
        // Both symbols share one size, so their dark pixel counts can be compared across corners
        // and pages.
        const Json props = {{"symbolSize", 15}, {"color", "#00aa00"}};
        return Json{markup_json("a", "count", {{{p.a[0] * 3, p.a[1] * 3}}}, props),
                    markup_json("b", "count", {{{p.b[0] * 3, p.b[1] * 3}}}, props)};
    };
    ok("export_pdf", request({0, 1}, {{"d:0", symbols(pages[0])}, {"d:1", symbols(pages[1])}}));

    int first_pixels = 0;
    for (int page = 0; page < 2; ++page) {
        const Pixels shown = render_pdf_page(output_, page, 1);
        ASSERT_EQ(shown.width, page == 0 ? 400 : 300);
        for (const auto& at : {pages[page].a, pages[page].b}) {
            const int x = static_cast<int>(at[0]), y = static_cast<int>(at[1]);
            const Centre c = dark_centre(shown, x - 20, y - 20, x + 20, y + 20);
            // The first symbol on the upright page sets the measure. The others must come within a
            // tenth of it, which would show a symbol that is clipped or scaled on the turned page.
            if (first_pixels == 0) first_pixels = c.pixels;
            EXPECT_GT(c.pixels, 50) << "page " << page << " at " << x << ", " << y;
            EXPECT_NEAR(c.pixels, first_pixels, first_pixels / 10) << "page " << page << " at " << x << ", " << y;
            // The means are taken over pixel indices, which lie half a pixel before the pixel
            // centres: indices 40 to 59 cover 40 to 60 points and average 49.5 for a centre of 50.
            EXPECT_NEAR(c.x, at[0] - 0.5, 1.0) << "page " << page;
            EXPECT_NEAR(c.y, at[1] - 0.5, 1.0) << "page " << page;
        }
        // The region between the symbols spans about 950 x 730 pixels; only
        // the few tiles around the two symbols are stamped.
        const std::uint64_t stamped = stamped_pixels(output_, page);
        EXPECT_GT(stamped, 0u) << "page " << page;
        // Allows the area of four full tiles for the whole page, two for each symbol on average.
        EXPECT_LE(stamped, 4u * kStampTileSide * kStampTileSide) << "page " << page;
    }
}

// Pixels of one row (or column) of a rendered page between two points of
// it, in points: the lowest and highest value of each channel.
std::pair<std::array<int, 3>, std::array<int, 3>> channel_range(const Pixels& p, float zoom, bool row, double at,
                                                                double from, double to) {
    // The starting values are crossed over so that the first pixel sets both. A range without
    // pixels returns them as they are, with the lowest above the highest.
    std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
    const int fixed = static_cast<int>(at * zoom);
    for (int i = static_cast<int>(from * zoom); i < static_cast<int>(to * zoom); ++i) {
        const auto px = row ? p.at(i, fixed) : p.at(fixed, i);
        for (int c = 0; c < 3; ++c) lo[c] = std::min<int>(lo[c], px[c]), hi[c] = std::max<int>(hi[c], px[c]);
    }
    return {lo, hi};
}

TEST_F(ExportPdf, ATranslucentAreaOverAWholeLargeSheetShowsNoJoins) {
    // An A0 sheet, 2384 x 3370 points; its markup image spans over 7,000 x
    // 10,000 pixels, more than one part of 4,096 pixels each way.
    const double w = 2384, h = 3370;
    testing::write_plan_pdf(source_, 1, w, h);
    // The area keeps 90 / 3 = 30 points from each edge of the sheet, and the scans below start at
    // 40, clear of its border.
    const std::vector<std::array<double, 2>> room{
        {90, 90}, {w * 3 - 90, 90}, {w * 3 - 90, h * 3 - 90}, {90, h * 3 - 90}};
    ok("export_pdf", request({0}, {{"0", {markup_json("a", "area", {room}, {{"color", "#3366cc"}, {"alpha", 0.4}})}}}));
    // At 37 and 100 dpi the zoom is not a whole number, so joins between image parts can fall
    // inside a pixel, where a gap or overlap would show as a lighter or darker line.
    for (const float dpi : {37.0f, 72.0f, 100.0f}) {
        SCOPED_TRACE(dpi);
        const float zoom = dpi / 72;
        const Pixels p = render_pdf_page(output_, 0, zoom);
        // Inside the area every pixel of a row and a column through it is alike.
        for (const bool row : {true, false}) {
            const auto [lo, hi] = channel_range(p, zoom, row, row ? h / 2 : w / 2, 40, (row ? w : h) - 40);
            for (int c = 0; c < 3; ++c) EXPECT_LE(hi[c] - lo[c], 1) << (row ? "row" : "column") << " channel " << c;
            // With alpha 0.4 over white, red comes to about 0.6 x 255 + 0.4 x 51 = 173. A blank
            // page would pass the evenness check above but not this one.
            EXPECT_LT(lo[0], 230);  // the fill is there
        }
    }
}

// Values a project file can carry that would keep the stamper busy for
// minutes if work were sized from them.
TEST_F(ExportPdf, ExtremeWidthsSizesAndTextsExportAValidPdf) {
    // In points this runs from 100 to 200 at height 100.
    const std::vector<std::array<double, 2>> line{{300, 300}, {600, 300}};
    const std::string long_text(1000000, 'W');
    Json rows = Json::array(
        {{{"name", std::string(1000000, 'N')}, {"color", "#ff0000"}, {"quantity", std::string(100000, '9')}}});
    struct Case {
        const char* name;
        Json markup;
    };
    const Case cases[] = {
        {"thickness 1e12", markup_json("l", "linear", {line}, {{"thickness", 1e12}, {"color", "#0000ff"}})},
        {"thickness 1e13", markup_json("l", "linear", {line}, {{"thickness", 1e13}, {"color", "#0000ff"}})},
        {"symbol size 1e13", markup_json("c", "count", {{{300, 300}}}, {{"symbolSize", 1e13}, {"color", "#0000ff"}})},
        {"export width 1e12", markup_json("c", "count", {{{300, 300}}},
                                          {{"exportWidth", 1e12}, {"exportHeight", 1e12}, {"color", "#0000ff"}})},
        {"note of 1,000,000 characters", markup_json("n", "note", {{{60, 300}}}, {{"text", long_text}})},
        {"legend row of 1,000,000 and 100,000 characters",
         markup_json("g", "legend", {{{60, 60}, {90, 60}, {90, 90}}}, {{"items", rows}, {"alpha", 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, so the checks below cannot pass on an old export.
        std::filesystem::remove(output_);
        ok("export_pdf", request({0}, {{"0", {c.markup}}}));
        ASSERT_EQ(testing::pdf_page_count(output_), 1);
        const Pixels p = render_pdf_page(output_, 0, 1);
        // What was drawn still shows.
        const std::string type = c.markup["type"];
        if (type == "note") {
            // The note's point is 20, 100 in points, so its text starts at 25 and runs along the
            // baseline at 100.
            EXPECT_TRUE(inked(0, 30, 93, 390, 100));
        } else if (type == "legend") {
            EXPECT_TRUE(inked(0, 60, 25, 390, 40));
        } else if (type == "linear") {
            // The line covers its whole region, the points' box grown by 20 pixels.
            EXPECT_LT(p.at(150, 105)[0], 60);
            EXPECT_GT(p.at(150, 105)[2], 200);
            // Twenty pixels are about 6.7 points, so the region ends near 106.7 and a point at 120
            // stays white.
            EXPECT_EQ(p.at(150, 120)[0], 255);
        } else {
            // The symbol covers the whole page.
            EXPECT_LT(p.at(390, 290)[0], 60);
            EXPECT_GT(p.at(390, 290)[2], 200);
        }
    }
}

TEST_F(ExportPdf, StrayPointsAreSkippedAndTheirMarkupKept) {
    // 3.4e38, the largest 32-bit float, lies beyond every page; 1e39 reads as infinity.
    const Json stray = Json::parse(R"([[{"x":150,"y":150},{"x":750,"y":150},{"x":3.4e38,"y":3.4e38},{"x":750,"y":750},
                                        {"x":1e39,"y":0},{"x":150,"y":750}]])");
    // Built without paths, which are then set from parsed JSON so that the numbers arrive as a
    // project file would hold them.
    Json area = markup_json("a", "area", {}, {{"color", "#0000ff"}, {"alpha", 1}});
    area["paths"] = stray;
    Json line = markup_json("l", "linear", {}, {{"color", "#0000ff"}, {"thickness", 12}});
    // Its drawable points run from 50 to 250 points at height 260. The stray point comes first, so
    // a line that still started from it would cross the pixel at 30, 260 checked below.
    line["paths"] = Json::parse(R"([[{"x":-3.4e38,"y":780},{"x":150,"y":780},{"x":750,"y":780}]])");
    ok("export_pdf", request({0}, {{"0", {area, line}}}));
    const Pixels p = render_pdf_page(output_, 0, 1);
    // With the two stray points gone, the four left form a square from 50 to 250 points.
    EXPECT_LT(p.at(150, 150)[0], 20);  // inside the drawable points' square
    EXPECT_GT(p.at(150, 150)[2], 200);
    EXPECT_EQ(p.at(300, 200)[0], 255);  // beyond it
    EXPECT_LT(p.at(150, 260)[0], 60);   // the line between its drawable points
    EXPECT_EQ(p.at(30, 260)[0], 255);   // and not towards the stray one
}

TEST(ExportGrouping, PageKeysAndHiddenFlags) {
    using commands::parse_page_index;
    EXPECT_EQ(parse_page_index("2"), 2);
    EXPECT_EQ(parse_page_index("+7"), 7);
    EXPECT_EQ(parse_page_index("-1"), -1);
    EXPECT_EQ(parse_page_index("-2147483648"), INT32_MIN);
    // The whole text must be a decimal number with at most one sign. "2147483648" is one more than
    // a 32-bit integer holds, and it gives no index rather than a wrapped or clamped one.
    for (const char* bad : {"", "+", "-", "+-1", "++1", " 1", "1 ", "2147483648", "0x1", "1.0"})
        EXPECT_EQ(parse_page_index(bad), std::nullopt) << bad;

    std::vector<ExportMarkup> list;
    // Only the boolean true hides a markup. The text "true" and the number 1 do not, and neither
    // do false or the null properties added after the loop.
    for (const Json& hidden : {Json(true), Json("true"), Json(1), Json(false)}) {
        list.push_back(*ArgReader<ExportMarkup>::read(markup_json("m", "area", {}, {{"hidden", hidden}})));
    }
    list.push_back(*ArgReader<ExportMarkup>::read(markup_json("m", "area", {}, Json(nullptr))));
    // Five markups go in and the first is dropped, which leaves four in their order. The result
    // points into list, so the list must outlive it and must not grow while the pointers are in
    // use.
    EXPECT_EQ(commands::visible_markups_for_export(list).size(), 4u);
    EXPECT_EQ(commands::visible_markups_for_export(list).front(), &list[1]);
}

}  // namespace
}  // namespace brev
