#pragma once
// Which platform operations the interface may call, from which windows and
// which origins.
#include <optional>
#include <string>
#include <string_view>

namespace brev::shell {

// The origin the embedded interface is served from.
inline constexpr std::string_view kInterfaceScheme = "brevantile-app";
inline constexpr std::string_view kInterfaceOrigin = "brevantile-app://localhost";

// "main" and "viewer-*" windows only.
bool is_interface_window(std::string_view label);

// The embedded interface, or in a development build the development servers.
bool is_interface_origin(std::string_view page_uri);

// Calls come only from the top frame of our own windows showing the
// interface: `origin` is the Origin header of the call's request, the
// origin of the frame that made it.
bool accepts_calls_from(std::string_view origin, std::string_view page_uri, std::string_view window_label);

// Splits "plugin:SERVICE|OP"; nothing when the name has another form.
struct PluginOperation {
    std::string service;
    std::string op;
};
std::optional<PluginOperation> parse_plugin_name(std::string_view name);

// Nothing when allowed, else the refusal text.
std::optional<std::string> refuse_plugin_call(std::string_view name, std::string_view window_label,
                                              std::string_view page_uri);

}  // namespace brev::shell
