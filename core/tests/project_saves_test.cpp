// Project saves under faults and races: a save that fails or is killed at any
// step leaves the previous project at its path, saves to one path take turns,
// and a document whose file was deleted keeps its PDF.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>

#include "project_io/legacy_project.hpp"
#include "project_io/project_archive.hpp"
#include "project_io/project_bundle.hpp"
#include "support/command_fixture.hpp"
#include "support/pdf_fixtures.hpp"
#include "support/project_files.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
namespace pio = project_io;
using testing::pdf_element;
using testing::project_document;
using testing::read_archive_entries;
using testing::read_bytes;
using testing::tiny_pdf_bytes;
using testing::write_bytes;

enum class Form { Archive, Bundle, SingleFile };

const char* form_name(Form form) {
    switch (form) {
        case Form::Archive: return "archive";
        case Form::Bundle: return "bundle";
        case Form::SingleFile: return "single file";
    }
    return "";
}

constexpr Form kForms[] = {Form::Archive, Form::Bundle, Form::SingleFile};

class ProjectSaves : public testing::CommandFixture {
protected:
    fs::path target(Form form) const {
        return temp_ / (form == Form::Bundle ? "bundle" : form == Form::Archive ? "job.bvx" : "job.json");
    }

    // The project named `name` with one document, plan.pdf holding `tag`.
    Json project(const std::string& name, const std::string& tag = "A") {
        write_bytes(temp_ / "plan.pdf", tiny_pdf_bytes(tag));
        Json doc = project_document(Json::array({pdf_element("doc-a", (temp_ / "plan.pdf").string())}));
        doc["project"]["name"] = name;
        return doc;
    }

    static pio::SaveAnswer save_direct(Form form, const fs::path& path, const Json& project,
                                       const pio::SaveOptions& options) {
        const std::string text = to_json_text(project);
        switch (form) {
            case Form::Archive: return pio::write_project_archive(path, text, options);
            case Form::Bundle: return pio::write_project_bundle(path, text, options);
            case Form::SingleFile: return pio::save_legacy_project(path.string(), text, options);
        }
        return std::vector<std::string>{};
    }

    CommandAnswer save(Form form, const Json& project) {
        if (form == Form::Bundle) fs::create_directories(target(form));
        return call(form == Form::SingleFile ? "save_project_file" : "save_project_bundle",
                    {{"path", target(form).string()}, {"data", to_json_text(project)}});
    }

    Json load(Form form) {
        const Json text = ok(form == Form::SingleFile ? "load_project_file" : "load_project_bundle",
                             {{"path", target(form).string()}});
        return text.is_string() ? Json::parse(text.get<std::string>()) : Json();
    }

    // The name of the project at the path, after checking that its document's PDF opens with `tag`.
    std::string saved_name(Form form, const std::string& tag = "A") {
        const Json opened = load(form);
        const Json& doc = opened["project"]["pdfs"][0];
        EXPECT_EQ(read_bytes(doc["url"].get<std::string>()), tiny_pdf_bytes(tag)) << form_name(form);
        return opened["project"]["name"].get<std::string>();
    }

    // Entries beside the project that a save left behind.
    std::vector<std::string> leftover_temps(Form form) {
        std::vector<std::string> found;
        const fs::path folder = form == Form::Bundle ? target(form) : temp_.path();
        for (const fs::path& dir : {folder, folder / "pdfs"}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(dir, ec))
                if (entry.path().filename().string().find(".tmp") != std::string::npos)
                    found.push_back(entry.path().filename().string());
        }
        return found;
    }

    // The name of the project in the backup beside the path.
    std::string backup_name(Form form) {
        const fs::path backup = form == Form::Bundle ? target(form) / "project.json.bak" : temp_ / "job.bvx.bak";
        if (!fs::exists(backup)) return "no backup";
        const std::string json = form == Form::Bundle ? read_bytes(backup) : read_archive_entries(backup).at(0).bytes;
        return Json::parse(json)["project"]["name"].get<std::string>();
    }

    // The steps a save of this form goes through, in order.
    std::vector<std::string> steps_of(Form form, const Json& project) {
        std::vector<std::string> steps;
        pio::SaveOptions recording;
        recording.before_step = [&](std::string_view step) -> pio::Status {
            steps.emplace_back(step);
            return {};
        };
        EXPECT_TRUE(save_direct(form, target(form), project, recording));
        return steps;
    }
};

// Hooks that fail, or end the program, at the n-th step of a save.
pio::SaveOptions failing_at(std::size_t n) {
    auto count = std::make_shared<std::size_t>(0);
    pio::SaveOptions options;
    options.before_step = [count, n](std::string_view step) -> pio::Status {
        if ((*count)++ == n) return fail("Injected failure before " + std::string(step));
        return {};
    };
    return options;
}

