// The document handle: error texts, metadata and recognition rasters, the
// poisoned lock, siblings, page copy and saving.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "mupdf_wrapper/mupdf_doc.hpp"
#include "support/command_fixture.hpp"
#include "support/pdf_fixtures.hpp"

namespace brev::testing {
namespace {

namespace fs = std::filesystem;

// Reports a failed open as a test failure with its display text and returns null, so callers must
// check the pointer before using it. It uses EXPECT because the ASSERT macros return without a
// value and cannot be used in a function that returns one.
std::unique_ptr<MuPdfDoc> open_doc(const fs::path& path) {
    auto doc = MuPdfDoc::open(path.string());
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().display());
    return doc.ok() ? std::move(*doc) : nullptr;
}

// Flattens a result to one string so that a call expected to fail can be compared in a single
// line. A call that works after all yields "(succeeded)", which shows up in the mismatch, and
// error() is not read on a success.
template <class T>
std::string error_text(const AppResult<T>& r) {
    return r.ok() ? "(succeeded)" : r.error().display();
}

TEST(MuPdfDocHandle, OpenFailuresCarryTheirKindAndText) {
    TempDir dir;
    EXPECT_EQ(error_text(MuPdfDoc::open((dir / "missing.pdf").string())),
              "PDF operation failed: Failed to open document (error code: 2)");
    // The explicit length keeps the embedded nul: built from the literal alone, the string would
    // end after "abc". The reported position is the zero-based index of the nul, here 3.
    const auto nul = MuPdfDoc::open(std::string("abc\0def", 7));
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().kind(), AppError::Kind::InvalidPath);
    EXPECT_EQ(nul.error().display(), "Invalid path: nul byte found in provided data at position: 3");

    // The same failures as steps, for callers that word them themselves.
    const auto missing = MuPdfDoc::open_document((dir / "missing.pdf").string());
    ASSERT_FALSE(missing.ok());
    // open_document hands back the step and the code in place of a finished sentence. Code 2 is
    // the number that the text of open() carries for the same missing file.
    EXPECT_EQ(missing.error().step, OpenFailure::Step::Document);
    EXPECT_EQ(missing.error().code, 2);
    const auto nul_step = MuPdfDoc::open_document(std::string("abc\0def", 7));
    ASSERT_FALSE(nul_step.ok());
    EXPECT_EQ(nul_step.error().step, OpenFailure::Step::Path);
}

TEST(MuPdfDocHandle, MetadataAndRecognitionRastersOfAPage) {
    TempDir dir;
    auto doc = open_doc(write_letter_pdf(dir.path()));
    ASSERT_TRUE(doc);
    const auto format = doc->metadata("format");
    ASSERT_TRUE(format.ok());
    ASSERT_TRUE(format->has_value());
    // rfind with start position 0 can only match at the very beginning, so this is a prefix test
    // that leaves the PDF version open.
    EXPECT_EQ((*format)->rfind("PDF ", 0), 0u) << **format;
    // An unknown key is not an error. The outer result is ok and the inner optional is empty, so
    // callers have to check both layers.
    const auto absent = doc->metadata("info:NoSuchKey");
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());

    const auto raster = doc->render_scan(0, 72, 12000);
    ASSERT_TRUE(raster.ok());
    EXPECT_NE(raster->get(), nullptr);
    // A page outside the document is a success holding a null raster, unlike the RGBA and PNG
    // renders, which answer an error for page 5. Callers must test get() as well as ok().
    const auto beyond = doc->render_scan(5, 72, 12000);
    ASSERT_TRUE(beyond.ok());
    EXPECT_EQ(beyond->get(), nullptr);
}

TEST(MuPdfDocHandle, RenderFailuresHaveFixedTexts) {
    TempDir dir;
    auto doc = open_doc(write_letter_pdf(dir.path()));
    ASSERT_TRUE(doc);
    EXPECT_EQ(error_text(doc->render_page_rgba(5, 1)),
              "PDF operation failed: Failed to render page 5 to RGBA (error code: 4)");
    EXPECT_EQ(error_text(doc->render_tile_rgba(5, 1, 0, 0, 10, 10)),
              "PDF operation failed: Failed to render tile for page 5 to RGBA (error code: 4)");
    EXPECT_EQ(error_text(doc->render_page_png(5, 1)), "PDF operation failed: Failed to render page 5 (error code: 4)");
    EXPECT_EQ(error_text(doc->render_tile_png(5, 1, 0, 0, 10, 10)),
              "PDF operation failed: Failed to render tile for page 5 (error code: 4)");
    EXPECT_EQ(error_text(doc->page_bounds(-1)), "PDF operation failed: Failed to get bounds for page -1");
    const std::string too_large = "PDF operation failed: tile too large";
    EXPECT_EQ(error_text(doc->render_page_rgba(0, 30)), too_large);  // 18360 pixels wide
    // Sizes that are empty or negative get the same text as oversized ones: width 0 here, zoom 0
    // and height -1 below.
    EXPECT_EQ(error_text(doc->render_tile_rgba(0, 1, 0, 0, 0, 10)), too_large);
    EXPECT_EQ(error_text(doc->render_page_png(0, 0)), too_large);
    EXPECT_EQ(error_text(doc->render_tile_png(0, 1, 0, 0, 10, -1)), too_large);

    auto image = doc->render_tile_rgba(0, 1, 0, 0, 3, 2);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    // The buffer is measured by stride and not by width, so code that walks the rows has to step
    // by stride.
    EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->stride) * image->height);
}

