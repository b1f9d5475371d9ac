// The command channel: calls from the interface's pages, answered through the
// reply of the script message.
#include <iostream>

#include "main/dispatch.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_impl.hpp"

namespace brev::shell {

void Shell::Impl::handle_call(ShellWindow& from, const std::string& message, ReplyPtr reply) {
    // The bridge exists only in our own top frames; the check stands in case
    // the main frame was ever taken elsewhere.
    const char* uri = webkit_web_view_get_uri(from.view);
    if (uri == nullptr || !is_interface_origin(uri) || !is_interface_window(from.label)) {
        reply->reject("calls are accepted only from the application's own pages");
        return;
    }
    std::optional<DuplicateKey> duplicate;
    auto parsed = parse_json_text(message, "the call", &duplicate);
    if (!parsed) {
        reply->reject("malformed call: " + parsed.error());
        return;
    }
    Json call = std::move(*parsed);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
        reply->reject("malformed call");
        return;
    }
    const std::string name = call["cmd"].get<std::string>();
    if (duplicate) {
        reply->reject(duplicate_field_error(name, *duplicate, 1));
        return;
    }
    Json args = call.contains("args") ? call["args"] : Json::object();
    if (name.rfind("plugin:", 0) == 0) {
        handle_plugin_call(from, name, args, std::move(reply));
        return;
    }
    if (!dispatch_command(env, CommandCall{name, std::move(args), resolver_for(reply)}))
        reply->reject(unknown_command_text(name));
}

}  // namespace brev::shell
