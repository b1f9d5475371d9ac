// Overlays written into copied pages, read back as PDF objects and renders.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "bridge/bridge_internal.h"
#include "bridge/bridge_pdf_write.h"
#include "bridge/bridge_render.h"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "support/command_fixture.hpp"
#include "support/pdf_fixtures.hpp"
#include "support/text_fixtures.hpp"

namespace brev::testing {
namespace {

namespace fs = std::filesystem;

// An output PDF with pages copied from a source opened as its sibling.
class PdfOverlay : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so tests can use out_ unchecked.
    // The re-export test also calls this by hand to begin a second output.
    void SetUp() override {
        auto out = MuPdfDoc::create_pdf();
        ASSERT_TRUE(out.ok());
        out_ = std::move(*out);
    }
    void TearDown() override {
        // The source was opened through out_, so it is released first.
        source_.reset();
        out_.reset();
    }
    // Pages are appended in the order given, and an index may be repeated to get several copies.
    // Only the latest source is kept. A failed ASSERT returns from this helper but does not stop
    // the calling test.
    void copy_from(const fs::path& source, std::initializer_list<int> pages) {
        auto src = out_->open_sibling_doc(source.string());
        ASSERT_TRUE(src.ok());
        source_ = std::move(*src);
        for (int p : pages) ASSERT_TRUE(out_->copy_page(*source_, p).ok());
    }
    // Runs fn(ctx, pdf) on the output document under its lock.
    template <class F>
    void with_pdf(F fn) {
        // The callback must return a result, so a dummy 0 is passed back. Objects that fn gets by
        // lookup are borrowed from the document and must not be dropped.
        auto r = out_->with_bridge([&](ContextHolder* h, BridgeDocument* d) -> AppResult<int> {
            fn(h->ctx, pdf_specifics(h->ctx, d->document));
            return 0;
        });
        ASSERT_TRUE(r.ok());
    }
    ::brev::PdfOverlay begin(int page) {
        // On failure the test is marked as failed and a default overlay is returned. The leading
        // :: is needed because the fixture has the same name as the library type.
        auto ov = out_->begin_overlay(page);
        EXPECT_TRUE(ov.ok());
        return ov.ok() ? *ov : ::brev::PdfOverlay{};
    }
    std::string save_and_text(const fs::path& path) {
        EXPECT_TRUE(out_->save_pdf(path.string()).ok());
        return page_text_of(path);
    }
    static std::string page_text_of(const fs::path& path) {
        // A context of its own keeps the reading independent of the bridge. Handlers must be
        // registered before the open, or MuPDF would recognise no format.
        fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        std::string text;
        // fz_try is built on setjmp. Locals changed inside it and read in the cleanup need
        // volatile, or their values are undefined after a jump.
        fz_document* volatile doc = nullptr;
        fz_buffer* volatile buf = nullptr;
        fz_try(ctx) {
            doc = fz_open_document(ctx, path.c_str());
            buf = fz_new_buffer_from_page_number(ctx, doc, 0, nullptr);
            // The string belongs to the buffer, so it is copied before the buffer is dropped.
            text.assign(fz_string_from_buffer(ctx, buf));
        }
        // This runs on success and on failure. If the open failed both pointers are still null,
        // which the drop functions accept.
        fz_always(ctx) {
            fz_drop_buffer(ctx, buf);
            fz_drop_document(ctx, doc);
        }
        // A failed read gives a marker text, so searches for a note fail instead of the exception
        // escaping.
        fz_catch(ctx) text = "(unreadable)";
        fz_drop_context(ctx);
        return text;
    }

    // Declared first and thus destroyed last, so the files outlive the documents opened from them.
    TempDir dir_;
    std::unique_ptr<MuPdfDoc> out_;
    std::unique_ptr<MuPdfDoc> source_;
};

// Returns the decoded content streams of a page in drawing order. Contents may be missing, a
// single stream or an array, giving zero, one or several strings. The data pointer belongs to the
// buffer, so it is copied before the drop.
std::vector<std::string> contents_of(fz_context* ctx, pdf_obj* page) {
    std::vector<std::string> out;
    pdf_obj* c = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    const int n = pdf_is_array(ctx, c) ? pdf_array_len(ctx, c) : (c ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        pdf_obj* s = pdf_is_array(ctx, c) ? pdf_array_get(ctx, c, i) : c;
        fz_buffer* b = pdf_load_stream(ctx, s);
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, b, &data);
        out.emplace_back(reinterpret_cast<char*>(data), len);
        fz_drop_buffer(ctx, b);
    }
    return out;
}

