// The bridge's rendering and display-list cache, called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_internal.h"
#include "bridge/bridge_render.h"
#include "support/cad_page.hpp"
#include "support/command_fixture.hpp"
#include "support/hvac_sheet.hpp"
#include "support/pdf_fixtures.hpp"

namespace brev::testing {
namespace {

// The corner and size are in page points and zoom is pixels per point, so a 50 point square at
// zoom 2 comes out as 100 by 100 pixels.
struct Tile {
    float zoom, x, y, w, h;
};

// Every tile of the page at the zoom as the interface asks for them.
void add_tile_grid(std::vector<Tile>& tiles, float zoom, float width, float height) {
    // A tile is 512 pixels on a side whatever the zoom: about 170.7 points at zoom 3, 1024 points
    // at zoom 0.5. The last row and column are not cut to the page, so they may reach past its
    // edge.
    const float edge = 512 / zoom;
    for (float y = 0; y < height; y += edge)
        for (float x = 0; x < width; x += edge) tiles.push_back({zoom, x, y, edge, edge});
}

// Holds one context and one document for a test. A test calls open() first; one that releases them
// itself must null both fields, because TearDown runs afterwards on whatever they hold.
class BridgeRender : public ::testing::Test {
protected:
    void open(const std::filesystem::path& path) {
        // The old pointers are overwritten here without being released, so a test that opens
        // several documents closes the previous one before calling this again.
        holder_ = mupdf_new_context();
        ASSERT_NE(holder_, nullptr);
        int32_t err = -1;
        doc_ = mupdf_open_document(holder_, path.c_str(), &err);
        ASSERT_NE(doc_, nullptr);
        ASSERT_EQ(err, 0);
    }
    void TearDown() override {
        // The document goes first because closing it still needs the context.
        mupdf_close_document(holder_, doc_);
        mupdf_drop_context(holder_);
    }

    // Owns its pixel buffer, including buffers that a sink took from malloc. A copy would free the
    // same pixels twice, so calls fill an Rgba by reference and a vector of them is built at its
    // full size, never grown.
    struct Rgba {
        uint8_t* px = nullptr;
        int32_t w = 0, h = 0, stride = 0, err = 0;
        ~Rgba() { mupdf_free_text(px); }
        // Rows are stride bytes apart and a pixel takes 4 bytes. In an image 1836 pixels wide with
        // a stride of 7344, pixel (375, 375) starts at 375 * 7344 + 1500 = 2755500. Nothing checks
        // the range.
        const uint8_t* at(int x, int y) const { return px + static_cast<size_t>(y) * stride + x * 4; }
    };
    void page_rgba(Rgba& out, int32_t page, float scale) {
        // err goes in as it stands and is not cleared, which lets a test see whether a code set
        // before the call survives it.
        out.px = mupdf_render_page_rgba(holder_, doc_, page, scale, &out.w, &out.h, &out.stride, &out.err);
    }
    void tile_rgba(Rgba& out, int32_t page, float scale, float x, float y, float w, float h) {
        out.px = mupdf_render_tile_rgba(holder_, doc_, page, scale, x, y, w, h, &out.w, &out.h, &out.stride, &out.err);
    }

