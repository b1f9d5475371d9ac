// The window-free rules of the desktop shell: serving the embedded interface,
// the file-system roots and operations, permissions, and the single instance.
#include <gtest/gtest.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "common/files.hpp"
#include "shell/app_context.hpp"
#include "shell/asset_table.hpp"
#include "shell/fs_service.hpp"
#include "shell/interface_url.hpp"
#include "shell/permissions.hpp"
#include "shell/single_instance.hpp"
#include "support/command_fixture.hpp"

namespace brev::shell {
namespace {

namespace fs = std::filesystem;
using brev::testing::TempDir;

// ---- serving the interface ----

struct PackedAsset {
    // The table entries made from this struct hold a raw pointer into packed, so a PackedAsset has
    // to stay alive and unmoved while its entry is in use.
    std::string path, mime, hashes, plain, packed;
};

// Compresses the plain text in one call and keeps both forms, so a test can compare what is served
// with what went in. The hashes come last as a parameter because few pages have them, yet they are
// third in the struct.
PackedAsset pack(std::string path, std::string mime, std::string plain, std::string hashes = {}) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    // An in-out value: it goes in as the room in the buffer and comes back as the compressed
    // length.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const uint8_t*>(plain.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    // Cuts off the unused tail. Without this, packed.size() would report the worst-case buffer
    // size and the table entry would include padding.
    out.resize(size);
    return {std::move(path), std::move(mime), std::move(hashes), std::move(plain), std::move(out)};
}

// Builds a small asset table in memory, so the serving rules are tested without the real interface
// build.
class InterfaceAssets : public ::testing::Test {
protected:
    InterfaceAssets() {
        // The order matters to the tests below: index 2 is the script that one of them damages,
        // and index 0 is the entry page that another leaves out.
        files_ = {pack("/index.html", "text/html", "<div id=\"root\"></div>", "'sha256-abc='"),
                  pack("/help.html", "text/html", "help"), pack("/assets/main.js", "text/javascript", "run()")};
        // Runs after files_ is complete and takes each element by reference, because the entries
        // point into those strings. Adding to files_ later could move the strings and leave the
        // pointers dangling.
        for (const auto& f : files_)
            table_.push_back({f.path, f.mime, reinterpret_cast<const unsigned char*>(f.packed.data()), f.packed.size(),
                              f.plain.size(), f.hashes});
    }
    // Copies the served bytes into a string so they can be compared with a literal. An exception
    // from serve_interface_path passes straight through to the test.
    std::string body(std::string_view path) {
        auto a = serve_interface_path(table_, path);
        return {a.body.begin(), a.body.end()};
    }
    std::vector<PackedAsset> files_;
    std::vector<EmbeddedAsset> table_;
};

TEST_F(InterfaceAssets, ServesExactPathsThenHtmlSiblingsThenTheEntryPage) {
    EXPECT_EQ(body("/assets/main.js"), "run()");
    // A trailing slash does not stop an exact match.
    EXPECT_EQ(body("/assets/main.js/"), "run()");
    // The table has no "/help", so the lookup goes on to "/help.html".
    EXPECT_EQ(body("/help"), "help");
    EXPECT_EQ(body(""), "<div id=\"root\"></div>");
    EXPECT_EQ(body("/"), "<div id=\"root\"></div>");
    // An unknown path gets the entry page and not an error, which also means that a mistyped path
    // cannot be told apart by its body.
    EXPECT_EQ(body("/viewer/unknown"), "<div id=\"root\"></div>");
}

TEST_F(InterfaceAssets, OnlyHtmlAnswersCarryThePolicyWithThePageHashes) {
    const auto page = serve_interface_path(table_, "/");
    EXPECT_EQ(page.mime, "text/html");
    // The last source in this directive is the hashes string given to pack() for /index.html. The
    // check looks for a substring, so other directives may change without breaking it.
    EXPECT_NE(page.policy.find("script-src 'self' 'unsafe-inline' 'unsafe-eval' blob: 'sha256-abc=';"),
              std::string::npos)
        << page.policy;
    EXPECT_NE(page.policy.find("img-src 'self' http://brevantile.localhost brevantile:"), std::string::npos);
    // An answer that is not HTML has an empty policy string.
    EXPECT_EQ(serve_interface_path(table_, "/assets/main.js").policy, "");
}

TEST_F(InterfaceAssets, ADamagedEntryIsAnErrorNotAShortPage) {
    // Half of a Brotli stream cannot be decoded to the full text, so this stands for an entry that
    // was cut short.
    files_[2].packed.resize(files_[2].packed.size() / 2);
    // The entry holds its own copy of the length. Left at the old value, it would describe bytes
    // beyond the end of the shortened string.
    table_[2].size = files_[2].packed.size();
    EXPECT_THROW(serve_interface_path(table_, "/assets/main.js"), std::runtime_error);
}

TEST_F(InterfaceAssets, TheContextDeclaresTheMainWindowAndNeedsAnEntryPage) {
    const AppContext c = generate_context(table_);
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowConfig& main = c.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Brevantile");
    // Comparing a pair shows both numbers in one failure message.
    EXPECT_EQ(std::pair(main.width, main.height), std::pair(1280, 800));
    EXPECT_FALSE(main.decorated);
    EXPECT_TRUE(main.transparent);
    EXPECT_EQ(c.identifier, "com.brevantile.brevantile");
    EXPECT_EQ(c.default_icon_rgba.size(), 4096u);
    // Dropping the first entry leaves /help.html and the script, so another HTML page does not
    // count as an entry page.
    EXPECT_THROW(generate_context(std::span(table_).subspan(1)), std::runtime_error);
}

// ---- file-system roots and operations ----

class FsRoots : public ::testing::Test {
protected:
    // Three named roots are declared, but only the data folder is created here. The docs and tmp
    // folders do not exist until a test makes them, while "outside" exists and belongs to no root.
    FsRoots()
        : data_(root_ / "data"), scope_({{"AppData", data_}, {"Document", root_ / "docs"}, {"Temp", root_ / "tmp"}}) {
        fs::create_directories(data_);
        fs::create_directories(root_ / "outside");
    }
    // Runs one operation as the interface would and parses the JSON text it returns. A refusal or
    // failure comes back as the unchanged error string, so tests can check its wording.
    Expected<Json, std::string> op(const std::string& name, Json args) {
        auto text = fs_operation(scope_, name, args);
        if (!text) return fail(text.error());
        return Json::parse(*text);
    }
    // Checks an absolute path, with no base folder named. Tests of relative paths call
    // scope_.resolve directly.
    Expected<fs::path, std::string> resolve(const fs::path& path, FsAccess access = FsAccess::Read) {
        return scope_.resolve(path.string(), "", access);
    }
    // The declaration order is needed: data_ is initialised from root_, and scope_ from both.
    // Members are initialised in this order whatever the constructor's list says.
    TempDir root_;
    fs::path data_;
    FsScope scope_;
};

TEST_F(FsRoots, AcceptsPathsUnderTheDataFolderAndTheFolderItselfForReading) {
    EXPECT_TRUE(resolve(data_ / "projects/a.json"));
    EXPECT_TRUE(resolve(data_));
    // None of these folders exist yet, so permission to write must not depend on the path being
    // there.
    EXPECT_TRUE(resolve(data_ / "not/yet/made.txt", FsAccess::Write));
    auto relative = scope_.resolve("projects/index.json", "AppData", FsAccess::Read);
    ASSERT_TRUE(relative);
    // The result has its links resolved. Comparing it with the plain data_ path would fail where
    // the temporary folder is itself reached through a link.
    EXPECT_EQ(*relative, fs::weakly_canonical(data_ / "projects/index.json"));
}

TEST_F(FsRoots, RefusesOtherFoldersDotDotRelativePathsAndLinksLeadingOut) {
    fs::create_symlink(root_ / "outside", data_ / "link");
    // The rows cover different ways out: a path in no root, ".." after an absolute root and after
    // a base, a relative path without a base, a link, and a base that is not declared.
    // "data-sibling" begins with the same letters as "data", so a plain string prefix test would
    // wrongly accept it.
    const std::pair<std::string, std::string> refused[] = {
        {"/etc/passwd", ""},
        {(data_ / "../outside/x").string(), ""},
        {(data_ / "a/../../outside").string(), ""},
        {"projects/a.json", ""},
        {"../x", "AppData"},
        {(data_ / "link/x").string(), ""},
        {(root_ / "data-sibling/x").string(), ""},
        {"x", "Desktop"},
    };
    // A refused path must be refused for all three kinds of access, since a check made for reading
    // alone would say nothing about writing or removal.
    for (const auto& [path, base] : refused)
        for (auto access : {FsAccess::Read, FsAccess::Write, FsAccess::Manage})
            EXPECT_FALSE(scope_.resolve(path, base, access)) << path << " in " << base;
}

TEST_F(FsRoots, APickedPathBecomesReadableAndWritableButNeverRemovable) {
    const fs::path picked = root_ / "outside" / "plan.bvx";
    // Refused before the pick, which shows that the later acceptance comes from allow_picked and
    // not from a root.
    EXPECT_FALSE(resolve(picked));
    scope_.allow_picked(picked);
    EXPECT_TRUE(resolve(picked));
    EXPECT_TRUE(resolve(picked, FsAccess::Write));
    EXPECT_FALSE(resolve(picked, FsAccess::Manage));
    // The pick covers that one file and does not open up its folder.
    EXPECT_FALSE(resolve(root_ / "outside" / "other.bvx"));
}

// Each operation reaches only what the interface uses it on: the other roots
// of the permission set only through a pick, removal, renames and folders
// only inside the data folder, and never a root itself.
TEST_F(FsRoots, EachOperationReachesOnlyTheFoldersTheInterfaceUsesItOn) {
    fs::create_directories(data_ / "projects");
    fs::create_directories(root_ / "tmp" / "job");
    fs::create_directories(root_ / "docs");
    // The files exist beforehand, so a refused removal or read of one of them cannot be put down
    // to a missing file.
    for (const fs::path& f :
         {data_ / "projects" / "a.json", root_ / "tmp" / "job" / "a.json", root_ / "docs" / "a.csv"})
        std::ofstream(f) << "{}";
    const std::string data = data_.string(), tmp = (root_ / "tmp").string(), docs = (root_ / "docs").string();
    struct Case {
        const char* op;
        Json args;
        bool allowed;
    };
    // The rows run in order on the same folders and build on each other: mkdir makes "new", the
    // first rename turns it into "newer", and c.json is written before it is read. The recursive
    // removal of "projects" is refused even though the first row has already emptied it. Moving or
    // adding rows can change later results.
    const Case cases[] = {
        {"remove", {{"path", data + "/projects/a.json"}}, true},
        {"remove", {{"path", data}}, false},
        {"remove", {{"path", data + "/projects"}, {"options", {{"recursive", true}}}}, false},
        {"remove", {{"path", tmp}, {"options", {{"recursive", true}}}}, false},
        {"remove", {{"path", tmp + "/job/a.json"}}, false},
        {"remove", {{"path", docs + "/a.csv"}}, false},
        {"mkdir", {{"path", data + "/projects/new"}}, true},
        {"mkdir", {{"path", data}}, false},
        {"mkdir", {{"path", tmp + "/other"}}, false},
        {"rename", {{"oldPath", data + "/projects/new"}, {"newPath", data + "/projects/newer"}}, true},
        {"rename", {{"oldPath", data}, {"newPath", data + "-moved"}}, false},
        {"rename", {{"oldPath", tmp + "/job/a.json"}, {"newPath", data + "/projects/b.json"}}, false},
        {"rename", {{"oldPath", data + "/projects/newer"}, {"newPath", tmp + "/x"}}, false},
        {"write_text_file", {{"path", data + "/projects/c.json"}, {"contents", "{}"}}, true},
        {"write_text_file", {{"path", tmp + "/job/a.json"}, {"contents", "{}"}}, false},
        {"write_text_file", {{"path", docs + "/b.csv"}, {"contents", "x"}}, false},
        {"read_text_file", {{"path", data + "/projects/c.json"}}, true},
        {"read_text_file", {{"path", tmp + "/job/a.json"}}, false},
        {"exists", {{"path", docs + "/a.csv"}}, false},
        {"read_dir", {{"path", data}}, true},
        {"read_dir", {{"path", tmp}}, false},
    };
    for (const auto& c : cases) {
        auto answer = op(c.op, c.args);
        // Only success or refusal is compared. The message shows the answer or the error,
        // whichever there is.
        EXPECT_EQ(answer.ok(), c.allowed)
            << c.op << " " << c.args.dump() << ": " << (answer ? answer->dump() : answer.error());
    }
    // An answer alone does not prove that the disk was left as it was, so the refused targets are
    // checked to be still there and the allowed changes to have happened.
    EXPECT_TRUE(fs::exists(data_));
    EXPECT_TRUE(fs::exists(root_ / "tmp" / "job" / "a.json"));
    EXPECT_TRUE(fs::exists(root_ / "docs" / "a.csv"));
    EXPECT_FALSE(fs::exists(data_ / "projects" / "a.json"));
    EXPECT_TRUE(fs::exists(data_ / "projects" / "newer"));
}

// A folder swapped for a link to another folder, over and over, while
// writes go into it: each write lands in the folder it was checked in or is
// refused, never in the other one.
TEST_F(FsRoots, AWriteNeverFollowsAFolderSwappedForALinkMeanwhile) {
    // "sub" starts as a real folder and "swap" as a link to the outside folder. The writes go
    // through the name "sub" throughout.
    const fs::path sub = data_ / "sub", link = data_ / "swap", outside = root_ / "outside";
    fs::create_directories(sub);
    fs::create_symlink(outside, link);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            // RENAME_EXCHANGE swaps the two names in one atomic step, so "sub" is at no moment
            // missing: it is either the folder or the link. Successful swaps are counted because a
            // file system may not support the exchange.
            if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
    });
    int written = 0;
    for (int i = 0; i < 3000; ++i) {
        // A new file name in each round, so that an escaped file is not hidden by a later write to
        // the same name.
        const Json args = {{"path", (sub / ("f" + std::to_string(i) + ".json")).string()}, {"contents", "{}"}};
        // A refusal is a correct outcome while "sub" is the link, so it is not reported as a
        // failure.
        if (op("write_text_file", args)) ++written;
    }
    stop = true;
    // The join comes before the first ASSERT. A failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole program.
    swapper.join();
    // Without a single swap the loop would have tested ordinary writes only, and passing would
    // mean nothing.
    ASSERT_GT(swaps.load(), 0) << "the folders could not be swapped here";
    EXPECT_GT(written, 0);
    std::vector<std::string> escaped;
    for (const auto& e : fs::directory_iterator(outside)) escaped.push_back(e.path().filename().string());
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(escaped.empty()) << escaped.size() << " files written into the other folder, e.g. " << escaped.front();
}

