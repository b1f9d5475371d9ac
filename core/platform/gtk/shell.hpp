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
#include "platform/app_handle.hpp"
#include "platform/gtk/asset_table.hpp"
#include "platform/task_pool.hpp"

namespace brev::shell {

struct WindowConfig {
    std::string label;
    std::string url;  // a path of the interface origin, or an absolute address on it
    std::string title;
    int width = 800;
    int height = 600;
    bool decorated = true;
    bool transparent = false;
};

// What the shell reads at start-up: identity, the configured window, the
// interface's files and the default window icon.
struct AppContext {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::vector<WindowConfig> windows;
    std::span<const EmbeddedAsset> assets;
    std::vector<unsigned char> default_icon_rgba;  // 32 x 32
};

// Builds the context from the embedded table; throws when the table has no
// usable entry page.
AppContext generate_context(std::span<const EmbeddedAsset> assets);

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

    // Runs `fn` on the GTK main loop (at once when already there).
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