    // The tiles drawn from a kept list on `threads` clones at once, as the
    // page-image scheme draws them: through the parts of the page.
    std::vector<Rgba> draw_tiles(const std::vector<Tile>& tiles, int threads) {
        int32_t err = 0;
        // If the page cannot be kept, the tiles are returned blank, and their null pixels then
        // fail the comparison with the whole list.
        BridgePageList* list = mupdf_keep_page_list(holder_, doc_, 0, &err);
        EXPECT_NE(list, nullptr);
        std::vector<Rgba> drawn(tiles.size());
        if (!list) return drawn;
        // Threads take tile indexes from this counter, so no two get the same tile and each writes
        // its own element of `drawn` without a lock.
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                // A MuPDF context must not be used by two threads at once, so each thread draws on
                // its own clone while all of them share the one list.
                ContextHolder* worker = mupdf_clone_context(holder_);
                const BridgePixelSink sink{[](void*, size_t n) { return static_cast<uint8_t*>(malloc(n)); }, nullptr,
                                           0};
                // A thread whose clone failed takes no tile and leaves the work to the others. The
                // rest stop once they draw an index past the end: with 10 tiles and 4 working
                // threads the counter finishes at 14.
                for (std::size_t i; worker && (i = next.fetch_add(1)) < tiles.size();) {
                    const Tile& t = tiles[i];
                    Rgba& out = drawn[i];
                    out.px = mupdf_draw_tile_rgba_into(worker, list, t.zoom, t.x, t.y, t.w, t.h, &sink, 0, &out.w,
                                                       &out.h, &out.stride, &out.err);
                }
                mupdf_drop_context(worker);
            });
        // All drawing must be over before the list is dropped, since the threads read it until
        // they end.
        for (auto& t : pool) t.join();
        mupdf_drop_page_list(holder_, list);
        return drawn;
    }
    // Each tile against the same rectangle drawn from the page's whole list.
    void expect_whole_list_pixels(const std::vector<Tile>& tiles, const std::vector<Rgba>& drawn,
                                  const std::string& what) {
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const Tile& t = tiles[i];
            Rgba whole;
            // The reference comes from the document by the ordinary tile call, so neither the kept
            // list nor its parts have a share in it.
            tile_rgba(whole, 0, t.zoom, t.x, t.y, t.w, t.h);
            ASSERT_NE(whole.px, nullptr) << what;
            ASSERT_NE(drawn[i].px, nullptr) << what << " tile " << i << " error " << drawn[i].err;
            ASSERT_EQ(drawn[i].w, whole.w);
            ASSERT_EQ(drawn[i].h, whole.h);
            // The bytes must be equal with no tolerance, so an antialiased edge that differs by
            // one level fails. This check does not stop the loop, and one run reports all the
            // tiles that differ.
            EXPECT_EQ(std::memcmp(drawn[i].px, whole.px, static_cast<size_t>(whole.stride) * whole.h), 0)
                << what << ": tile at zoom " << t.zoom << " x " << t.x << " y " << t.y;
        }
    }

    TempDir dir_;
    ContextHolder* holder_ = nullptr;
    BridgeDocument* doc_ = nullptr;
};

// Red is allowed some slack per channel, while white below must be exact. Neither looks at alpha,
// so a test that needs opaque pixels checks the fourth byte itself.
bool is_red(const uint8_t* p) { return p[0] > 200 && p[1] < 50 && p[2] < 50; }
bool is_white(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// The page is 612 by 792 points, which at scale 3 gives 1836 by 2376 pixels, and the stride shows
// that rows carry no padding.
TEST_F(BridgeRender, LetterPageAtScaleThreeHasExactSizeOpaquePixelsAndTheSquareInPlace) {
    open(write_letter_pdf(dir_.path()));
    Rgba img;
    page_rgba(img, 0, 3.0f);
    ASSERT_NE(img.px, nullptr);
    EXPECT_EQ(img.err, 0);
    EXPECT_EQ(img.w, 1836);
    EXPECT_EQ(img.h, 2376);
    EXPECT_EQ(img.stride, 1836 * 4);
    // A fatal assertion ends the test at the first bad pixel; the image has over four million, and
    // a message for each would bury the cause.
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) ASSERT_EQ(img.at(x, y)[3], 255) << x << "," << y;
    // Pixel 375 is 125 points, the middle of the square, and pixel 290 is about 96.7 points, just
    // short of its edge at 100.
    EXPECT_TRUE(is_red(img.at(375, 375)));    // inside the square at 100..150 pt
    EXPECT_TRUE(is_white(img.at(290, 290)));  // just outside it
}

TEST_F(BridgeRender, TilePutsItsCornerOnPixelZeroAndIsWhiteOutsideThePage) {
    open(write_letter_pdf(dir_.path()));
    Rgba inside;
    // The tile covers the square exactly, 100 to 150 points. The pixels tested lie one in from
    // opposite corners, so a tile shifted by a few pixels shows white at one of them, while the
    // outermost pixels are left out of the test.
    tile_rgba(inside, 0, 2.0f, 100, 100, 50, 50);
    ASSERT_NE(inside.px, nullptr);
    EXPECT_EQ(inside.w, 100);
    EXPECT_EQ(inside.h, 100);
    EXPECT_TRUE(is_red(inside.at(1, 1)));
    EXPECT_TRUE(is_red(inside.at(98, 98)));

    Rgba outside;
    // This rectangle lies right of the 612 point page and above its top. That is no error: the
    // call still returns a full buffer, opaque and white.
    tile_rgba(outside, 0, 1.0f, 700, -300, 40, 40);
    ASSERT_NE(outside.px, nullptr);
    for (int y = 0; y < outside.h; ++y)
        for (int x = 0; x < outside.w; ++x) ASSERT_TRUE(is_white(outside.at(x, y)) && outside.at(x, y)[3] == 255);
}

