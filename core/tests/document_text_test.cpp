// Page text, region text with its OCR fallback, outline and search of open
// documents, through the command dispatch and on the bridge's own results.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <thread>

#include "recognition/tesseract_engine.hpp"
#include "bridge/bridge_text.h"
#include "main/page_scheme.hpp"
#include "support/command_fixture.hpp"
#include "support/text_fixtures.hpp"

namespace brev::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The bridge's characters of one page, for expectations built from the boxes
// MuPDF reports.
std::vector<PageCharBox> bridge_chars(const std::filesystem::path& pdf, int page) {
    // This goes straight to the bridge, without the dispatcher or the application state, so
    // expectations built from it do not depend on the code under test there. The context is made
    // first and dropped last, because the document calls need it.
    ContextHolder* ctx = mupdf_new_context();
    std::int32_t err = 0;
    BridgeDocument* doc = mupdf_open_document(ctx, pdf.c_str(), &err);
    PageCharBox* records = nullptr;
    const std::int32_t n = mupdf_page_chars(ctx, doc, page, &records);
    // The records are copied into the vector before mupdf_free_text releases the bridge's array.
    std::vector<PageCharBox> out(records, records + n);
    mupdf_free_text(records);
    mupdf_close_document(ctx, doc);
    mupdf_drop_context(ctx);
    return out;
}

// Reads page 0 only and takes its rectangle in PDF points, unlike the extract_region_text command,
// which takes pixels and a zoom.
std::string region_text(const std::filesystem::path& pdf, float x, float y, float w, float h) {
    ContextHolder* ctx = mupdf_new_context();
    std::int32_t err = 0, len = -1;
    BridgeDocument* doc = mupdf_open_document(ctx, pdf.c_str(), &err);
    char* text = mupdf_extract_text_in_region(ctx, doc, 0, x, y, w, h, &len);
    // The bridge's null, meaning no text, becomes the marker "<null>" so that a test can tell it
    // from an empty string. The length comes from len, and the copy is made before the buffer is
    // freed.
    std::string out = text ? std::string(text, static_cast<std::size_t>(len)) : std::string("<null>");
    mupdf_free_text(text);
    mupdf_close_document(ctx, doc);
    mupdf_drop_context(ctx);
    return out;
}

// Region membership is decided by this midpoint and not by overlap, so a character that the edge
// cuts through is in or out as a whole.
float centre_x(const PageCharBox& c) { return (c.x0 + c.x1) / 2; }

class DocumentText : public CommandFixture {
protected:
    // Goes through the real open_file command. Opening an id that is already open replaces its
    // handle, which the recognition tests below rely on.
    void open(const std::string& id, const std::filesystem::path& pdf) {
        ok("open_file", {{"id", id}, {"path", pdf.string()}});
    }
    // A page is written as width, height, the runs drawn as real text and the runs drawn only as
    // pixels. A run in the last list can be read by OCR alone.
    std::filesystem::path pdf(const std::string& name, const std::vector<FixturePage>& pages) {
        const auto path = temp_ / name;
        write_fixture_pdf(path, pages);
        return path;
    }
};

// Keeps TESSDATA_PREFIX pointing at a folder for the test's length.
class TessdataOverride {
public:
    explicit TessdataOverride(const std::filesystem::path& dir) {
        // The old value is copied before setenv runs, because changing the environment may
        // invalidate the pointer getenv returned.
        if (const char* v = std::getenv("TESSDATA_PREFIX")) saved_ = v;
        ::setenv("TESSDATA_PREFIX", dir.c_str(), 1);
    }
    ~TessdataOverride() {
        // A variable that was unset is removed again instead of being left empty, since the two
        // are different states to a reader of the environment.
        if (saved_)
            ::setenv("TESSDATA_PREFIX", saved_->c_str(), 1);
        else
            ::unsetenv("TESSDATA_PREFIX");
    }

private:
    // Holds nothing when the variable was not set at construction.
    std::optional<std::string> saved_;
};