pio::SaveOptions killed_at(std::size_t n) {
    auto count = std::make_shared<std::size_t>(0);
    pio::SaveOptions options;
    options.before_step = [count, n](std::string_view) -> pio::Status {
        if ((*count)++ == n) ::_exit(0);
        return {};
    };
    return options;
}

TEST_F(ProjectSaves, AFailureOrAKillAtAnyStepLeavesThePreviousProjectAtItsPath) {
    for (Form form : kForms) {
        SCOPED_TRACE(form_name(form));
        ASSERT_TRUE(save(form, project("v1")).ok);
        const std::vector<std::string> steps = steps_of(form, project("v1"));
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps[steps.size() - 2], "rename");
        EXPECT_EQ(steps.back(), "sync folder");
        if (form != Form::SingleFile) EXPECT_NE(std::find(steps.begin(), steps.end(), "rename backup"), steps.end());

        for (std::size_t n = 0; n < steps.size(); ++n) {
            SCOPED_TRACE("step " + std::to_string(n) + ": " + steps[n]);
            // Ended once the new project is in place, the save has succeeded.
            const std::string kept = steps[n] == "sync folder" ? "v2" : "v1";
            const pio::SaveAnswer failed = save_direct(form, target(form), project("v2"), failing_at(n));
            // Only a backup that cannot be made may pass over, and then the new project is there.
            EXPECT_EQ(saved_name(form), failed ? "v2" : "v1");
            EXPECT_EQ(leftover_temps(form), std::vector<std::string>{});
            // Twice, so that the backup is v1 too.
            ASSERT_TRUE(save_direct(form, target(form), project("v1"), {}));
            ASSERT_TRUE(save_direct(form, target(form), project("v1"), {}));

            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                (void)save_direct(form, target(form), project("v2"), killed_at(n));
                ::_exit(1);  // the kill did not happen
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(saved_name(form), kept);
            // Whatever step the kill ended, a whole backup stays beside the project.
            if (form != Form::SingleFile) EXPECT_EQ(backup_name(form), "v1");
            // The next save clears what the killed one left.
            ASSERT_TRUE(save(form, project("v3")).ok);
            EXPECT_EQ(saved_name(form), "v3");
            EXPECT_EQ(leftover_temps(form), std::vector<std::string>{});
            ASSERT_TRUE(save_direct(form, target(form), project("v1"), {}));
        }
    }
}

TEST_F(ProjectSaves, TheBackupIsThePreviousVersionAndThePathNeverGoesEmpty) {
    for (Form form : kForms) {
        if (form == Form::SingleFile) continue;  // the single file keeps no backup
        SCOPED_TRACE(form_name(form));
        ASSERT_TRUE(save(form, project("v1")).ok);
        ASSERT_TRUE(save(form, project("v2")).ok);
        // The old file is still at its path when the new one is about to take it.
        pio::SaveOptions watching;
        const fs::path file = form == Form::Bundle ? target(form) / "project.json" : target(form);
        bool present_at_rename = false;
        watching.before_step = [&](std::string_view step) -> pio::Status {
            if (step == "rename") present_at_rename = fs::exists(file);
            return {};
        };
        ASSERT_TRUE(save_direct(form, target(form), project("v3"), watching));
        EXPECT_TRUE(present_at_rename);
        const fs::path backup = form == Form::Bundle ? target(form) / "project.json.bak" : temp_ / "job.bvx.bak";
        const std::string backup_json =
            form == Form::Bundle ? read_bytes(backup) : read_archive_entries(backup).at(0).bytes;
        EXPECT_EQ(Json::parse(backup_json)["project"]["name"], "v2");
    }
}

TEST_F(ProjectSaves, ConcurrentSavesToOnePathLeaveTheLastOneThatFinished) {
    for (Form form : {Form::Archive, Form::Bundle, Form::SingleFile}) {
        SCOPED_TRACE(form_name(form));
        if (form == Form::Bundle) fs::create_directories(target(form));
        for (int round = 0; round < 3; ++round) {
            std::mutex mutex;
            std::vector<std::string> renamed;  // in the order the saves put their file in place
            std::vector<std::string> answers(6);
            std::vector<std::thread> threads;
            const Json base = project("base");
            for (int i = 0; i < 6; ++i) {
                threads.emplace_back([&, i] {
                    Json mine = base;
                    mine["project"]["name"] = "save " + std::to_string(i);
                    pio::SaveOptions options;
                    options.before_step = [&, i](std::string_view step) -> pio::Status {
                        if (step == "rename") {
                            std::lock_guard guard(mutex);
                            renamed.push_back("save " + std::to_string(i));
                        }
                        return {};
                    };
                    const pio::SaveAnswer saved = save_direct(form, target(form), mine, options);
                    answers[i] = saved ? "ok" : saved.error();
                });
            }
            for (auto& t : threads) t.join();
            EXPECT_EQ(answers, std::vector<std::string>(6, "ok"));
            ASSERT_EQ(renamed.size(), 6u);
            EXPECT_EQ(saved_name(form), renamed.back());
            EXPECT_EQ(leftover_temps(form), std::vector<std::string>{});
        }
    }
}

