// Start-up steps: the project file on a command line, the set-up hook and the
// hand-over from a later start.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/noted_temps.hpp"
#include "main/startup.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "project_io/save_session.hpp"
#include "support/command_fixture.hpp"
#include "support/export_fixtures.hpp"

namespace brev {
namespace {

using testing::TempDir;

TEST(FindProjectFileArg, PicksTheFirstArgumentAfterTheProgramEndingInBvxIgnoringAsciiCase) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    // The program's own name is skipped, even when it ends in .bvx. The dot is required, but
    // nothing needs to come before it. The row with the bytes C3 97 ends in a multiplication sign,
    // which looks like an X but must not match, and an empty list must not be read at all.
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
    for (const auto& c : cases)
        EXPECT_EQ(find_project_file_arg(c.args), c.expected) << ::testing::PrintToString(c.args);
}

TEST(WithAbsoluteProjectFile, ResolvesOnlyARelativeProjectFileAgainstTheWorkingFolder) {
    struct Case {
        std::vector<std::string> args;
        std::string cwd;
        std::vector<std::string> expected;
    };
    // The path is joined to the folder and tidied as text: "./old/../Tower.bvx" in /home/ann
    // becomes /home/ann/Tower.bvx, with no "old" folder needed. Only the first project file
    // changes, so "c.bvx" stays relative. An empty or relative working folder gives nothing to
    // resolve against and leaves the arguments as they were.
    const Case cases[] = {
        {{"brevantile", "Tower.BVX"}, "/home/ann/jobs", {"brevantile", "/home/ann/jobs/Tower.BVX"}},
        {{"brevantile", "./old/../Tower.bvx"}, "/home/ann", {"brevantile", "/home/ann/Tower.bvx"}},
        {{"brevantile", "--automation", "a b/Job.bvx", "c.bvx"},
         "/w",
         {"brevantile", "--automation", "/w/a b/Job.bvx", "c.bvx"}},
        {{"brevantile", "/tmp/Tower.BVX"}, "/home/ann", {"brevantile", "/tmp/Tower.BVX"}},
        {{"brevantile", "notes.txt"}, "/home/ann", {"brevantile", "notes.txt"}},
        {{"brevantile", "Tower.BVX"}, "", {"brevantile", "Tower.BVX"}},
        {{"brevantile", "Tower.BVX"}, "relative", {"brevantile", "Tower.BVX"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_absolute_project_file(c.args, c.cwd), c.expected)
            << ::testing::PrintToString(c.args) << " in " << c.cwd;
}

TEST(WithoutExtendedPrefix, DropsOnlyALeadingExtendedLengthPrefix) {
    // With the escapes resolved, the prefix is two backslashes, a question mark and one more
    // backslash. The last row lacks that final backslash and so stays whole.
    EXPECT_EQ(without_extended_prefix("\\\\?\\C:\\Program Files\\App\\tessdata"), "C:\\Program Files\\App\\tessdata");
    EXPECT_EQ(without_extended_prefix("/usr/share/brevantile/tessdata"), "/usr/share/brevantile/tessdata");
    EXPECT_EQ(without_extended_prefix("\\\\?"), "\\\\?");
}

// Stands in for the desktop shell: it records what the start-up code asks for and answers from
// fields that a test sets beforehand.
class FakeHost final : public StartupHost {
public:
    bool main_exists = true;
    // A folder meant not to exist, so that by default no bundled language data is found.
    Expected<std::filesystem::path, std::string> resources = std::filesystem::path("/nonexistent");
    std::vector<std::string> focused;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::filesystem::path> system_data;

    bool has_window(const std::string& label) override { return main_exists && label == "main"; }
    // Notes the request before answering, so a test also sees attempts to focus a window that is
    // not there.
    bool focus_window(const std::string& label) override {
        focused.push_back(label);
        return has_window(label);
    }
    void emit(const std::string& event, const Json& payload) override { events.emplace_back(event, payload); }
    Expected<std::filesystem::path, std::string> resource_dir() override { return resources; }
    std::vector<std::filesystem::path> system_language_data_dirs() override { return system_data; }
};

// Set-up works through environment variables, which belong to the whole process. This fixture
// saves them, gives each test a clean start and puts them back afterwards.
class SetupApp : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after the variable changes.
        if (const char* v = std::getenv("TESSDATA_PREFIX")) saved_ = v;
        ::unsetenv("TESSDATA_PREFIX");
        // Set-up looks after the per-user data folder: this test's own.
        if (const char* v = std::getenv("XDG_DATA_HOME")) saved_xdg_ = v;
        ::setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset before is unset again. Setting it to an empty string would be
        // a different state.
        if (saved_)
            ::setenv("TESSDATA_PREFIX", saved_->c_str(), 1);
        else
            ::unsetenv("TESSDATA_PREFIX");
        if (saved_xdg_)
            ::setenv("XDG_DATA_HOME", saved_xdg_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        // This setting is not a member of the fixture and would outlast it, possibly naming a
        // folder below temp_ that is about to be deleted.
        set_temp_notes_folder({});
    }
    // Keeps "not set" apart from "set but empty", which the tests need in order to show that
    // nothing was exported.
    std::optional<std::string> tessdata_prefix() const {
        const char* v = std::getenv("TESSDATA_PREFIX");
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::optional<std::string> saved_;
    std::optional<std::string> saved_xdg_;
    TempDir temp_;
    AppState state_;
    FakeHost host_;
};

// The pid of a process that has ended.
pid_t ended_pid() {
    // The child is waited for before its number is returned. Until then it would remain as a
    // zombie, and its pid would still look like that of an existing process.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and the flushing of buffers that the child inherited from the
    // test program.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(SetupApp, RemovesTheTemporariesOfProgramsThatDiedAndNoOthers) {
    namespace fs = std::filesystem;
    const fs::path data = temp_ / "data" / "com.brevantile.brevantile";
    fs::create_directories(data / "projects");
    const std::string dead = std::to_string(ended_pid()), alive = std::to_string(::getpid());
    auto touch = [](const fs::path& p) { std::ofstream(p) << "partial"; };
    // The pattern is a dot, the target's name, the pid of the writer, a dash, twelve hexadecimal
    // digits and ".tmp". It is looked for in the data folder and in "projects".
    const std::vector<fs::path> gone = {data / (".settings.json." + dead + "-0123456789ab.tmp"),
                                        data / "projects" / (".p1.json." + dead + "-abcdef012345.tmp")};
    // Each of these misses one condition. "not-hex-0000" has the right length of twelve, so the
    // digits themselves have to be checked.
    const std::vector<fs::path> kept = {
        data / "projects" / (".p2.json." + alive + "-abcdef012345.tmp"),  // a writer still running
        data / "projects" / (".p3.json." + dead + "-not-hex-0000.tmp"),   // not the pattern
        data / "projects" / "p4.json.tmp",                                // the store's own file
        data / "projects" / "p5.json"};
    for (const auto& p : gone) touch(p);
    for (const auto& p : kept) touch(p);

    // A save killed half-way beside a project outside the data folder.
    const fs::path elsewhere = temp_ / "jobs";
    fs::create_directories(elsewhere);
    // A real child process makes this temporary through TempFile, so that its name and its note
    // are the ones a killed save would leave.
    const pid_t saver = ::fork();
    if (saver == 0) {
        // Set in the child only; after the fork this does not reach the parent's copy.
        set_temp_notes_folder(data / "saves-in-progress");
        auto temp = project_io::TempFile::create(elsewhere / "job.bvx");
        ::_exit(temp ? 0 : 1);  // ends without the temporary's clean-up
    }
    int status = 0;
    ::waitpid(saver, &status, 0);
    // Exit code 0 proves that the temporary was created. Otherwise the check after set-up could
    // pass with nothing to remove.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(elsewhere)) left.push_back(e.path());
    ASSERT_EQ(left.size(), 1u);
    // The name resembles a temporary of the same project, but no note was made for it, so it has
    // to survive.
    const fs::path unrelated = elsewhere / "job.bvx.tmp-1-unrelated";
    touch(unrelated);

    ::testing::internal::CaptureStdout();
    setup_app(host_, state_, {"brevantile"});
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const auto& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_TRUE(fs::exists(unrelated));
    // The note goes together with the file it names, or later starts would keep looking for it.
    EXPECT_TRUE(fs::is_empty(data / "saves-in-progress"));
    EXPECT_NE(out.find("Removed stale temp project file: " + left[0].string()), std::string::npos) << out;
}

// An export writes its PDF beside the output and renames it into place; one
// that dies while writing (a file-size limit ends it with SIGXFSZ, as a kill
// would) leaves its temporary, which the next start removes.
TEST_F(SetupApp, RemovesTheTemporaryOfAnExportThatDiedWhileWriting) {
    namespace fs = std::filesystem;
    const fs::path data = temp_ / "data" / "com.brevantile.brevantile";
    const fs::path jobs = temp_ / "jobs";
    fs::create_directories(jobs);
    testing::write_plan_pdf(jobs / "plan.pdf", 3);
    // The limits set below stay with the child, so the test program can go on writing files
    // freely.
    const pid_t exporter = ::fork();
    if (exporter == 0) {
        set_temp_notes_folder(data / "saves-in-progress");
        auto out = MuPdfDoc::create_pdf();
        // The exit codes tell the outcomes apart: 1 means that the preparation failed, 2 that the
        // save returned, and the expected end is a signal.
        if (!out) ::_exit(1);
        auto source = (*out)->open_sibling_doc((jobs / "plan.pdf").string());
        if (!source || !(*out)->copy_pages(**source, {0, 1, 2})) ::_exit(1);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered, to 512 bytes, which the three-page PDF exceeds while it
        // is being written. It is applied after the pages are copied, so that it is the save that
        // fails.
        limit.rlim_cur = 512;
        // SIGXFSZ would normally also write a core file, which a limit of zero prevents.
        const struct rlimit no_core { 0, 0 };
        if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
        (void)(*out)->save_pdf((jobs / "out.pdf").string());
        ::_exit(2);  // the write past the limit ends the process before this
    }
    int status = 0;
    ::waitpid(exporter, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<fs::path> left;
    // The source file is skipped, so what remains must be the one temporary.
    for (const auto& e : fs::directory_iterator(jobs))
        if (e.path().filename() != "plan.pdf") left.push_back(e.path());
    ASSERT_EQ(left.size(), 1u);
    // Only the start of the name is fixed; the rest differs from run to run.
    EXPECT_EQ(left[0].filename().string().rfind("out.pdf.tmp-", 0), 0u) << left[0];

    ::testing::internal::CaptureStdout();
    setup_app(host_, state_, {"brevantile"});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(left[0]));
    // The clean-up must leave the files next to the temporary alone.
    EXPECT_TRUE(fs::exists(jobs / "plan.pdf"));
    EXPECT_TRUE(fs::is_empty(data / "saves-in-progress"));
    EXPECT_NE(out.find("Removed stale temp project file: " + left[0].string()), std::string::npos) << out;
}

TEST_F(SetupApp, KeepsTheColdStartPathUntilTakenOnce) {
    setup_app(host_, state_, {"brevantile", "/tmp/Tower.BVX"});
    EXPECT_EQ(state_.take_pending_open_path(), "/tmp/Tower.BVX");
    // Taking the path removes it, so a second request cannot open the same project again.
    EXPECT_EQ(state_.take_pending_open_path(), std::nullopt);
}

TEST_F(SetupApp, WithoutAProjectArgumentNothingIsPending) {
    setup_app(host_, state_, {"brevantile", "notes.txt"});
    EXPECT_EQ(state_.take_pending_open_path(), std::nullopt);
}

TEST_F(SetupApp, ExportsTessdataWhenPresentEvenAsAFile) {
    TempDir dir;
    // An ordinary file named "tessdata": set-up checks that the name exists, not that it is a
    // folder.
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
    // One folder does not exist and the other is empty, so neither can serve as a fallback.
    host_.system_data = {dir / "missing", dir / "empty"};
    ::testing::internal::CaptureStderr();
    setup_app(host_, state_, {"brevantile", "a.bvx"});
    EXPECT_EQ(tessdata_prefix(), std::nullopt);
    // This time the resource folder itself cannot be found. Set-up must still go on and queue its
    // project.
    host_.resources = fail(std::string("unknown path"));
    setup_app(host_, state_, {"brevantile", "b.bvx"});
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(tessdata_prefix(), std::nullopt);
    EXPECT_NE(warnings.find("OCR language data not found at " + (dir / "tessdata").string()), std::string::npos)
        << warnings;
    // Both starts share one state, so the paths wait in the order in which they came, although no
    // main window exists.
    EXPECT_EQ(state_.take_pending_open_path(), "a.bvx");
    EXPECT_EQ(state_.take_pending_open_path(), "b.bvx");
}

// An installed program has no tessdata of its own and reads the
// distribution's language data, without a warning.
TEST_F(SetupApp, WithoutBundledDataPointsAtTheFirstSystemFolderHoldingLanguageData) {
    TempDir dir;
    host_.resources = dir / "resources";
    for (const char* d : {"resources", "sys-empty", "sys-eng", "sys-deu"}) std::filesystem::create_directories(dir / d);
    // This folder is not empty but holds no .traineddata file, so having some content is not
    // enough to be chosen.
    std::ofstream(dir / "sys-empty" / "README") << "";
    std::ofstream(dir / "sys-eng" / "eng.traineddata") << "data";
    std::ofstream(dir / "sys-deu" / "deu.traineddata") << "data";
    // The first two are passed over, and "sys-eng" wins over "sys-deu" by its place in the list.
    host_.system_data = {dir / "sys-missing", dir / "sys-empty", dir / "sys-eng", dir / "sys-deu"};
    ::testing::internal::CaptureStderr();
    setup_app(host_, state_, {"brevantile"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tessdata_prefix(), (dir / "sys-eng").string());
}

TEST_F(SetupApp, BundledDataComesBeforeTheSystems) {
    TempDir dir;
    // Left empty on purpose of the rule under test: the bundled folder wins by existing, even
    // though the system folder holds real data.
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
    // Puts a project in the queue first, as if the interface had not yet fetched the one from its
    // own start.
    if (auto p = state.pending_open_path.lock()) (*p)->push_back("/jobs/first.bvx");
    on_second_instance(host, state, {"brevantile", "--flag", "/jobs/x.bvx"}, "/somewhere");
    // A relative name is resolved against the folder of the later start, not that of the running
    // program, and so arrives as /somewhere/y.bvx.
    on_second_instance(host, state, {"brevantile", "y.bvx"}, "/somewhere");
    EXPECT_EQ(host.focused, (std::vector<std::string>{"main", "main"}));
    ASSERT_EQ(host.events.size(), 2u);
    // The event carries the path, and the same path also waits in the queue, as the calls below
    // show.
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
    // With no project among the arguments, the later start brings the window forward but neither
    // sends an event nor queues a path.
    on_second_instance(host, state, {"brevantile"}, "/");
    EXPECT_EQ(host.focused, std::vector<std::string>{"main"});
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(state.take_pending_open_path(), std::nullopt);
}

}  // namespace
}  // namespace brev