TEST_F(DocumentText, PageTextOfAPageOrNothingForAnEmptyOrMissingPage) {
    open("d", pdf("t.pdf", {{612, 792, {{"Hello plans", 72, 100, 20}}, {}}, {}}));
    // Only the start is compared, which leaves open what follows the words, such as a line end.
    EXPECT_EQ(ok("extract_page_text", {{"id", "d"}, {"pageIdx", 0}}).get<std::string>().rfind("Hello plans", 0), 0u);
    EXPECT_EQ(ok("extract_page_text", {{"id", "d"}, {"pageIdx", 1}}), "");
    // A page past the end answers with empty text here, whereas the region and search commands
    // report an error for it.
    EXPECT_EQ(ok("extract_page_text", {{"id", "d"}, {"pageIdx", 7}}), "");
    EXPECT_EQ(error("extract_page_text", {{"id", "x"}, {"pageIdx", 0}}), "Document not found: x");
}

TEST_F(DocumentText, RegionTakesExactlyTheCharactersWhoseCentresLieInsideEdgesIncluded) {
    const auto path = pdf("r.pdf", {{612, 792, {{"ABCDEFGH", 100, 200, 20}, {"second line", 100, 230, 20}}, {}}});
    const auto chars = bridge_chars(path, 0);
    // The indexes up to 5 used below need these characters to exist, so the test stops here if
    // they don't.
    ASSERT_GE(chars.size(), 8u);
    // The rectangle runs exactly from the centre of C, index 2, to the centre of F, index 5. Both
    // are kept because the edges count as inside.
    const float left = centre_x(chars[2]), right = centre_x(chars[5]);
    const float top = chars[0].y0, bottom = chars[0].y1;
    EXPECT_EQ(region_text(path, left, top, right - left, bottom - top), "CDEF ");
    // Moving each side in by 0.01 points puts the centres of C and F just outside, leaving D and
    // E. The trailing space is the one that closes each line.
    EXPECT_EQ(region_text(path, left + 0.01f, top, right - left - 0.02f, bottom - top), "DE ");
    // Both lines: each line's characters and one space after each.
    EXPECT_EQ(region_text(path, 90, top, 300, 240 - top), "ABCDEFGH second line ");
    // Nothing for a rectangle that is empty or not finite.
    EXPECT_EQ(region_text(path, 90, top, 0, 40), "<null>");
    // NaN makes every ordered comparison false, so a plain test for a width of zero or less would
    // let it through.
    EXPECT_EQ(region_text(path, 90, top, NAN, 40), "<null>");
    EXPECT_EQ(region_text(path, 90, top, INFINITY, 40), "<null>");
}