TEST_F(FsRoots, AFileLargerThanOneCallCarriesIsRefusedBeforeItIsRead) {
    const fs::path big = data_ / "big.bin";
    {
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // it is resized.
        std::ofstream(big).put('x');
        fs::resize_file(big, std::uintmax_t{2} << 30);  // sparse: 2 GiB of holes
    }
    for (const char* name : {"read_file", "read_text_file"}) {
        auto answer = op(name, {{"path", big.string()}});
        ASSERT_FALSE(answer) << name;
        // The exact text is compared: the resolved path, the size found (2 × 2^30 = 2147483648)
        // and the limit.
        EXPECT_EQ(answer.error(), "failed to read " + fs::weakly_canonical(big).string() +
                                      ": the file holds 2147483648 bytes, more than the 64 MiB one call may read");
    }
    // The limit is inclusive: one byte more is refused, while a file of exactly that size is read
    // whole.
    fs::resize_file(big, kFsReadLimit + 1);
    EXPECT_FALSE(op("read_file", {{"path", big.string()}}));
    fs::resize_file(big, kFsReadLimit);
    auto whole = op("read_file", {{"path", big.string()}});
    ASSERT_TRUE(whole) << whole.error();
    // The bytes come back as padded base64, four characters for each group of three bytes, rounded
    // up. For 64 MiB that is (67108864 + 2) / 3 = 22369622 groups, or 89478488 characters.
    EXPECT_EQ(whole->get<std::string>().size(), (kFsReadLimit + 2) / 3 * 4);
}