TEST_F(PdfOverlay, ContentsBecomeSaveOldRestoreThenTheOverlay) {
    // Three copies of one page let a single stream, an array and missing contents be tested side
    // by side.
    copy_from(write_letter_pdf(dir_.path()), {0, 0, 0});
    with_pdf([](fz_context* ctx, pdf_document* pdf) {
        // Page 1 gets an array of two streams, page 2 no contents at all.
        pdf_obj* p1 = pdf_lookup_page_obj(ctx, pdf, 1);
        pdf_obj* old = pdf_dict_get(ctx, p1, PDF_NAME(Contents));
        pdf_obj* arr = pdf_new_array(ctx, pdf, 2);
        // The array takes its own reference to the stream, so the stream survives when the array
        // replaces it as Contents. put_drop then hands the only reference to the array over to the
        // page.
        pdf_array_push(ctx, arr, old);
        pdf_array_push(ctx, arr, old);
        pdf_dict_put_drop(ctx, p1, PDF_NAME(Contents), arr);
        pdf_dict_del(ctx, pdf_lookup_page_obj(ctx, pdf, 2), PDF_NAME(Contents));
    });
    std::vector<std::string> before;
    // Read before any overlay begins, so it can be compared with the stream found between q and Q
    // afterwards.
    with_pdf([&](fz_context* ctx, pdf_document* pdf) { before = contents_of(ctx, pdf_lookup_page_obj(ctx, pdf, 0)); });
    for (int page = 0; page < 3; ++page) {
        auto ov = begin(page);
        EXPECT_EQ(mupdf_overlay_rect(ov.ctx, ov.overlay, 10, 10, 20, 20, 1, 0, 0, 1, 1, 1), 0);
        EXPECT_EQ(mupdf_end_overlay(ov.ctx, ov.overlay), 0);
    }
    with_pdf([&](fz_context* ctx, pdf_document* pdf) {
        // The old content is enclosed in q and Q so that a transform, clip or colour it leaves
        // behind can't affect the overlay. One old stream plus q, Q and the call of the form makes
        // four.
        const auto single = contents_of(ctx, pdf_lookup_page_obj(ctx, pdf, 0));
        ASSERT_EQ(single.size(), 4u);
        EXPECT_EQ(single[0], "q\n");
        EXPECT_EQ(single[1], before[0]);
        EXPECT_EQ(single[2], "Q\n");
        EXPECT_EQ(single[3], "/BrevOverlay0 Do\n");
        const auto two = contents_of(ctx, pdf_lookup_page_obj(ctx, pdf, 1));
        // With two old streams the count is five and Q moves to index 3. One pair encloses both,
        // since the streams of an array are read as one sequence.
        ASSERT_EQ(two.size(), 5u);
        EXPECT_EQ(two[0], "q\n");
        EXPECT_EQ(two[3], "Q\n");
        const auto none = contents_of(ctx, pdf_lookup_page_obj(ctx, pdf, 2));
        // With nothing drawn before, there is no state to save, so the overlay stands alone.
        ASSERT_EQ(none.size(), 1u);
        EXPECT_EQ(none[0], "/BrevOverlay0 Do\n");
    });
}

TEST_F(PdfOverlay, InheritedResourcesAreMadeThePagesOwnBeforeTheOverlayJoins) {
    copy_from(write_letter_pdf(dir_.path()), {0});
    with_pdf([](fz_context* ctx, pdf_document* pdf) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, pdf, 0);
        // The parent takes its own reference before the page's entry is deleted, so the dictionary
        // stays alive and the page now inherits it.
        pdf_dict_put(ctx, pdf_dict_get(ctx, page, PDF_NAME(Parent)), PDF_NAME(Resources),
                     pdf_dict_get(ctx, page, PDF_NAME(Resources)));
        pdf_dict_del(ctx, page, PDF_NAME(Resources));
    });
    auto ov = begin(0);
    ov.draw_text(72, 300, "Overlay", 12, 0, 0, 0);
    ASSERT_EQ(mupdf_end_overlay(ov.ctx, ov.overlay), 0);
    with_pdf([](fz_context* ctx, pdf_document* pdf) {
        // A plain dictionary lookup does not climb to the parent, so a dictionary found here is
        // the page's own. Had it held only the overlay form, it would hide the inherited one and
        // the old text would lose its font.
        pdf_obj* own = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, pdf, 0), PDF_NAME(Resources));
        ASSERT_TRUE(pdf_is_dict(ctx, own));
        EXPECT_GT(pdf_dict_len(ctx, pdf_dict_get(ctx, own, PDF_NAME(Font))), 0);  // the page's own font stays
        EXPECT_NE(pdf_dict_getp(ctx, own, "XObject/BrevOverlay0"), nullptr);
    });
    const std::string text = save_and_text(dir_ / "inherited.pdf");
    EXPECT_NE(text.find("Letter page"), std::string::npos);
    EXPECT_NE(text.find("Overlay"), std::string::npos);
}