TEST_F(DocumentText, RegionCommandWritesItsFramedReportAndAnswersTheTrimmedText) {
    open("document-id-longer-than-twenty", pdf("r.pdf", {{612, 792, {{"Title block", 80, 60, 12}}, {}}}));
    // The report goes to standard output, so capturing must start before the command runs. Only
    // one capture may be open at a time, hence the matching read before the next one starts.
    CaptureStdout();
    // The pixels are divided by the zoom and the region is widened. x is 300/3 - 30 = 70 and y is
    // 150/3 - 10 = 40; the width is 600/3 + 30 = 230 and the height 90/3 + 20 = 50. The extra
    // width thus all lies on the left, and the extra height is split between top and bottom.
    const Json text = ok("extract_region_text", {{"id", "document-id-longer-than-twenty"},
                                                 {"pageIdx", 0},
                                                 {"x", 300},
                                                 {"y", 150},
                                                 {"width", 600},
                                                 {"height", 90},
                                                 {"zoom", 3}});
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(text, "Title block");
    // The rule characters take three bytes each in UTF-8, so they are appended as strings;
    // std::string's repeat constructor takes a single char.
    const std::string thin = "╠" + [] {
        std::string s;
        for (int i = 0; i < 58; ++i) s += "─";
        return s;
    }() + "╣\n";
    std::string heavy;
    for (int i = 0; i < 58; ++i) heavy += "═";
    // The id is cut to its first 20 characters plus three dots. The pdf_x and pdf_y lines show the
    // values after the shift, 70 and 40, and not the plain quotients 100 and 50.
    const std::string expected_head =
        "\n╔" + heavy + "╗\n║           EXTRACT REGION TEXT - DEBUG LOG                ║\n╠" + heavy +
        "╣\n"
        "║ Document ID: document-id-longer-t...\n║ Page Index: 0\n" +
        thin + "║ FRONTEND COORDS (pixels at zoom=3x):\n║   x=300.0, y=150.0, w=600.0, h=90.0\n" + thin +
        "║ PAGE BOUNDS (PDF pts): (0.0, 0.0) to (612.0, 792.0)\n║ Page size: 612x792 pts\n" + thin +
        "║ COORDINATE TRANSFORM: frontend/zoom = PDF\n║   300.0/3 = 70.00 (pdf_x)\n║   150.0/3 = 40.00 (pdf_y)\n" +
        thin +
        "║ TARGET REGION (PDF pts): x=70.0 y=40.0 w=230.0 h=50.0\n"
        "║ Region box: (70.0, 40.0) to (300.0, 90.0)\n╚" +
        heavy + "╝\n";
    EXPECT_EQ(out.rfind(expected_head, 0), 0u) << out;
    // 11 is the length of "Title block" without the space the bridge puts after a line, so the
    // count is taken after trimming.
    EXPECT_NE(out.find("[MuPDF] Extracted 11 chars from region\n"), std::string::npos);
    EXPECT_NE(out.find("  └─ FINAL RESULT: \"Title block\"\n\n"), std::string::npos);

    CaptureStdout();
    // Here the shifted origin would be 30/3 - 30 = -20 and 15/3 - 10 = -5, and both are raised to
    // 0. The size is not reduced to match: it stays 20 + 30 = 50 by 10 + 20 = 30.
    ok("extract_region_text", {{"id", "document-id-longer-than-twenty"},
                               {"pageIdx", 0},
                               {"x", 30},
                               {"y", 15},
                               {"width", 60},
                               {"height", 30},
                               {"zoom", 3}});
    const std::string clamped = GetCapturedStdout();
    EXPECT_NE(clamped.find("║ TARGET REGION (PDF pts): x=0.0 y=0.0 w=50.0 h=30.0\n"), std::string::npos) << clamped;
    // The title starts at x = 80, right of this region's edge at 50, so no vector text is found
    // and the OCR fallback is announced.
    EXPECT_NE(clamped.find("[MuPDF] Vector extraction empty."), std::string::npos);

    const Json region = {{"id", "nope"}, {"pageIdx", 0}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"zoom", 3}};
    // This command's text leaves out the id, unlike the page text and search commands, which
    // append it.
    EXPECT_EQ(error("extract_region_text", region), "Document not found");
    Json far = region;
    far["id"] = "document-id-longer-than-twenty";
    far["pageIdx"] = 4;
    EXPECT_EQ(error("extract_region_text", far), "PDF operation failed: Failed to get bounds for page 4");
}

