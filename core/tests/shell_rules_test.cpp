// The window-free rules of the desktop shell: serving the embedded interface,
// the file-system roots and operations, permissions, and the single instance.
#include <gtest/gtest.h>
#include <brotli/encode.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "common/files.hpp"
#include "shell/app_context.hpp"
#include "shell/asset_table.hpp"
#include "shell/fs_service.hpp"
#include "shell/permissions.hpp"
#include "shell/single_instance.hpp"
#include "support/command_fixture.hpp"

namespace brev::shell {
namespace {

namespace fs = std::filesystem;
using brev::testing::TempDir;

// ---- serving the interface ----

struct PackedAsset {
    std::string path, mime, hashes, plain, packed;
};

PackedAsset pack(std::string path, std::string mime, std::string plain, std::string hashes = {}) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                          reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return {std::move(path), std::move(mime), std::move(hashes), std::move(plain), std::move(out)};
}

class InterfaceAssets : public ::testing::Test {
protected:
    InterfaceAssets() {
        files_ = {pack("/index.html", "text/html", "<div id=\"root\"></div>", "'sha256-abc='"),
                  pack("/help.html", "text/html", "help"), pack("/assets/main.js", "text/javascript", "run()")};
        for (const auto& f : files_)
            table_.push_back({f.path, f.mime, reinterpret_cast<const unsigned char*>(f.packed.data()), f.packed.size(),
                              f.plain.size(), f.hashes});
    }
    std::string body(std::string_view path) {
        auto a = serve_interface_path(table_, path);
        return {a.body.begin(), a.body.end()};
    }
    std::vector<PackedAsset> files_;
    std::vector<EmbeddedAsset> table_;
};

TEST_F(InterfaceAssets, ServesExactPathsThenHtmlSiblingsThenTheEntryPage) {
    EXPECT_EQ(body("/assets/main.js"), "run()");
    EXPECT_EQ(body("/assets/main.js/"), "run()");
    EXPECT_EQ(body("/help"), "help");
    EXPECT_EQ(body(""), "<div id=\"root\"></div>");
    EXPECT_EQ(body("/"), "<div id=\"root\"></div>");
    EXPECT_EQ(body("/viewer/unknown"), "<div id=\"root\"></div>");
}

TEST_F(InterfaceAssets, OnlyHtmlAnswersCarryThePolicyWithThePageHashes) {
    const auto page = serve_interface_path(table_, "/");
    EXPECT_EQ(page.mime, "text/html");
    EXPECT_NE(page.policy.find("script-src 'self' 'unsafe-inline' 'unsafe-eval' blob: 'sha256-abc=';"),
              std::string::npos)
        << page.policy;
    EXPECT_NE(page.policy.find("img-src 'self' http://brevantile.localhost brevantile:"), std::string::npos);
    EXPECT_EQ(serve_interface_path(table_, "/assets/main.js").policy, "");
}

TEST_F(InterfaceAssets, ADamagedEntryIsAnErrorNotAShortPage) {
    files_[2].packed.resize(files_[2].packed.size() / 2);
    table_[2].size = files_[2].packed.size();
    EXPECT_THROW(serve_interface_path(table_, "/assets/main.js"), std::runtime_error);
}

TEST_F(InterfaceAssets, TheContextDeclaresTheMainWindowAndNeedsAnEntryPage) {
    const AppContext c = generate_context(table_);
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowConfig& main = c.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Brevantile");
    EXPECT_EQ(std::pair(main.width, main.height), std::pair(1280, 800));
    EXPECT_FALSE(main.decorated);
    EXPECT_TRUE(main.transparent);
    EXPECT_EQ(c.identifier, "com.brevantile.brevantile");
    EXPECT_EQ(c.default_icon_rgba.size(), 4096u);
    EXPECT_THROW(generate_context(std::span(table_).subspan(1)), std::runtime_error);
}

// ---- file-system roots and operations ----

class FsRoots : public ::testing::Test {
protected:
    FsRoots()
        : data_(root_ / "data"),
          scope_({{"AppData", data_}, {"Document", root_ / "docs"}, {"Temp", root_ / "tmp"}}) {
        fs::create_directories(data_);
        fs::create_directories(root_ / "outside");
    }
    Expected<Json, std::string> op(const std::string& name, Json args) { return fs_operation(scope_, name, args); }
    TempDir root_;
    fs::path data_;
    FsScope scope_;
};

TEST_F(FsRoots, AcceptsPathsUnderARootAndTheRootItself) {
    EXPECT_TRUE(scope_.resolve((data_ / "projects/a.json").string(), ""));
    EXPECT_TRUE(scope_.resolve(data_.string(), ""));
    EXPECT_TRUE(scope_.resolve((root_ / "docs/not/yet/made.txt").string(), ""));
    auto relative = scope_.resolve("projects/index.json", "AppData");
    ASSERT_TRUE(relative);
    EXPECT_EQ(*relative, fs::weakly_canonical(data_ / "projects/index.json"));
}

TEST_F(FsRoots, RefusesOtherFoldersDotDotRelativePathsAndLinksLeadingOut) {
    fs::create_symlink(root_ / "outside", data_ / "link");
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
    for (const auto& [path, base] : refused) EXPECT_FALSE(scope_.resolve(path, base)) << path << " in " << base;
}

TEST_F(FsRoots, APickedPathBecomesReachable) {
    const fs::path picked = root_ / "outside" / "plan.bvx";
    EXPECT_FALSE(scope_.resolve(picked.string(), ""));
    scope_.allow_picked(picked);
    EXPECT_TRUE(scope_.resolve(picked.string(), ""));
    EXPECT_FALSE(scope_.resolve((root_ / "outside" / "other.bvx").string(), ""));
}

TEST_F(FsRoots, TextAndBytesRoundTripThroughTheOperations) {
    const Json base = {{"baseDir", "AppData"}};
    ASSERT_TRUE(op("mkdir", {{"path", "projects/deep"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}));
    ASSERT_TRUE(op("write_text_file", {{"path", "projects/a.json"}, {"contents", "{\"é\":1}"}, {"options", base}}));
    EXPECT_EQ(*op("read_text_file", {{"path", "projects/a.json"}, {"options", base}}), Json("{\"é\":1}"));
    ASSERT_TRUE(op("write_file", {{"path", (data_ / "b.bin").string()}, {"contents", "AAEC/w=="}}));
    EXPECT_EQ(*read_file(data_ / "b.bin"), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(*op("read_file", {{"path", (data_ / "b.bin").string()}}), Json("AAEC/w=="));
    EXPECT_EQ(*op("exists", {{"path", "projects/a.json"}, {"options", base}}), Json(true));
    ASSERT_TRUE(op("rename", {{"oldPath", "projects/a.json"},
                              {"newPath", "projects/a.json.bak"},
                              {"options", {{"oldPathBaseDir", "AppData"}, {"newPathBaseDir", "AppData"}}}}));
    EXPECT_EQ(*op("exists", {{"path", "projects/a.json"}, {"options", base}}), Json(false));
    const auto listing = op("read_dir", {{"path", "projects"}, {"options", base}});
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 2u);
    ASSERT_TRUE(op("remove", {{"path", "projects"}, {"options", {{"baseDir", "AppData"}, {"recursive", true}}}}));
    EXPECT_FALSE(fs::exists(data_ / "projects"));
}

TEST_F(FsRoots, FailuresCarryTheStepAndTheCause) {
    auto missing = op("read_text_file", {{"path", (data_ / "none.json").string()}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("failed to read " + fs::weakly_canonical(data_ / "none.json").string(), 0), 0u)
        << missing.error();
    auto outside = op("write_text_file", {{"path", (root_ / "outside/x").string()}, {"contents", "x"}});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().rfind("forbidden path: ", 0), 0u);
    EXPECT_FALSE(fs::exists(root_ / "outside/x"));
    auto rename_out = op("rename", {{"oldPath", (data_ / "a").string()}, {"newPath", (root_ / "outside/a").string()}});
    EXPECT_FALSE(rename_out);
    EXPECT_FALSE(op("write_file", {{"path", (data_ / "c").string()}, {"contents", "not base64!"}}));
    EXPECT_FALSE(op("open", {{"path", (data_ / "c").string()}}));
    EXPECT_FALSE(op("write_text_file", {{"path", (data_ / "c").string()}}));
}

// ---- permissions ----

TEST(PluginPermissions, AllowsListedOperationsFromInterfaceWindowsAndOrigin) {
    const std::string page = "brevantile-app://localhost/index.html";
    EXPECT_FALSE(refuse_plugin_call("plugin:fs|write_file", "main", page));
    EXPECT_FALSE(refuse_plugin_call("plugin:webview|create_webview_window", "viewer-1234", page));
    EXPECT_FALSE(refuse_plugin_call("plugin:window|start_dragging", "viewer-", "brevantile-app://localhost/?mode=viewer"));
    EXPECT_TRUE(refuse_plugin_call("plugin:window|set_focus", "main", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:window|show", "main", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:window|set_size", "main", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "settings", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "mainx", page));
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "main", "https://example.com/"));
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "main", "brevantile-app://localhost.evil/"));
    EXPECT_TRUE(refuse_plugin_call("plugin:fs|write_file", "main", "brevantile://localhost/page/1/0"));
}

