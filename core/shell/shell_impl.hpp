#pragma once
// Inside the shell: shared by its window, channel and service files.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "main/dispatch.hpp"
#include "shell/fs_scope.hpp"
#include "shell/interface_url.hpp"
#include "shell/page_events.hpp"
#include "shell/page_life.hpp"
#include "shell/reply.hpp"
#include "shell/shell.hpp"
#include "updater/update_service.hpp"

namespace brev::shell {

struct ShellWindow {
    Shell::Impl* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::shared_ptr<PageLife> life = std::make_shared<PageLife>();
    PageEvents events;
    // The last button press on the view, for dragging and resizing from it.
    guint press_button = 0;
    double press_x = 0, press_y = 0;
    guint32 press_time = 0;
    // A close from the window manager first lets the interface write what it
    // still holds; it then closes through the window service, or the grace
    // timer closes it.
    bool close_confirmed = false;
    guint close_grace_timer = 0;
};

// Sent to the main window when the window manager asks it to close.
inline constexpr const char* kCloseRequestedEvent = "close-requested";

// Sends events to every window (or one) through the main loop.
class ShellAppHandle final : public AppHandle {
public:
    explicit ShellAppHandle(Shell::Impl& shell) : shell_(shell) {}
    void emit(const std::string& event, const Json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override;

private:
    Shell::Impl& shell_;
};

struct Shell::Impl {
    Impl(AppState& s, Runtime& r, AppContext c, ShellOptions o);

    AppState& state;
    Runtime& runtime;
    AppContext context;
    ShellOptions options;
    ShellAppHandle app;
    CommandEnv env;
    FsScope scope;
    // File operations run off the main loop, one at a time in arrival order,
    // so a write and the rename after it never swap.
    TaskPool fs_queue{1};
    // The updater's calls run off the main loop one at a time: a download
    // follows its check and an install its download. The queue goes first
    // when the shell ends, so no call outlives the service.
    updater::UpdateService updates;
    TaskPool updater_queue{1};
    WebKitWebContext* web_context = nullptr;
    std::map<std::string, std::unique_ptr<ShellWindow>> windows;
    bool automation_view_taken = false;
    int exit_code = 0;
    bool restart = false;

    ShellWindow* create_window(const WindowConfig& config);
    ShellWindow* find(const std::string& label);
    ShellWindow* find(WebKitWebView* view);
    void window_closed(ShellWindow* w);
    void deliver(const std::string& label, const std::string& event, const std::string& payload_text);
    void quit(int code);

    // The command channel (channel.cpp) and the platform services (services.cpp).
    void handle_call(ShellWindow& from, const std::string& name, std::string_view origin, const std::string& body,
                     ReplyPtr reply);
    void handle_plugin_call(ShellWindow& from, const std::string& name, const Json& args, ReplyPtr reply);
    void handle_updater_call(const std::string& op, ReplyPtr reply);
};

}  // namespace brev::shell