TEST_F(DocumentText, ImageOnlyPageIsReadByOcrForRegionsAndSearch) {
    // Page 0 shows the words only as pixels; page 1 draws the same run as
    // text, to tell where the word's characters lie.
    const TextRun run{"ANCHOR BOLTS", 100, 300, 32};
    const auto path = pdf("scan.pdf", {{612, 792, {}, {run}}, {612, 792, {run}, {}}});
    open("scan", path);
    // In points the region becomes x 70 to 400 and y 250 to 330, which encloses the run drawn at
    // 100, 300.
    const Json text =
        ok("extract_region_text",
           {{"id", "scan"}, {"pageIdx", 0}, {"x", 300}, {"y", 780}, {"width", 900}, {"height", 180}, {"zoom", 3}});
    EXPECT_EQ(text, "ANCHOR BOLTS");

    const Json hits = ok("search_page", {{"id", "scan"}, {"pageIdx", 0}, {"query", "bolts"}});
    ASSERT_EQ(hits.size(), 1u) << hits;
    const auto vector = bridge_chars(path, 1);
    // The twelve records are six letters, the space and five letters. Index 7 is therefore the B
    // of BOLTS and index 11 its S.
    ASSERT_EQ(vector.size(), 12u);
    const PageCharBox& b = vector[7];
    const PageCharBox& s = vector[11];
    // Hits are given in interface pixels at three per point, so dividing by 3 makes them
    // comparable with the bridge's boxes.
    const float x0 = hits[0]["ul"][0], y0 = hits[0]["ul"][1], x1 = hits[0]["lr"][0], y1 = hits[0]["lr"][1];
    // Recognised boxes hug the ink: within a few points of the advance boxes
    // across, and inside the line's height.
    EXPECT_NEAR(x0 / 3, b.x0, 4.0f);
    EXPECT_NEAR(x1 / 3, s.x1, 4.0f);
    EXPECT_GE(y0 / 3, b.y0 - 1.0f);
    EXPECT_LE(y1 / 3, b.y1 + 1.0f);
    // The lower bound rules out a sliver: a hit on 32-point type must be more than 16 points high.
    EXPECT_GT(y1 - y0, 3 * 16.0f);
    // Words are separated by one space, so a phrase is found too.
    EXPECT_EQ(ok("search_page", {{"id", "scan"}, {"pageIdx", 0}, {"query", "anchor bolts"}}).size(), 1u);

    // A document search reads every scanned page with one engine, each page
    // afresh: two scans around a text page.
    open("scans", pdf("scans.pdf", {{612, 792, {}, {run}},
                                    {612, 792, {{"BOLTS", 72, 100, 14}}, {}},
                                    {612, 792, {}, {{"STEEL BOLTS", 100, 500, 32}}}}));
    const Json pages = ok("search_document", {{"id", "scans"}, {"query", "bolts"}});
    ASSERT_EQ(pages.size(), 3u) << pages;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pages[k]["page_idx"], k);
        EXPECT_EQ(pages[k]["hits"].size(), 1u);
    }
    // The two scans draw their words at different heights, 300 and 500. A reading carried over
    // from the first page would put this hit near 300 and fail the bound.
    EXPECT_GT(static_cast<float>(pages[2]["hits"][0]["ul"][1]), 3 * 450.0f) << "the second scan's own hit";
    EXPECT_LT(static_cast<float>(pages[0]["hits"][0]["ul"][1]), 3 * 350.0f);
    EXPECT_EQ(ok("search_document", {{"id", "scans"}, {"query", "anchor"}}).size(), 1u);
}

// Engines kept from earlier tests of the process hold their language data,
// so this runs in a fresh one (the test binary started again for it alone).
TEST_F(DocumentText, WithoutLanguageDataOcrFindsNothingAndNothingFails) {
    // The default style forks the running process, and the child would inherit the engines it
    // already holds. This style starts the binary anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner block ends before exit_child_test(), so the override and the temporary folder are
    // destroyed first, the override before the folder it points at. The checks run in the child,
    // and the parent sees only its exit code.
    EXPECT_EXIT(
        {
            {
                open("scan", pdf("scan.pdf", {{612, 792, {}, {{"ANCHOR BOLTS", 100, 300, 32}}}}));
                TempDir empty;
                TessdataOverride no_data(empty.path());
                EXPECT_EQ(ok("extract_region_text", {{"id", "scan"},
                                                     {"pageIdx", 0},
                                                     {"x", 300},
                                                     {"y", 780},
                                                     {"width", 900},
                                                     {"height", 180},
                                                     {"zoom", 3}}),
                          "");
                EXPECT_EQ(ok("search_page", {{"id", "scan"}, {"pageIdx", 0}, {"query", "bolts"}}), Json::array());
                EXPECT_EQ(ok("search_document", {{"id", "scan"}, {"query", "bolts"}}), Json::array());
            }
            exit_child_test();
        },
        ::testing::ExitedWithCode(0), "");
}

// Whether an engine is inside Tesseract right now: its busy time grows.
bool tesseract_busy() {
    // Compares two readings of a counter taken 20 ms apart. The counter is not tied to a document,
    // so work by another engine in the process would count too.
    const std::int64_t before = brev::recognition::tesseract_busy_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return brev::recognition::tesseract_busy_ns() > before;
}

