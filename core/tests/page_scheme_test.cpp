// The page-image scheme as a pure function of the state and the address,
// with documents opened through the same dispatch the interface uses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <span>
#include <vector>

#include "commands/page_images.hpp"
#include "main/page_scheme.hpp"
#include "support/command_fixture.hpp"
#include "support/pdf_fixtures.hpp"

namespace brev::testing {
namespace {

// The bytes are joined low byte first, so the result doesn't depend on the host's byte order: 2C
// 07 00 00 gives 0x2C + 0x700 = 1836. The top byte is widened to unsigned before the shift,
// because a value of 128 or more would otherwise reach the sign bit of an int. There is no bounds
// check, so callers make sure of at + 4 bytes first.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Names are compared with exact case and the first match wins. A header that is absent raises no
// error here; it shows up when the caller compares the value.
std::string header(const SchemeResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return "";
}

// Documents are opened by command, requested by URI, and the outcome is then read both from the
// response and from the two caches in state_. Looking into the caches tells a rendered answer from
// a stored one and shows how a query was understood, since the key holds the parsed values.
class PageScheme : public CommandFixture {
protected:
    void open(const std::string& id, const std::filesystem::path& path) {
        ok("open_file", {{"id", id}, {"path", path.string()}});
    }
    SchemeResponse get(const std::string& path) {
        // The path is appended straight to the host, so it must begin with a slash and may carry a
        // query. No encoding is passed, which gives the raw frame.
        return handle_page_image_request(*state_, "brevantile://localhost" + path);
    }
    // The lock is held by a temporary and released when the expression ends, so a following
    // request can take it. The result of lock() is dereferenced unchecked, so these helpers are
    // for tests that have not poisoned the cache.
    std::size_t rgba_entries() { return (*state_->rgba_cache.lock())->size(); }
    std::size_t png_entries() { return (*state_->page_cache.lock())->size(); }
    // The key must match to the character, including the number of decimals in the variant. Asking
    // with contains leaves the eviction order alone, which the eviction test depends on.
    bool rgba_cached(const std::string& id, int page, const std::string& variant) {
        return (*state_->rgba_cache.lock())->contains(PageCacheKey{id, page, variant});
    }
};

TEST_F(PageScheme, LetterFrameHasTheHeaderSizeAndOpaquePixels) {
    open("a1", write_letter_pdf(temp_.path()));
    // A letter page is 612 x 792 points, so zoom 3 gives 1836 x 2376 pixels, and four bytes a
    // pixel make rows of 7344 bytes.
    const SchemeResponse r = get("/rgba/page/a1/0?zoom=3");
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/x-mupdf-rgba"}));
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}));
    ASSERT_EQ(r.body.size(), 16u + 7344u * 2376u);
    EXPECT_EQ(std::memcmp(r.body.data(), "MPXR", 4), 0);
    EXPECT_EQ(u32_at(r.body, 4), 1836u);
    EXPECT_EQ(u32_at(r.body, 8), 2376u);
    EXPECT_EQ(u32_at(r.body, 12), 7344u);
    // The first pixel starts after the 16-byte header and its alpha is the fourth byte, hence 19.
    // ASSERT stops at the first bad pixel, where EXPECT could report millions.
    for (std::size_t i = 16 + 3; i < r.body.size(); i += 4) ASSERT_EQ(r.body[i], 255) << i;
}

TEST_F(PageScheme, PngRoutesAnswerPngImages) {
    open("a1", write_letter_pdf(temp_.path()));
    for (const char* path : {"/page/a1/0.png?zoom=0.15", "/tile/a1/0.png?x=100&y=100&w=50&h=50&zoom=2"}) {
        const SchemeResponse r = get(path);
        ASSERT_EQ(r.status, 200) << path;
        EXPECT_EQ(header(r, "Content-Type"), "image/png");
        ASSERT_GT(r.body.size(), 8u);
        // The hex escape ends before the P, which is no hex digit, so the literal holds the four
        // bytes that open a PNG signature.
        EXPECT_EQ(std::memcmp(r.body.data(), "\x89PNG", 4), 0);
    }
}

