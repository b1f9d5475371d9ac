// The older single-file project with Base64-embedded PDFs: opening, saving,
// and the archive opener's fall-back to it.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "project_io/base64.hpp"
#include "project_io/file_io.hpp"
#include "project_io/legacy_text.hpp"
#include "support/command_fixture.hpp"
#include "support/project_files.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::CommandFixture;
using testing::lines_starting;
using testing::pdf_element;
using testing::project_document;
using testing::read_bytes;
using testing::tiny_pdf_bytes;
using testing::write_bytes;

// Drives the load and save commands through project files under temp_, then compares the returned
// JSON, the captured standard output and the bytes left on disk. The command tests share this
// fixture, while the Base64 tests stand alone and measure the codec against libsodium, against
// exact error offsets and against itself when fed in pieces. Opening a project writes PDF copies
// into a per-process folder of the system temporary directory, so a test that opens one removes
// its copies by hand. Each output capture has to be fetched before the next one starts.
class LegacyProject : public CommandFixture {
protected:
    // The command must succeed, and its answer is JSON text inside a JSON string, hence the second
    // parse. An answer that is no string becomes a null value.
    Json load(const std::string& command, const fs::path& file) {
        const Json text = ok(command, {{"path", file.string()}});
        return text.is_string() ? Json::parse(text.get<std::string>()) : Json();
    }
};

TEST_F(LegacyProject, OpeningExtractsEachDecodablePdfAndSkipsBadBase64) {
    Json project = project_document(
        Json::array({pdf_element("a", "/old/a.pdf"), pdf_element("b", "/old/b.pdf"), pdf_element("c", "/old/c.pdf")}));
    // The text of c fails at its first character, and that failure must not keep a and b from
    // being extracted.
    project["embeddedPdfs"] = {{"a", project_io::base64_encode(tiny_pdf_bytes("A"))},
                               {"b", project_io::base64_encode(tiny_pdf_bytes("B"))},
                               {"c", "%%% not base64 %%%"}};
    write_bytes(temp_ / "job.bvx", to_json_text(project));

    ::testing::internal::CaptureStdout();
    const Json opened = load("load_project_file", temp_ / "job.bvx");
    const std::string out = ::testing::internal::GetCapturedStdout();

    const Json& pdfs = opened["project"]["pdfs"];
    for (int i = 0; i < 2; ++i) {
        const fs::path copy = pdfs[i]["url"].get<std::string>();
        // The command runs inside the test's own process, so getpid() yields the same folder name
        // that the command built.
        EXPECT_EQ(copy.parent_path(), fs::temp_directory_path() / ("brevantile-" + std::to_string(::getpid())));
        EXPECT_EQ(copy.filename().string().rfind("brevantile_temp_", 0), 0u);
        // Different contents for A and B expose a copy that was tied to the wrong entry.
        EXPECT_EQ(read_bytes(copy), tiny_pdf_bytes(i == 0 ? "A" : "B"));
        EXPECT_EQ(pdfs[i]["path"], project["project"]["pdfs"][i]["path"]);  // only url moves
        fs::remove(copy);
    }
    // The entry that could not be decoded comes back unchanged, its old url included.
    EXPECT_EQ(pdfs[2], project["project"]["pdfs"][2]);
    // The embedded texts are dropped from the answer altogether, even the one that failed to
    // decode.
    EXPECT_EQ(opened["embeddedPdfs"], Json::object());
    EXPECT_EQ(lines_starting(out, "[ProjectIO] Failed to decode PDF c: ").size(), 1u);
    // The count is taken before decoding: it says 3 although only two copies are written.
    EXPECT_EQ(lines_starting(out, "[ProjectIO] Optimizing: Extracting 3 embedded PDFs...").size(), 1u);
}