TEST_F(DocumentText, AScannedPageIsRecognisedOnceForEverySearchOfItUntilTheDocumentIsOpenedAgain) {
    const auto path =
        pdf("scan.pdf", {{612, 792, {}, {{"ANCHOR BOLTS", 100, 300, 32}, {"STEEL BOLTS", 100, 500, 32}}}});
    open("scan", path);
    const Json query = {{"id", "scan"}, {"pageIdx", 0}, {"query", "bolts"}};
    const Json first = ok("search_page", query);
    // Both runs contain BOLTS, and the indexing further down needs the first hit to exist.
    ASSERT_EQ(first.size(), 2u) << first;
    // This is the baseline for the equality checks below. It must be above zero, or an unchanged
    // counter would prove nothing about recognition being skipped.
    const std::int64_t recognised = brev::recognition::tesseract_busy_ns();
    ASSERT_GT(recognised, 0);

    EXPECT_EQ(ok("search_page", query), first);
    // A different query on the same page also uses the kept reading, so what is kept is the
    // recognised page and not the answer to one query.
    const Json phrase = ok("search_page", {{"id", "scan"}, {"pageIdx", 0}, {"query", "anchor bolts"}});
    ASSERT_EQ(phrase.size(), 1u);
    // The phrase ends with the same S as the first single-word hit, so the lower right corners
    // must agree exactly.
    EXPECT_EQ(phrase[0]["lr"], first[0]["lr"]);
    const Json pages = ok("search_document", {{"id", "scan"}, {"query", "bolts"}});
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["hits"], first);
    EXPECT_EQ(brev::recognition::tesseract_busy_ns(), recognised) << "no search after the first ran Tesseract";

    // What was read belongs to the handle: the document opened again is read again.
    open("scan", path);
    EXPECT_EQ(ok("search_page", query), first);
    // The growth shows that reopening dropped the old reading, even though path and id are the
    // same and the hits come out equal.
    EXPECT_GT(brev::recognition::tesseract_busy_ns(), recognised);
}

TEST_F(DocumentText, AnIngestedScanIsSearchedFromWhatIngestionReadAndOnlyThatFilesReading) {
    const auto path =
        pdf("scan.pdf", {{612, 792, {{"Cover sheet", 72, 72, 18}}, {}},
                         {612, 792, {}, {{"ANCHOR BOLTS", 100, 300, 32}, {"STEEL BOLTS", 100, 500, 32}}}});
    // Before ingestion the page is recognised, and the windows are told how far.
    open("early", path);
    const Json query = {{"id", "early"}, {"pageIdx", 1}, {"query", "bolts"}};
    // These hits come from recognising the page on demand. They are the reference for the ones
    // answered after ingestion.
    const Json before = ok("search_page", query);
    ASSERT_EQ(before.size(), 2u) << before;
    std::vector<int> told;
    for (const RecordedEvent& e : app_.events())
        if (e.event == "search-reading-page") {
            EXPECT_EQ(e.payload["id"], "early");
            EXPECT_EQ(e.payload["pageIdx"], 1);
            told.push_back(e.payload["progress"].get<int>());
        }
    // Checked before the order and the last value: an empty list counts as sorted, and back() on
    // it is undefined.
    ASSERT_FALSE(told.empty());
    // Equal neighbours are allowed, so progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << ::testing::PrintToString(told);
    EXPECT_EQ(told.back(), 100);

    // The ingestion and the opening use the same id and the same path. Both have to match for the
    // stored reading to serve a search, as the other file below shows.
    ok("ingest_file", {{"id", "scan"}, {"path", path.string()}});
    open("scan", path);
    // Ingestion runs Tesseract itself, so the baseline is taken only after it has answered.
    const std::int64_t read = brev::recognition::tesseract_busy_ns();
    const Json hits = ok("search_page", {{"id", "scan"}, {"pageIdx", 1}, {"query", "bolts"}});
    EXPECT_EQ(brev::recognition::tesseract_busy_ns(), read) << "the ingested page was recognised again";
    ASSERT_EQ(hits.size(), 2u) << hits;
    // The two readings need not agree to the last digit. One pixel of tolerance is a third of a
    // point on the page.
    for (int i = 0; i < 2; ++i)
        for (const char* corner : {"ul", "lr"})
            for (int axis = 0; axis < 2; ++axis)
                EXPECT_NEAR(hits[i][corner][axis].get<float>(), before[i][corner][axis].get<float>(), 1.0f) << hits;
    EXPECT_EQ(ok("search_document", {{"id", "scan"}, {"query", "steel"}}).at(0).at("page_idx"), 1);
    EXPECT_EQ(brev::recognition::tesseract_busy_ns(), read);

    // Another file under the same id is not answered from that reading.
    const auto other = pdf(
        "other.pdf", {{612, 792, {{"Cover sheet", 72, 72, 18}}, {}}, {612, 792, {}, {{"COLUMN GRID", 100, 300, 32}}}});
    // The id stays "scan" but the path changes. Finding "bolts" now would mean the old file's
    // reading was used; finding "column" shows that the new page was recognised.
    ok("open_file", {{"id", "scan"}, {"path", other.string()}});
    EXPECT_EQ(ok("search_page", {{"id", "scan"}, {"pageIdx", 1}, {"query", "bolts"}}), Json::array());
    EXPECT_EQ(ok("search_page", {{"id", "scan"}, {"pageIdx", 1}, {"query", "column"}}).size(), 1u);
}

