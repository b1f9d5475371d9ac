/*
 * Decides whether a call from a page may go ahead, by exact operation name, window label and page
 * origin. accepts_calls_from judges where a call comes from, while refuse_plugin_call judges one
 * named operation and words the refusal; both rest on the same window and origin tests. Nothing
 * here changes after the operation table is built, and a name absent from it is refused.
 */
#include "shell/permissions.hpp"

#include <set>
#include <utility>
#include <vector>

namespace brev::shell {
namespace {

// Built once, on first use, into full names such as "plugin:fs|exists". The transparent comparison
// lets a string_view be looked up without making a string. A new operation must be entered here,
// or it is refused even if a handler for it exists.
const std::set<std::string, std::less<>>& allowed_operations() {
    static const std::set<std::string, std::less<>> ops = [] {
        const std::pair<const char*, std::vector<const char*>> table[] = {
            {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version"}},
            {"deep-link", {"get_current"}},
            {"dialog", {"message", "open", "save"}},
            {"event", {"emit", "emit_to", "listen", "unlisten"}},
            {"fs",
             {"exists", "mkdir", "open", "read", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
              "read_text_file_lines_next", "remove", "rename", "write", "write_file", "write_text_file"}},
            {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
            {"path",
             {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
            {"process", {"exit", "restart"}},
            {"shell", {"open"}},
            {"updater", {"check", "download", "download_and_install", "install"}},
            {"webview",
             {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
              "webview_size"}},
            {"window",
             {"available_monitors",
              "center",
              "close",
              "current_monitor",
              "cursor_position",
              "get_all_windows",
              "inner_position",
              "inner_size",
              "internal_toggle_maximize",
              "is_always_on_top",
              "is_closable",
              "is_decorated",
              "is_enabled",
              "is_focused",
              "is_fullscreen",
              "is_maximizable",
              "is_maximized",
              "is_minimizable",
              "is_minimized",
              "is_resizable",
              "is_visible",
              "maximize",
              "minimize",
              "monitor_from_point",
              "outer_position",
              "outer_size",
              "primary_monitor",
              "scale_factor",
              "set_title",
              "start_dragging",
              "theme",
              "title",
              "toggle_maximize"}},
        };
        std::set<std::string, std::less<>> s;
        for (const auto& [service, names] : table)
            for (const char* op : names) s.insert(std::string("plugin:") + service + "|" + op);
        return s;
    }();
    return ops;
}

constexpr std::string_view kUpdaterPrefix = "plugin:updater|";

bool starts_with_origin(std::string_view uri, std::string_view origin) {
    if (uri.substr(0, origin.size()) != origin) return false;
    return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
           uri[origin.size()] == '#';
}

}  // namespace

// substr stops at the end of a short label, so labels under seven characters compare unequal
// without an error.
bool is_interface_window(std::string_view label) { return label == "main" || label.substr(0, 7) == "viewer-"; }

bool is_interface_origin(std::string_view page_uri) {
    if (starts_with_origin(page_uri, kInterfaceOrigin)) return true;
#ifdef BREVANTILE_DEV_SERVER
    // Compiled in just for builds that define the macro; others accept the embedded origin alone.
    if (starts_with_origin(page_uri, "http://localhost:5174") || starts_with_origin(page_uri, "http://127.0.0.1:1420"))
        return true;
#endif
    return false;
}

bool accepts_calls_from(std::string_view origin, std::string_view page_uri, std::string_view window_label) {
    // An origin is never followed by a path, which is_interface_origin allows.
    const auto host = origin.find("://");
    if (host == std::string_view::npos || origin.find_first_of("/?#", host + 3) != std::string_view::npos) return false;
    // All three must hold: the calling frame's origin, the page shown in the window, and the
    // window itself. A foreign frame inside an interface page fails on the first.
    return is_interface_origin(origin) && is_interface_origin(page_uri) && is_interface_window(window_label);
}

std::optional<PluginOperation> parse_plugin_name(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    const auto rest = name.substr(prefix.size());
    const auto bar = rest.find('|');
    // An empty service ("plugin:|x") or an empty operation ("plugin:fs|") is no valid name. The
    // first bar splits, so any later one stays in the operation.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
    return PluginOperation{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

std::optional<std::string> refuse_plugin_call(std::string_view name, std::string_view window_label,
                                              std::string_view page_uri) {
    // The whole name must match an entry, with case and spelling exact. This comes first, so an
    // unlisted operation gets the same refusal from every window and origin.
    if (!allowed_operations().contains(name)) return std::string(name) + " not allowed";
    if (!is_interface_window(window_label))
        return std::string(name) + " not allowed on window \"" + std::string(window_label) + "\"";
    if (!is_interface_origin(page_uri)) return std::string(name) + " not allowed from this page's origin";
    // Only the main window holds the project saves an install must flush.
    if (name.substr(0, kUpdaterPrefix.size()) == kUpdaterPrefix && window_label != "main")
        return std::string(name) + " is only available in the main window";
    // An empty result means allowed, so callers must not read it as a failure.
    return std::nullopt;
}

}  // namespace brev::shell