TEST_F(LegacyProject, WarnsAboutEveryExtensionButExactlyBvx) {
    // A name with no extension at all passes without a warning, while the comparison with .bvx is
    // case-sensitive, so job.BVX is warned about.
    const std::pair<const char*, bool> cases[] = {
        {"job.json", true}, {"job", false}, {"job.BVX", true}, {"job.bvx", false}};
    for (const auto& [name, warns] : cases) {
        write_bytes(temp_ / name, to_json_text(project_document(Json::array())));
        ::testing::internal::CaptureStdout();
        // The warning never refuses the file: load requires success for all four names.
        load("load_project_file", temp_ / name);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(lines_starting(out, "[ProjectIO] Warning: File does not have .bvx extension: ").size(),
                  warns ? 1u : 0u)
            << name;
    }
}

TEST_F(LegacyProject, SavingEmbedsLocalPdfsOnOneLineAndRoundTripsThroughTheBundleOpener) {
    write_bytes(temp_ / "a.pdf", tiny_pdf_bytes("A"));
    write_bytes(temp_ / "key", "PRIVATE KEY");
    Json blob = pdf_element("web", "blob:http://localhost/1");
    // Four kinds of entry: a PDF on disk, a blob URL with no file behind it, a file that is no
    // PDF, and a path that is gone but whose PDF is already embedded.
    Json project = project_document(
        Json::array({pdf_element("a", (temp_ / "a.pdf").string()), blob, pdf_element("key", (temp_ / "key").string()),
                     pdf_element("kept", (temp_ / "gone.pdf").string())}));
    // No file exists for kept, so this text is the only copy of its PDF and a save that rebuilt
    // the map from disk alone would lose it.
    project["embeddedPdfs"] = {{"kept", project_io::base64_encode(tiny_pdf_bytes("kept"))}};
    const fs::path file = temp_ / "sub" / "job.bvx";

    // A file that is no PDF is never embedded: the project is saved without it, and the answer names it.
    ::testing::internal::CaptureStdout();
    const Json left_out = ok("save_project_file", {{"path", file.string()}, {"data", to_json_text(project)}});
    const std::string left_out_log = ::testing::internal::GetCapturedStdout();
    // A file that exists but is no PDF gets the same wording as one that has disappeared.
    EXPECT_EQ(left_out, Json({{"warnings", Json::array({"Saved without the PDF of \"key\": it is gone from " +
                                                        (temp_ / "key").string()})}}));
    EXPECT_EQ(lines_starting(left_out_log, "[ProjectIO] PDF path not found for embedding: " + (temp_ / "key").string())
                  .size(),
              1u);
    EXPECT_EQ(read_bytes(file).find("PRIVATE KEY"), std::string::npos);
    // Index 2 is key: its entry stays in the saved project and is only flagged.
    EXPECT_EQ(Json::parse(read_bytes(file))["project"]["pdfs"][2]["missing"], true);
    // Without key the list is a, web, kept, which are the indexes 0, 1 and 2 used below. Nothing
    // is left to warn about, so the next save must answer null.
    project["project"]["pdfs"].erase(2);

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ok("save_project_file", {{"path", file.string()}, {"data", to_json_text(project)}}).is_null());
    const std::string saved_out = ::testing::internal::GetCapturedStdout();

    const std::string text = read_bytes(file);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const Json saved = Json::parse(text);
    // The expected map is what the project already carried plus the newly read a. Comparing whole
    // maps also catches an entry too many.
    Json embedded = project["embeddedPdfs"];
    embedded["a"] = project_io::base64_encode(tiny_pdf_bytes("A"));
    EXPECT_EQ(saved["embeddedPdfs"], embedded);  // nothing of the key file, nothing for blob:
    // Only PDFs read from disk during this save are counted: kept is carried over and web has no
    // file, which leaves 1.
    EXPECT_EQ(lines_starting(saved_out, "[ProjectIO] Optimizing: Embedding 1 PDFs in backend...").size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "sub"), fs::directory_iterator()), 1);  // no temporary left

    ::testing::internal::CaptureStdout();
    // The bundle command tries the file as an archive first, logs that this failed, and then reads
    // it in the older format.
    const Json opened = load("load_project_bundle", file);
    const std::string open_out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines_starting(open_out, "[ProjectIO] Not a .bvx archive or archive load failed (").size(), 1u);
    // Index 0 was embedded from disk and index 2 was carried over; both must come back as readable
    // copies.
    for (int i : {0, 2}) {
        const fs::path copy = opened["project"]["pdfs"][i]["url"].get<std::string>();
        EXPECT_EQ(read_bytes(copy), tiny_pdf_bytes(i == 0 ? "A" : "kept"));
        fs::remove(copy);
    }
    EXPECT_EQ(opened["project"]["pdfs"][1], blob);
}