TEST_F(PdfOverlay, PageWithoutResourcesGetsOnlyTheOverlayForm) {
    copy_from(write_letter_pdf(dir_.path()), {0});
    with_pdf([](fz_context* ctx, pdf_document* pdf) {
        pdf_dict_del(ctx, pdf_lookup_page_obj(ctx, pdf, 0), PDF_NAME(Resources));
    });
    auto ov = begin(0);
    ov.draw_text(72, 300, "Overlay", 12, 0, 0, 0);
    ASSERT_EQ(mupdf_end_overlay(ov.ctx, ov.overlay), 0);
    with_pdf([](fz_context* ctx, pdf_document* pdf) {
        pdf_obj* own = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, pdf, 0), PDF_NAME(Resources));
        // The single entry is XObject. The note's font is absent here because it lives in the
        // resources of the form.
        ASSERT_EQ(pdf_dict_len(ctx, own), 1);
        pdf_obj* xobjects = pdf_dict_get(ctx, own, PDF_NAME(XObject));
        ASSERT_EQ(pdf_dict_len(ctx, xobjects), 1);
        EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get_key(ctx, xobjects, 0)), "BrevOverlay0");
    });
}

TEST_F(PdfOverlay, DrawingLandsWhereItWasPlacedOnTopOfThePage) {
    copy_from(write_letter_pdf(dir_.path()), {0});
    auto ov = begin(0);
    // The rectangle covers x 300 to 340 and y 400 to 430, measured from the top left, so the pixel
    // (320, 415) read below is near its centre.
    EXPECT_EQ(mupdf_overlay_rect(ov.ctx, ov.overlay, 300, 400, 40, 30, 1, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(mupdf_overlay_rect(ov.ctx, ov.overlay, 100, 100, 50, 50, 2, 0, 1, 0, 1, 0), 0);  // stroked
    // No image data at all is accepted and draws nothing, whereas bytes that are no image give an
    // error. The rectangle drawn after that shows that the failure doesn't spoil the overlay.
    EXPECT_EQ(mupdf_overlay_image(ov.ctx, ov.overlay, nullptr, 0, 0, 0, 10, 10, 1), 0);
    const std::uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(mupdf_overlay_image(ov.ctx, ov.overlay, junk, 5, 0, 0, 10, 10, 1), BRIDGE_ERR_OVERLAY_DRAW);
    EXPECT_EQ(mupdf_overlay_rect(ov.ctx, ov.overlay, 500, 700, 10, 10, 1, 0, 0, 0, 1, 1), 0);  // still usable
    ov.draw_text(72, 600, "Note text", 12, 0, 0, 0);
    EXPECT_EQ(mupdf_end_overlay(ov.ctx, ov.overlay), 0);
    ASSERT_TRUE(out_->save_pdf((dir_ / "drawn.pdf").string()).ok());
    EXPECT_NE(page_text_of(dir_ / "drawn.pdf").find("Note text"), std::string::npos);

    // The saved file is opened again so that the check covers what was written, not what is in
    // memory. At scale 1 a pixel is a point, and the coordinates above can be used as they are.
    auto drawn = MuPdfDoc::open((dir_ / "drawn.pdf").string());
    ASSERT_TRUE(drawn.ok());
    auto img = (*drawn)->render_page_rgba(0, 1);
    ASSERT_TRUE(img.ok());
    // Rows are found by stride and the product is computed as size_t. The pointer is to the red
    // byte; green and blue follow.
    auto px = [&](int x, int y) { return img->pixels.data() + static_cast<std::size_t>(y) * img->stride + x * 4; };
    EXPECT_EQ(px(320, 415)[0], 0);
    EXPECT_EQ(px(320, 415)[2], 255);  // blue fill
    // The square from 100 to 150 was only outlined, so its centre still shows the page, while x =
    // 100 lies on the stroke itself. Limits are used instead of exact values because edges may be
    // blended.
    EXPECT_GT(px(125, 125)[0], 200);  // the page's red square shows inside the stroke
    EXPECT_LT(px(125, 125)[1], 50);
    EXPECT_GT(px(100, 125)[1], 200);  // green outline on the left edge
    EXPECT_LT(px(100, 125)[0], 50);
    EXPECT_LT(px(505, 705)[0], 30);  // black square after the failed image
}

// compressBound gives the largest size the output can need. compress then puts the real length in
// size, and the vector is cut to it.
std::vector<std::uint8_t> zlib_of(const std::vector<std::uint8_t>& bytes) {
    uLongf size = compressBound(bytes.size());
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, bytes.data(), bytes.size()), Z_OK);
    out.resize(size);
    return out;
}