TEST_F(FsRoots, TextAndBytesRoundTripThroughTheOperations) {
    const Json base = {{"baseDir", "AppData"}};
    // With recursive set, one call makes both "projects" and "deep".
    ASSERT_TRUE(op("mkdir", {{"path", "projects/deep"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}));
    ASSERT_TRUE(op("write_text_file", {{"path", "projects/a.json"}, {"contents", "{\"é\":1}"}, {"options", base}}));
    // The contents come back as a JSON string, not as the object the text describes, and the
    // two-byte "é" has to survive the trip.
    EXPECT_EQ(*op("read_text_file", {{"path", "projects/a.json"}, {"options", base}}), Json("{\"é\":1}"));
    ASSERT_TRUE(op("write_file", {{"path", (data_ / "b.bin").string()}, {"contents", "AAEC/w=="}}));
    // Reads the disk directly, so a matching mistake in encoding and decoding would still be
    // noticed. The length 4 is required because the first byte is zero and would otherwise end the
    // string at once.
    EXPECT_EQ(*read_file(data_ / "b.bin"), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(*op("read_file", {{"path", (data_ / "b.bin").string()}}), Json("AAEC/w=="));
    EXPECT_EQ(*op("exists", {{"path", "projects/a.json"}, {"options", base}}), Json(true));
    // A rename names a base folder for each of its two paths, under other option names than the
    // single baseDir.
    ASSERT_TRUE(op("rename", {{"oldPath", "projects/a.json"},
                              {"newPath", "projects/a.json.bak"},
                              {"options", {{"oldPathBaseDir", "AppData"}, {"newPathBaseDir", "AppData"}}}}));
    EXPECT_EQ(*op("exists", {{"path", "projects/a.json"}, {"options", base}}), Json(false));
    const auto listing = op("read_dir", {{"path", "projects"}, {"options", base}});
    ASSERT_TRUE(listing);
    // The renamed file and the "deep" folder. b.bin lies one level up, in the data folder itself.
    ASSERT_EQ(listing->size(), 2u);
    // The contents go first, because "projects" is removed without the recursive option and has to
    // be empty by then.
    for (const char* name : {"projects/a.json.bak", "projects/deep", "projects"})
        ASSERT_TRUE(op("remove", {{"path", name}, {"options", base}})) << name;
    EXPECT_FALSE(fs::exists(data_ / "projects"));
}

TEST_F(FsRoots, FailuresCarryTheStepAndTheCause) {
    auto missing = op("read_text_file", {{"path", (data_ / "none.json").string()}});
    ASSERT_FALSE(missing);
    // rfind with position 0 tests for a prefix. The cause that follows is left open and printed on
    // failure.
    EXPECT_EQ(missing.error().rfind("failed to read " + fs::weakly_canonical(data_ / "none.json").string(), 0), 0u)
        << missing.error();
    auto outside = op("write_text_file", {{"path", (root_ / "outside/x").string()}, {"contents", "x"}});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().rfind("forbidden path: ", 0), 0u);
    // The refusal has to come before the file is created, not after.
    EXPECT_FALSE(fs::exists(root_ / "outside/x"));
    auto rename_out = op("rename", {{"oldPath", (data_ / "a").string()}, {"newPath", (root_ / "outside/a").string()}});
    EXPECT_FALSE(rename_out);
    // Three malformed calls follow: contents that are not base64, an operation name that is not
    // known, and a write without contents. They must come back as errors and not as exceptions.
    EXPECT_FALSE(op("write_file", {{"path", (data_ / "c").string()}, {"contents", "not base64!"}}));
    EXPECT_FALSE(op("open", {{"path", (data_ / "c").string()}}));
    EXPECT_FALSE(op("write_text_file", {{"path", (data_ / "c").string()}}));
}

// ---- permissions ----

TEST(PluginPermissions, AllowsListedOperationsFromInterfaceWindowsAndOrigin) {
    // refuse_plugin_call returns a reason when it refuses and nothing when it allows, so
    // EXPECT_FALSE below means that the call is allowed.
    const std::string page = "brevantile-app://localhost/index.html";
    EXPECT_FALSE(refuse_plugin_call("plugin:fs|write_file", "main", page));
    EXPECT_FALSE(refuse_plugin_call("plugin:webview|create_webview_window", "viewer-1234", page));
    // Viewer windows are recognised by the prefix "viewer-", even with nothing after it. "main"
    // has to match in full, as the refused "mainx" shows below.
    EXPECT_FALSE(
        refuse_plugin_call("plugin:window|start_dragging", "viewer-", "brevantile-app://localhost/?mode=viewer"));
    // Permission is given for single operations: start_dragging passes, but these three of the
    // same service do not.
    EXPECT_TRUE(refuse_plugin_call("plugin:window|set_focus", "main", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:window|show", "main", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:window|set_size", "main", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "settings", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "mainx", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "main", "https://example.com/"));
    // Begins with the interface's own origin, so the comparison must also require that the host
    // name ends there.
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "main", "brevantile-app://localhost.evil/"));
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "main", "brevantile://localhost/page/1/0"));
}

