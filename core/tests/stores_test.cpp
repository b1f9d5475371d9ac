// The settings, company logo and user templates stores, end to end through
// dispatch in a temporary per-user data folder.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cairo.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include "commands/logo_image.hpp"
#include "support/command_fixture.hpp"
#include "support/silent_host.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::CommandFixture;

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care about the difference also ask fs::exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An existing file is truncated first, and the stream closes on return, so the next command reads
// the whole text. The parent folder must already exist: the stream does not create it.
void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

class SettingsStore : public CommandFixture {
protected:
    fs::path settings_file() const { return app_data() / "settings.json"; }
};

TEST_F(SettingsStore, AFreshProfileGetsItsFolderButNoFile) {
    // An unset key answers null and is no error. This first read is what creates the folder, which
    // the next two lines tell apart from creating the file.
    EXPECT_EQ(ok("get_setting", {{"key", "est.co.name"}}), Json(nullptr));
    EXPECT_TRUE(fs::is_directory(app_data()));
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_EQ(call("get_all_settings").text, "{}");
}

// Deleting still saves when there was nothing to remove, so the file appears, and an empty object
// is written as "{}" without a line break inside.
TEST_F(SettingsStore, DeletingAnAbsentKeyWritesAnEmptyObject) {
    EXPECT_EQ(ok("delete_setting", {{"key", "nothing"}}), Json(nullptr));
    EXPECT_EQ(slurp(settings_file()), "{}");
}

TEST_F(SettingsStore, SetReplacesAndTheFileHoldsEachKeyOnceInItsLayout) {
    ok("set_setting", {{"key", "est.co.name"}, {"value", "Acme"}});
    ok("set_setting", {{"key", "est.co.name"}, {"value", "Acme Build"}});
    // The empty string is an ordinary key and an ordinary value: it must come back as "", not as
    // the null of an absent key.
    ok("set_setting", {{"key", ""}, {"value", ""}});
    EXPECT_EQ(ok("get_setting", {{"key", "est.co.name"}}), Json("Acme Build"));
    EXPECT_EQ(ok("get_setting", {{"key", ""}}), Json(""));
    const std::string text = slurp(settings_file());
    // "{", one member a line with two spaces, "}", no final newline.
    const bool either_order = text == "{\n  \"est.co.name\": \"Acme Build\",\n  \"\": \"\"\n}" ||
                              text == "{\n  \"\": \"\",\n  \"est.co.name\": \"Acme Build\"\n}";
    // The order of the members is left open, so both layouts pass; the spacing and the single
    // "est.co.name" entry are not.
    EXPECT_TRUE(either_order) << text;
}

TEST_F(SettingsStore, ValuesWithEscapesAndLettersRoundTrip) {
    const std::string value = "say \"hi\"\\ there\nüber";
    ok("set_setting", {{"key", "k"}, {"value", value}});
    EXPECT_EQ(ok("get_setting", {{"key", "k"}}), Json(value));
    EXPECT_EQ(slurp(settings_file()), "{\n  \"k\": \"say \\\"hi\\\"\\\\ there\\nüber\"\n}");
}

TEST_F(SettingsStore, ADuplicateKeyReadsAsItsLastValueAndIsWrittenOnce) {
    fs::create_directories(app_data());
    spit(settings_file(), " {\"a\": \"1\", \"a\": \"2\"}\n");
    EXPECT_EQ(ok("get_setting", {{"key", "a"}}), Json("2"));
    // Setting another key rewrites the whole file, which is what folds the two "a" members into
    // one.
    ok("set_setting", {{"key", "b"}, {"value", "3"}});
    EXPECT_EQ(ok("get_all_settings"), Json::parse(R"({"a":"2","b":"3"})"));
    const std::string text = slurp(settings_file());
    // The first and the last place where "a" occurs are the same, so it is there once. That it is
    // there at all follows from the line above.
    EXPECT_EQ(text.find("\"a\""), text.rfind("\"a\""));
}

