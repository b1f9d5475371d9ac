// ingest_file end to end on generated documents, and the page assembly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/files.hpp"
#include "ingestion_service/document_ingestion.hpp"
#include "recognition/reading.hpp"
#include "runtime/app_paths.hpp"
#include "support/command_fixture.hpp"
#include "support/text_fixtures.hpp"

namespace brev::testing {
namespace {

// Works byte by byte and keeps the length, so a position found in the result also holds in the
// original text. The cast matters because tolower is undefined for negative char values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Glyph-sized blots in rows, placed by a fixed-seed generator: a scan that
// recognition reads as "words" it does not trust.
void write_speckle_png(const std::filesystem::path& path, int width, int height, int blots_until = -1,
                       const std::vector<TextRun>& text = {}) {
    text_fixture_detail::Context c;
    fz_context* ctx = c.ctx;
    const std::string out = path.string();
    // A negative blots_until spreads the blots over the full height; any other value ends them
    // there, which leaves room below for text.
    const int blot_end = blots_until < 0 ? height : blots_until;
    bool failed = false;
    // fz_try is built on setjmp, and a local changed inside it has an indeterminate value after
    // the jump unless it is volatile. The qualifier is on the pointers themselves, since those are
    // what the cleanup below reads.
    fz_pixmap* volatile pix = nullptr;
    fz_font* volatile font = nullptr;
    fz_device* volatile dev = nullptr;
    fz_try(ctx) {
        pix = fz_new_pixmap(ctx, fz_device_gray(ctx), width, height, nullptr, 0);
        unsigned char* samples = fz_pixmap_samples(ctx, pix);
        // White paper: one grey byte per pixel and no alpha channel, so width times height bytes
        // cover the picture.
        std::memset(samples, 255, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        std::uint32_t seed = 20261217u;
        const auto next = [&seed](std::uint32_t range) {
            // Unsigned arithmetic wraps, so the sequence is the same on every run and platform.
            // The low eight bits are shifted away because they repeat with short periods in a
            // generator of this kind.
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((seed >> 8) % range);
        };
        // Rows are 90 apart and a blot ends at most 78 below its row's start, so rows never touch.
        // A height of 300 gives two rows, at 60 and 150; the one at 240 fails the test, as 240 +
        // 60 is not below 300.
        for (int row = 60; row + 60 < blot_end; row += 90)
            for (int x = 40; x + 40 < width;) {
                // Widths run from 6 to 35, heights from 20 to 59 and the downward shift from 0 to
                // 19. The three declarators are evaluated in order, so reordering them changes the
                // picture.
                const int w = 6 + next(30), h = 20 + next(40), top = row + next(20);
                // The bound on height is needed: a row only has to start more than 60 above the
                // end, while its blots can reach 78 down.
                for (int y = top; y < top + h && y < height; ++y)
                    for (int i = x; i < x + w && i < width; ++i)
                        if (next(100) < 70) samples[y * width + i] = 0;
                x += w + 4 + next(30);
            }
        // Text is drawn after the blots and so lies on top of them. Without text, font and device
        // stay null.
        if (!text.empty()) {
            font = fz_new_font_from_file(ctx, nullptr, kFixtureFontPath, 0, 0);
            dev = fz_new_draw_device(ctx, fz_identity, pix);
            text_fixture_detail::show_runs(ctx, dev, font, text.data(), text.size(), fz_identity);
            // Closing finishes pending drawing, so it has to come before the pixmap is saved.
            fz_close_device(ctx, dev);
        }
        fz_save_pixmap_as_png(ctx, pix, out.c_str());
    }
    // Runs after success and after failure alike; the drop functions accept null, so it does not
    // matter how far the block above got.
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_font(ctx, font);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) failed = true;
    // Thrown only once the fz macros are done: leaving their blocks by a C++ exception would skip
    // the unwinding of the context's exception stack.
    if (failed) throw std::runtime_error("cannot write speckle PNG " + out);
}

// Points XDG_CACHE_HOME into the test's temporary folder for the lifetime of the fixture, so that
// extraction results are neither read from nor written to the user's own cache. ingest() requires
// the command to succeed; failing calls go through error() instead. index_file() and cache_dir()
// name the two places where an ingestion leaves something behind.
class IngestFile : public CommandFixture {
protected:
    IngestFile() {
        // Copied into a string at once, because the setenv that follows may invalidate the pointer
        // from getenv.
        if (const char* c = std::getenv("XDG_CACHE_HOME")) saved_cache_ = c;
        ::setenv("XDG_CACHE_HOME", (temp_ / "cache").c_str(), 1);
    }
    ~IngestFile() override {
        if (saved_cache_)
            ::setenv("XDG_CACHE_HOME", saved_cache_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }
    Json ingest(const std::string& id, const std::filesystem::path& path) {
        return ok("ingest_file", {{"id", id}, {"path", path.string()}});
    }
    std::filesystem::path index_file(const std::string& id) { return app_data() / "indices" / (id + ".json"); }
    std::filesystem::path cache_dir() { return temp_ / "cache" / kAppIdentifier / "extraction"; }

    // Empty when the variable was not set at all, which the destructor restores by unsetting it; a
    // set but empty variable is put back as empty.
    std::optional<std::string> saved_cache_;
};

TEST_F(IngestFile, OffsetsCoverEachPageAndItsLineFeedAndTheFileEqualsTheAnswer) {
    const auto pdf = temp_ / "three.pdf";
    write_fixture_pdf(
        pdf, {{612, 792, {{"A", 72, 100, 24}}, {}}, {612, 792, {{"BC", 72, 100, 24}}, {}}, {612, 792, {}, {}}});
    const CommandAnswer a = call("ingest_file", {{"id", "three"}, {"path", pdf.string()}});
    ASSERT_TRUE(a.ok) << a.text;
    const Json r = Json::parse(a.text);
    EXPECT_EQ(r.at("doc_id"), "three");
    EXPECT_EQ(r.at("text"), "A\nBC\n\n");
    // Compared as dumped text, so the order of the keys is checked too. The ranges join without
    // gaps, and the empty page still owns one byte, its line feed.
    EXPECT_EQ(r.at("pages").dump(), R"([{"page_index":0,"text":"A","start_offset":0,"end_offset":2},)"
                                    R"({"page_index":1,"text":"BC","start_offset":2,"end_offset":5},)"
                                    R"({"page_index":2,"text":"","start_offset":5,"end_offset":6}])");
    EXPECT_EQ(r.at("page_count"), 3);
    EXPECT_TRUE(r.at("metadata").is_object());
    // Byte for byte the same. This can hold only because no page here carries an ocr_confidence,
    // which an answer may have but the index file leaves out.
    EXPECT_EQ(*read_file(index_file("three")), a.text);

    // A second ingestion under the same id replaces the file.
    const auto other = temp_ / "other.pdf";
    write_fixture_pdf(other, {{612, 792, {{"Z", 72, 100, 24}}, {}}});
    const Json again = ingest("three", other);
    EXPECT_EQ(again.at("text"), "Z\n");
    EXPECT_EQ(*read_file(index_file("three")), to_json_text(again));
}

TEST_F(IngestFile, RecognisesImageOnlyPagesAndImagesAndTheIndexFindsTheWords) {
    const auto pdf = temp_ / "mixed.pdf";
    // The middle page has its words only as an image. "footing" stands on two pages, so the
    // searches below also show that pageIdx separates them.
    write_fixture_pdf(pdf, {{612, 792, {{"Door schedule", 72, 100, 18}}, {}},
                            {612, 792, {}, {{"Concrete footing", 72, 200, 36}}},
                            {612, 792, {{"footing details", 72, 100, 18}}, {}}});
    const Json r = ingest("mixed", pdf);
    ASSERT_EQ(r.at("pages").size(), 3u);
    EXPECT_EQ(r.at("pages")[0].at("text"), "Door schedule");
    // Looked for inside the lower-cased text rather than compared whole, so differences in case or
    // extra characters from recognition do not fail the test.
    EXPECT_NE(lower(r.at("pages")[1].at("text").get<std::string>()).find("concrete footing"), std::string::npos)
        << r.at("pages")[1].at("text");

    const Json found = ok("search_index", {{"docId", "mixed"}, {"pageIdx", 1}, {"query", "FOOTING"}});
    ASSERT_EQ(found.at("matches").size(), 1u);
    const std::string page_text = r.at("pages")[1].at("text");
    // The expected offset comes from the recognised text itself, since what precedes the word
    // depends on recognition.
    EXPECT_EQ(found.at("matches")[0].at("char_offset"), lower(page_text).find("footing"));
    const Json last = ok("search_index", {{"docId", "mixed"}, {"pageIdx", 2}, {"query", "footing"}});
    ASSERT_EQ(last.at("matches").size(), 1u);
    EXPECT_EQ(last.at("matches")[0].at("char_offset"), 0);

    const auto png = temp_ / "scan.png";
    write_fixture_png(png, 1400, 400, {{"Rebar quantities", 60, 200, 90}});
    // A plain image is ingested as a document of one page.
    const Json image = ingest("scan", png);
    ASSERT_EQ(image.at("pages").size(), 1u);
    EXPECT_NE(lower(image.at("text").get<std::string>()).find("rebar quantities"), std::string::npos)
        << image.at("text");
}

TEST_F(IngestFile, ScannedPagesTellHowFarRecognitionTrustedTheirWords) {
    const auto words = temp_ / "words.png";
    write_fixture_png(words, 1400, 400, {{"Ground floor plan", 60, 200, 90}});
    const Json read = ingest("words", words);
    // A reference into read, which therefore has to stay alive; the other answers below are
    // temporaries, so their page is copied or used within one expression.
    const Json& page = read.at("pages")[0];
    ASSERT_TRUE(page.contains("ocr_confidence")) << page;
    EXPECT_GT(page.at("ocr_confidence").get<double>(), 80.0) << page;
    // told with the ingestion, kept in the extraction cache, never in the index file
    EXPECT_EQ(read_file(index_file("words"))->find("ocr_confidence"), std::string::npos);
    // The same bytes under another id have to report the same confidence, even though the first
    // index file does not hold it.
    EXPECT_EQ(ingest("words-again", words).at("pages")[0].at("ocr_confidence"), page.at("ocr_confidence"));

    const auto speckle = temp_ / "speckle.png";
    write_speckle_png(speckle, 700, 300);
    const Json noise = ingest("speckle", speckle).at("pages")[0];
    ASSERT_TRUE(noise.contains("ocr_confidence")) << noise;
    // Clean words must score above 80 and speckle below 60, so neither check depends on an exact
    // score.
    EXPECT_LT(noise.at("ocr_confidence").get<double>(), 60.0) << noise;

    // a page with a text layer was not recognised and carries none
    const auto vector = temp_ / "vector.pdf";
    write_fixture_pdf(vector, {{612, 792, {{"Door schedule", 72, 100, 18}}, {}}});
    EXPECT_FALSE(ingest("vector", vector).at("pages")[0].contains("ocr_confidence"));
}

TEST_F(IngestFile, EachRecognisedLineTellsHowFarItsOwnWordsWereTrusted) {
    // One confidence per line of the page's text: the title's and the note's
    // words are trusted, speckle read as letters is not.
    const auto words = temp_ / "words.png";
    write_fixture_png(words, 1400, 500, {{"Ground floor plan", 60, 160, 80}, {"Scale one quarter inch", 60, 380, 60}});
    const auto speckle = temp_ / "speckle.png";
    write_speckle_png(speckle, 700, 300);
    // Both pictures go through the same checks; only the side of the threshold depends on trusted.
    // The file stem serves as document id.
    for (const auto& [png, trusted] : {std::pair{words, true}, std::pair{speckle, false}}) {
        const Json page = ingest(png.stem().string(), png).at("pages")[0];
        ASSERT_TRUE(page.contains("ocr_line_confidences")) << page;
        std::vector<std::string> lines;
        std::stringstream text(page.at("text").get<std::string>());
        // getline keeps the empty lines between blocks but gives none after the final line feed:
        // "A\n\nB\n" yields "A", "" and "B".
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        const Json& confidences = page.at("ocr_line_confidences");
        // Empty lines need an entry as well, otherwise the indices of the two lists drift apart.
        // An assertion, because the loop below indexes confidences by line.
        ASSERT_EQ(confidences.size(), lines.size()) << page;
        std::size_t named = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Empty lines and scraps of up to three bytes are not judged, as too little text
            // stands behind their score.
            if (lines[i].size() < 4) continue;
            ++named;
            if (trusted)
                EXPECT_GT(confidences[i].get<double>(), 80.0) << lines[i];
            else
                EXPECT_LT(confidences[i].get<double>(), 60.0) << lines[i];
        }
        // Keeps the loop from passing without having judged a line: the title and the note must
        // both count, and at least one line of the speckle.
        EXPECT_GE(named, trusted ? 2u : 1u) << page.at("text");
    }
}

TEST(RecognisedText, MeanWordConfidenceCountsEachWordOnce) {
    auto glyph = [](std::int32_t starts, float confidence) {
        // Zero-initialised, so the one character set next is followed by a terminating zero.
        recognition::Glyph g{};
        g.utf8[0] = 'x';
        g.starts = starts;
        g.confidence = confidence;
        return g;
    };
    // One word of three glyphs at 90 and one of a single glyph at 30. By word the mean is (90 +
    // 30) / 2 = 60; by glyph it would be 300 / 4 = 75.
    const std::vector<recognition::Glyph> glyphs = {
        glyph(recognition::kStartsBlock | recognition::kStartsLine | recognition::kStartsWord, 90), glyph(0, 90),
        glyph(0, 90), glyph(recognition::kStartsWord, 30)};
    EXPECT_FLOAT_EQ(*recognition::mean_word_confidence(glyphs), 60.0f);
    // Without words there is no mean at all, rather than a mean of zero that would read as
    // distrust.
    EXPECT_FALSE(recognition::mean_word_confidence({}).has_value());
}

TEST_F(IngestFile, EachScannedPageKeepsItsOwnTextAmongVectorPages) {
    // Scans are read on another thread than the one that renders them; each
    // text must still land on its own page.
    const auto pdf = temp_ / "interleaved.pdf";
    // A page without a text layer, whose words exist only in its image.
    const auto scan = [](const char* words) { return FixturePage{420, 150, {}, {{words, 40, 90, 30}}}; };
    write_fixture_pdf(pdf, {scan("Anchor bolts"),
                            {420, 150, {{"Door schedule", 40, 90, 18}}, {}},
                            scan("Column grid"),
                            scan("Slab edge")});
    const Json r = ingest("interleaved", pdf);
    const Json& pages = r.at("pages");
    ASSERT_EQ(pages.size(), 4u);
    // In page order, so that the index of a text is also the index of the page it belongs to.
    const char* expected[] = {"anchor bolts", "door schedule", "column grid", "slab edge"};
    // Tries every text on every page: a page must hold its own and none of the others, which
    // catches swapped texts as well as merged ones.
    for (std::size_t page = 0; page < 4; ++page)
        for (std::size_t other = 0; other < 4; ++other)
            EXPECT_EQ(lower(pages[page].at("text").get<std::string>()).find(expected[other]) != std::string::npos,
                      page == other)
                << "page " << page << ": " << pages[page].at("text") << ", looking for " << expected[other];
}

// Engines kept from earlier tests of the process hold their language data,
// so this runs in a fresh one (the test binary started again for it alone).
TEST_F(IngestFile, TesseractThatCannotStartFailsNamingTheFirstScannedPage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, so the changed TESSDATA_PREFIX never reaches the other
    // tests. The cover has a text layer, so the first page that needs recognition is the second,
    // and the message counts pages from one. A failed extraction must leave neither an index file
    // nor a cache entry.
    EXPECT_EXIT(
        {
            const auto pdf = temp_ / "scans.pdf";
            write_fixture_pdf(pdf, {{420, 150, {{"Cover", 40, 90, 18}}, {}},
                                    {420, 150, {}, {{"Footing", 40, 90, 30}}},
                                    {420, 150, {}, {{"Rebar", 40, 90, 30}}}});
            const std::filesystem::path no_data = temp_ / "no-tessdata";
            std::filesystem::create_directories(no_data);
            ::setenv("TESSDATA_PREFIX", no_data.c_str(), 1);
            const std::string e = error("ingest_file", {{"id", "scans"}, {"path", pdf.string()}});
            EXPECT_EQ(e,
                      "Extraction failed: page 2 has no text layer and Tesseract could not start with language eng "
                      "(no language data found through TESSDATA_PREFIX)");
            EXPECT_FALSE(std::filesystem::exists(index_file("scans")));
            EXPECT_FALSE(std::filesystem::exists(cache_dir()) && !std::filesystem::is_empty(cache_dir()));
            exit_child_test();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RecognisedText, WordsSpacedLinesAndBlocksEndedByLineFeeds) {
    auto glyph = [](const char* utf8, std::int32_t starts) {
        recognition::Glyph g{};
        std::snprintf(g.utf8, sizeof g.utf8, "%s", utf8);
        g.starts = starts;
        return g;
    };
    // A glyph that opens a block also opens a line and a word, so the larger starts include the
    // smaller flags.
    const int block = recognition::kStartsBlock | recognition::kStartsLine | recognition::kStartsWord;
    const int line = recognition::kStartsLine | recognition::kStartsWord;
    const std::vector<recognition::Glyph> glyphs = {
        glyph("A", block), glyph("b", 0),     glyph("é", recognition::kStartsWord),
        glyph("C", line),  glyph("D", block), glyph("E", recognition::kStartsWord)};
    // "b" starts nothing and joins "A", "é" starts a word and gets a space, "C" starts a line
    // after one line feed. "D" starts a block, so the line and the block before it each end with a
    // line feed; the last block ends the same way.
    EXPECT_EQ(recognition::glyph_text(glyphs), "Ab é\nC\n\nD E\n\n");
    EXPECT_EQ(recognition::glyph_text({}), "");
}

TEST_F(IngestFile, MissingFileFailsBeforeAnyLogLine) {
    const auto missing = (temp_ / "nope.pdf").string();
    ::testing::internal::CaptureStdout();
    const std::string e = error("ingest_file", {{"id", "d"}, {"path", missing}});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(e, "File not found: " + missing);
    // The file's existence is checked before the extraction is announced, so a wrong path leaves
    // no trace in the log.
    EXPECT_EQ(out.find("Ingestion:"), std::string::npos) << out;
}

TEST_F(IngestFile, UnreadableDocumentFailsAsExtractionAfterItsLogLines) {
    // A folder with a document's name exists, so it passes the check for missing files and fails
    // only when it is read.
    std::filesystem::create_directories(temp_ / "folder.pdf");
    ::testing::internal::CaptureStdout();
    const std::string e = error("ingest_file", {{"id", "d"}, {"path", (temp_ / "folder.pdf").string()}});
    const std::string out = ::testing::internal::GetCapturedStdout();
    // rfind from position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(e.rfind("Extraction failed: ", 0), 0u) << e;
    EXPECT_NE(
        out.find("Ingestion: Starting extraction for " + (temp_ / "folder.pdf").string() + " with backend tesseract\n"),
        std::string::npos);
    // Stops before the elapsed time, which differs from run to run.
    EXPECT_NE(out.find("Ingestion: Failed after "), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(index_file("d")));
}

TEST_F(IngestFile, RefusedIdWritesNothingAndReadsNothing) {
    const auto pdf = temp_ / "a.pdf";
    write_fixture_pdf(pdf, {{612, 792, {{"A", 72, 100, 24}}, {}}});
    for (const char* id : {"../x", "a/b", "c:d", ""}) {
        // The file is missing too, yet the error is about the id, so the id is checked before the
        // path is looked at.
        const std::string e = error("ingest_file", {{"id", id}, {"path", (temp_ / "missing.pdf").string()}});
        EXPECT_NE(e.find("Invalid document id"), std::string::npos) << e;
        // With a readable document the id is the only reason left to refuse.
        EXPECT_NE(error("ingest_file", {{"id", id}, {"path", pdf.string()}}).find("Invalid document id"),
                  std::string::npos);
    }
    // Not even the folder is created for a refused id.
    EXPECT_FALSE(std::filesystem::exists(app_data() / "indices"));
    EXPECT_FALSE(std::filesystem::exists(temp_ / "x.json"));
}

TEST_F(IngestFile, IndicesEntryThatIsAFileFailsTheWrite) {
    const auto pdf = temp_ / "a.pdf";
    write_fixture_pdf(pdf, {{612, 792, {{"A", 72, 100, 24}}, {}}});
    std::filesystem::create_directories(app_data());
    // A plain file takes the name of the folder, so no index can be placed below it. The temporary
    // stream closes at the end of the statement, so the file is on disk before the command runs.
    std::ofstream(app_data() / "indices") << "not a folder";
    const std::string e = error("ingest_file", {{"id", "d"}, {"path", pdf.string()}});
    EXPECT_EQ(e.rfind("Not a directory", 0), 0u) << e;
}

TEST_F(IngestFile, SecondIngestionOfTheSameBytesIsAnsweredFromTheCache) {
    const auto pdf = temp_ / "a.pdf";
    write_fixture_pdf(pdf, {{612, 792, {{"Original", 72, 100, 24}}, {}}});
    ingest("a", pdf);
    std::vector<std::filesystem::path> entries;
    for (const auto& e : std::filesystem::directory_iterator(cache_dir())) entries.push_back(e.path());
    ASSERT_EQ(entries.size(), 1u);
    // Prove the second answer comes from the entry: alter it.
    Json cached = Json::parse(*read_file(entries[0]));
    // A cache entry keeps the text of a page under "content", unlike the index, which uses "text".
    cached["pages"][0]["content"] = "From cache";
    std::ofstream(entries[0], std::ios::trunc) << cached.dump();
    // Another id and still a hit, so the id is not part of what identifies an entry.
    EXPECT_EQ(ingest("b", pdf).at("text"), "From cache\n");
    // Other bytes miss the cache.
    write_fixture_pdf(pdf, {{612, 792, {{"Changed", 72, 100, 24}}, {}}});
    // The path is the same as before, so a hit depends on the bytes of the document and not on its
    // name.
    EXPECT_EQ(ingest("c", pdf).at("text"), "Changed\n");
}

TEST(IngestionAssembly, PagesTextAndOffsetsFromPerPageResultsOrTheSinglePageFallback) {
    using ingestion::ExtractedPage;
    // One result is reused for all three calls, so each of them also has to clear the text and
    // pages left by the one before.
    ingestion::IngestionResult r;
    ::testing::internal::CaptureStdout();
    ingestion::assemble_pages(r, "ignored", std::vector<ExtractedPage>{{1, "é"}, {2, ""}});
    // "é" takes two bytes and its line feed one, so the first page ends at 3; the empty second
    // page covers 3 to 4. The content argument is not used when there are per-page results.
    EXPECT_EQ(r.text, "é\n\n");
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(r.pages[0].end_offset, 3u);
    EXPECT_EQ(r.pages[1].start_offset, 3u);
    EXPECT_EQ(r.pages[1].end_offset, 4u);

    // An empty list is not the same as no list: it means zero pages, and the content argument is
    // still not used.
    ingestion::assemble_pages(r, "whole", std::vector<ExtractedPage>{});
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(r.pages.empty());

    // Without per-page data the whole content becomes page 0. No line feed is added, so it ends at
    // 5 + 1 + 7 = 13.
    ingestion::assemble_pages(r, "whole\ncontent", std::nullopt);
    EXPECT_EQ(r.text, "whole\ncontent");
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].page_index, 0u);
    EXPECT_EQ(r.pages[0].end_offset, 13u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Ingestion: Built 2 pages with offset tracking\n"
              "Ingestion: Built 0 pages with offset tracking\n"
              "Ingestion: No per-page data, using single page fallback\n");
}

TEST(IngestionAssembly, ElapsedTimeInItsLargestWholeUnit) {
    using std::chrono::nanoseconds;
    // The unit is the largest one that gives at least 1, and trailing zeros of the fraction are
    // dropped: 12500000 ns is below a second and becomes 12.5ms.
    EXPECT_EQ(ingestion::format_elapsed(nanoseconds(2481000000)), "2.481s");
    EXPECT_EQ(ingestion::format_elapsed(nanoseconds(3000000000)), "3s");
    EXPECT_EQ(ingestion::format_elapsed(nanoseconds(12500000)), "12.5ms");
    EXPECT_EQ(ingestion::format_elapsed(nanoseconds(800123)), "800.123µs");
    EXPECT_EQ(ingestion::format_elapsed(nanoseconds(15)), "15ns");
}

}  // namespace
}  // namespace brev::testing
