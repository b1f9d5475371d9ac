/*
 * Runs the GTK windows and the WebKit context behind them: it answers three custom URI schemes,
 * delivers events to pages and decides when the program ends. Shell's constructor marks the main
 * thread and builds the context, windows are created next, and run blocks until quit ends the
 * loop. A page's call enters through serve_call and leaves through a PendingReply; page images are
 * rendered on the task pool and finished back on the main loop. The windows map owns each
 * ShellWindow while signal handlers and timers hold raw pointers to it, so those must be stopped
 * before an entry is erased.
 */
#include "shell/shell.hpp"

#include <glib/gstdio.h>

#include <iostream>
#include <stdexcept>

#include "main/page_scheme.hpp"
#include "runtime/app_paths.hpp"
#include "shell/interface_url.hpp"
#include "shell/main_loop.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_impl.hpp"

namespace brev::shell {
namespace fs = std::filesystem;

namespace {

// In application pixels, the unit of the event coordinates and window size that edge_at compares.
constexpr int kResizeBorder = 6;

// GLib returns null for a directory the user has not configured, which becomes an empty path. The
// string stays GLib's and is not freed.
fs::path user_dir(GUserDirectory which) {
    const char* d = g_get_user_special_dir(which);
    return d ? fs::path(d) : fs::path();
}

fs::path running_program() {
    std::error_code ec;
    // The link names the executable now running. It is read while the shell is being made because
    // Linux adds " (deleted)" to it once the file has been replaced on disk. A failure is logged
    // and leaves the path empty.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) std::cerr << "[Shell] cannot find this program: " << ec.message() << std::endl;
    return self;
}

FsScope make_scope() {
    auto data = app_data_dir();
    // Without an application data directory the first root is an empty path, as it is for a user
    // directory that is not set.
    return FsScope(standard_roots(data ? *data : fs::path(), user_dir(G_USER_DIRECTORY_DOCUMENTS),
                                  user_dir(G_USER_DIRECTORY_DOWNLOAD), user_dir(G_USER_DIRECTORY_DESKTOP)));
}

// WebKit reads the answer's bytes in place; the shared buffer is let go
// when it is done with them, so a cached frame is never copied.
GBytes* bytes_keeping(ImageBytes body) {
    if (!body || body->empty()) return g_bytes_new(nullptr, 0);
    // The holder is a heap copy of the shared pointer, not of the bytes. It keeps the buffer alive
    // until the last reference to the GBytes goes, when the free function deletes it. The data
    // pointer is read through the holder because `body` has been moved from.
    auto* keep = new ImageBytes(std::move(body));
    return g_bytes_new_with_free_func((*keep)->data(), (*keep)->size(),
                                      [](gpointer p) { delete static_cast<ImageBytes*>(p); }, keep);
}

void finish_scheme(WebKitURISchemeRequest* request, int status, const std::string& mime,
                   const std::vector<std::pair<std::string, std::string>>& headers, ImageBytes body) {
    require_main_thread("a scheme request was answered");
    GBytes* bytes = bytes_keeping(std::move(body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    if (!mime.empty()) webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!mime.empty()) soup_message_headers_append(h, "Content-Type", mime.c_str());
    for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request, response and stream took their own references to what they still need, so these
    // calls drop only the ones made here. The caller's reference to the request is left alone:
    // whoever took one must release it.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_interface(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell::Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    ServedAsset a;
    // WebKit calls this from C code, which an exception must not cross; a failure becomes an empty
    // answer with status 500.
    try {
        a = serve_interface_path(shell->context.assets, path ? path : "");
    } catch (const std::exception& e) {
        std::cerr << "[Shell] " << e.what() << std::endl;
        a = ServedAsset{};
        a.status = 500;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (!a.policy.empty()) headers.emplace_back("Content-Security-Policy", a.policy);
    finish_scheme(request, a.status, a.mime, headers,
                  std::make_shared<const std::vector<std::uint8_t>>(std::move(a.body)));
}

// Page images are rendered on the task pool so the window stays responsive;
// the answer is handed back on the main loop.
void serve_page_image(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell::Impl*>(data);
    // The request must outlive this callback while the image is rendered. This reference is
    // released in the main loop step below, after the answer is finished.
    g_object_ref(request);
    // The address and the Accept header are read now, on the main thread, so that the worker gets
    // plain values and touches no WebKit object.
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
    const FrameEncoding encoding =
        frame_encoding_accepted(asked ? soup_message_headers_get_one(asked, "Accept") : nullptr);
    shell->runtime.tasks().post([shell, request, uri = std::move(uri), encoding]() {
        // Shared, so that the closure posted to the main loop carries a pointer and the image is
        // not copied along with it.
        auto response = std::make_shared<SchemeResponse>();
        try {
            *response = handle_page_image_request(shell->state, uri, encoding);
        } catch (...) {
            response->status = 404;
            // The page's origin differs from the image scheme's; with this header the page can see
            // the 404 itself and not just a blocked request.
            response->headers = {{"Access-Control-Allow-Origin", "*"}};
            std::cerr << "Protocol: request failed: " << current_exception_text() << std::endl;
        }
        Shell::on_main_loop([request, response]() {
            std::string mime;
            std::vector<std::pair<std::string, std::string>> headers;
            for (const auto& [k, v] : response->headers) {
                // Taken out of the list because finish_scheme adds the content type itself; left
                // in, it would be sent twice. Header names are compared without regard to case.
                if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0)
                    mime = v;
                else
                    headers.emplace_back(k, v);
            }
            finish_scheme(request, response->status, mime, headers, response->body.shared());
            g_object_unref(request);
        });
    });
}

bool opens_externally(const std::string& uri) {
    return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0 || uri.rfind("mailto:", 0) == 0;
}

// Decides where a page may go. Returning FALSE leaves other kinds of decision, such as responses,
// to WebKit's default. The interface's own pages and about: addresses load in place; everything
// else is ignored in the view, and a web or mail address is passed to the desktop's default
// application instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_interface_origin(uri) || uri.rfind("about:", 0) == 0)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The user gesture is required so that a script cannot start other programs by navigating on
    // its own. This also covers links that ask for a new window.
    if (opens_externally(uri) && webkit_navigation_action_is_user_gesture(action)) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
            std::cerr << "[Shell] cannot open " << uri << ": " << error->message << std::endl;
            g_error_free(error);
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// New windows come only through the viewer operation.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Finds which edge or corner of the window a point lies on. In a window of 800 by 600, (3, 2) is
// the north-west corner and (797, 300) the east edge, since 797 is not below 794. When `hit` comes
// back false the returned edge means nothing and must not be used.
GdkWindowEdge edge_at(GtkWindow* window, double x, double y, bool& hit) {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
    const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
    hit = left || right || top || bottom;
    // Corners are tested before sides, because a point in a corner satisfies both of its sides.
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    return GDK_WINDOW_EDGE_EAST;
}

// Without a native frame the window is resized from a thin band at its edges.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    // Stored for each press, before any early return, because start_dragging later needs the press
    // that the page reacted to.
    w->press_button = event->button;
    w->press_x = event->x_root;
    w->press_y = event->y_root;
    w->press_time = event->time;
    // FALSE passes the press on to the page. Only a single left press on an undecorated,
    // unmaximized window can start a resize; the second press of a double click arrives with
    // another event type.
    if (gtk_window_get_decorated(w->window) || event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    if (gtk_window_is_maximized(w->window)) return FALSE;
    bool hit = false;
    const GdkWindowEdge edge = edge_at(w->window, event->x, event->y, hit);
    if (!hit) return FALSE;
    gtk_window_begin_resize_drag(w->window, edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

// The scheme the interface posts its calls to; the policy admits it.
constexpr const char* kChannelScheme = "ipc";

// The page's side of a reply: the call's request, answered with the envelope
// as its body while the page that made it still shows, and dropped after a
// reload or a close of its window.
class SchemeReplyTarget final : public ReplyTarget {
public:
    // Takes its own reference to the request, which keeps it valid until the answer is sent,
    // however long the command runs. The destructor gives it back.
    SchemeReplyTarget(WebKitURISchemeRequest* request, std::string name, std::string allow_origin, PageTicket page)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
          name_(std::move(name)),
          allow_origin_(std::move(allow_origin)),
          page_(std::move(page)) {}
    ~SchemeReplyTarget() override { g_object_unref(request_); }
    SchemeReplyTarget(const SchemeReplyTarget&) = delete;
    SchemeReplyTarget& operator=(const SchemeReplyTarget&) = delete;

    void send(const std::string& envelope) override {
        // The request is still finished, with a cancelled error, so that WebKit is not left
        // waiting for an answer that the new page must not receive.
        if (!page_.current()) {
            std::cerr << "[Shell] answer to " << name_ << " dropped: its page went away" << std::endl;
            GError* gone = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the page went away");
            webkit_uri_scheme_request_finish_error(request_, gone);
            g_error_free(gone);
            return;
        }
        // The same command address is called again with other arguments, so an answer must not be
        // reused from a cache.
        std::vector<std::pair<std::string, std::string>> headers{{"Cache-Control", "no-store"}};
        if (!allow_origin_.empty()) headers.emplace_back("Access-Control-Allow-Origin", allow_origin_);
        finish_scheme(request_, allow_origin_.empty() ? 403 : 200, "application/json", headers,
                      std::make_shared<const std::vector<std::uint8_t>>(envelope.begin(), envelope.end()));
    }

private:
    WebKitURISchemeRequest* request_;
    std::string name_;
    std::string allow_origin_;  // empty for a caller that is refused
    PageTicket page_;
};

// The body is in memory by the time the request arrives, so it is read here.
Expected<std::string, std::string> request_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    // A call without a body is not an error: its arguments are the empty string.
    if (stream == nullptr) return body;
    char chunk[64 * 1024];
    GError* error = nullptr;
    for (;;) {
        const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
        // Zero means the end of the stream and a negative count a failure; both leave the loop,
        // and `error` tells them apart below.
        if (n <= 0) break;
        body.append(chunk, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    if (error == nullptr) return body;
    std::string cause = error->message;
    g_error_free(error);
    return fail("the call's body cannot be read: " + cause);
}

std::string request_origin(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    return origin ? origin : "";
}

// POST ipc://localhost/<command>, the arguments as the body; the page's
// request for its events goes to this path instead.
constexpr std::string_view kEventsPath = ".events";

// POST ipc://localhost/<command>, the arguments as the body.
void serve_call(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell::Impl*>(data);
    ShellWindow* from = shell->find(webkit_uri_scheme_request_get_web_view(request));
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The command is the path without its leading slash, with percent escapes decoded:
    // "/plugin%3Aos%7Cplatform" gives "plugin:os|platform". An invalid escape makes GLib return
    // null, which is treated as an empty name.
    char* unescaped = g_uri_unescape_string(path && *path == '/' ? path + 1 : "", nullptr);
    const std::string name = unescaped ? unescaped : "";
    g_free(unescaped);
    const std::string origin = request_origin(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // The caller is judged by the Origin header together with the address its window shows now and
    // that window's label. Any of them may be missing, so empty text stands in for null.
    const bool ours =
        from != nullptr && accepts_calls_from(origin, webkit_web_view_get_uri(from->view) ?: "", from->label);
    // Made before the checks, so that refusals go out as the same kind of envelope as answers. A
    // request from a view with no known window gets a fresh PageLife, since there is no window to
    // take one from. Passing an empty origin is what makes the target answer with 403.
    auto reply = std::make_shared<PendingReply>(std::make_unique<SchemeReplyTarget>(
        request, name, ours ? origin : "", PageTicket(from ? from->life : std::make_shared<PageLife>())));
    if (from == nullptr || !ours) {
        reply->reject("calls are accepted only from the application's own pages");
        return;
    }
    if (method == nullptr || std::string_view(method) != "POST") {
        reply->reject("malformed call");
        return;
    }
    if (name == kEventsPath) {
        from->events.wait(std::move(reply));
        return;
    }
    auto body = request_body(request);
    if (!body) {
        reply->reject(body.error());
        return;
    }
    shell->handle_call(*from, name, origin, *body, std::move(reply));
}

// The web process died (the memory killer, a fault of the engine): the window
// would keep its last picture and answer nothing. The interface starts again
// and reopens what it was showing.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory"
                                                                           : "it was ended";
    std::cerr << "[Shell] the view of window " << w->label << " ended (" << why << "); restarting it" << std::endl;
    // Loading again also runs on_load_changed, so replies owed to the page that died are outdated
    // along with its events.
    webkit_web_view_load_uri(view, restarted_url(webkit_web_view_get_uri(view)).c_str());
}

// A new page: a reload, a navigation, a restart after the web process died.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* w = static_cast<ShellWindow*>(data);
    // The count is shared with the tickets of replies still being worked on; raising it marks them
    // as belonging to an earlier page. Only the start of a load counts, as the later stages belong
    // to the same page.
    w->life->page++;
    w->events.reset();
}

// window.close() or a driver closing the session.
void on_view_close(WebKitWebView*, gpointer data) {
    // Destroying skips the delete-event, so this path neither asks the page to save nor waits for
    // the grace period.
    gtk_widget_destroy(GTK_WIDGET(static_cast<ShellWindow*>(data)->window));
}

// How long, in milliseconds, the main window's page has to save and close by itself before the
// window is closed anyway.
constexpr guint kCloseGraceMs = 3000;

gboolean close_after_grace(gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    // Cleared first because GLib removes this source when the function returns; on_destroy would
    // otherwise remove it as well. Destroying the window frees `w` through window_closed, so
    // nothing may use it after that.
    w->close_grace_timer = 0;
    w->close_confirmed = true;
    gtk_widget_destroy(GTK_WIDGET(w->window));
    return G_SOURCE_REMOVE;
}

// The title bar's own close saves first; a close from the window manager
// (its button, Alt+F4) must not skip that and lose the last second of edits.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    // FALSE lets GTK go on and destroy the window. This is the second pass, after the page has
    // asked for the close through the window operation.
    if (w->close_confirmed) return FALSE;
    // A running timer means the page has been asked already, so closing again neither repeats the
    // event nor extends the wait. TRUE below keeps the window open meanwhile.
    if (w->close_grace_timer == 0) {
        w->shell->app.emit_to(w->label, kCloseRequestedEvent, nullptr);
        w->close_grace_timer = g_timeout_add(kCloseGraceMs, close_after_grace, w);
    }
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    // The timer holds a raw pointer to this window, so it has to go before window_closed frees it.
    if (w->close_grace_timer != 0) g_source_remove(w->close_grace_timer);
    w->shell->window_closed(w);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* shell = static_cast<Shell::Impl*>(data);
    ShellWindow* main = shell->find("main");
    // An automation session drives the existing main window and gets no new one. The view is given
    // out once; a later request gets null.
    if (main == nullptr || shell->automation_view_taken) return nullptr;
    shell->automation_view_taken = true;
    return main->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* shell = static_cast<Shell::Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->context.product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
}

WebKitWebContext* make_web_context(Shell::Impl* shell) {
    // Website data persists: the interface keeps its preferences in local
    // storage, which a private session would lose on every exit.
    auto data = app_data_dir();
    // Without a data directory the website data goes under the system's temporary directory, so
    // the program still starts but its preferences may not last.
    const fs::path base = (data ? *data : fs::temp_directory_path() / kAppIdentifier) / "webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    // The interface, its images and its calls use different schemes, so a page's requests to the
    // other two are cross-origin. Registering them for CORS lets WebKit make such requests, and as
    // secure keeps them from being treated as mixed content.
    for (const char* scheme : {"brevantile-app", "brevantile", kChannelScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    // The handlers get `shell` as a raw pointer with no destroy callback, so it must outlive their
    // use. Shell's destructor therefore drops the context while Impl still exists.
    webkit_web_context_register_uri_scheme(ctx, std::string(kInterfaceScheme).c_str(), serve_interface, shell, nullptr);
    webkit_web_context_register_uri_scheme(ctx, "brevantile", serve_page_image, shell, nullptr);
    webkit_web_context_register_uri_scheme(ctx, kChannelScheme, serve_call, shell, nullptr);

    if (shell->options.automation) {
        webkit_web_context_set_automation_allowed(ctx, TRUE);
        g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), shell);
    }
    return ctx;
}

GdkPixbuf* icon_pixbuf(const std::vector<unsigned char>& rgba) {
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    // The icon has to be 32 by 32 pixels with alpha: four bytes a pixel make 128 bytes a row and
    // 4096 in all. The pixbuf keeps its own reference to the bytes.
    GdkPixbuf* p = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    g_bytes_unref(bytes);
    return p;
}

}  // namespace

// ---- events ----

void ShellAppHandle::emit(const std::string& event, const Json& payload) { emit_to("", event, payload); }

void ShellAppHandle::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    // Encoded on the calling thread, once for all windows, so the posted closure carries text and
    // no reference to the caller's payload.
    std::string text = to_json_text(payload);
    if (on_main_thread()) {
        shell_.deliver(label, valid_utf8(event), text);
        return;
    }
    // The label and event are copied because the caller's references end before the main loop runs
    // this. From the main thread the event is delivered before emit_to returns; from another it
    // arrives later.
    Shell::on_main_loop([shell = &shell_, label, event = valid_utf8(event), text = std::move(text)]() {
        shell->deliver(label, event, text);
    });
}

void Shell::Impl::deliver(const std::string& label, const std::string& event, const std::string& payload_text) {
    require_main_thread("an event was delivered");
    for (auto& [name, w] : windows) {
        // An empty label selects all windows, which is how emit works. A label that matches none
        // drops the event silently.
        if (!label.empty() && name != label) continue;
        const std::size_t dropped = w->events.dropped();
        w->events.push(event, payload_text);
        // Keeps a page that has stopped reading from flooding the log. With one event lost at each
        // push, the first loss is reported and then one in every kMaxQueued, because `dropped` is
        // the count before this push.
        if (w->events.dropped() > dropped && dropped % PageEvents::kMaxQueued == 0)
            std::cerr << "[Shell] events for window " << name << " dropped: its page does not take them" << std::endl;
    }
}

// ---- windows ----

Shell::Impl::Impl(AppState& s, Runtime& r, AppContext c, ShellOptions o)
    : state(s),
      runtime(r),
      context(std::move(c)),
      options(o),
      app(*this),
      env{s, app, r},
      scope(make_scope()),
      updates(running_program()) {}

ShellWindow* Shell::Impl::find(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

ShellWindow* Shell::Impl::find(WebKitWebView* view) {
    for (auto& [label, w] : windows)
        if (w->view == view) return w.get();
    return nullptr;
}

ShellWindow* Shell::Impl::create_window(const WindowConfig& config) {
    // A taken label is the only reason for returning null, and webview_operation words its error
    // on that basis.
    if (find(config.label) != nullptr) return nullptr;
    auto w = std::make_unique<ShellWindow>();
    w->shell = this;
    w->label = config.label;
    const bool automated = options.automation && config.label == "main";
    // The context and the automation flag can be set only while the view is being constructed, so
    // both are given as properties here. Only the main window is put under automation.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                           "is-controlled-by-automation", automated, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    // Under automation the page's console goes to standard output, where
    // the end-to-end suite reads it.
    webkit_settings_set_enable_developer_extras(settings, options.automation);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, config.title.c_str());
    gtk_window_set_default_size(w->window, config.width, config.height);
    gtk_window_set_decorated(w->window, config.decorated);
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w->window));
        // Transparency needs a visual with an alpha channel, chosen before the window is realized
        // by being shown. On a screen without one the window stays opaque and is still created.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(w->window), visual);
            gtk_widget_set_app_paintable(GTK_WIDGET(w->window), TRUE);
            const GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(w->view, &clear);
        }
    }
    GdkPixbuf* icon = icon_pixbuf(context.default_icon_rgba);
    gtk_window_set_icon(w->window, icon);
    g_object_unref(icon);

    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    // The signals get the raw ShellWindow pointer. It stays good when the unique_ptr is moved into
    // the map below, since that moves the ownership and not the object.
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), w.get());
    g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w.get());
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_button_press), w.get());
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w.get());
    // Only the main window holds project changes not yet written.
    if (config.label == "main") g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w.get());

    webkit_web_view_load_uri(w->view, interface_url(config.url).c_str());
    gtk_widget_show_all(GTK_WIDGET(w->window));
    ShellWindow* raw = w.get();
    windows.emplace(config.label, std::move(w));
    return raw;
}