// A file that cannot be the settings would fail every settings command for
// good: it is kept under a dated name, the interface is told once, and the
// defaults serve.
TEST_F(SettingsStore, ACorruptOrOversizedFileIsMovedAsideOnceAndTheDefaultsServe) {
    // Columns count from 1: in {"a": 5} the 5 is the seventh character, and in {"a": "b"} x the x
    // is the twelfth. The sixth file holds 2097152 letters against a limit of 1048576 bytes. The
    // last one never closes its 100000 brackets, yet the answer must name the depth, not the
    // missing ends.
    const std::pair<std::string, const char*> files[] = {
        {"{\"a\": 5}", "invalid type: integer `5`, expected a string at line 1 column 7"},
        {"[\"a\"]", "invalid type: sequence, expected struct SettingsFile at line 1 column 1"},
        {"{\"a\": \"b\"} x", "trailing characters at line 1 column 12"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\n  \"a\": \"b\",\n  oops\n}", "key must be a string at line 3 column 3"},
        {"{\"a\": \"" + std::string(2 << 20, 'x') + "\"}", "it is larger than 1048576 bytes"},
        {"{\"a\": " + std::string(100000, '[') + "}", "it is nested deeper than 512 levels"},
    };
    fs::create_directories(app_data());
    // The event list keeps growing over the rounds, so each round compares with the count from the
    // round before and expects exactly one more.
    std::size_t events_before = 0;
    for (const auto& [content, reason] : files) {
        SCOPED_TRACE(reason);
        spit(settings_file(), content);
        // The read itself moves the bad file aside and still succeeds, answering null as for a
        // fresh profile.
        EXPECT_EQ(ok("get_setting", {{"key", "a"}}), Json(nullptr));
        EXPECT_FALSE(fs::exists(settings_file()));
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(app_data()))
            if (entry.path().filename().string().starts_with("settings.broken-")) aside.push_back(entry.path());
        // This must stop the test when it fails, because aside[0] is used right after it.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(
            std::regex_match(aside[0].filename().string(), std::regex(R"(settings\.broken-\d{8}-\d{6}\.json)")));
        EXPECT_EQ(slurp(aside[0]), content);
        // Without this the next round would find two files set aside and fail its count.
        fs::remove(aside[0]);

        // Saving must work again straight after the reset, and must hold only the new key. The
        // file it writes is overwritten by the next round's content.
        ok("set_setting", {{"key", "a"}, {"value", "x"}});
        EXPECT_EQ(ok("get_all_settings"), Json::parse(R"({"a":"x"})"));
        const auto events = app_.events();
        // The get, the set and the second read above together raise one event, not one each.
        ASSERT_EQ(events.size(), events_before + 1);
        EXPECT_EQ(events.back().event, "settings-file-reset");
        EXPECT_EQ(events.back().payload["reason"], reason);
        events_before = events.size();
    }
}

// The file changes between two commands of the same running app, so a value remembered from the
// set would answer "1" here.
TEST_F(SettingsStore, AFileEditedOutsideIsReadAsEdited) {
    ok("set_setting", {{"key", "a"}, {"value", "1"}});
    spit(settings_file(), "{\"a\":\"edited\"}");
    EXPECT_EQ(ok("get_setting", {{"key", "a"}}), Json("edited"));
}

class TemplatesStore : public CommandFixture {};

TEST_F(TemplatesStore, AFreshProfileLoadsAnEmptyListAndSavesIntoANewFolder) {
    // The answer is a JSON string holding the text [], not an array. Unlike a settings read, this
    // load leaves the data folder uncreated.
    EXPECT_EQ(ok("load_user_templates"), Json("[]"));
    EXPECT_FALSE(fs::exists(app_data()));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ok("save_user_templates", {{"templatesJson", "[{\"name\":\"Wände\"}]"}}), Json(nullptr));
    // The saved text has 18 characters, but ä takes two bytes in UTF-8, which makes the 19 in the
    // message.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Length in bytes, not characters.
    EXPECT_EQ(printed, "[Templates] Saved 19 bytes to " + (app_data() / "templates.json").string() + "\n");
    EXPECT_EQ(ok("load_user_templates"), Json("[{\"name\":\"Wände\"}]"));
}

// The store does not parse what it is given. The empty text matters too: once saved it loads as
// "", not as the "[]" of a store that has no file.
TEST_F(TemplatesStore, AnyTextIsStoredAndReturnedUnchanged) {
    for (const char* text : {"", "not json {", "[]"}) {
        ok("save_user_templates", {{"templatesJson", text}});
        EXPECT_EQ(ok("load_user_templates"), Json(text));
    }
}