TEST_F(PageScheme, TooLargeRendersAnswer413OnRgbaRoutesAnd404OnPngRoutes) {
    open("big", write_huge_page_pdf(temp_.path()));
    open("a1", write_letter_pdf(temp_.path()));
    // The same failed render has a different status on each kind of route. The last row shows that
    // the huge page itself can be drawn: at zoom 0.5 it fits, at zoom 3 it does not.
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/rgba/page/big/0?zoom=3", 413},  {"/page/big/0?zoom=3", 404},       {"/rgba/page/a1/0?zoom=0", 413},
        {"/rgba/page/a1/0?zoom=nan", 413}, {"/rgba/page/a1/0?zoom=inf", 413}, {"/page/a1/0?zoom=0", 404},
        {"/rgba/tile/a1/0?w=0", 413},      {"/tile/a1/0?w=0", 404},           {"/rgba/page/big/0?zoom=0.5", 200},
    };
    for (const auto& c : cases) {
        const SchemeResponse r = get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        // Errors need this header too, because a browser hides a cross-origin response without it
        // and the page's script could not read the status.
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*") << c.path;
        if (c.status != 200) {
            EXPECT_TRUE(r.body.empty()) << c.path;
        }
    }
    EXPECT_EQ(rgba_entries(), 1u);  // failed renders store nothing
}

TEST_F(PageScheme, PathRulesChooseTheRouteDocumentAndPage) {
    write_three_page_pdf(temp_.path());
    open("a1", temp_ / "three.pdf");
    // The rows show how the page number is read: ".png" is stripped repeatedly, a plus sign is
    // accepted, and what remains must be a whole number that fits and lies within 0 to 2. The id
    // is compared undecoded, so "a%31" does not find "a1", and segments after the page number are
    // ignored.
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/rgba/page/a1/0.png", 200},
        {"/rgba/page/a1/0.png.png", 200},
        {"/rgba/page/a1/+2", 200},
        {"/rgba/page/a1/.png", 404},
        {"/rgba/page/a1/3", 404},
        {"/rgba/page/a1/-1.png", 404},
        {"/rgba/page/a1/1x", 404},
        {"/rgba/page/a1/+-1", 404},
        {"/rgba/page/a1/99999999999", 404},
        {"/rgba/page/a1", 404},
        {"/rgba/pagex/a1/0", 404},
        {"/page", 404},
        {"/pages/a1/0", 404},
        {"/PAGE/a1/0", 404},
        {"/page/a%31/0", 404},
        {"/page/zz/0", 404},
        {"/page/a1/-1.png", 404},
        {"/page/a1/0/extra", 200},
    };
    for (const auto& c : cases) EXPECT_EQ(get(c.path).status, c.status) << c.path;
    // With no query the zoom is 3, written with three decimals. The "+2" request is stored under
    // the plain page number 2.
    EXPECT_TRUE(rgba_cached("a1", 0, "rgba_3.000"));
    EXPECT_TRUE(rgba_cached("a1", 2, "rgba_3.000"));
}

TEST_F(PageScheme, TileRectanglesThatAreNotFiniteAnswer400AndStoreNothing) {
    open("a1", write_letter_pdf(temp_.path()));
    // The check applies to the values left after parsing. 1e39 is beyond the range of a float and
    // becomes infinite, so it is refused, while "x=nan&x=10" ends with 10 and passes. Page routes
    // don't use a rectangle, so the same bad values do no harm there.
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/rgba/tile/a1/0?x=nan&y=inf", 400},
        {"/rgba/tile/a1/0?x=10&y=10&w=inf&h=20", 400},
        {"/rgba/tile/a1/0?x=10&y=10&w=20&h=-infinity", 400},
        {"/rgba/tile/a1/0?x=1e39", 400},
        {"/tile/a1/0.png?x=NaN", 400},
        {"/tile/a1/0.png?y=-inf&zoom=1", 400},
        {"/rgba/tile/a1/0?x=nan&x=10", 200},
        {"/rgba/tile/a1/0?x=10&y=10&w=20&h=20&zoom=1", 200},
        {"/rgba/page/a1/0?x=nan&y=inf&zoom=1", 200},
    };
    for (const auto& c : cases) {
        const SchemeResponse r = get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*") << c.path;
        if (c.status == 400) {
            EXPECT_TRUE(r.body.empty()) << c.path;
        }
    }
    // the two good tiles and the page
    EXPECT_EQ(rgba_entries(), 3u);
    // The PNG tile requests in the table were refused before anything could be stored.
    EXPECT_EQ(png_entries(), 0u);
}