TEST(MuPdfDocHandle, RendersFromManyThreadsAtOnceMatchTheSameRendersOneAtATime) {
    TempDir dir;
    write_large_drawing_pdf(dir / "drawing.pdf", 4000);
    // Two handles on one file: the threads all draw from `shared`, while `alone` supplies the
    // reference, so the expected pixels do not come from the handle under test.
    auto shared = open_doc(dir / "drawing.pdf");
    auto alone = open_doc(dir / "drawing.pdf");
    ASSERT_TRUE(shared && alone);
    // Tiles of a 4 x 3 grid at two zooms, the whole page, a page that does
    // not exist and a tile over the limits, each asked for three times.
    struct Job {
        // With `whole` set, only page and zoom are used and the rectangle is ignored.
        std::int32_t page;
        float zoom, x, y, w, h;
        bool whole;
    };
    std::vector<Job> jobs;
    for (int round = 0; round < 3; ++round) {
        // Each round adds 2 zooms x 3 rows x 4 columns = 24 tiles and the three jobs below, so
        // three rounds make 81 jobs. The last tile of a grid starts at 3 * 648 = 1944 and 2 * 576
        // = 1152.
        for (float zoom : {0.5f, 1.25f})
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 4; ++col)
                    jobs.push_back({0, zoom, col * 648.0f, row * 576.0f, 648, 576, false});
        jobs.push_back({0, 0.4f, 0, 0, 0, 0, true});
        // The order of these two pushes matters: the checks at the end of the test find the
        // missing page at expected[size - 2] and the oversized tile at expected.back().
        jobs.push_back({5, 1, 0, 0, 10, 10, false});
        jobs.push_back({0, 1, 0, 0, 20000, 10, false});
    }
    // Turns either outcome into one string, the pixel bytes followed by the width or the error
    // text, so pictures and failures are compared in the same way.
    const auto render = [](MuPdfDoc& doc, const Job& j) {
        auto r =
            j.whole ? doc.render_page_rgba(j.page, j.zoom) : doc.render_tile_rgba(j.page, j.zoom, j.x, j.y, j.w, j.h);
        return r.ok() ? std::string(r->pixels.begin(), r->pixels.end()) + std::to_string(r->width)
                      : "error: " + r.error().display();
    };
    std::vector<std::string> expected;
    for (const Job& j : jobs) expected.push_back(render(*alone, j));

    // Sized before the threads start, so each thread assigns to an existing element and the vector
    // never reallocates under them.
    std::vector<std::string> got(jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> texts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // fetch_add gives each index to exactly one thread, so no two threads write the same
            // element of `got` and it needs no lock. A thread ends when it draws an index past the
            // last job.
            for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
                got[i] = render(*shared, jobs[i]);
                // Calls that hold the handle's lock go on beside the drawing.
                if (t % 2 == 0 && shared->page_text(0).ok() && shared->page_bounds(0).ok()) ++texts;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_GT(texts.load(), 0);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(got[i].size(), expected[i].size()) << "job " << i;
        // Compares inside EXPECT_TRUE so that a mismatch prints the first 80 characters and not
        // two whole pixel buffers.
        EXPECT_TRUE(got[i] == expected[i]) << "job " << i << ": " << got[i].substr(0, 80);
    }
    EXPECT_EQ(expected[expected.size() - 2],
              "error: PDF operation failed: Failed to render tile for page 5 to RGBA (error code: 4)");
    EXPECT_EQ(expected.back(), "error: PDF operation failed: tile too large");
}

TEST(MuPdfDocHandle, PoisonedLockAnswersStateLockAndIsStillCleanedUp) {
    TempDir dir;
    auto doc = open_doc(write_letter_pdf(dir.path()));
    ASSERT_TRUE(doc);
    // The exception passes through with_bridge to the caller with its type intact and leaves the
    // handle poisoned for the calls below. The lambda needs its written return type because it has
    // no return statement to deduce one from.
    EXPECT_THROW(doc->with_bridge([](ContextHolder*, BridgeDocument*) -> AppResult<int> {
        throw std::runtime_error("failed inside");
    }),
                 std::runtime_error);
    const std::string lock = "Failed to acquire state lock";
    EXPECT_EQ(error_text(doc->page_bounds(0)), lock);
    EXPECT_EQ(error_text(doc->render_page_rgba(0, 1)), lock);
    EXPECT_EQ(error_text(doc->render_tile_png(0, 1, 0, 0, 5, 5)), lock);
    EXPECT_EQ(error_text(doc->begin_overlay(0)), lock);
    EXPECT_EQ(error_text(doc->save_pdf((dir / "out.pdf").string())), lock);
    // letter.pdf exists, so this failure comes from the state of the handle and not from the path.
    EXPECT_EQ(error_text(doc->open_sibling_doc((dir / "letter.pdf").string())), lock);
    ::testing::internal::CaptureStderr();
    // The message is written while the handle is destroyed, so capturing has to start before the
    // reset and be read after it.
    doc.reset();
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("MuPdfInner mutex poisoned during drop; attempting cleanup"),
        std::string::npos);
}

