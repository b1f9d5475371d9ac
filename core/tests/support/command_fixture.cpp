/*
 * Runs a named command against a private state and hands its answer to the test. The constructor
 * points XDG_DATA_HOME into a temporary folder and the destructor puts it back. Both ok() and
 * error() go through call(), which turns the callback answer into a blocking wait. Events the
 * commands emit gather in RecordingApp under a mutex.
 */
#include "support/command_fixture.hpp"

#include <cstdlib>
#include <future>
#include <random>

#include "runtime/app_paths.hpp"

namespace brev::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("brev-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // False without an error means the name already exists, so a new one is drawn rather than
        // sharing that folder.
        if (fs::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void RecordingApp::emit(const std::string& event, const Json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({"", event, payload});
}

void RecordingApp::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({label, event, payload});
}

std::vector<RecordedEvent> RecordingApp::events() const {
    // The copy is made under the lock, so a test can walk it while other threads still emit.
    std::lock_guard lock(mutex_);
    return events_;
}

CommandFixture::CommandFixture() : state_(std::make_unique<AppState>()), env_{*state_, app_, runtime_} {
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) {
        had_xdg_ = true;
        // Copied because setenv may invalidate getenv's pointer; an empty value still counts as
        // set.
        saved_xdg_ = xdg;
    }
    ::setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
}

// Members go after this body, temp_ last because it is declared first.
CommandFixture::~CommandFixture() {
    if (had_xdg_)
        ::setenv("XDG_DATA_HOME", saved_xdg_.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

void CommandFixture::exit_child_test() {
    std::error_code ec;
    fs::remove_all(temp_.path(), ec);
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

fs::path CommandFixture::app_data() const { return temp_ / "data" / kAppIdentifier; }

CommandAnswer CommandFixture::call(const std::string& name, const Json& args) {
    std::promise<CommandAnswer> answered;
    auto future = answered.get_future();
    CommandCall c{name, args, [&answered](CommandAnswer a) { answered.set_value(std::move(a)); }};
    if (!dispatch_command(env_, std::move(c))) return {false, unknown_command_text(name)};
    // Blocks until the command answers, which keeps the captured promise in scope.
    return future.get();
}

Json CommandFixture::ok(const std::string& name, const Json& args) {
    CommandAnswer a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " failed: " << a.text;
    // EXPECT_TRUE does not end the test, so a failed answer must not reach the parser.
    if (!a.ok) return Json();
    return Json::parse(a.text);
}

std::string CommandFixture::error(const std::string& name, const Json& args) {
    CommandAnswer a = call(name, args);
    EXPECT_FALSE(a.ok) << name << " succeeded with " << a.text;
    return a.ok ? std::string() : a.text;
}

}  // namespace brev::testing