TEST_F(PageScheme, QueryRulesKeepDefaultsAndTheLastGoodValue) {
    open("a1", write_letter_pdf(temp_.path()));
    // Each row names the cache variant its query must lead to. A later value replaces an earlier
    // one only if it parses, so "0.5" survives "x". Names are case-sensitive, and neither hex nor
    // an encoded leading space counts as a number. Without a zoom a page gets 3 and a tile gets 6.
    // Zooms 2.5e-1 and 0.2504 share a key, as both print as 0.250.
    const struct {
        const char* path;
        const char* variant;
    } cases[] = {
        {"/rgba/page/a1/0?zoom=abc", "rgba_3.000"},
        {"/rgba/page/a1/0?zoom=2&zoom=1", "rgba_1.000"},
        {"/rgba/page/a1/0?zoom=0.5&zoom=x", "rgba_0.500"},
        {"/rgba/page/a1/0?Zoom=2&zoom&zoom=", "rgba_3.000"},
        {"/rgba/page/a1/0?zoom=0x10", "rgba_3.000"},
        {"/rgba/page/a1/0?zoom=%201", "rgba_3.000"},
        {"/rgba/page/a1/0?zoom=2.5e-1", "rgba_0.250"},
        {"/rgba/page/a1/0?zoom=0.2504", "rgba_0.250"},
        {"/rgba/tile/a1/0.png", "rgba_tile_0_0_200_150_6.0"},
        {"/rgba/tile/a1/0?w=50", "rgba_tile_0_0_50_150_6.0"},
        {"/rgba/tile/a1/0?x=-0.4&x=0.4&y=-0.4&h=20&zoom=1", "rgba_tile_0_-0_200_20_1.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get(c.path).status, 200) << c.path;
        EXPECT_TRUE(rgba_cached("a1", 0, c.variant)) << c.path << " -> " << c.variant;
    }
    // Rounding to zero keeps the sign, so -0.4 and 0.4 give different keys.
    EXPECT_EQ(variant_number(-0.4f, 0), "-0");
    // A tie goes to the even neighbour: 2.5 becomes 2, not 3.
    EXPECT_EQ(variant_number(2.5f, 0), "2");
    // This variant has two decimals where the RGBA page variant has three, so 3.004 and 3 share a
    // key here.
    EXPECT_EQ(page_variant(3.004f), "3.00");
    EXPECT_EQ(page_variant(3.006f), "3.01");
    // Values that are not finite still get a definite spelling in the key.
    EXPECT_EQ(rgba_page_variant(-std::numeric_limits<float>::infinity()), "rgba_-inf");
    EXPECT_EQ(tile_variant(0, 0, 200, 150, std::numeric_limits<float>::quiet_NaN()), "tile_0_0_200_150_NaN");
}

TEST_F(PageScheme, CacheHitsServeStoredBytesWithoutTheDocument) {
    open("a1", write_letter_pdf(temp_.path()));
    const SchemeResponse first = get("/rgba/page/a1/0?zoom=1");
    ASSERT_EQ(first.status, 200);
    // A hit needs no document: drop it and the cached frame still answers.
    (*state_->documents.write())->clear();
    // 1.0004 prints as 1.000 and so meets the stored key. The request for 1.01 below becomes
    // 1.010, misses, and needs the document that was dropped.
    const SchemeResponse hit = get("/rgba/page/a1/0?zoom=1.0004");
    EXPECT_EQ(hit.status, 200);
    // The very bytes that were stored: a hit copies no frame.
    EXPECT_EQ(hit.body.shared(), first.body.shared());
    EXPECT_EQ(get("/rgba/page/a1/0?zoom=1.01").status, 404);
}

TEST_F(PageScheme, LookupRefreshesAnEntryButContainsDoesNot) {
    // The size is read from the cache, so the test follows a change of capacity. Two pages more
    // than fit are needed, one for each eviction.
    const int capacity = static_cast<int>((*state_->rgba_cache.lock())->capacity());
    write_long_pdf(temp_ / "long.pdf", capacity + 2);
    open("a1", temp_ / "long.pdf");
    // The small zoom keeps the frames cheap, as the whole cache is filled with them. Each page
    // number makes its own key.
    auto page = [&](int p) { return get("/rgba/page/a1/" + std::to_string(p) + "?zoom=0.1").status; };
    for (int p = 0; p < capacity; ++p) ASSERT_EQ(page(p), 200);
    EXPECT_TRUE(rgba_cached("a1", 0, "rgba_0.100"));  // contains leaves page 0 the oldest
    // One frame too many pushes out the oldest, page 0. Had the contains call above refreshed it,
    // page 1 would have gone instead.
    ASSERT_EQ(page(capacity), 200);
    EXPECT_FALSE(rgba_cached("a1", 0, "rgba_0.100"));
    ASSERT_EQ(page(1), 200);  // a hit makes page 1 the most recent
    // After the hit on page 1 the oldest entry is page 2, so this insertion evicts page 2 and page
    // 1 stays.
    ASSERT_EQ(page(capacity + 1), 200);
    EXPECT_TRUE(rgba_cached("a1", 1, "rgba_0.100"));
    EXPECT_FALSE(rgba_cached("a1", 2, "rgba_0.100"));
    EXPECT_EQ(rgba_entries(), static_cast<std::size_t>(capacity));
}

TEST_F(PageScheme, PrefetchWarmsTheKeyTheRgbaRouteLooksUp) {
    open("a1", write_three_page_pdf(temp_.path()));
    open("big", write_huge_page_pdf(temp_.path()));
    // The repeated 2 leads to a single entry, and -1 and 3 lie outside the three pages. The
    // command answers null regardless, as it does for the unknown id and the oversized page below,
    // so only the cache tells what was rendered.
    EXPECT_EQ(ok("prefetch_pages", {{"id", "a1"}, {"pages", {2, 2, -1, 3}}, {"zoom", 3}}), Json(nullptr));
    EXPECT_EQ(ok("prefetch_pages", {{"id", "zz"}, {"pages", {0}}, {"zoom", 3}}), Json(nullptr));
    EXPECT_EQ(ok("prefetch_pages", {{"id", "big"}, {"pages", {0}}, {"zoom", 3}}), Json(nullptr));
    EXPECT_EQ(rgba_entries(), 1u);
    EXPECT_TRUE(rgba_cached("a1", 2, "rgba_3.000"));

    // Served from the cache: the document is gone but the frame answers.
    (*state_->documents.write())->clear();
    // 3.0001 prints as 3.000, the variant that prefetching stored. The page is 400 x 300 points,
    // which gives 1200 x 900 pixels.
    const SchemeResponse r = get("/rgba/page/a1/2?zoom=3.0001");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(u32_at(r.body, 4), 1200u);
    EXPECT_EQ(u32_at(r.body, 8), 900u);
}

TEST_F(PageScheme, InvalidationDropsEveryFrameOfTheDocumentAndNothingElse) {
    write_letter_pdf(temp_.path(), "one.pdf");
    write_letter_pdf(temp_.path(), "two.pdf");
    open("a1", temp_ / "one.pdf");
    open("b2", temp_ / "two.pdf");
    // This stores two RGBA frames for a1, one for b2, and one PNG for a1. Both files have the same
    // content, so the id alone separates their entries.
    for (const char* path :
         {"/rgba/page/a1/0?zoom=1", "/rgba/tile/a1/0?zoom=1", "/rgba/page/b2/0?zoom=1", "/page/a1/0?zoom=0.15"})
        ASSERT_EQ(get(path).status, 200) << path;
    EXPECT_EQ(ok("invalidate_pdf_cache", {{"id", "a1"}}), Json(nullptr));
    EXPECT_EQ(rgba_entries(), 1u);
    EXPECT_TRUE(rgba_cached("b2", 0, "rgba_1.000"));
    EXPECT_EQ(png_entries(), 1u);  // thumbnails stay
    // An id with no frames is no error.
    EXPECT_EQ(ok("invalidate_pdf_cache", {{"id", "nothing-cached"}}), Json(nullptr));
}

TEST_F(PageScheme, DiagnosticLinesAppearOnlyWhenTheVerboseSwitchIsPresent) {
    open("a1", write_letter_pdf(temp_.path()));
    // Both streams are captured and joined, so the test doesn't depend on which of them a line
    // goes to.
    auto output_of = [&](const std::string& path) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        get(path);
        return ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    };
    ::unsetenv("BREVANTILE_PROTOCOL_VERBOSE");
    EXPECT_EQ(output_of("/page/zz/0"), "");
    ::setenv("BREVANTILE_PROTOCOL_VERBOSE", "", 1);
    // The variable is changed between requests in one process, so the handler has to look at it
    // during the request; a value remembered from the first request would fail here.
    const std::string missing = output_of("/page/zz/0");
    const std::string too_large = output_of("/rgba/page/a1/0?zoom=0");
    // The comma operator runs a plain request first, which stores the frame. Only the second
    // request is captured, and that one is the hit.
    const std::string hit = (get("/rgba/page/a1/0?zoom=0.5"), output_of("/rgba/page/a1/0?zoom=0.5"));
    ::unsetenv("BREVANTILE_PROTOCOL_VERBOSE");
    EXPECT_NE(missing.find("Protocol: Document ID zz NOT FOUND in state. Available keys: [\"a1\"]"), std::string::npos);
    EXPECT_NE(missing.find("Protocol: Returning 404 for brevantile://localhost/page/zz/0"), std::string::npos);
    EXPECT_NE(too_large.find("Protocol: RGBA render error: PDF operation failed: tile too large"), std::string::npos);
    EXPECT_NE(hit.find("Protocol: RGBA Cache HIT for (\"a1\", 0, \"rgba_0.500\")"), std::string::npos);
}