TEST_F(PdfOverlay, StampLiesBeneathTheOtherDrawingInItsPlaceOnRotatedPagesToo) {
    copy_from(write_letter_pdf(dir_.path()), {0, 0});
    with_pdf([](fz_context* ctx, pdf_document* pdf) {
        // The second page is shown turned by 90 degrees. The loops below use the same coordinates
        // for both pages, so positions refer to the page as displayed.
        pdf_dict_put_int(ctx, pdf_lookup_page_obj(ctx, pdf, 1), PDF_NAME(Rotate), 90);
    });
    // 4 x 2 pixels, opaque red at the top left and the bottom right, clear
    // elsewhere. Colour samples less their left neighbour.
    const auto rgb = zlib_of({255, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0});
    // Alpha has one byte per pixel and is not stored as differences: the first row is opaque on
    // the left half, the second on the right.
    const auto alpha = zlib_of({255, 255, 0, 0, 0, 0, 255, 255});
    // Kept beyond the loop for the call without an overlay, which still needs a context.
    ContextHolder* holder = nullptr;
    for (int page = 0; page < 2; ++page) {
        auto ov = begin(page);
        holder = ov.ctx;
        // Drawn first, yet on top: stamps are the ground layer.
        EXPECT_EQ(mupdf_overlay_rect(ov.ctx, ov.overlay, 240, 330, 20, 20, 1, 0, 0, 1, 1, 1), 0);
        EXPECT_EQ(mupdf_overlay_stamp(ov.ctx, ov.overlay, 4, 2, rgb.data(), rgb.size(), alpha.data(), alpha.size(), 200,
                                      300, 400, 100),
                  0);
        // A stamp without colour data is refused, and ending the overlay must still succeed
        // afterwards.
        EXPECT_EQ(mupdf_overlay_stamp(ov.ctx, ov.overlay, 4, 2, nullptr, 0, alpha.data(), alpha.size(), 0, 0, 4, 2),
                  BRIDGE_ERR_OVERLAY_DRAW);
        EXPECT_EQ(mupdf_end_overlay(ov.ctx, ov.overlay), 0);
    }
    // A null overlay is accepted and does nothing.
    EXPECT_EQ(
        mupdf_overlay_stamp(holder, nullptr, 4, 2, rgb.data(), rgb.size(), alpha.data(), alpha.size(), 0, 0, 4, 2), 0);
    ASSERT_TRUE(out_->save_pdf((dir_ / "stamped.pdf").string()).ok());

    auto stamped = MuPdfDoc::open((dir_ / "stamped.pdf").string());
    ASSERT_TRUE(stamped.ok());
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        auto img = (*stamped)->render_page_rgba(page, 1);
        ASSERT_TRUE(img.ok());
        auto px = [&](int x, int y) {
            const std::uint8_t* p = img->pixels.data() + static_cast<std::size_t>(y) * img->stride + x * 4;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const std::array<int, 3> red{255, 0, 0}, white{255, 255, 255};
        // The stamp spans x 200 to 600 and y 300 to 400, so each of its pixels covers 100 x 50
        // points. (220, 320) falls in the first column and row, (580, 380) in the last of both;
        // the other two corners are clear.
        EXPECT_EQ(px(220, 320), red);  // first row at the top
        EXPECT_EQ(px(580, 380), red);
        EXPECT_EQ(px(580, 320), white);  // the page through the clear pixels
        EXPECT_EQ(px(220, 380), white);
        // The rectangle lies inside the red quarter, so blue here proves that it was painted after
        // the stamp.
        EXPECT_EQ(px(250, 340), (std::array<int, 3>{0, 0, 255}));  // the rectangle drawn first
        EXPECT_EQ(px(220, 410), white);                            // below the stamp
    }
}

