/*
 * Sends estimate requests with a company logo path through the command and checks the PDF or the
 * error that comes back. The fixture builds each request from the sample estimate, and the tests
 * place files in or near the logo folder first. Renders share one target path, so a test that
 * renders twice must read or remove the first PDF before the second request.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::estimate_args;

class EstimateLogo : public testing::CommandFixture {
protected:
    fs::path logo_folder() const { return app_data() / "estimate-assets"; }
    fs::path target() const { return temp_ / "estimate.pdf"; }

    void write_bytes(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // A PNG logo grown to exactly `size` bytes; decoders stop at its end chunk.
    void write_padded_png(const fs::path& path, std::size_t size) {
        fs::create_directories(path.parent_path());
        testing::write_png(path, 40, 20);
        // Growing the file fills the new tail with zero bytes, so the picture in front is
        // unchanged.
        fs::resize_file(path, size);
    }

    Json args_with_logo(const std::string& logo_path) {
        Json data = testing::sample_estimate();
        data["company"]["logoPath"] = logo_path;
        return estimate_args(data, target());
    }

    // Reads the PDF now at the target, one entry per image, so call it after a render.
    std::vector<std::string> images() const { return testing::pdf_image_encodings(target()); }
};

TEST_F(EstimateLogo, StoredLogoIsDrawnAboveASmallerTitle) {
    ok("generate_typst_estimate", estimate_args(testing::sample_estimate(), target()));
    // Measured now, because the second render replaces the PDF at the same path.
    const double plain_title = testing::pdf_word_height(target(), "Estimate");
    EXPECT_TRUE(images().empty());

    fs::create_directories(logo_folder());
    testing::write_png(logo_folder() / "company-logo.png", 160, 60);
    ok("generate_typst_estimate", args_with_logo((logo_folder() / "company-logo.png").string()));
    EXPECT_EQ(images().size(), 1u);
    const double logo_title = testing::pdf_word_height(target(), "Estimate");
    ASSERT_GT(plain_title, 0);
    // The expected ratio is 0.75, so 0.73 to 0.77 passes.
    EXPECT_NEAR(logo_title / plain_title, 24.0 / 32.0, 0.02);  // 24 pt under a logo, 32 pt without
}

TEST_F(EstimateLogo, NoLogoWhenThePathIsBlankMissingOrAFolder) {
    fs::create_directories(logo_folder());
    for (const std::string& path :
         {std::string("   "), (logo_folder() / "absent.png").string(), logo_folder().string()}) {
        // Without this, a PDF left by the previous path would satisfy the existence check.
        fs::remove(target());
        ok("generate_typst_estimate", args_with_logo(path));
        EXPECT_TRUE(fs::exists(target())) << path;
        EXPECT_TRUE(images().empty()) << path;
    }
}

TEST_F(EstimateLogo, ImagesOutsideTheLogoFolderAreRefused) {
    fs::create_directories(logo_folder());
    testing::write_png(temp_ / "elsewhere.png", 10, 10);
    // Its name starts with the allowed folder's name, so a plain text prefix comparison would let
    // it through.
    fs::create_directories(app_data() / "estimate-assets-old");
    testing::write_png(app_data() / "estimate-assets-old" / "logo.png", 10, 10);
    // The link's own path is inside the folder but its target is not, so the check has to follow
    // links.
    fs::create_symlink(temp_ / "elsewhere.png", logo_folder() / "link.png");

    const std::string refused = "Invalid path: Company logo must be stored inside the app data logo directory.";
    for (const fs::path& path : {temp_ / "elsewhere.png", app_data() / "estimate-assets-old" / "logo.png",
                                 logo_folder() / "link.png", logo_folder() / ".." / ".." / ".." / "elsewhere.png"}) {
        EXPECT_EQ(error("generate_typst_estimate", args_with_logo(path.string())), refused) << path;
        EXPECT_FALSE(fs::exists(target())) << path;
    }
}

TEST_F(EstimateLogo, TheLogoFolderIsCreatedWhenMissing) {
    testing::write_png(temp_ / "elsewhere.png", 10, 10);
    ASSERT_FALSE(fs::exists(logo_folder()));
    // The request is refused, yet the folder must exist afterwards.
    error("generate_typst_estimate", args_with_logo((temp_ / "elsewhere.png").string()));
    EXPECT_TRUE(fs::is_directory(logo_folder()));
}

TEST_F(EstimateLogo, TenMebibytesPassAndOneByteMoreFails) {
    const fs::path logo = logo_folder() / "company-logo.png";
    // The limit itself is accepted: 10 * 1024 * 1024 = 10,485,760 bytes.
    write_padded_png(logo, 10'485'760);
    ok("generate_typst_estimate", args_with_logo(logo.string()));
    EXPECT_EQ(images().size(), 1u);

    // The PDF of the accepted logo has to go, or the last check would find it.
    fs::remove(target());
    fs::resize_file(logo, 10'485'761);
    EXPECT_EQ(error("generate_typst_estimate", args_with_logo(logo.string())),
              "Validation error: Company logo must be smaller than 10 MB.");
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(EstimateLogo, JpegBytesUnderAnyNameAreEmbeddedAsJpeg) {
    const std::string jpeg = testing::jpeg_bytes();
    ASSERT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    // The name says PNG while the bytes are JPEG, so content and not the extension must pick the
    // format.
    write_bytes(logo_folder() / "company-logo.png", jpeg);
    ok("generate_typst_estimate", args_with_logo((logo_folder() / "company-logo.png").string()));
    EXPECT_EQ(images(), std::vector<std::string>{"jpeg"});
}

TEST_F(EstimateLogo, AnUndecodableLogoFailsTheCompileAndWritesNothing) {
    const fs::path logo = logo_folder() / "company-logo.png";
    write_bytes(logo, "GIF89a not really an image");
    const std::string text = error("generate_typst_estimate", args_with_logo(logo.string()));
    // Searching back from position 0 can match only at the start, so the end of the message is
    // left open.
    EXPECT_EQ(text.rfind("Internal error: Typst compile failed: error: failed to decode image company-logo.png", 0), 0u)
        << text;
    EXPECT_FALSE(fs::exists(target()));

    // A truncated PNG is refused the same way, not drawn half.
    testing::write_png(logo, 50, 50);
    // The PNG signature and IHDR chunk take 8 + 25 = 33 bytes, so 60 keeps the header whole and
    // cuts what follows.
    fs::resize_file(logo, 60);
    EXPECT_NE(error("generate_typst_estimate", args_with_logo(logo.string())).find("invalid PNG"), std::string::npos);
}

TEST_F(EstimateLogo, OversizedImageDimensionsAreRefusedBeforeDecoding) {
    // A tiny PNG header claiming 20000 x 20000 pixels.
    const fs::path logo = logo_folder() / "company-logo.png";
    fs::create_directories(logo_folder());
    testing::write_png(logo, 1, 1);
    std::string bytes = testing::command_output("cat '" + logo.string() + "'");
    const unsigned char size[8] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
    // Width and height fill bytes 16 to 23, after the signature, chunk length and chunk type. Both
    // are big-endian: 0x4E20 = 20000.
    bytes.replace(16, 8, reinterpret_cast<const char*>(size), 8);
    write_bytes(logo, bytes);
    const std::string text = error("generate_typst_estimate", args_with_logo(logo.string()));
    EXPECT_NE(text.find("failed to decode image"), std::string::npos) << text;
}

}  // namespace
}  // namespace brev