TEST_F(TemplatesStore, TheCatalogueIsAskedOnlyAtAnHttpsAddressThatIsSet) {
    // With no address set the command answers null instead of failing.
    EXPECT_EQ(ok("query_template_catalogue"), Json(nullptr));
    for (const char* refused : {"http://catalogue.example/api", "file:///etc/passwd", "catalogue.example"}) {
        ok("set_setting", {{"key", "templateCatalogueUrl"}, {"value", refused}});
        // rfind with position 0 can only match at the start, so it tests for a prefix without
        // searching the rest; the tests below use the same form.
        EXPECT_EQ(error("query_template_catalogue").rfind("Template catalogue: ", 0), 0u) << refused;
    }
    // nothing listens on port 9 of this machine: the fetch is made, and fails with its cause
    ok("set_setting", {{"key", "templateCatalogueUrl"}, {"value", "https://127.0.0.1:9/api"}});
    const std::string failed = error("query_template_catalogue");
    EXPECT_EQ(failed.rfind("Template catalogue: ", 0), 0u) << failed;
    EXPECT_NE(failed.find("127.0.0.1"), std::string::npos) << failed;
}

// The catalogue's own deadline, not one lowered by the environment: the wait
// is the behaviour under test.
TEST_F(TemplatesStore, ASilentCatalogueIsGivenUpAtItsDeadlineWhichTheErrorNames) {
    const testing::SilentHost host;
    // The address carries a fragment on purpose: the query has to go in before it, so /api#top is
    // asked as /api?query=templates.getActiveTemplates#top. Put after the #, it would not be sent
    // to the host.
    ok("set_setting", {{"key", "templateCatalogueUrl"}, {"value", host.url("/api#top")}});
    const auto began = std::chrono::steady_clock::now();
    const std::string failed = error("query_template_catalogue");
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(failed, "Template catalogue: cannot fetch " + host.url("/api?query=templates.getActiveTemplates#top") +
                          ": the host did not send its whole answer within 30 s");
    // The lower bound proves that the wait really took place, with a second of slack below the 30
    // s. The upper one leaves room for a slow machine but still catches a wait that does not end.
    EXPECT_GE(took, std::chrono::seconds(29));
    EXPECT_LT(took, std::chrono::seconds(90));
}

TEST_F(TemplatesStore, AFolderInPlaceOfTheFileFailsTheLoad) {
    // A folder with the file's name exists but cannot be read as a file, so the load must report
    // an error and not fall back to the "[]" of a missing file.
    fs::create_directories(app_data() / "templates.json");
    EXPECT_EQ(error("load_user_templates").rfind("Failed to read templates: ", 0), 0u);
}

// ---- company logo ----

std::string png_of(int w, int h, cairo_format_t format) {
    // The format decides what the PNG holds: ARGB32 is written with an alpha channel, RGB24
    // without one.
    cairo_surface_t* s = cairo_image_surface_create(format, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int n) {
            // Cairo hands over the PNG in pieces, so they are appended. The lambda captures
            // nothing, since it has to convert to a plain C function pointer, and reaches the
            // string through the closure argument.
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

std::string jpeg_of(int w, int h) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the memory itself and grows it as
    // needed; it stays the caller's to free.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults are derived from the input colour space, so that has to be set first.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3, 128);
    // jpeg_write_scanlines moves next_scanline on, which is what ends the loop. The same grey row
    // serves for the whole height.
    while (c.next_scanline < c.image_height) {
        unsigned char* r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The buffer and its size are final only after jpeg_finish_compress. The copy is made before
    // free, because jpeg_destroy_compress leaves this buffer alone.
    std::string out(reinterpret_cast<char*>(buf), size);
    jpeg_destroy_compress(&c);
    free(buf);
    return out;
}

std::string webp_of(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 200);
    uint8_t* out = nullptr;
    // The stride is w * 3 because the rows are packed without padding. The encoder allocates the
    // output, which must go back through WebPFree.
    const size_t n = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out);
    std::string bytes(reinterpret_cast<char*>(out), n);
    WebPFree(out);
    return bytes;
}

