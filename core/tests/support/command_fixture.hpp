#pragma once
// Runs commands through the same dispatch the interface uses, against a fresh
// state and a temporary per-user data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "runtime/app_handle.hpp"
#include "runtime/task_pool.hpp"

namespace brev::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct RecordedEvent {
    std::string target;  // empty: every window
    std::string event;
    Json payload;
};

class RecordingApp final : public AppHandle {
public:
    void emit(const std::string& event, const Json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    std::vector<RecordedEvent> events() const;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

class CommandFixture : public ::testing::Test {
protected:
    CommandFixture();
    ~CommandFixture() override;

    // Dispatches and waits for the answer; an unknown name answers
    // {false, unknown_command_text}.
    CommandAnswer call(const std::string& name, const Json& args = Json::object());
    // The answer's result parsed, failing the test when the command failed.
    Json ok(const std::string& name, const Json& args = Json::object());
    // The failure text, failing the test when the command succeeded.
    std::string error(const std::string& name, const Json& args = Json::object());

    std::filesystem::path app_data() const;

    // Ends a test body run in a child process: std::exit skips the fixture's
    // destructor, so its folder goes first. Exit code 0 when nothing failed.
    [[noreturn]] void exit_child_test();

    TempDir temp_;
    // The app outlives the state: watcher callbacks may still emit while the
    // state drops its documents.
    RecordingApp app_;
    std::unique_ptr<AppState> state_;
    // Beside the other tests a niced background lane gets a sliver of a core,
    // and its scanned-page work took minutes instead of seconds; the lane's
    // priority is checked by a test of its own.
    Runtime runtime_{0};
    CommandEnv env_;

private:
    std::string saved_xdg_;
    bool had_xdg_ = false;
};

}  // namespace brev::testing