// The embedded values are read straight from the file's text; every text
// the parser reads otherwise must come out as the parser reads it.
TEST_F(LegacyProject, EmbeddedValuesReadAsTheParserReadsThemHoweverTheyAreWritten) {
    const std::string a = tiny_pdf_bytes("A"), b = tiny_pdf_bytes("B");
    // Any character of a JSON string may be written as an escape.
    std::string escaped = project_io::base64_encode(a);
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(escaped[0]));
    escaped.replace(0, 1, hex);
    const std::string pdfs = to_json_text(
        Json::array({pdf_element("a", "/old/a.pdf"), pdf_element("b", "/old/b.pdf"), pdf_element("c", "/old/c.pdf")}));
    // Spaces and a line break surround the separators, b is given twice with the bad value first,
    // and c is a number instead of a string.
    const std::string text = "{ \"project\" : {\"pdfs\": " + pdfs + "},\n \"embeddedPdfs\" : {\"a\":\"" + escaped +
                             "\", \"b\": \"%%%\", \"c\": 5, \"b\" : \"" + project_io::base64_encode(b) + "\"} }";
    write_bytes(temp_ / "job.bvx", text);
    ::testing::internal::CaptureStdout();
    const Json opened = load("load_project_file", temp_ / "job.bvx");
    ::testing::internal::GetCapturedStdout();
    const Json& docs = opened["project"]["pdfs"];
    EXPECT_EQ(read_bytes(docs[0]["url"].get<std::string>()), a);
    // A key given twice counts with its last value.
    EXPECT_EQ(read_bytes(docs[1]["url"].get<std::string>()), b);
    // A value that is no string yields no copy, so the url stays as it was.
    EXPECT_EQ(docs[2]["url"], "/old/c.pdf");
    for (int i : {0, 1}) fs::remove(docs[i]["url"].get<std::string>());

    // Faults are named as the parser names them in the whole text.
    const struct {
        const char* name;
        std::string text;
    } broken[] = {
        {"control character", "{\"embeddedPdfs\": {\"a\": \"QU\x01JD\"}}"},
        {"bad UTF-8", "{\"embeddedPdfs\": {\"a\": \"QU\xff\"}}"},
        {"cut short", "{\"embeddedPdfs\": {\"a\": \"QUJD\"}"},
        {"trailing text", "{\"embeddedPdfs\": {\"a\": \"QUJD\"}} x"},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        write_bytes(temp_ / "broken.bvx", c.text);
        std::string expected = "Failed to read project file: stream did not contain valid UTF-8";
        // Encoding is judged before syntax: the text with byte FF gets the read error, and the
        // other three get the parser's message.
        if (is_valid_utf8(c.text)) {
            // The expected wording comes from parsing the whole text here, so a position in the
            // message has to count from the start of the file and not from the embedded value.
            auto parsed = parse_json_text(c.text, "x");
            ASSERT_FALSE(parsed);
            expected = "Failed to parse project JSON: " + parsed.error();
        }
        EXPECT_EQ(error("load_project_file", {{"path", (temp_ / "broken.bvx").string()}}), expected);
    }
}