// Runs `job` in a child with a private mount of a 64 KiB tmpfs at `folder`,
// so that the disk is full and nothing outlives the test; the child's text
// comes back, or nothing when this system cannot mount one.
std::optional<std::string> on_full_disk(const fs::path& folder, const std::function<std::string()>& job) {
    fs::create_directories(folder);
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
        const std::string text = mounted ? "+" + job() : std::string("-");
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    if (text.empty() || text[0] != '+') return std::nullopt;
    return text.substr(1);
}

TEST_F(ProjectSaves, ASaveOntoAFullDiskAnswersTheSystemsWordsWithItsStep) {
    // A project larger than the disk.
    Json project = project_document(Json::array());
    project["project"]["notes"] = std::string(200 << 10, 'n');
    const std::string data = to_json_text(project);
    const fs::path full = temp_ / "full";
    const struct {
        Form form;
        std::string step;
    } cases[] = {
        {Form::Archive, "Failed to finalize project archive: "},
        {Form::Bundle, "Failed to write temp project file: "},
        {Form::SingleFile, "Failed to save project file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(form_name(c.form));
        const auto answer = on_full_disk(full, [&] {
            const fs::path path = full / (c.form == Form::Bundle ? "bundle" : "job.bvx");
            if (c.form == Form::Bundle) fs::create_directories(path);
            const pio::SaveAnswer saved = save_direct(c.form, path, Json::parse(data), {});
            return saved ? std::string("saved") : saved.error();
        });
        if (!answer) GTEST_SKIP() << "no tmpfs can be mounted here";
        EXPECT_EQ(*answer, c.step + "No space left on device (os error 28)");
    }
}

// Where the PDF of a document whose file was deleted is found.
enum class Keeper { PreviousSave, OpenDocument, Nowhere };

TEST_F(ProjectSaves, ADeletedSourceKeepsItsPdfFromThePreviousSaveOrTheOpenDocumentElseIsLeftOutAndNamed) {
    int round = 0;
    for (Form form : kForms) {
        for (Keeper keeper : {Keeper::PreviousSave, Keeper::OpenDocument, Keeper::Nowhere}) {
            SCOPED_TRACE(std::string(form_name(form)) + ", keeper " + std::to_string(static_cast<int>(keeper)));
            std::error_code ec;
            fs::remove_all(target(form), ec);
            const fs::path plan = testing::write_letter_pdf(temp_.path(), "plan.pdf");
            const std::string original = read_bytes(plan);
            // An id of its own per round: documents opened in earlier rounds stay open.
            const std::string id = "doc-" + std::to_string(round++);
            Json doc = project_document(Json::array({pdf_element(id, plan.string())}));
            doc["project"]["pdfs"][0]["name"] = "Ground floor.pdf";
            if (keeper == Keeper::PreviousSave) {
                ASSERT_TRUE(save(form, doc).ok);
            } else if (keeper == Keeper::OpenDocument) {
                ok("open_file", {{"id", id}, {"path", plan.string()}});
            }
            fs::remove(plan);

            doc["project"]["name"] = "after";
            const CommandAnswer answer = save(form, doc);
            ASSERT_TRUE(answer.ok) << answer.text;
            const Json opened = load(form);
            EXPECT_EQ(opened["project"]["name"], "after");
            if (keeper == Keeper::Nowhere) {
                // Saved without the PDF: the markups are kept, the document is marked missing.
                EXPECT_EQ(
                    Json::parse(answer.text),
                    Json({{"warnings", Json::array({"Saved without the PDF of \"Ground floor.pdf\": it is gone from " +
                                                    plan.string()})}}));
                const Json& left = opened["project"]["pdfs"][0];
                EXPECT_EQ(left["id"], id);
                EXPECT_EQ(left["missing"], true);
                EXPECT_EQ(left["url"], "");
                continue;
            }
            EXPECT_EQ(Json::parse(answer.text), Json(nullptr));
            EXPECT_EQ(read_bytes(opened["project"]["pdfs"][0]["url"].get<std::string>()), original);
        }
    }
}

}  // namespace
}  // namespace brev