TEST_F(PdfOverlay, ReExportKeepsBothNotesInHelveticaWithTheirOwnResources) {
    copy_from(write_letter_pdf(dir_.path()), {0});
    auto first = begin(0);
    first.draw_text(72, 500, "First note", 12, 0, 0, 0);
    ASSERT_EQ(mupdf_end_overlay(first.ctx, first.overlay), 0);
    ASSERT_TRUE(out_->save_pdf((dir_ / "once.pdf").string()).ok());
    // Calling these by hand closes the first output and begins a new one. The temporary directory
    // is untouched, so once.pdf can serve as the source.
    TearDown();
    SetUp();
    copy_from(dir_ / "once.pdf", {0});
    auto second = begin(0);
    second.draw_text(72, 540, "Second note", 12, 0, 0, 0);
    ASSERT_EQ(mupdf_end_overlay(second.ctx, second.overlay), 0);
    const std::string text = save_and_text(dir_ / "twice.pdf");
    EXPECT_NE(text.find("First note"), std::string::npos);
    EXPECT_NE(text.find("Second note"), std::string::npos);
    with_pdf([](fz_context* ctx, pdf_document* pdf) {
        pdf_obj* xobjects = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, pdf, 0), "Resources/XObject");
        // The copied page already holds BrevOverlay0, so the new form must take the next free
        // name. Reusing the name would make the first note's drawing call show the second.
        for (const char* name : {"BrevOverlay0", "BrevOverlay1"}) {
            // Fonts are looked up inside each form, because notes from separate exports must not
            // depend on each other's resources or on the page's.
            pdf_obj* fonts = pdf_dict_getp(ctx, pdf_dict_gets(ctx, xobjects, name), "Resources/Font");
            ASSERT_GT(pdf_dict_len(ctx, fonts), 0) << name;
            const char* base = pdf_to_name(ctx, pdf_dict_get(ctx, pdf_dict_get_val(ctx, fonts, 0), PDF_NAME(BaseFont)));
            EXPECT_STREQ(base, "Helvetica") << name;
        }
    });
}

TEST_F(PdfOverlay, MeasuringAndRefusedCalls) {
    copy_from(write_letter_pdf(dir_.path()), {0});
    auto ov = begin(0);
    const float ab = ov.measure_text("ab", 10);
    // A second letter must add width, and two letters at size 10 stay below 20 because each is
    // narrower than the font size.
    EXPECT_GT(ab, ov.measure_text("a", 10));
    EXPECT_LT(ab, 20.0f);
    EXPECT_LT(mupdf_measure_text(ov.ctx, ov.overlay, "", 10), -1e6f);  // MuPDF's empty box
    EXPECT_EQ(ov.measure_text("", 10), 0.0f);
    // A NUL is measured as U+FFFD. The explicit length keeps the view from ending at the NUL, and
    // the other literal is split because a b directly after \xBD would be read as another hex
    // digit.
    EXPECT_EQ(ov.measure_text(std::string_view("a\0b", 3), 10), ov.measure_text("a\xEF\xBF\xBD"
                                                                                "b",
                                                                                10));
    EXPECT_EQ(mupdf_measure_text(ov.ctx, nullptr, "ab", 10), 0.0f);
    // A null text is accepted without an error and draws nothing.
    EXPECT_EQ(mupdf_overlay_text(ov.ctx, ov.overlay, 0, 0, nullptr, 10, 0, 0, 0), 0);
    EXPECT_EQ(mupdf_end_overlay(ov.ctx, ov.overlay), 0);
    EXPECT_EQ(mupdf_end_overlay(ov.ctx, nullptr), 0);
    // The output has one page, so index 1 is past the end.
    EXPECT_EQ(out_->begin_overlay(1).ok(), false);
    EXPECT_EQ(out_->begin_overlay(1).error().display(), "PDF operation failed: Failed to begin overlay (ec: 8)");
}

TEST_F(PdfOverlay, DocumentsThatAreNotPdfAreRefused) {
    write_fixture_png(dir_ / "image.png", 20, 20, {});
    // MuPDF opens images as documents too, so the open succeeds and the refusal comes only when
    // PDF objects are needed.
    auto image = MuPdfDoc::open((dir_ / "image.png").string());
    ASSERT_TRUE(image.ok());
    EXPECT_EQ((*image)->begin_overlay(0).error().display(), "PDF operation failed: Failed to begin overlay (ec: 8)");
    auto sibling = out_->open_sibling_doc((dir_ / "image.png").string());
    ASSERT_TRUE(sibling.ok());
    // Here the output is a PDF and the source is not; copying needs both to be.
    EXPECT_EQ(out_->copy_page(**sibling, 0).error().display(), "PDF operation failed: Failed to copy page (ec: 8)");
    const auto saved = (*image)->save_pdf((dir_ / "x.pdf").string());
    EXPECT_EQ(saved.error().display(),
              "PDF operation failed: Failed to save PDF to " + (dir_ / "x.pdf").string() + ": Not a PDF document");
    // Released while out_, through which it was opened, is still alive.
    sibling->reset();
}

}  // namespace
}  // namespace brev::testing
