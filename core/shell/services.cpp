// The platform operations the interface calls, "plugin:SERVICE|OP".
#include <sys/utsname.h>

#include <clocale>
#include <iostream>
#include <random>

#include "runtime/app_paths.hpp"
#include "shell/fs_service.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_impl.hpp"

namespace brev::shell {
namespace fs = std::filesystem;

namespace {

using Result = Expected<Json, std::string>;

// A missing key, a value of another type and an `o` that is not an object all give the fallback,
// so callers cannot tell them apart. An empty string that was really sent comes back empty, not as
// the fallback.
std::string text_or(const Json& o, const char* key, std::string fallback = {}) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : fallback;
}

const Json& options_of(const Json& args) {
    // Static, because the function returns a reference: the empty object must outlive the call. In
    // the other case the reference points into `args` and is good only as long as they are.
    static const Json empty = Json::object();
    return args.is_object() && args.contains("options") && args["options"].is_object() ? args["options"] : empty;
}

Result unavailable(const std::string& name) { return fail(name + " is not available in this application"); }

// ---- window ----

Result window_operation(Shell::Impl& shell, ShellWindow& from, const std::string& op, const Json& args) {
    ShellWindow* w = &from;
    // Without a label, or with an empty one, the operation acts on the window that made the call.
    if (const std::string label = text_or(args, "label"); !label.empty()) {
        w = shell.find(label);
        if (w == nullptr) return fail("window not found: " + label);
    }
    GtkWindow* win = w->window;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
    // A window that is not realized has no GdkWindow yet; its state flags then all read as clear.
    const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    // GTK counts in application pixels and the page is told device pixels, so 800 by 600 at scale
    // factor 2 is reported as 1600 by 1200. The outer size includes the window manager's frame and
    // falls back to the inner size while there is no GdkWindow.
    auto size = [&](bool outer) {
        int width = 0, height = 0;
        if (outer && gdk) {
            GdkRectangle r{};
            gdk_window_get_frame_extents(gdk, &r);
            width = r.width, height = r.height;
        } else {
            gtk_window_get_size(win, &width, &height);
        }
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
        return Json{{"width", width * scale}, {"height", height * scale}};
    };
    auto position = [&]() {
        int x = 0, y = 0;
        gtk_window_get_position(win, &x, &y);
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
        return Json{{"x", x * scale}, {"y", y * scale}};
    };
    // The comma runs the GTK call, which returns nothing, and then yields null as the successful
    // answer.
    if (op == "minimize") return gtk_window_iconify(win), Json(nullptr);
    if (op == "maximize") return gtk_window_maximize(win), Json(nullptr);
    if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
        if (gtk_window_is_maximized(win))
            gtk_window_unmaximize(win);
        else
            gtk_window_maximize(win);
        return Json(nullptr);
    }
    if (op == "close") {
        // Confirmed first, so that the main window's delete-event handler lets this close through
        // instead of asking the page to save again.
        w->close_confirmed = true;
        return gtk_window_close(win), Json(nullptr);
    }
    if (op == "center") return gtk_window_set_position(win, GTK_WIN_POS_CENTER_ALWAYS), Json(nullptr);
    if (op == "start_dragging") {
        // The window manager takes over a drag only with the button, root position and time of a
        // real press. The page's call carries none of these, so they come from the last press that
        // on_button_press stored; button 0 means there was none.
        if (w->press_button == 0) return fail(std::string("no pointer press to drag from"));
        gtk_window_begin_move_drag(win, static_cast<gint>(w->press_button), static_cast<gint>(w->press_x),
                                   static_cast<gint>(w->press_y), w->press_time);
        return Json(nullptr);
    }
    if (op == "set_title") {
        if (!args.contains("value") || !args["value"].is_string())
            return fail(std::string("invalid args `value` for command `set_title`: expected a string"));
        gtk_window_set_title(win, args["value"].get<std::string>().c_str());
        return Json(nullptr);
    }
    if (op == "title") return Json(gtk_window_get_title(win) ? gtk_window_get_title(win) : "");
    if (op == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(win)));
    if (op == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (op == "is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (op == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(win)));
    if (op == "is_visible") return Json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(win))));
    if (op == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(win)));
    if (op == "is_resizable") return Json(static_cast<bool>(gtk_window_get_resizable(win)));
    if (op == "is_maximizable" || op == "is_minimizable" || op == "is_closable" || op == "is_enabled")
        return Json(true);
    if (op == "is_always_on_top") return Json((state & GDK_WINDOW_STATE_ABOVE) != 0);
    if (op == "inner_size") return size(false);
    if (op == "outer_size") return size(true);
    if (op == "inner_position" || op == "outer_position") return position();
    if (op == "scale_factor") return Json(static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(win))));
    if (op == "theme") {
        // This is the application's preference for a dark variant, not the theme's name: a dark
        // theme picked by name alone still reads as "light".
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return Json(dark ? "dark" : "light");
    }
    if (op == "get_all_windows") {
        Json labels = Json::array();
        for (const auto& [label, _] : shell.windows) labels.push_back(label);
        return labels;
    }
    return unavailable("plugin:window|" + op);
}