TEST(PluginPermissions, TheUpdaterAnswersTheMainWindowOnly) {
    const std::string page = "brevantile-app://localhost/index.html";
    for (const char* op : {"check", "download", "install"}) {
        const std::string name = std::string("plugin:updater|") + op;
        EXPECT_FALSE(refuse_plugin_call(name, "main", page)) << op;
        // The same label and page may call other plugins, so this refusal comes from the updater's
        // own rule, and its text names the operation.
        EXPECT_EQ(refuse_plugin_call(name, "viewer-1234", "brevantile-app://localhost/?mode=viewer"),
                  name + " is only available in the main window");
    }
}

// A frame's origin as its request's Origin header names it: only the
// interface's own, with nothing after it, and only in our own windows.
TEST(ChannelCallers, OnlyTheInterfaceOriginInItsOwnWindowsMayCall) {
    // The rows below keep pointers into this string, so it has to outlive the loop.
    const std::string page = "brevantile-app://localhost/index.html";
    struct Case {
        const char* origin;
        const char* page;
        const char* label;
        bool accepted;
    };
    // Each refused row differs from the first accepted one in a single value, so a wrong answer
    // points to the origin, the page or the label. Even a closing slash on the origin is enough
    // for a refusal.
    for (const Case& c : std::initializer_list<Case>{
             {"brevantile-app://localhost", page.c_str(), "main", true},
             {"brevantile-app://localhost", "brevantile-app://localhost/?mode=viewer", "viewer-12", true},
             {"null", page.c_str(), "main", false},  // a sandboxed or data: frame
             {"", page.c_str(), "main", false},
             {"https://example.com", page.c_str(), "main", false},
             {"brevantile-app://localhost.evil", page.c_str(), "main", false},
             {"brevantile-app://localhost/", page.c_str(), "main", false},
             {"brevantile-app://localhost/index.html", page.c_str(), "main", false},
             {"brevantile://localhost", page.c_str(), "main", false},
             {"brevantile-app://localhost", "https://example.com/", "main", false},
             {"brevantile-app://localhost", page.c_str(), "settings", false},
         })
        EXPECT_EQ(accepts_calls_from(c.origin, c.page, c.label), c.accepted)
            << c.origin << " " << c.page << " " << c.label;
}