TEST(Base64, EncodesAsLibsodiumAndDecodesBackOrNamesTheFirstBadCharacter) {
    // Grows by one byte a round, so lengths 0 to 69 are tried and each of the three possible
    // endings (no fill, one or two fill characters) comes up many times.
    std::string bytes;
    for (int n = 0; n < 70; ++n) {
        SCOPED_TRACE(n);
        std::string expected(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(expected.data(), expected.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        // The libsodium length includes the closing NUL, which is no part of the text: one byte
        // gives 5, of which 4 characters remain.
        expected.resize(expected.size() - 1);
        const std::string encoded = project_io::base64_encode(bytes);
        EXPECT_EQ(encoded, expected);
        auto decoded = project_io::base64_decode(encoded);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
        // 37 is odd, so the values do not repeat within 256 steps, and they reach bytes above 127
        // as early as n = 4, which gives 159.
        bytes.push_back(static_cast<char>(n * 37 + 11));
    }
    // A text that stops inside a group of four is faulted at its end, so QUJDQ gives 5. Misplaced
    // fill is faulted at the fill itself and not at what follows: QUJDRA=* gives 6, not 7. Line
    // breaks are not skipped.
    const std::pair<const char*, int> bad[] = {{"QUJ", 3},   {"QU=D", 2},     {"====", 0}, {"QUJD\nQQ==", 4},
                                               {"QUJDQ", 5}, {"QUJDRA=*", 6}, {"Q%JD", 1}, {"QUJDREVGR0hJ%w==", 12}};
    for (const auto& [text, offset] : bad) {
        SCOPED_TRACE(text);
        auto decoded = project_io::base64_decode(text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), "invalid Base64 at offset " + std::to_string(offset));
    }
}

// Callers seed the generator with a constant, so a failing run can be repeated with the same
// bytes. Each draw keeps only its low eight bits.
std::string random_bytes(std::size_t n, std::mt19937& rng) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

// Serves as the independent reference for texts of any length.
std::string sodium_base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// The codec works on blocks of 24 bytes and 32 characters where the
// processor allows: every length around a block's end, and every character
// at a place inside a block.
TEST(Base64, LongTextsMatchLibsodiumAndEveryByteIsJudgedWhereverItStands) {
    std::mt19937 rng(7);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < 200; ++n) lengths.push_back(n);
    // The long lengths also differ in their endings: 1000 and 300001 leave one byte over and need
    // two fill characters, 65537 leaves two and needs one.
    for (std::size_t n : {1000u, 65537u, 300001u}) lengths.push_back(n);
    for (std::size_t n : lengths) {
        SCOPED_TRACE(n);
        const std::string bytes = random_bytes(n, rng);
        const std::string encoded = project_io::base64_encode(bytes);
        ASSERT_EQ(encoded, sodium_base64(bytes));
        auto decoded = project_io::base64_decode(encoded);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
    }
    const std::string text = project_io::base64_encode(random_bytes(300, rng));  // 400 characters, no fill
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Puts a single fault at each of the 400 places in turn. A decoder that rejects a whole block
    // still has to find the exact character within it.
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string bad = text;
        bad[at] = '%';
        auto decoded = project_io::base64_decode(bad);
        ASSERT_FALSE(decoded) << at;
        EXPECT_EQ(decoded.error(), "invalid Base64 at offset " + std::to_string(at));
    }
    // Place 37 falls in the second block of 32 characters. All 256 byte values are tried there,
    // and the fill character must be refused too, because it stands in the middle of the text.
    for (int c = 0; c < 256; ++c) {
        std::string one = text;
        one[37] = static_cast<char>(c);
        const bool in_alphabet = alphabet.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(project_io::base64_decode(one).ok(), in_alphabet) << c;
    }
}