void Shell::Impl::window_closed(ShellWindow* w) {
    // Copied because erasing the entry frees `w` and its label with it.
    const std::string label = w->label;
    // The PageLife is shared, so it outlives the window: a reply still being worked on finds the
    // closed mark there after the entry is gone.
    w->life->closed = true;
    windows.erase(label);
    // Closing the main window ends the program even while viewers are open; otherwise the last
    // window does. Passing the stored code keeps one that an earlier quit has set.
    if (windows.empty() || label == "main") quit(exit_code);
}

void Shell::Impl::quit(int code) {
    exit_code = code;
    // GTK complains if asked to quit with no loop running. In that case the code is only stored,
    // and a later run would still start the loop.
    if (gtk_main_level() > 0) gtk_main_quit();
}

Shell::Shell(AppState& state, Runtime& runtime, AppContext context, ShellOptions options)
    : impl_(std::make_unique<Impl>(state, runtime, std::move(context), options)) {
    // The thread that constructs the shell becomes the main thread. This has to precede anything
    // that checks for it, such as answering a request or delivering an event.
    mark_main_thread();
    impl_->web_context = make_web_context(impl_.get());
}

Shell::~Shell() {
    // Updates are cancelled first, while the windows and the context still exist.
    impl_->updates.cancel();
    for (auto& [label, w] : impl_->windows) {
        // Without this, destroying a window below would run on_destroy, whose window_closed erases
        // the entry from the map that the loop is walking. Timers are removed here because
        // on_destroy no longer does it.
        g_signal_handlers_disconnect_by_data(w->window, w.get());
        if (w->close_grace_timer != 0) g_source_remove(w->close_grace_timer);
    }
    for (auto& [label, w] : impl_->windows) gtk_widget_destroy(GTK_WIDGET(w->window));
    // Cleared only after the widgets are destroyed, since the handlers on the views were not
    // disconnected and still point at these objects.
    impl_->windows.clear();
    if (impl_->web_context) g_object_unref(impl_->web_context);
}

void Shell::create_configured_windows() {
    for (const auto& config : impl_->context.windows) impl_->create_window(config);
}

bool Shell::has_window(const std::string& label) const { return impl_->find(label) != nullptr; }

bool Shell::focus_window(const std::string& label) {
    ShellWindow* w = impl_->find(label);
    if (w == nullptr) return false;
    // Focus only: the window is neither raised nor restored.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
    // A window that has not been realized has nothing to focus, and the caller is told so in the
    // same way as for an unknown label.
    if (gdk == nullptr) return false;
    // The time of the event being handled tells the window manager how recent the request is.
    // Outside an event GTK gives the current-time constant instead.
    gdk_window_focus(gdk, gtk_get_current_event_time());
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    return true;
}

AppHandle& Shell::app() { return impl_->app; }

void Shell::on_main_loop(std::function<void()> fn) { post_to_main_loop(std::move(fn)); }

bool Shell::restart_requested() const { return impl_->restart; }

int Shell::run() {
    // Returns once quit has ended the loop; the exit code is the one given to the latest quit.
    gtk_main();
    return impl_->exit_code;
}

}  // namespace brev::shell