TEST_F(BridgeRender, SizeLimitsRefuseWithCodeNine) {
    // There are two separate limits. 16385 is one pixel over the longest side, while a page of
    // 16384 by 1954 keeps within the side limit but has 32014336 pixels, too many in total.
    ShapePage wide;
    wide.width = 16385;
    wide.height = 10;
    ShapePage tall_total;
    tall_total.width = 16384;
    tall_total.height = 1954;
    write_shapes_pdf(dir_ / "limits.pdf", {ShapePage{}, wide, tall_total});
    open(dir_ / "limits.pdf");
    // NaN makes every ordered comparison false, so a check written as `scale <= 0` would let it
    // through; it has to be refused explicitly.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t page;
        float scale;
    } pages[] = {{0, 0.0f}, {0, -1.0f}, {0, nan}, {0, std::numeric_limits<float>::infinity()}, {1, 1.0f}, {2, 1.0f}};
    for (const auto& c : pages) {
        Rgba img;
        page_rgba(img, c.page, c.scale);
        EXPECT_EQ(img.px, nullptr) << c.page << " at " << c.scale;
        EXPECT_EQ(img.err, BRIDGE_ERR_TOO_LARGE) << c.page << " at " << c.scale;
        int32_t size = 0, err = 0;
        uint8_t* png = mupdf_render_page_png(holder_, doc_, c.page, c.scale, &size, &err);
        EXPECT_EQ(png, nullptr);
        EXPECT_EQ(err, BRIDGE_ERR_TOO_LARGE) << "png " << c.page << " at " << c.scale;
    }
    // Too small is refused with the same code as too large: 0.2 points at scale 2 is 0.4 of a
    // pixel, which leaves no whole pixel to draw.
    const struct {
        float scale, w, h;
    } tiles[] = {{1, 0, 10}, {2, 0.2f, 10}, {1, 16385, 1}, {1, 16384, 1954}, {nan, 10, 10}};
    for (const auto& t : tiles) {
        Rgba img;
        tile_rgba(img, 0, t.scale, 0, 0, t.w, t.h);
        EXPECT_EQ(img.err, BRIDGE_ERR_TOO_LARGE) << t.w << "x" << t.h;
    }
    // A tile is measured before anything else, even without a document; a
    // page needs its document's bounds first.
    int32_t w = 0, h = 0, stride = 0, err = 0;
    EXPECT_EQ(mupdf_render_tile_rgba(holder_, nullptr, 0, 1, 0, 0, 0, 10, &w, &h, &stride, &err), nullptr);
    EXPECT_EQ(err, BRIDGE_ERR_TOO_LARGE);
    // Cleared because a failing call keeps a code that is already there, and the next check would
    // read the old one.
    err = 0;
    // Scale 0 is refused as too large on a real page, so the render code here shows that the
    // absent document is noticed first.
    EXPECT_EQ(mupdf_render_page_rgba(holder_, nullptr, 0, 0, &w, &h, &stride, &err), nullptr);
    EXPECT_EQ(err, BRIDGE_ERR_RENDER);
    Rgba largest;
    // One row fewer than the refused tile, 31997952 pixels, is accepted. Together the two cases
    // fix the total limit to within one row of this width.
    tile_rgba(largest, 0, 1, 0, 0, 16384, 1953);
    EXPECT_NE(largest.px, nullptr);
    EXPECT_EQ(largest.err, 0);
}

TEST_F(BridgeRender, PageOutOfRangeFailsWithCodeFourUnlessErrAlreadyHeldACode) {
    open(write_letter_pdf(dir_.path()));
    // The document has one page, so these are the nearest indexes outside it on both sides.
    for (int32_t page : {-1, 1}) {
        Rgba img;
        page_rgba(img, page, 1);
        EXPECT_EQ(img.err, BRIDGE_ERR_RENDER);
        Rgba tile;
        tile_rgba(tile, page, 1, 0, 0, 10, 10);
        EXPECT_EQ(tile.err, BRIDGE_ERR_RENDER);
    }
    Rgba kept;
    // A caller has to clear err before a call to learn about that call, since a code already held
    // is not replaced.
    kept.err = 77;
    page_rgba(kept, 3, 1);
    EXPECT_EQ(kept.px, nullptr);
    EXPECT_EQ(kept.err, 77);
}