TEST_F(DocumentText, OtherPagesOfADocumentAreServedWhileOneOfItsPagesIsRecognised) {
    std::vector<TextRun> lines;
    // Thirty lines keep the engine busy long enough to be caught in the middle. The last one sits
    // at 80 + 22 * 29 = 718, still on the 792-point page.
    for (int i = 0; i < 30; ++i)
        lines.push_back({"Line " + std::to_string(i + 1) + " install anchor bolts at every column base", 60,
                         80.0f + 22.0f * i, 12});
    open("scan", pdf("scan.pdf", {{612, 792, {}, lines}, {612, 792, {}, lines}}));
    // Both ways into OCR are tried. The region covers the whole page in pixels: 612 * 3 = 1836 by
    // 792 * 3 = 2376.
    const std::pair<const char*, Json> readers[] = {
        {"search_page", {{"id", "scan"}, {"pageIdx", 0}, {"query", "anchor"}}},
        {"extract_region_text",
         {{"id", "scan"}, {"pageIdx", 0}, {"x", 0}, {"y", 0}, {"width", 1836}, {"height", 2376}, {"zoom", 3}}},
    };
    for (const auto& [command, args] : readers) {
        SCOPED_TRACE(command);
        std::promise<CommandAnswer> answered;
        auto reading = answered.get_future();
        // The command answers later through the callback, which leaves this thread free to ask for
        // a tile meanwhile. The callback refers to answered, so the promise must stay alive until
        // reading.get() has returned.
        dispatch_command(env_, {command, args, [&](CommandAnswer a) { answered.set_value(std::move(a)); }});
        bool started = false;
        // Each probe sleeps 20 ms, so the wait gives up after about a minute.
        for (int i = 0; i < 3000 && !started; ++i) started = tesseract_busy();
        ASSERT_TRUE(started) << "recognition never began";
        // The tile is of page 1 while page 0 is being recognised. The zoom differs between the two
        // rounds, so the second round asks for a tile the first did not produce.
        const SchemeResponse tile = handle_page_image_request(
            *state_, std::string("brevantile://localhost/tile/scan/1?x=0&y=0&w=64&h=64&zoom=") +
                         (command == std::string("search_page") ? "1" : "2"));
        EXPECT_EQ(tile.status, 200);
        // Recognition still running after the tile came back is the actual proof. A status of 200
        // alone would also be seen if the request had waited.
        EXPECT_TRUE(tesseract_busy()) << "the page waited for the recognition to end";
        const CommandAnswer a = reading.get();
        ASSERT_TRUE(a.ok) << a.text;
        const Json read = Json::parse(a.text);
        // A search answers with an array and a region with a string. More than 20 of the 30 lines
        // is enough, which leaves room for misread words.
        if (read.is_array())
            EXPECT_GT(read.size(), 20u);
        else
            EXPECT_NE(read.get<std::string>().find("anchor bolts"), std::string::npos) << read;
    }
}