TEST(InterfaceAddresses, ARestartedPageKeepsItsQueryAndFragment) {
    EXPECT_EQ(restarted_url("brevantile-app://localhost/index.html"),
              "brevantile-app://localhost/index.html?restarted=1");
    // The mark joins an existing query with "&" and goes in before the "#", since anything after
    // that belongs to the fragment. The escaped "%3A" stays as it is.
    EXPECT_EQ(restarted_url("brevantile-app://localhost/index.html?project=p1&page=d%3A2#top"),
              "brevantile-app://localhost/index.html?project=p1&page=d%3A2&restarted=1#top");
    // A page that already has the mark does not get a second one, so repeated restarts do not
    // lengthen the address.
    EXPECT_EQ(restarted_url("brevantile-app://localhost/?mode=viewer&restarted=1"),
              "brevantile-app://localhost/?mode=viewer&restarted=1");
    // A view that had left the interface comes back to its entry page.
    EXPECT_EQ(restarted_url("https://example.com/"), "brevantile-app://localhost/index.html?restarted=1");
    // A null address is treated like a foreign one and leads to the entry page.
    EXPECT_EQ(restarted_url(nullptr), "brevantile-app://localhost/index.html?restarted=1");
}

TEST(PluginPermissions, ParsesServiceAndOperation) {
    auto p = parse_plugin_name("plugin:deep-link|get_current");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->service, "deep-link");
    EXPECT_EQ(p->op, "get_current");
    // These three lack, in turn, the "|" with an operation, the service name, and the "plugin:"
    // prefix.
    EXPECT_FALSE(parse_plugin_name("plugin:fs"));
    EXPECT_FALSE(parse_plugin_name("plugin:|x"));
    EXPECT_FALSE(parse_plugin_name("open_file"));
}