TEST_F(BridgeRender, DisplayListCacheFillsThirtyTwoSlotsThenReplacesTheLeastRecentlyUsed) {
    // 34 pages are enough to fill the 32 slots and still have a valid page 32 to force a
    // replacement.
    write_long_pdf(dir_ / "long.pdf", 34);
    open(dir_ / "long.pdf");
    fz_context* ctx = holder_->ctx;
    float b[4];
    for (int32_t p = 0; p < 32; ++p) ASSERT_NE(bridge_get_display_list(ctx, doc_, p, b), nullptr);
    ASSERT_EQ(doc_->count, 32);
    for (int32_t p = 0; p < 32; ++p) EXPECT_EQ(doc_->slots[p].page, p);

    // The same pointer coming back proves a hit; a list built again would normally be another
    // object.
    fz_display_list* first = doc_->slots[0].list;
    EXPECT_EQ(bridge_get_display_list(ctx, doc_, 0, b), first);  // a hit refreshes page 0
    EXPECT_FLOAT_EQ(b[2], 612.0f);
    EXPECT_FLOAT_EQ(b[3], 792.0f);

    ASSERT_NE(bridge_get_display_list(ctx, doc_, 32, b), nullptr);
    EXPECT_EQ(doc_->count, 32);
    EXPECT_EQ(doc_->slots[0].page, 0);
    EXPECT_EQ(doc_->slots[1].page, 32);  // page 1 was the oldest

    // A page that fails to load must not cost a cached one its slot, so the count and the pages
    // held stay as they were.
    EXPECT_EQ(bridge_get_display_list(ctx, doc_, 99, b), nullptr);
    EXPECT_EQ(doc_->count, 32);
    for (int32_t i = 0; i < 32; ++i) EXPECT_NE(doc_->slots[i].page, 99);
}

// Hands out malloc blocks only once both drawing threads have asked for
// one, so the two draws are under way at the same moment.
struct Meeting {
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m and never reset, so once two threads have met, later calls get their block
    // without waiting.
    int arrived = 0;
};

uint8_t* alloc_when_both_arrive(void* opaque, size_t n) {
    auto* meeting = static_cast<Meeting*>(opaque);
    std::unique_lock lock(meeting->m);
    ++meeting->arrived;
    meeting->cv.notify_all();
    // Waiting releases the lock so that the other thread can arrive. If it does not come within 20
    // seconds the null makes this draw fail instead of hanging the test.
    if (!meeting->cv.wait_for(lock, std::chrono::seconds(20), [&] { return meeting->arrived >= 2; })) return nullptr;
    return static_cast<uint8_t*>(malloc(n));
}

TEST_F(BridgeRender, KeptListDrawsOnClonesAtOnceAndOutlivesItsDocumentAndContext) {
    write_large_drawing_pdf(dir_ / "drawing.pdf", 3000);
    open(dir_ / "drawing.pdf");
    Rgba expected;
    tile_rgba(expected, 0, 1.5f, 300, 200, 400, 300);
    ASSERT_NE(expected.px, nullptr);
    const size_t bytes = static_cast<size_t>(expected.stride) * expected.h;

    int32_t err = 0;
    BridgePageList* list = mupdf_keep_page_list(holder_, doc_, 0, &err);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(err, 0);
    // The clones are made while the source context is alive; they are what the test draws with
    // after that context is gone.
    ContextHolder* clones[2] = {mupdf_clone_context(holder_), mupdf_clone_context(holder_)};
    ASSERT_NE(clones[0], nullptr);
    ASSERT_NE(clones[1], nullptr);

    Meeting meeting;
    const BridgePixelSink sink{alloc_when_both_arrive, &meeting, 0};
    Rgba drawn[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            Rgba& out = drawn[i];
            out.px = mupdf_draw_tile_rgba_into(clones[i], list, 1.5f, 300, 200, 400, 300, &sink, 0, &out.w, &out.h,
                                               &out.stride, &out.err);
        });
    for (auto& t : threads) t.join();
    for (const Rgba& out : drawn) {
        ASSERT_NE(out.px, nullptr) << "error " << out.err;
        EXPECT_EQ(out.w, expected.w);
        EXPECT_EQ(out.h, expected.h);
        EXPECT_EQ(std::memcmp(out.px, expected.px, bytes), 0);
    }

    // The list is the caller's: the document and the context it was made
    // in may go first.
    mupdf_close_document(holder_, doc_);
    // Nulled so that TearDown does not release the document a second time; the context below is
    // treated likewise.
    doc_ = nullptr;
    mupdf_drop_context(holder_);
    holder_ = nullptr;
    Rgba later;
    // The meeting has already counted two arrivals, so this single draw does not wait for a
    // partner.
    later.px = mupdf_draw_tile_rgba_into(clones[0], list, 1.5f, 300, 200, 400, 300, &sink, 0, &later.w, &later.h,
                                         &later.stride, &later.err);
    ASSERT_NE(later.px, nullptr);
    EXPECT_EQ(std::memcmp(later.px, expected.px, bytes), 0);
    Rgba refused;
    refused.err = 0;
    EXPECT_EQ(mupdf_draw_tile_rgba_into(clones[1], list, 1, 0, 0, 0, 10, &sink, 0, &refused.w, &refused.h,
                                        &refused.stride, &refused.err),
              nullptr);
    EXPECT_EQ(refused.err, BRIDGE_ERR_TOO_LARGE);
    // Dropping the list needs a live context, so it goes before the clones, and any clone will do,
    // not just the one that made it.
    mupdf_drop_page_list(clones[1], list);
    mupdf_drop_context(clones[0]);
    mupdf_drop_context(clones[1]);
}