TEST_F(DocumentText, SearchIgnoresCaseDoesNotOverlapAndSpansLines) {
    const auto path = pdf("s.pdf", {{612,
                                     792,
                                     {{"DOOR door Doorway", 72, 100, 14},
                                      {"aaaa", 72, 130, 14},
                                      {"ÄRZTE ärzte", 72, 160, 14},
                                      {"line end", 72, 190, 14},
                                      {"start here", 72, 210, 14}},
                                     {}}});
    open("d", path);
    // Each check below counts the hits for one query on the same page.
    auto count = [&](const std::string& q) {
        return ok("search_page", {{"id", "d"}, {"pageIdx", 0}, {"query", q}}).size();
    };
    EXPECT_EQ(count("Door"), 3u);
    // The search goes on after the end of a hit: "aaaa" matches at positions 0 and 2. Counting
    // overlaps would give 3.
    EXPECT_EQ(count("aa"), 2u);
    // Case is ignored beyond ASCII as well, so the capital and small umlaut match in both
    // directions.
    EXPECT_EQ(count("ärzte"), 2u);
    EXPECT_EQ(count("ÄRZTE"), 2u);
    // An empty query is a success without hits, not an error.
    EXPECT_EQ(count(""), 0u);
    EXPECT_EQ(count("absent"), 0u);

    // The quadrilateral of a hit spanning two lines encloses the boxes of its
    // characters, moved to interface pixels.
    const auto chars = bridge_chars(path, 0);
    std::string text;
    for (const auto& c : chars) text += c.utf8;
    const std::size_t first = text.find("endstart");
    ASSERT_NE(first, std::string::npos) << text;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (std::size_t k = first; k < first + 8; ++k) {
        x0 = std::min(x0, chars[k].x0);
        y0 = std::min(y0, chars[k].y0);
        x1 = std::max(x1, chars[k].x1);
        y1 = std::max(y1, chars[k].y1);
    }
    // Nothing separates the end of one line from the start of the next, so the query has no space
    // between its two words.
    const Json hit = ok("search_page", {{"id", "d"}, {"pageIdx", 0}, {"query", "ENDSTART"}});
    ASSERT_EQ(hit.size(), 1u);
    // Comparing the JSON text checks the order of the corners as well as the numbers. Both sides
    // pass through json_f32, so equal floats give equal digits.
    EXPECT_EQ(to_json_text(hit[0]), to_json_text(Json{{"ul", {json_f32(x0 * 3), json_f32(y0 * 3)}},
                                                      {"ur", {json_f32(x1 * 3), json_f32(y0 * 3)}},
                                                      {"lr", {json_f32(x1 * 3), json_f32(y1 * 3)}},
                                                      {"ll", {json_f32(x0 * 3), json_f32(y1 * 3)}}}));
    EXPECT_LT(y0, 190.0f);  // from the first line
    EXPECT_GT(y1, 205.0f);  // to the second
}

TEST_F(DocumentText, SearchFailuresAndDocumentSearchListsOnlyPagesWithHits) {
    open("d", pdf("m.pdf", {{612, 792, {{"steel beam", 72, 100, 14}}, {}},
                            {612, 792, {{"nothing here", 72, 100, 14}}, {}},
                            {612, 792, {{"BEAM and beam", 72, 100, 14}}, {}}}));
    const Json pages = ok("search_document", {{"id", "d"}, {"query", "beam"}});
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]["page_idx"], 0);
    EXPECT_EQ(pages[0]["hits"].size(), 1u);
    // page_idx is the page's place in the document and not in the answer: the second entry is page
    // 2, because page 1 had no hit.
    EXPECT_EQ(pages[1]["page_idx"], 2);
    EXPECT_EQ(pages[1]["hits"].size(), 2u);
    // Here the unknown id is part of the text, unlike in the region and outline commands.
    EXPECT_EQ(error("search_page", {{"id", "x"}, {"pageIdx", 0}, {"query", "a"}}), "Document not found: x");
    EXPECT_EQ(error("search_document", {{"id", "x"}, {"query", "a"}}), "Document not found: x");
    EXPECT_EQ(error("search_page", {{"id", "d"}, {"pageIdx", 9}, {"query", "a"}}),
              "PDF operation failed: PDF operation failed: Failed to get bounds for page 9");
}

