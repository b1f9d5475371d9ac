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

TEST(WithAbsoluteProjectFile, ResolvesOnlyARelativeProjectFileAgainstTheWorkingFolder) {
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"brevantile", "Tower.BVX"}, "/home/ann/jobs", {"brevantile", "/home/ann/jobs/Tower.BVX"}},
        {{"brevantile", "./old/../Tower.bvx"}, "/home/ann", {"brevantile", "/home/ann/Tower.bvx"}},
        {{"brevantile", "--automation", "a b/Job.bvx", "c.bvx"}, "/w", {"brevantile", "--automation", "/w/a b/Job.bvx", "c.bvx"}},
        {{"brevantile", "/tmp/Tower.BVX"}, "/home/ann", {"brevantile", "/tmp/Tower.BVX"}},
        {{"brevantile", "notes.txt"}, "/home/ann", {"brevantile", "notes.txt"}},
        {{"brevantile", "Tower.BVX"}, "", {"brevantile", "Tower.BVX"}},
        {{"brevantile", "Tower.BVX"}, "relative", {"brevantile", "Tower.BVX"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_absolute_project_file(c.args, c.cwd), c.expected) << ::testing::PrintToString(c.args) << " in " << c.cwd;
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
    std::vector<std::filesystem::path> system_data;

    bool has_window(const std::string& label) override { return main_exists && label == "main"; }
    bool focus_window(const std::string& label) override {
        focused.push_back(label);
        return has_window(label);
    }
    void emit(const std::string& event, const Json& payload) override { events.emplace_back(event, payload); }
    Expected<std::filesystem::path, std::string> resource_dir() override { return resources; }
    std::vector<std::filesystem::path> system_language_data_dirs() override { return system_data; }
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

TEST_F(SetupApp, GoesOnWithoutAnyLanguageDataOrResourcesOrMainWindowAndSaysSo) {
    TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    host_.resources = dir.path();
    host_.main_exists = false;
    host_.system_data = {dir / "missing", dir / "empty"};
    ::testing::internal::CaptureStderr();
    setup_app(host_, state_, {"brevantile", "a.bvx"});
    EXPECT_EQ(tessdata_prefix(), std::nullopt);
    host_.resources = fail(std::string("unknown path"));
    setup_app(host_, state_, {"brevantile", "b.bvx"});
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(tessdata_prefix(), std::nullopt);
    EXPECT_NE(warnings.find("OCR language data not found at " + (dir / "tessdata").string()), std::string::npos) << warnings;
    EXPECT_EQ(state_.take_pending_open_path(), "a.bvx");
    EXPECT_EQ(state_.take_pending_open_path(), "b.bvx");
}

// An installed program has no tessdata of its own and reads the
// distribution's language data, without a warning.
TEST_F(SetupApp, WithoutBundledDataPointsAtTheFirstSystemFolderHoldingLanguageData) {
    TempDir dir;
    host_.resources = dir / "resources";
    for (const char* d : {"resources", "sys-empty", "sys-eng", "sys-deu"}) std::filesystem::create_directories(dir / d);
    std::ofstream(dir / "sys-empty" / "README") << "";
    std::ofstream(dir / "sys-eng" / "eng.traineddata") << "data";
    std::ofstream(dir / "sys-deu" / "deu.traineddata") << "data";
    host_.system_data = {dir / "sys-missing", dir / "sys-empty", dir / "sys-eng", dir / "sys-deu"};
    ::testing::internal::CaptureStderr();
    setup_app(host_, state_, {"brevantile"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tessdata_prefix(), (dir / "sys-eng").string());
}

TEST_F(SetupApp, BundledDataComesBeforeTheSystems) {
    TempDir dir;
    std::filesystem::create_directories(dir / "tessdata");
    std::filesystem::create_directories(dir / "sys");
    std::ofstream(dir / "sys" / "eng.traineddata") << "data";
    host_.resources = dir.path();
    host_.system_data = {dir / "sys"};
    setup_app(host_, state_, {"brevantile"});
    EXPECT_EQ(tessdata_prefix(), (dir / "tessdata").string());
}

TEST(OnSecondInstance, KeepsTheProjectBehindTheWaitingOnesAndTellsTheInterface) {
    FakeHost host;
    AppState state;
    if (auto p = state.pending_open_path.lock()) (*p)->push_back("/jobs/first.bvx");
    on_second_instance(host, state, {"brevantile", "--flag", "/jobs/x.bvx"}, "/somewhere");
    on_second_instance(host, state, {"brevantile", "y.bvx"}, "/somewhere");
    EXPECT_EQ(host.focused, (std::vector<std::string>{"main", "main"}));
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0], (std::pair<std::string, Json>{"open-project-file", Json("/jobs/x.bvx")}));
    EXPECT_EQ(host.events[1], (std::pair<std::string, Json>{"open-project-file", Json("/somewhere/y.bvx")}));
    EXPECT_EQ(state.take_pending_open_path(), "/jobs/first.bvx");
    EXPECT_EQ(state.take_pending_open_path(), "/jobs/x.bvx");
    EXPECT_EQ(state.take_pending_open_path(), "/somewhere/y.bvx");
    EXPECT_EQ(state.take_pending_open_path(), std::nullopt);
}

TEST(OnSecondInstance, WithoutAProjectOnlyFocuses) {
    FakeHost host;
    AppState state;
    on_second_instance(host, state, {"brevantile"}, "/");
    EXPECT_EQ(host.focused, std::vector<std::string>{"main"});
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(state.take_pending_open_path(), std::nullopt);
}

}  // namespace
}  // namespace brev