TEST_F(BridgeRender, TilesDrawnFromPartsOfThePageMatchTilesDrawnFromItsWholeList) {
    // Text, thin strokes and hexagons; a hatch clipped to a box and a fill
    // that both cross the parts' edges.
    hvac::SheetOptions o;
    o.width = 1700;
    o.height = 1150;
    o.words = 300;
    o.notes = false;
    hvac::Sheet sheet = hvac::hvac_sheet(11, o);
    std::string& art = sheet.plan.line_art;
    // The fill spans 900 by 300 points. The clip set after `q` then cuts the 120 slanted lines
    // that follow to a box of 700 by 500.
    art += "0.8 0.9 1 rg 380 420 900 300 re f\nq 450 200 700 500 re W n 0.6 w 0 0 1 RG\n";
    for (int k = 0; k < 120; ++k)
        art += std::to_string(300 + 10 * k) + " 150 m " + std::to_string(10 * k) + " 800 l S\n";
    // Closes the `q` above, so the clip and the stroke colour end with the hatch.
    art += "Q\n";
    std::string error;
    ASSERT_TRUE(plans::write_plan_pdf(sheet.plan, (dir_ / "sheet.pdf").string(), &error)) << error;
    open(dir_ / "sheet.pdf");

    std::vector<Tile> tiles;
    for (float zoom : {3.0f, 1.5f, 1.0f, 0.5f})
        add_tile_grid(tiles, zoom, o.width, o.height);  // at 0.5 a tile is larger than any part
    // Off the grid: across a part's edge, beyond the page, and as wide as a part may hold.
    tiles.push_back({2, 511.7f, 255.2f, 100, 100});
    // Ends at 1900 by 1300 points on a page of 1700 by 1150, so part of the tile is bare.
    tiles.push_back({2, 1500, 1000, 400, 300});
    tiles.push_back({1, 256, 256, 512, 512});

    // Four threads share the parts, recording each on the first tile that needs it.
    const std::vector<Rgba> drawn = draw_tiles(tiles, 4);
    expect_whole_list_pixels(tiles, drawn, "hvac sheet");
}

// Generated CAD pages hold paths that the list device takes from the page's
// interpreter but refuses when a part replays them from the page's list.
// Every tile, on the grid and off it, has the pixels of the whole list, and
// MuPDF reports nothing.
TEST_F(BridgeRender, TilesOfGeneratedCadPagesMatchTheWholeListWithoutAnyMuPdfError) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::string what = "CAD page of seed " + std::to_string(seed);
        const auto path = dir_ / ("cad" + std::to_string(seed) + ".pdf");
        CadPageOptions o;
        write_cad_page_pdf(path, seed, o);
        open(path);
        std::vector<Tile> tiles;
        add_tile_grid(tiles, 3, o.width, o.height);
        std::mt19937 rng(seed);
        for (int k = 0; k < 24; ++k) {
            const float zoom = std::uniform_real_distribution<float>(0.8f, 4.0f)(rng);
            // The side is chosen in pixels, 64 to 512, and then divided by the zoom, so these
            // tiles are never larger in pixels than those of the grid.
            const float edge = std::uniform_real_distribution<float>(64, 512)(rng) / zoom;
            tiles.push_back({zoom, std::uniform_real_distribution<float>(-50, o.width)(rng),
                             std::uniform_real_distribution<float>(-50, o.height)(rng), edge, edge});
        }
        ::testing::internal::CaptureStderr();
        const std::vector<Rgba> drawn = draw_tiles(tiles, 4);
        // The capture spans just the drawing from parts; the whole-list drawing that follows is
        // outside it.
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "") << what;
        expect_whole_list_pixels(tiles, drawn, what);
        mupdf_close_document(holder_, doc_);
        mupdf_drop_context(holder_);
        doc_ = nullptr;
        holder_ = nullptr;
    }
}