// Page sizes of a PDF, read back with a fresh handle.
std::vector<std::pair<float, float>> page_sizes(const fs::path& path) {
    auto doc = open_doc(path);
    std::vector<std::pair<float, float>> out;
    // A file that did not open gives an empty list, because `doc` is tested before page_count(). A
    // page whose bounds fail is left out, so the list can be shorter than the document.
    for (int i = 0; doc && i < doc->page_count(); ++i) {
        auto b = doc->page_bounds(i);
        if (b) out.emplace_back(b->x1 - b->x0, b->y1 - b->y0);
    }
    return out;
}

TEST(MuPdfDocHandle, PagesCopiedFromASiblingKeepCallOrderWithRepeats) {
    TempDir dir;
    const fs::path source = write_three_page_pdf(dir.path());
    auto out = MuPdfDoc::create_pdf();
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)->path(), "");
    // Opened through `out` so that both documents share one context, which copy_page requires: the
    // separately opened `stranger` on the same file is refused below.
    auto sibling = (*out)->open_sibling_doc(source.string());
    ASSERT_TRUE(sibling.ok()) << error_text(sibling);
    EXPECT_EQ((*sibling)->page_count(), 3);
    // Page 2 is asked for twice and must be copied twice. With source sizes 612x792, 595.3x841.9
    // and 400x300, the saved file has to hold 400x300, 612x792, 400x300.
    for (int page : {2, 0, 2}) ASSERT_TRUE((*out)->copy_page(**sibling, page).ok());
    // The source has pages 0 to 2, so 3 is the first index out of range. The failed copies from
    // here on must leave nothing in the saved file.
    EXPECT_EQ(error_text((*out)->copy_page(**sibling, 3)), "PDF operation failed: Failed to copy page (ec: 8)");
    EXPECT_FALSE((*out)->copy_page(**out, 0).ok());
    auto stranger = open_doc(source);
    EXPECT_FALSE((*out)->copy_page(*stranger, 0).ok());  // another context
    // The count does not follow copy_page: it is still 0 after three successful copies, and the
    // pages are only counted by opening the saved file.
    EXPECT_EQ((*out)->page_count(), 0);

    // The context is shared: dropping the owner first leaves the sibling usable.
    std::unique_ptr<MuPdfDoc> owner = std::move(*out);
    ASSERT_TRUE(owner->save_pdf((dir / "copied.pdf").string()).ok());
    owner.reset();
    EXPECT_TRUE((*sibling)->page_bounds(1).ok());
    // Resets the pointer held inside the result, not the result itself, so the last handle on the
    // shared context goes here.
    sibling->reset();

    const std::vector<std::pair<float, float>> expected{{400, 300}, {612, 792}, {400, 300}};
    EXPECT_EQ(page_sizes(dir / "copied.pdf"), expected);
}

TEST(MuPdfDocHandle, SaveReplacesTheFileAndNamesWhyItCannotWrite) {
    TempDir dir;
    const fs::path target = dir / "out.pdf";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the save has to replace it.
    std::ofstream(target) << "old bytes";
    auto out = MuPdfDoc::create_pdf();
    ASSERT_TRUE(out.ok());
    auto source = (*out)->open_sibling_doc(write_letter_pdf(dir.path()).string());
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE((*out)->copy_page(**source, 0).ok());
    ASSERT_TRUE((*out)->save_pdf(target.string()).ok());
    EXPECT_EQ(page_sizes(target).size(), 1u);
    // The two files expected are the letter source and out.pdf; a leftover temporary file would
    // make it three.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // no temporary left behind

    // A failed save names its cause.
    const fs::path nowhere = dir / "no-such-folder" / "out.pdf";
    const auto missing = (*out)->save_pdf(nowhere.string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "PDF operation failed: Failed to save PDF to " + nowhere.string() +
                                             ": No such file or directory (os error 2)");
    fs::create_directory(dir / "folder");
    const auto folder = (*out)->save_pdf((dir / "folder").string());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().display(), "PDF operation failed: Failed to save PDF to " + (dir / "folder").string() +
                                            ": Is a directory (os error 21)");
    // The nul is refused as a path error, without the "Failed to save" wording of the two failures
    // above.
    EXPECT_EQ(error_text((*out)->save_pdf(std::string("a\0b", 3))),
              "Invalid path: nul byte found in provided data at position: 1");
    source->reset();
}

}  // namespace
}  // namespace brev::testing