TEST_F(PageScheme, FrameOfASmallImageIsLaidOutLittleEndian) {
    // Three pixels of four bytes make a stride of 12. Two rows take 24 bytes, and with the 16
    // reserved for the header that is the 40 allocated below.
    OffsetRgba image;
    image.offset = kRgbaFrameHeader;
    image.width = 3;
    image.height = 2;
    image.stride = 12;
    image.bytes.assign(40, 0);
    for (std::size_t i = 19; i < 40; i += 4) image.bytes[i] = 255;
    // The address is taken before the move, since image gives up its buffer. Finding the pixels
    // there again proves that the header went into the reserved room without a new allocation.
    const std::uint8_t* pixels = image.bytes.data() + kRgbaFrameHeader;
    const ImageBytes frame = encode_rgba_frame(std::move(image));
    // After the four letters of the tag come width, height and stride, each as four bytes with the
    // lowest first.
    const std::vector<std::uint8_t> head{0x4D, 0x50, 0x58, 0x52, 3, 0, 0, 0, 2, 0, 0, 0, 12, 0, 0, 0};
    ASSERT_EQ(frame->size(), 40u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), frame->begin()));
    for (std::size_t i = 19; i < 40; i += 4) EXPECT_EQ((*frame)[i], 0xFF);
    EXPECT_EQ(frame->data() + kRgbaFrameHeader, pixels);  // the pixels stay where they were rendered

    // Only the bytes are set here; offset, width, height and stride keep their defaults. The
    // encoder throws instead of returning a frame.
    OffsetRgba no_room;
    no_room.bytes.assign(24, 255);
    EXPECT_THROW(encode_rgba_frame(std::move(no_room)), std::invalid_argument);
}