// ---- webview ----

std::string uuid_v4() {
    std::random_device rd;
    unsigned char b[16];
    for (auto& x : b) x = static_cast<unsigned char>(rd());
    // Marks the random bytes as a version 4 UUID: the high half of byte 6 becomes 4 and the top
    // two bits of byte 8 become 10. For example 0xAB turns into 0x4B in byte 6, and 0xFF into 0xBF
    // in byte 8.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

Result webview_operation(Shell::Impl& shell, const std::string& op, const Json& args) {
    if (op == "get_all_webviews") {
        Json labels = Json::array();
        for (const auto& [label, _] : shell.windows) labels.push_back(label);
        return labels;
    }
    if (op != "create_webview_window") return unavailable("plugin:webview|" + op);
    const Json& o = options_of(args);
    WindowConfig config;
    config.label = text_or(o, "label", "viewer-" + uuid_v4());
    // The prefix keeps a page from creating a window labelled "main", the label that gets the
    // delete-event handler and whose closing ends the program. A generated label has 43
    // characters, well under the limit.
    if (config.label.rfind("viewer-", 0) != 0 || config.label.size() > 128)
        return fail("only page-viewer windows (\"viewer-...\") can be created, not \"" + config.label + "\"");
    config.url = text_or(o, "url", "/");
    // Only a url containing "://" is compared with the interface's origin; a plain path such as
    // "/" goes on to interface_url in create_window.
    if (config.url.find("://") != std::string::npos && !is_interface_origin(config.url))
        return fail("a window can show only the application's own pages");
    config.title = text_or(o, "title", "Brevantile");
    auto dim = [&](const char* key, int fallback) {
        if (!o.contains(key) || !o[key].is_number()) return fallback;
        const double v = o[key].get<double>();
        // A size out of range gives the fallback and is not clamped: a width of 50 becomes 800,
        // while 1200.7 is cut to 1200. The test comes before the cast because converting a double
        // that does not fit an int is undefined.
        return v >= 100 && v <= 16384 ? static_cast<int>(v) : fallback;
    };
    config.width = dim("width", 800);
    config.height = dim("height", 600);
    // A label already in use is the one case in which create_window returns null, so the message
    // can name the cause.
    if (shell.create_window(config) == nullptr) return fail("a window labelled " + config.label + " already exists");
    return Json(nullptr);
}

// ---- os, app, path ----

Result os_operation(const std::string& op) {
    struct utsname u {};
    uname(&u);
    if (op == "platform") return Json("linux");
    if (op == "os_type") return Json("linux");
    if (op == "family") return Json("unix");
    if (op == "arch") return Json(std::string(u.machine) == "x86_64" ? "x86_64" : u.machine);
    if (op == "version") return Json(u.release);
    if (op == "exe_extension") return Json("");
    if (op == "locale") {
        const char* l = g_get_language_names()[0];
        std::string s = l ? l : "en-US";
        // Turns a POSIX locale name into a language tag: "de_DE.UTF-8" is cut at the dot and
        // becomes "de-DE". The C and POSIX locales name no language and are answered with null.
        if (auto dot = s.find('.'); dot != std::string::npos) s.resize(dot);
        for (char& c : s)
            if (c == '_') c = '-';
        return s == "C" || s == "POSIX" ? Json(nullptr) : Json(s);
    }
    return unavailable("plugin:os|" + op);
}

Result app_operation(Shell::Impl& shell, const std::string& op) {
    if (op == "name") return Json(shell.context.product_name);
    if (op == "version") return Json(shell.context.version);
    if (op == "identifier") return Json(shell.context.identifier);
    return unavailable("plugin:app|" + op);
}

Result path_operation(Shell::Impl& shell, const std::string& op, const Json& args) {
    if (op != "resolve_directory") return unavailable("plugin:path|" + op);
    const std::string dir = text_or(args, "directory");
    BREV_TRY(base, shell.scope.base_directory(dir));
    fs::path p = *base;
    if (const std::string rel = text_or(args, "path"); !rel.empty()) p /= rel;
    // Joining works on the text alone, so the path returned may name something that does not
    // exist.
    return Json(p.string());
}

// ---- process, shell ----

Result process_operation(Shell::Impl& shell, const std::string& op, const Json& args) {
    if (op == "exit") {
        const int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
        // Posted, not called here, so that the answer to this call is sent before the main loop is
        // told to end.
        Shell::on_main_loop([&shell, code]() { shell.quit(code); });
        return Json(nullptr);
    }
    if (op == "restart") {
        // The program starts again once this one has let go of its window
        // and its instance socket (see main).
        Shell::on_main_loop([&shell]() {
            // Read through restart_requested once run has returned, so it has to be set before the
            // loop ends.
            shell.restart = true;
            shell.quit(0);
        });
        return Json(nullptr);
    }
    return unavailable("plugin:process|" + op);
}

Result shell_open(const Json& args) {
    const std::string target = text_or(args, "path");
    if (target.empty()) return fail(std::string("invalid args `path` for command `open`: expected a string"));
    std::string uri = target;
    const bool web =
        target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0 || target.rfind("mailto:", 0) == 0;
    if (!web) {
        if (!fs::path(target).is_absolute()) return fail("only addresses and absolute file paths can be opened");
        GFile* f = g_file_new_for_path(target.c_str());
        char* u = g_file_get_uri(f);
        uri = u;
        g_free(u);
        g_object_unref(f);
    }
    GError* error = nullptr;
    // GLib sets `error` only when the launch fails; its message is copied before the error is
    // freed.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::string text = error->message;
        g_error_free(error);
        return fail("cannot open " + target + ": " + text);
    }
    return Json(nullptr);
}

