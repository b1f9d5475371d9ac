// Start-up steps: the project file on a command line, the set-up hook and the
// hand-over from a later start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "main/startup.hpp"
#include "support/command_fixture.hpp"

namespace brev {
namespace {

using testing::TempDir;

TEST(FindProjectFileArg, PicksTheFirstArgumentAfterTheProgramEndingInBvxIgnoringAsciiCase) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{"brevantile", "C:\\Jobs\\Tower.BVX"}, "C:\\Jobs\\Tower.BVX"},
        {{"brevantile", "a.bvx", "b.bvx"}, "a.bvx"},
        {{"brevantile", "plan.bvx.bak", "plan.bvxx"}, std::nullopt},
        {{"brevantile", ".bvx"}, ".bvx"},
        {{"brevantile", "bvx"}, std::nullopt},
        {{"/opt/app.bvx"}, std::nullopt},
        {{"/opt/app.bvx", "--automation", "/tmp/x.Bvx"}, "/tmp/x.Bvx"},
        {{"brevantile", "plan.BV\xC3\x97"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_project_file_arg(c.args), c.expected) << ::testing::PrintToString(c.args);
}

TEST(WithoutExtendedPrefix, DropsOnlyALeadingExtendedLengthPrefix) {
    EXPECT_EQ(without_extended_prefix("\\\\?\\C:\\Program Files\\App\\tessdata"), "C:\\Program Files\\App\\tessdata");
    EXPECT_EQ(without_extended_prefix("/usr/share/brevantile/tessdata"), "/usr/share/brevantile/tessdata");
    EXPECT_EQ(without_extended_prefix("\\\\?"), "\\\\?");
}

class FakeHost final : public StartupHost {
public:
    bool main_exists = true;
    Expected<std::filesystem::path, std::string> resources = std::filesystem::path("/nonexistent");
    std::vector<std::string> focused;
    std::vector<std::pair<std::string, Json>> events;

    bool has_window(const std::string& label) override { return main_exists && label == "main"; }
    bool focus_window(const std::string& label) override {
        focused.push_back(label);
        return has_window(label);
    }
    void emit(const std::string& event, const Json& payload) override { events.emplace_back(event, payload); }
    Expected<std::filesystem::path, std::string> resource_dir() override { return resources; }
};

class SetupApp : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("TESSDATA_PREFIX")) saved_ = v;
        ::unsetenv("TESSDATA_PREFIX");
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TESSDATA_PREFIX", saved_->c_str(), 1);
        else
            ::unsetenv("TESSDATA_PREFIX");
    }
    std::optional<std::string> tessdata_prefix() const {
        const char* v = std::getenv("TESSDATA_PREFIX");
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::optional<std::string> saved_;
    AppState state_;
    FakeHost host_;
};

TEST_F(SetupApp, KeepsTheColdStartPathUntilTakenOnce) {
    setup_app(host_, state_, {"brevantile", "/tmp/Tower.BVX"});
    EXPECT_EQ(state_.take_pending_open_path(), "/tmp/Tower.BVX");
    EXPECT_EQ(state_.take_pending_open_path(), std::nullopt);
}

TEST_F(SetupApp, WithoutAProjectArgumentNothingIsPending) {
    setup_app(host_, state_, {"brevantile", "notes.txt"});
    EXPECT_EQ(state_.take_pending_open_path(), std::nullopt);
}

TEST_F(SetupApp, ExportsTessdataWhenPresentEvenAsAFile) {
    TempDir dir;
    std::ofstream(dir / "tessdata") << "";
    host_.resources = dir.path();
    setup_app(host_, state_, {"brevantile"});
    EXPECT_EQ(tessdata_prefix(), (dir / "tessdata").string());
}

TEST_F(SetupApp, GoesOnWithoutTessdataOrResourcesOrMainWindow) {
    TempDir dir;
    host_.resources = dir.path();
    host_.main_exists = false;
    setup_app(host_, state_, {"brevantile", "a.bvx"});
    EXPECT_EQ(tessdata_prefix(), std::nullopt);
    host_.resources = fail(std::string("unknown path"));
    setup_app(host_, state_, {"brevantile", "b.bvx"});
    EXPECT_EQ(tessdata_prefix(), std::nullopt);
    EXPECT_EQ(state_.take_pending_open_path(), "b.bvx");
}

TEST(OnSecondInstance, FocusesMainAndSendsTheProjectPathAsAJsonString) {
    FakeHost host;
    AppState state;
    if (auto p = state.pending_open_path.lock()) **p = "first.bvx";
    on_second_instance(host, {"brevantile", "--flag", "x.bvx"}, "/somewhere");
    EXPECT_EQ(host.focused, std::vector<std::string>{"main"});
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].first, "open-project-file");
    EXPECT_EQ(host.events[0].second, Json("x.bvx"));
    EXPECT_EQ(state.take_pending_open_path(), "first.bvx");
}

TEST(OnSecondInstance, WithoutAProjectOnlyFocuses) {
    FakeHost host;
    on_second_instance(host, {"brevantile"}, "/");
    EXPECT_EQ(host.focused, std::vector<std::string>{"main"});
    EXPECT_TRUE(host.events.empty());
}

}  // namespace
}  // namespace brev