TEST(PluginPermissions, TheUpdaterAnswersTheMainWindowOnly) {
    const std::string page = "brevantile-app://localhost/index.html";
    for (const char* op : {"check", "download", "install"}) {
        const std::string name = std::string("plugin:updater|") + op;
        EXPECT_FALSE(refuse_plugin_call(name, "main", page)) << op;
        EXPECT_EQ(refuse_plugin_call(name, "viewer-1234", "brevantile-app://localhost/?mode=viewer"),
                  name + " is only available in the main window");
    }
}

TEST(PluginPermissions, ParsesServiceAndOperation) {
    auto p = parse_plugin_name("plugin:deep-link|get_current");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->service, "deep-link");
    EXPECT_EQ(p->op, "get_current");
    EXPECT_FALSE(parse_plugin_name("plugin:fs"));
    EXPECT_FALSE(parse_plugin_name("plugin:|x"));
    EXPECT_FALSE(parse_plugin_name("open_file"));
}

// ---- single instance ----

TEST(SingleInstance, TheFirstClaimListensAndALaterOneHandsItsArgumentsOver) {
    TempDir dir;
    const fs::path sock = dir / "instance" / "instance.sock";
    auto first = claim_instance(sock, {{"brevantile"}, "/"});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->listener);
    struct stat st {};
    ASSERT_EQ(::stat(sock.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::optional<InstanceMessage> received;
    std::thread server([&] {
        pollfd p{first->listener->fd(), POLLIN, 0};
        if (::poll(&p, 1, 5000) == 1) received = first->listener->accept_one();
    });
    auto second = claim_instance(sock, {{"brevantile", "/jobs/x.bvx"}, "/home"});
    server.join();
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(second->handed_over);
    EXPECT_FALSE(second->listener);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, (std::vector<std::string>{"brevantile", "/jobs/x.bvx"}));
    EXPECT_EQ(received->cwd, "/home");
}

TEST(SingleInstance, ASocketLeftByADeadProgramIsTakenOver) {
    TempDir dir;
    const fs::path sock = dir / "instance" / "instance.sock";
    {
        auto first = claim_instance(sock, {{"brevantile"}, "/"});
        ASSERT_TRUE(first && first->listener);
        const int fd = ::dup(first->listener->fd());
        first->listener.reset();
        // Recreate the file the dead program would leave behind.
        ::close(fd);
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
    fs::create_symlink(folder, dir / "link");
    auto via_link = claim_instance(dir / "link" / "instance.sock", {{"brevantile"}, "/"});
    EXPECT_FALSE(via_link);
}

}  // namespace
}  // namespace brev::shell