// ---- event ----

Result event_operation(Shell::Impl& shell, const std::string& op, const Json& args) {
    // No subscription is stored: deliver queues an event for a window whether or not its page
    // listens. The number only gives the page a distinct handle for each listener, which is why
    // unlisten has nothing to undo.
    static int next_listener = 1;
    if (op == "listen") return Json(next_listener++);
    if (op == "unlisten") return Json(nullptr);
    const std::string event = text_or(args, "event");
    if (event.empty()) return fail("invalid args `event` for command `" + op + "`: expected a string");
    const Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
    if (op == "emit") return shell.app.emit(event, payload), Json(nullptr);
    if (op == "emit_to") {
        const std::string target = text_or(args, "target");
        // An empty target has to be refused here, because emit_to takes an empty label to mean all
        // windows.
        if (target.empty()) return fail(std::string("invalid args `target` for command `emit_to`: expected a string"));
        shell.app.emit_to(target, event, payload);
        return Json(nullptr);
    }
    return unavailable("plugin:event|" + op);
}

}  // namespace

void run_dialog(Shell::Impl& shell, ShellWindow& from, const std::string& op, const Json& args, ReplyPtr reply);

// Checks the caller first, then picks the service. Dialog, fs and updater calls take the reply
// with them and answer it themselves; the other services run to completion here on the main
// thread, and their result is sent at the bottom. Slow work added to that second group would
// freeze the windows.
void Shell::Impl::handle_plugin_call(ShellWindow& from, const std::string& name, const Json& args, ReplyPtr reply) {
    const char* uri = webkit_web_view_get_uri(from.view);
    if (auto refusal = refuse_plugin_call(name, from.label, uri ? uri : "")) {
        reply->reject(*refusal);
        return;
    }
    const auto op = parse_plugin_name(name);
    // Stands as the answer when no branch below matches, such as an unknown service or a shell
    // operation other than "open".
    Result result = unavailable(name);
    if (op->service == "dialog") {
        run_dialog(*this, from, op->op, args, std::move(reply));
        return;
    }
    if (op->service == "fs") {
        // File work runs off the main thread. The operation and arguments are copied into the
        // closure because the caller's references end with this call, and it is mutable so that
        // the reply can be moved out again.
        fs_queue.post([this, op = op->op, args, reply = std::move(reply)]() mutable {
            Expected<std::string, std::string> r = fail(std::string("file operation failed"));
            try {
                r = fs_operation(scope, op, args);
            } catch (...) {
                // An exception becomes an error answer here, so the page still learns the cause
                // and nothing is thrown into the queue.
                r = fail("file operation failed: " + current_exception_text());
            }
            // Read before the next line, where the result is moved from: the order in which a
            // call's arguments are evaluated is not fixed.
            const bool ok = r.ok();
            answer_text_on_main_loop(std::move(reply), ok, ok ? std::move(*r) : std::move(r).error());
        });
        return;
    }
    if (op->service == "updater") {
        handle_updater_call(op->op, std::move(reply));
        return;
    }
    if (op->service == "window")
        result = window_operation(*this, from, op->op, args);
    else if (op->service == "webview")
        result = webview_operation(*this, op->op, args);
    else if (op->service == "os")
        result = os_operation(op->op);
    else if (op->service == "app")
        result = app_operation(*this, op->op);
    else if (op->service == "path")
        result = path_operation(*this, op->op, args);
    else if (op->service == "process")
        result = process_operation(*this, op->op, args);
    else if (op->service == "shell" && op->op == "open")
        result = shell_open(args);
    else if (op->service == "event")
        result = event_operation(*this, op->op, args);
    if (result)
        reply->resolve(*result);
    else
        reply->reject(result.error());
}

}  // namespace brev::shell
