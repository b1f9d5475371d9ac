#pragma once
// The desktop shell: windows by label, each a WebKitGTK view over one shared
// web context, the interface and page-image schemes, the command channel and
// the platform operations the interface calls.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "doc_state/app_state.hpp"
#include "runtime/app_handle.hpp"
#include "runtime/task_pool.hpp"
#include "shell/app_context.hpp"

namespace brev::shell {

struct ShellOptions {
    bool automation = false;  // hand the main view to a WebDriver session
};

class Shell {
public:
    Shell(AppState& state, Runtime& runtime, AppContext context, ShellOptions options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Creates the windows the context declares.
    void create_configured_windows();

    bool has_window(const std::string& label) const;
    bool focus_window(const std::string& label);

    // Events to the interface; safe from any thread.
    AppHandle& app();

    // Runs `fn` on the GTK main loop, always later, from any thread.
    static void on_main_loop(std::function<void()> fn);

    // Runs the GTK main loop until the last window closes or exit is asked.
    int run();
    // The interface asked for the program to start again after it ends.
    bool restart_requested() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brev::shell