// The decoder of a file read in pieces decodes each text as the whole text
// decodes, wherever the pieces end.
TEST(Base64, TextInPiecesDecodesAsTheWholeText) {
    std::mt19937 rng(11);
    std::vector<std::string> texts = {"",     "QQ==",       "QUI=",     "QUJD",     "QUJDQ",   "QU=D",
                                      "====", "QUJD\nQQ==", "QUJDRA=*", "QQ==QUJD", "QUJDQQ=", "Q%JD"};
    // Lengths 1, 2 and 3 cover the three endings, and the larger ones need many pieces.
    for (std::size_t n : {1u, 2u, 3u, 100u, 1001u, 5000u})
        texts.push_back(project_io::base64_encode(random_bytes(n, rng)));
    std::string late_fault = texts.back();
    // The 5000 bytes encode to 6668 characters, so this fault comes after many pieces have already
    // been accepted and lies far from the end.
    late_fault[4000] = '-';
    texts.push_back(late_fault);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 16));
        const auto whole = project_io::base64_decode(text);
        // Round 0 feeds one character at a time, which cuts every group at every place. Later
        // rounds draw pieces of 0 to 69 characters, so empty pieces occur as well.
        for (int round = 0; round < 20; ++round) {
            project_io::Base64Decoder decoder;
            std::vector<unsigned char> out;
            bool ok = true;
            for (std::size_t at = 0; at < text.size() && ok;) {
                const std::size_t n = std::min<std::size_t>(text.size() - at, round == 0 ? 1 : rng() % 70);
                // The decoder writes straight into the caller's memory, so the piece is sized with
                // room_for first. Only the number of bytes that add reports is then taken over.
                std::vector<unsigned char> piece(project_io::Base64Decoder::room_for(n));
                const auto got = decoder.add(std::string_view(text).substr(at, n), piece.data());
                ok = got.has_value();
                if (ok) out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
                at += n;
            }
            unsigned char last[3];
            // finish is asked only when no piece was refused. It is also where a text that stops
            // inside a group, such as QUJDQ, has to be turned down at the latest.
            const auto tail = ok ? decoder.finish(last) : std::nullopt;
            if (tail) out.insert(out.end(), last, last + *tail);
            // Pieces must be accepted or refused exactly as the whole text is; the offset of a
            // fault is not compared.
            ASSERT_EQ(tail.has_value(), whole.ok());
            if (whole) {
                ASSERT_EQ(out, *whole);
            }
        }
    }
}

// What the split hands over, as it hands it.
struct RecordingSink : project_io::EmbeddedValueSink {
    // The later add and end calls carry no id, so it is remembered here. Clearing the value lets a
    // repeated id start afresh instead of growing.
    void begin(const std::string& id, std::uint64_t) override { id_ = id, values[id].clear(); }
    void add(std::string_view piece) override { values[id_].append(piece); }
    void end(std::uint64_t, bool is_plain) override { plain[id_] = is_plain; }
    // Forgets the id entirely, as if it had never begun.
    void drop(const std::string& id) override { values.erase(id), plain.erase(id); }
    std::map<std::string, std::string> values;
    // False for a value written with escapes, whose raw text still has to be unescaped before
    // decoding.
    std::map<std::string, bool> plain;
    std::string id_;
};