TEST_F(PageScheme, PoisonedDocumentsAnswer404AndPoisonedCachesAreSkipped) {
    open("a1", write_letter_pdf(temp_.path()));
    // The exception leaves the block while the guard is alive, and unwinding through the guard is
    // what poisons the lock. The cache comes before the documents because a poisoned document map
    // makes the request fail whatever state the cache is in.
    try {
        auto guard = state_->rgba_cache.lock();
        throw std::runtime_error("fail while holding the cache");
    } catch (const std::runtime_error&) {
    }
    // Without a usable cache the page is still rendered and answered; prefetching and invalidating
    // also succeed.
    EXPECT_EQ(get("/rgba/page/a1/0?zoom=1").status, 200);
    EXPECT_EQ(ok("prefetch_pages", {{"id", "a1"}, {"pages", {0}}, {"zoom", 1}}), Json(nullptr));
    EXPECT_EQ(ok("invalidate_pdf_cache", {{"id", "a1"}}), Json(nullptr));
    try {
        auto guard = state_->documents.write();
        throw std::runtime_error("fail while holding the documents");
    } catch (const std::runtime_error&) {
    }
    // The documents are indispensable, so here the request fails, and the command names the lock
    // as the cause.
    EXPECT_EQ(get("/rgba/page/a1/0?zoom=1").status, 404);
    EXPECT_EQ(error("get_page_image_bytes", {{"id", "a1"}, {"pageNumber", 0}, {"zoom", 1}}),
              "Failed to acquire state lock");
}