// ---- single instance ----

TEST(SingleInstance, TheFirstClaimListensAndALaterOneHandsItsArgumentsOver) {
    TempDir dir;
    // The "instance" folder does not exist yet, so claim_instance has to create it, and its mode
    // is checked below.
    const fs::path sock = dir / "instance" / "instance.sock";
    auto first = claim_instance(sock, {{"brevantile"}, "/"});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->listener);
    struct stat st {};
    ASSERT_EQ(::stat(sock.parent_path().c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. 0700 gives access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::optional<InstanceMessage> received;
    // The first instance answers on its own thread because the second claim is made on this one.
    // The five-second limit on poll keeps the test from hanging if nobody connects.
    std::thread server([&] {
        pollfd p{first->listener->fd(), POLLIN, 0};
        if (::poll(&p, 1, 5000) == 1) received = first->listener->accept_one();
    });
    auto second = claim_instance(sock, {{"brevantile", "/jobs/x.bvx"}, "/home"});
    // The join makes it safe to read "received", which the other thread writes, and comes before
    // an ASSERT could leave the test with the thread still joinable.
    server.join();
    ASSERT_TRUE(second) << second.error();
    // A claim that handed its message over has no listener, so the caller can tell that it is not
    // the first instance.
    EXPECT_TRUE(second->handed_over);
    EXPECT_FALSE(second->listener);
    ASSERT_TRUE(received);
    // The program name is part of the message, so the receiver must skip it when it looks for a
    // file.
    EXPECT_EQ(received->args, (std::vector<std::string>{"brevantile", "/jobs/x.bvx"}));
    EXPECT_EQ(received->cwd, "/home");
}

TEST(SingleInstance, ASocketLeftByADeadProgramIsTakenOver) {
    TempDir dir;
    const fs::path sock = dir / "instance" / "instance.sock";
    {
        auto first = claim_instance(sock, {{"brevantile"}, "/"});
        ASSERT_TRUE(first && first->listener);
        // The duplicate keeps the socket open past the listener's own end. Closing it releases the
        // last descriptor.
        const int fd = ::dup(first->listener->fd());
        first->listener.reset();
        // Recreate the file the dead program would leave behind.
        ::close(fd);
        // An empty regular file now occupies the socket's path. Nothing can answer there, and
        // binding to an existing path fails, so the next claim has to clear it away first.
        std::ofstream(sock) << "";
    }
    auto next = claim_instance(sock, {{"brevantile"}, "/"});
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(next->listener);
}

TEST(SingleInstance, RefusesAFolderOthersCanReach) {
    TempDir dir;
    const fs::path folder = dir / "shared";
    fs::create_directory(folder);
    // The claim below reaches the folder through this link. It has to fail outright, neither
    // listening nor handing over.
    fs::create_symlink(folder, dir / "link");
    auto via_link = claim_instance(dir / "link" / "instance.sock", {{"brevantile"}, "/"});
    EXPECT_FALSE(via_link);
}

}  // namespace
}  // namespace brev::shell