// The file is read a buffer at a time: values, escapes, fill and keys that
// a buffer's end cuts read as they do anywhere else.
TEST_F(LegacyProject, EmbeddedValuesCutByTheReadBufferReadAsAnywhereElse) {
    std::mt19937 rng(5);
    // d's text is no Base64, and holds an escaped quote and backslash.
    const std::string a = "%PDF-a" + random_bytes(200000, rng), b = "%PDF-b" + random_bytes(3000, rng),
                      c = "%PDF-c" + random_bytes(2998, rng);  // c's text ends in "=="
    std::string b_text = project_io::base64_encode(b);
    char hex[8];
    // A single escape at character 100 is enough to make b no longer plain, although it still
    // stands for the same PDF.
    std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(b_text[100]));
    b_text.replace(100, 1, hex);
    const std::string members = "\"a\":\"" + project_io::base64_encode(a) + "\",\"b\":\"" + b_text + "\",\"c\":\"" +
                                project_io::base64_encode(c) + "\",\"d\":\"%%\\\"\\\\%%\"";
    const std::string pdfs =
        to_json_text(Json::array({pdf_element("a", "/old/a.pdf"), pdf_element("b", "/old/b.pdf"),
                                  pdf_element("c", "/old/c.pdf"), pdf_element("d", "/old/d.pdf")}));
    const std::string head = "{\"project\":{\"pdfs\":" + pdfs + "},\"pad\":\"";
    const std::string middle = "\",\"embeddedPdfs\":{";
    // Each mark is an offset within members. Base64 has neither quotes nor backslashes, so these
    // searches cannot hit inside an encoded value. The first one adds 5 to step over the key, the
    // colon and the opening quote.
    const struct {
        const char* what;
        std::size_t in_members;
    } marks[] = {
        {"the first character of a", members.find("\"a\":\"") + 5},
        {"the closing quote of a", members.find("\",\"b\"")},
        {"the escape in b", members.find("\\u")},
        {"the character after the escape in b", members.find("\\u") + 1},
        {"the first fill character of c", members.find("==\",\"d\"")},
        {"the second fill character of c", members.find("==\",\"d\"") + 1},
        {"the key of d", members.find("\"d\"") + 1},
        {"the escaped quote in d", members.find("\\\"")},
        {"the escaped backslash in d", members.find("\\\\")},
    };
    for (const auto& mark : marks) {
        // Places the marked character just before, exactly at and just after the piece size.
        for (std::size_t at :
             {project_io::kLegacyPieceMax - 1, project_io::kLegacyPieceMax, project_io::kLegacyPieceMax + 1}) {
            SCOPED_TRACE(std::string(mark.what) + " at byte " + std::to_string(at));
            // Solves head + pad + middle + in_members = at, so the marked character lands on byte
            // at of the file. The last marks lie over 274,000 characters into members;
            // kLegacyPieceMax must stay above the whole sum, or this unsigned subtraction wraps
            // around.
            const std::size_t pad = at - head.size() - middle.size() - mark.in_members;
            const std::string text = head + std::string(pad, ' ') + middle + members + "}}";
            write_bytes(temp_ / "job.bvx", text);
            // Read as it stands, without falling back on reading the file whole.
            RecordingSink sink;
            auto fd = project_io::open_regular_file(temp_ / "job.bvx");
            ASSERT_TRUE(fd);
            auto split = project_io::split_legacy_file(fd->get(), sink, text.size());
            // Two layers must both hold: the result of the call and the optional text inside it.
            ASSERT_TRUE(split && *split);
            // What remains is the document with each embedded value emptied and its key kept,
            // small enough to parse as usual.
            EXPECT_EQ(**split, head + std::string(pad, ' ') +
                                   "\",\"embeddedPdfs\":{\"a\":\"\",\"b\":\"\",\"c\":\"\",\"d\":\"\"}}");
            // Values are handed over as written in the file: b keeps its escape and d its
            // backslashes.
            EXPECT_EQ(sink.values, (std::map<std::string, std::string>{{"a", project_io::base64_encode(a)},
                                                                       {"b", b_text},
                                                                       {"c", project_io::base64_encode(c)},
                                                                       {"d", "%%\\\"\\\\%%"}}));
            EXPECT_EQ(sink.plain, (std::map<std::string, bool>{{"a", true}, {"b", false}, {"c", true}, {"d", false}}));
            ::testing::internal::CaptureStdout();
            const Json opened = load("load_project_file", temp_ / "job.bvx");
            const std::string out = ::testing::internal::GetCapturedStdout();
            const Json& docs = opened["project"]["pdfs"];
            ASSERT_EQ(docs.size(), 4u);
            for (const auto& [i, bytes] : {std::pair{0, &a}, std::pair{1, &b}, std::pair{2, &c}}) {
                const fs::path copy = docs[i]["url"].get<std::string>();
                EXPECT_EQ(read_bytes(copy), *bytes) << i;
                fs::remove(copy);
            }
            EXPECT_EQ(docs[3]["url"], "/old/d.pdf");
            // Once unescaped, d still begins with a percent sign, hence offset 0.
            EXPECT_EQ(lines_starting(out, "[ProjectIO] Failed to decode PDF d: invalid Base64 at offset 0").size(), 1u);
            // The padding lies outside the embedded values, so it must survive the split at full
            // length.
            EXPECT_EQ(opened["pad"], std::string(pad, ' '));
        }
    }
}

TEST_F(LegacyProject, OpeningAMissingFileNamesThePathAsGiven) {
    const std::string path = (temp_ / "none.bvx").string();
    // The message repeats the caller's own spelling of the path.
    EXPECT_EQ(error("load_project_file", {{"path", path}}), "Project file not found: " + path);
}

}  // namespace
}  // namespace brev