std::vector<std::uint8_t> inflated(const SchemeBody& body, std::size_t expected) {
    // One spare byte lets a stream that is a byte too long inflate, so that the comparison of
    // contents exposes it. The size goes in as capacity and comes back as the length written.
    std::vector<std::uint8_t> out(expected + 1);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, body.data(), body.size()), Z_OK);
    out.resize(size);
    return out;
}

TEST_F(PageScheme, DeflatedFramesInflateToTheRawFrameFreshAndFromTheCache) {
    open("a1", write_letter_pdf(temp_.path()));
    for (const char* path : {"/rgba/page/a1/0?zoom=0.5", "/rgba/tile/a1/0?x=10&y=20&w=300&h=200&zoom=2"}) {
        const std::string uri = std::string("brevantile://localhost") + path;
        // asked deflated first, so the first answer is rendered, the second read from the cache
        const SchemeResponse fresh = handle_page_image_request(*state_, uri, FrameEncoding::Deflated);
        // The raw request uses the same URI between the two deflated ones, so it also shows that
        // asking for deflated frames does not change what raw callers get.
        const SchemeResponse raw = get(path);
        const SchemeResponse cached = handle_page_image_request(*state_, uri, FrameEncoding::Deflated);
        ASSERT_EQ(raw.status, 200) << path;
        EXPECT_EQ(header(raw, "Content-Type"), kRgbaType);
        const std::vector<std::uint8_t> frame(raw.body.begin(), raw.body.end());
        for (const SchemeResponse* r : {&fresh, &cached}) {
            ASSERT_EQ(r->status, 200) << path;
            EXPECT_EQ(header(*r, "Content-Type"), kDeflatedRgbaType) << path;
            EXPECT_EQ(header(*r, "Access-Control-Allow-Origin"), "*");
            // The header gives the inflated length in decimal, which a receiver can't learn from
            // the body's own size.
            EXPECT_EQ(header(*r, kFrameBytesHeader), std::to_string(frame.size())) << path;
            // A script on another origin can read a custom header only if the response exposes it
            // by name.
            EXPECT_EQ(header(*r, "Access-Control-Expose-Headers"), kFrameBytesHeader);
            // a page is mostly paper: far fewer bytes cross than the frame holds
            EXPECT_LT(r->body.size() * 4, frame.size()) << path;
            EXPECT_EQ(inflated(r->body, frame.size()), frame) << path;
        }
    }
}

TEST_F(PageScheme, OnlyAnAcceptNamingTheDeflatedTypeGetsDeflatedFrames) {
    // The type must match a whole list item, after spaces and parameters are removed. A substring
    // search would wrongly accept the name ending in "deflated". A wildcard does not count either,
    // since it doesn't say that the caller can inflate. The null row stands for a request without
    // the header.
    const struct {
        const char* accept;
        FrameEncoding encoding;
    } cases[] = {
        {nullptr, FrameEncoding::Raw},
        {"", FrameEncoding::Raw},
        {"application/x-mupdf-rgba", FrameEncoding::Raw},
        {"*/*", FrameEncoding::Raw},
        {"application/x-mupdf-rgba-deflated", FrameEncoding::Raw},
        {"application/x-mupdf-rgba-deflate", FrameEncoding::Deflated},
        {"application/x-mupdf-rgba, application/x-mupdf-rgba-deflate;q=0.9", FrameEncoding::Deflated},
        {" application/x-mupdf-rgba-deflate ,text/html", FrameEncoding::Deflated},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_encoding_accepted(c.accept), c.encoding) << (c.accept ? c.accept : "(none)");
}

}  // namespace
}  // namespace brev::testing