std::string bmp_of(int w, int h) {
    // BMP rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12, so
    // a 3x2 image is 54 + 24 = 78 bytes long.
    const int row = ((w * 3 + 3) / 4) * 4;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
    std::string b(size, '\0');
    // BMP numbers are little-endian, lowest byte first.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    // The pixels start after the 14-byte file header and the 40-byte info header, hence 54 here
    // and 40 in the next field.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    // One plane and 24 bits a pixel. Both are 16-bit fields whose high byte is already zero from
    // the fill.
    b[26] = 1;
    b[28] = 24;
    for (std::size_t i = 54; i < b.size(); ++i) b[i] = static_cast<char>(0x40);
    return b;
}

// The length is given because the bytes include zeros; without it the string would end at the
// first one.
const std::string kOnePixelGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
    43);

// IHDR of a PNG: width, height, bit depth, colour type.
struct PngHeader {
    std::uint32_t width, height;
    int depth, color_type;
};
// Reads at fixed offsets: 8 bytes of signature, 4 of chunk length and 4 of chunk type put the
// width at 16. The string must be a PNG of at least 26 bytes, as nothing is checked here.
PngHeader png_header(const std::string& png) {
    auto be32 = [&](std::size_t at) {
        // The cast to unsigned char comes first, since a byte of 0x80 or more could otherwise be
        // widened as a negative number and spoil the higher bits.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    return {be32(16), be32(20), static_cast<unsigned char>(png[24]), static_cast<unsigned char>(png[25])};
}

// A PNG signature and IHDR (with a valid CRC) declaring a huge image, and nothing else.
std::string png_declaring(std::uint32_t w, std::uint32_t h) {
    std::string chunk = "IHDR";
    for (std::uint32_t v : {w, h})
        for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    chunk += std::string("\x08\x06\x00\x00\x00", 5);
    // A PNG chunk's CRC covers its type and data but not its length, so it is taken before the
    // length is put in front.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    std::string png = "\x89PNG\r\n\x1a\n";
    // The length 0x0d is 13: two 4-byte sides and the five bytes that follow them.
    png += std::string("\x00\x00\x00\x0d", 4) + chunk;
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    return png;
}

// A store file that is a link (as a user keeping settings in a synced
// folder makes) is written through: the link stays, its target gets the
// bytes, and the temporary lies beside the target, never left behind.
TEST_F(SettingsStore, SettingsAndTemplatesWriteThroughALinkToItsTarget) {
    const fs::path elsewhere = temp_ / "synced";
    fs::create_directories(elsewhere);
    fs::create_directories(app_data());
    struct Store {
        const char* file;
        const char* command;
        Json args;
        std::string saved;
    };
    const Store stores[] = {
        {"settings.json", "set_setting", {{"key", "k"}, {"value", "v"}}, "{\n  \"k\": \"v\"\n}"},
        {"templates.json", "save_user_templates", {{"templatesJson", "[1]"}}, "[1]"},
    };
    for (const Store& store : stores) {
        SCOPED_TRACE(store.file);
        const fs::path real = elsewhere / store.file, link = app_data() / store.file;
        // A chain of two links, the last relative and dangling until the first save.
        const fs::path hop = temp_ / "hops" / store.file;
        fs::create_directories(hop.parent_path());
        // A relative link is resolved from the folder it lies in, so from hops the .. leads to
        // temp_ and on to synced.
        fs::create_symlink(fs::path("..") / "synced" / store.file, hop);
        fs::create_symlink(hop, link);
        ok(store.command, store.args);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
        EXPECT_EQ(slurp(real), store.saved);
        // The first save had to create the target, this one has to replace it; reading through the
        // link then shows that the chain still holds.
        ok(store.command, store.args);
        EXPECT_EQ(slurp(link), store.saved);
    }
    // Two names in each of the two folders are expected, so a temporary left in either would show
    // up as a fifth.
    std::vector<std::string> left;
    for (const fs::path& folder : {elsewhere, app_data()})
        for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    // A directory is listed in no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"settings.json", "settings.json", "templates.json", "templates.json"}));

    // A loop of links is refused with the system's words, and nothing is written.
    fs::remove(app_data() / "templates.json");
    // The link points at itself, so resolving it can never reach a file.
    fs::create_symlink(app_data() / "templates.json", app_data() / "templates.json");
    EXPECT_EQ(error("save_user_templates", {{"templatesJson", "[2]"}}),
              "Failed to write templates: Too many levels of symbolic links (os error 40)");
}

class LogoStore : public CommandFixture {
protected:
    fs::path stored() const { return app_data() / "estimate-assets" / "company-logo.png"; }
    // Sources lie in temp_, outside the data folder, so writing one never touches the stored logo.
    // Reusing a name overwrites the earlier source.
    fs::path source(const std::string& name, const std::string& bytes) {
        const fs::path p = temp_ / name;
        spit(p, bytes);
        return p;
    }
    Json import(const fs::path& p) { return ok("import_company_logo", {{"sourcePath", p.string()}}); }
    std::string import_error(const fs::path& p) { return error("import_company_logo", {{"sourcePath", p.string()}}); }
};

TEST_F(LogoStore, TheExtensionIsCheckedBeforeTheFileIsLookedAt) {
    const std::string bad_ext = "Validation error: Company logo must be a PNG, JPG, WebP, BMP, or GIF image.";
    // None of these files is created, so a lookup made first would answer "File not found"
    // instead. A name that is only ".png" counts as having no extension, and so does a path ending
    // in a slash.
    for (const char* name : {"a.png.txt", "a.tiff", ".png", "a.", "noext", "dir.png/"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(import_error(temp_ / name), bad_ext);
    }
    // Here the extension passes, in capitals too, and only then is the missing file reported.
    for (const char* name : {"missing.PNG", "missing.Jpeg", "missing.webp", "missing.bmp", "missing.gif"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(import_error(temp_ / name).rfind("File not found: Company logo not found: ", 0), 0u);
    }
}

TEST_F(LogoStore, OnlyRegularFilesAreRead) {
    fs::create_directories(temp_ / "folder.png");
    EXPECT_EQ(import_error(temp_ / "folder.png"), "Validation error: Company logo path is not a file.");
    // A FIFO must neither be read nor block the main thread.
    ASSERT_EQ(::mkfifo((temp_ / "pipe.png").c_str(), 0600), 0);
    // No one opens the pipe for writing, so an ordinary open for reading would hang the test here
    // rather than fail it.
    EXPECT_EQ(import_error(temp_ / "pipe.png"), "Validation error: Company logo path is not a file.");
}

TEST_F(LogoStore, ImportsAPngAndAnswersItsInfoInOrder) {
    const Json info = import(source("logo.png", png_of(30, 20, CAIRO_FORMAT_ARGB32)));
    // The texts are compared, not the values, so that the order of the members counts. The path is
    // pasted in unescaped and must hold no quote or backslash.
    EXPECT_EQ(to_json_text(info),
              to_json_text(Json::parse("{\"path\":\"" + stored().string() +
                                       "\",\"fileName\":\"company-logo.png\",\"mimeType\":\"image/png\","
                                       "\"width\":30,\"height\":20}")));
    const PngHeader h = png_header(slurp(stored()));
    EXPECT_EQ(h.width, 30u);
    EXPECT_EQ(h.height, 20u);
    EXPECT_EQ(h.color_type, 6);  // RGBA kept
}

TEST_F(LogoStore, TheFormatFollowsTheContentNotTheName) {
    // JPEG bytes under a .png name: decoding by the extension would fail.
    const Json info = import(source("photo.png", jpeg_of(17, 9)));
    EXPECT_EQ(info["width"], 17);
    EXPECT_EQ(info["mimeType"], "image/png");
    EXPECT_EQ(png_header(slurp(stored())).color_type, 2);  // RGB, no alpha invented
    EXPECT_EQ(
        import_error(source("notes.jpg", "just some text")).rfind("Validation error: Could not decode logo image: ", 0),
        0u);
    EXPECT_EQ(import_error(source("empty.png", "")).rfind("Validation error: Could not decode logo image: ", 0), 0u);
}

TEST_F(LogoStore, DecodesEveryOfferedFormat) {
    const std::tuple<const char*, std::string, std::uint32_t, std::uint32_t> cases[] = {
        {"a.webp", webp_of(5, 4), 5, 4},
        {"a.bmp", bmp_of(3, 2), 3, 2},
        {"a.gif", kOnePixelGif, 1, 1},
        {"a.jpeg", jpeg_of(8, 8), 8, 8},
    };
    for (const auto& [name, bytes, w, h] : cases) {
        SCOPED_TRACE(name);
        const Json info = import(source(name, bytes));
        EXPECT_EQ(info["width"], w);
        EXPECT_EQ(info["height"], h);
        // The widths 5, 3, 1 and 8 all differ, so a logo left over from the round before cannot
        // pass.
        EXPECT_EQ(png_header(slurp(stored())).width, w);
    }
}

TEST_F(LogoStore, KeepsGreyAndSixteenBitLayouts) {
    DecodedImage grey16;
    grey16.width = 4;
    grey16.height = 3;
    grey16.channels = 1;
    grey16.bit_depth = 16;
    // One channel at 16 bits takes two bytes a pixel: 4 * 3 * 2 = 24 bytes.
    grey16.pixels.assign(4 * 3 * 2, 0x7F);
    import(source("grey.png", *encode_png(grey16)));
    const PngHeader h = png_header(slurp(stored()));
    // Colour type 0 is greyscale: the import must not widen it to RGB or cut it to 8 bits.
    EXPECT_EQ(h.color_type, 0);
    EXPECT_EQ(h.depth, 16);
}

TEST_F(LogoStore, TheSizeLimitIsTenMebibytesExactly) {
    std::string png = png_of(2, 2, CAIRO_FORMAT_RGB24);
    // 10 * 1024 * 1024 = 10485760 bytes is still accepted, and the single byte pushed below goes
    // over. Padding the file keeps the image itself tiny and valid.
    png.resize(10485760, '\0');  // padding after the image's end marker
    EXPECT_EQ(import(source("big.png", png))["width"], 2);
    png.push_back('\0');
    EXPECT_EQ(import_error(source("bigger.png", png)), "Validation error: Company logo must be smaller than 10 MB.");
}

TEST_F(LogoStore, AHugeDeclaredImageIsRefusedBeforeDecoding) {
    // At four bytes a pixel this would need 40 GB, so the refusal has to come from the declared
    // size alone.
    EXPECT_EQ(import_error(source("huge.png", png_declaring(100000, 100000)))
                  .rfind("Validation error: Could not decode logo image: ", 0),
              0u);
}

TEST_F(LogoStore, ALogoLargerThanAnEstimatePrintsIsRefusedAtImport) {
    // 8000x8000 keeps both sides under 16384 but has 64000000 pixels; 16385x1 has few pixels but
    // one side a single pixel too long. Each limit is thus met on its own.
    for (const auto& [w, h] : {std::pair{8000u, 8000u}, std::pair{11000u, 11000u}, std::pair{16385u, 1u}}) {
        const std::string text = import_error(source("large.png", png_declaring(w, h)));
        EXPECT_EQ(text, "Validation error: Could not decode logo image: image of " + std::to_string(w) + "x" +
                            std::to_string(h) +
                            " pixels is larger than an estimate can print (at most 16384 pixels a side and "
                            "32000000 pixels in all)");
    }
    EXPECT_FALSE(fs::exists(stored()));
}

TEST_F(LogoStore, AFailedImportLeavesTheEarlierLogoAndANewOneReplacesIt) {
    import(source("first.png", png_of(10, 10, CAIRO_FORMAT_ARGB32)));
    const std::string before = slurp(stored());
    // The signature is right and the rest is not, so the failure comes while decoding, after the
    // file has been accepted by name and read.
    import_error(source("broken.png", "\x89PNG\r\n\x1a\nbroken"));
    EXPECT_EQ(slurp(stored()), before);
    EXPECT_EQ(import(source("second.gif", kOnePixelGif))["width"], 1);
    // Importing the stored file itself works: it is read whole before it is replaced.
    EXPECT_EQ(import(stored())["height"], 1);
}

TEST_F(LogoStore, DeletingWithoutALogoSucceedsAndLeavesTheFolder) {
    EXPECT_EQ(ok("delete_company_logo"), Json(nullptr));
    // The delete creates the assets folder even though there is nothing in it to remove.
    EXPECT_TRUE(fs::is_directory(app_data() / "estimate-assets"));
    import(source("logo.png", png_of(3, 3, CAIRO_FORMAT_ARGB32)));
    EXPECT_EQ(ok("delete_company_logo"), Json(nullptr));
    EXPECT_FALSE(fs::exists(stored()));
}

}  // namespace
}  // namespace brev