TEST_F(DocumentText, OutlineIsFlattenedDepthFirstWithUntitledAndOutsideEntries) {
    // The file is written first, with three default pages, and the outline is then added to it.
    const auto path = pdf("o.pdf", {{}, {}, {}});
    add_fixture_outline(
        path,
        {{"A", "#page=1", {{"A1", "#page=2", {}}, {std::nullopt, "#page=2", {{"A2a", "https://example.com/x", {}}}}}},
         {"B", "#page=3", {}},
         {"C", "#page=1", {}},
         {"D", "file:///elsewhere.pdf", {}}});
    open("o", path);
    CaptureStdout();
    const Json outline = ok("get_pdf_outline", {{"id", "o"}});
    const std::string out = GetCapturedStdout();
    // Targets count pages from 1 and the answer from 0, so "#page=1" is 0. Children follow their
    // parent before its next sibling, and the levels are not kept. A missing title reads
    // "Untitled", and a target outside the document has a null page.
    EXPECT_EQ(to_json_text(outline),
              R"([{"title":"A","page_idx":0},{"title":"A1","page_idx":1},{"title":"Untitled","page_idx":1},)"
              R"({"title":"A2a","page_idx":null},{"title":"B","page_idx":2},{"title":"C","page_idx":0},)"
              R"({"title":"D","page_idx":null}])");
    EXPECT_NE(out.find("Received 7 outline entries"), std::string::npos) << out;
    EXPECT_NE(out.find("Entry[4]: title='B', page_idx=Some(2)"), std::string::npos) << out;
    EXPECT_NE(out.find("Entry[3]: title='A2a', page_idx=None"), std::string::npos) << out;
    // The log gives the full count of seven but lists only the first five entries, so index 4 is
    // the last one shown. The answer itself is not shortened.
    EXPECT_EQ(out.find("Entry[5]"), std::string::npos) << out;

    open("plain", pdf("p.pdf", {{}}));
    // A document without an outline answers with an empty list, so only an unknown id is an error
    // here.
    EXPECT_EQ(ok("get_pdf_outline", {{"id", "plain"}}), Json::array());
    EXPECT_EQ(error("get_pdf_outline", {{"id", "nope"}}), "Document not found");
}

TEST_F(DocumentText, PoisonedDocumentsLockAnswersEachCommandsOwnText) {
    try {
        // The exclusive guard must be alive when the exception leaves the block; a shared one
        // would not poison the lock.
        auto docs = state_->documents.write();
        throw std::runtime_error("task failed while holding the documents");
    } catch (const std::runtime_error&) {
    }
    const Json region = {{"id", "d"}, {"pageIdx", 0}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}, {"zoom", 3}};
    // No document "d" is open, yet none of the texts says so, because the lock fails before the
    // lookup. The outline and region commands pass on the lock's own text, while the other three
    // use the state lock error.
    EXPECT_EQ(error("get_pdf_outline", {{"id", "d"}}), "poisoned lock: another task failed inside");
    EXPECT_EQ(error("extract_region_text", region), "poisoned lock: another task failed inside");
    EXPECT_EQ(error("extract_page_text", {{"id", "d"}, {"pageIdx", 0}}), "Failed to acquire state lock");
    EXPECT_EQ(error("search_page", {{"id", "d"}, {"pageIdx", 0}, {"query", "a"}}), "Failed to acquire state lock");
    EXPECT_EQ(error("search_document", {{"id", "d"}, {"query", "a"}}), "Failed to acquire state lock");
}

}  // namespace
}  // namespace brev::testing