// A part that MuPDF cannot record (here: recorded from the packed paths as
// they are, which it refuses on these pages) is given up: its tiles come
// from the page's whole list with the same pixels, and the failure is
// written once for the page with MuPDF's own words, not once per tile.
TEST_F(BridgeRender, TilesOfAPartThatFailsAreDrawnFromTheWholeListAndTheFailureIsWrittenOnce) {
    CadPageOptions o;
    write_cad_page_pdf(dir_ / "cad.pdf", 7, o);
    open(dir_ / "cad.pdf");
    std::vector<Tile> tiles;
    add_tile_grid(tiles, 3, o.width, o.height);
    add_tile_grid(tiles, 1.5f, o.width, o.height);
    // The switch takes no context or document, so it would stay on for later tests. The destructor
    // turns it off however the block is left.
    struct Packed {
        Packed() { bridge_parts_keep_packed_paths(1); }
        ~Packed() { bridge_parts_keep_packed_paths(0); }
    };
    std::string said;
    std::vector<Rgba> drawn;
    {
        const Packed packed;
        ::testing::internal::CaptureStderr();
        drawn = draw_tiles(tiles, 4);
        said = ::testing::internal::GetCapturedStderr();
    }
    expect_whole_list_pixels(tiles, drawn, "tiles of failed parts");
    const std::string line = "Page 0: the part of the page at column ";
    const std::size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    // Searching again from one past the first hit finds a second report if there is one, although
    // many tiles at two zooms use the failed parts.
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
    EXPECT_NE(said.find("(MuPDF: Can't pack a path that small!); its tiles are drawn from the page's whole list"),
              std::string::npos)
        << said;
    // A single newline means that MuPDF added no lines of its own beside the report.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(BridgeRender, KeepingAListOfAPageThatCannotLoadFailsWithCodeFourAndKeepsAnEarlierCode) {
    open(write_letter_pdf(dir_.path()));
    int32_t err = 0;
    EXPECT_EQ(mupdf_keep_page_list(holder_, doc_, 5, &err), nullptr);
    EXPECT_EQ(err, BRIDGE_ERR_RENDER);
    err = 77;
    EXPECT_EQ(mupdf_keep_page_list(holder_, doc_, 5, &err), nullptr);
    EXPECT_EQ(err, 77);
    // Neither failed attempt left an entry in the document's display-list cache.
    EXPECT_EQ(doc_->count, 0);
}

TEST_F(BridgeRender, BoundsAndCountRefuseBadArguments) {
    open(write_three_page_pdf(dir_.path()));
    EXPECT_EQ(mupdf_count_pages(holder_, doc_), 3);
    EXPECT_EQ(mupdf_count_pages(holder_, nullptr), 0);
    // -7 is no bound of these pages, so finding it afterwards shows that a refused call wrote
    // nothing, whether for a null output pointer or for page 3 of three.
    float x0 = -7, y0 = -7, x1 = -7, y1 = -7;
    EXPECT_EQ(mupdf_page_bounds(holder_, doc_, 0, &x0, nullptr, &x1, &y1), 0);
    EXPECT_EQ(mupdf_page_bounds(holder_, doc_, 3, &x0, &y0, &x1, &y1), 0);
    EXPECT_EQ(x0, -7);
    EXPECT_EQ(y1, -7);
    ASSERT_EQ(mupdf_page_bounds(holder_, doc_, 2, &x0, &y0, &x1, &y1), 1);
    EXPECT_EQ(x1, 400);
    EXPECT_EQ(y1, 300);
}

}  // namespace
}  // namespace brev::testing
