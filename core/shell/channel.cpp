// The command channel: each call is a request of the command scheme whose
// path names the command and whose body holds its arguments.
#include "main/dispatch.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_impl.hpp"

namespace brev::shell {

void Shell::Impl::handle_call(ShellWindow& from, const std::string& name, std::string_view origin,
                              const std::string& body, ReplyPtr reply) {
    const char* uri = webkit_web_view_get_uri(from.view);
    if (uri == nullptr || !accepts_calls_from(origin, uri, from.label)) {
        reply->reject("calls are accepted only from the application's own pages");
        return;
    }
    // The call itself is the first level, its arguments the second.
    if (json_text_nested_deeper_than(body, kMaxJsonDepth - 1)) {
        reply->reject("malformed call: " + json_depth_refusal("the call"));
        return;
    }
    std::optional<DuplicateKey> duplicate;
    auto parsed = parse_json_text(body, "the call", &duplicate);
    if (!parsed) {
        reply->reject("malformed call: " + parsed.error());
        return;
    }
    if (!parsed->is_object()) {
        reply->reject("malformed call");
        return;
    }
    if (duplicate) {
        reply->reject(duplicate_field_error(name, *duplicate, 0));
        return;
    }
    Json args = std::move(*parsed);
    if (name.rfind("plugin:", 0) == 0) {
        handle_plugin_call(from, name, args, std::move(reply));
        return;
    }
    if (!dispatch_command(env, CommandCall{name, std::move(args), resolver_for(reply)}))
        reply->reject(unknown_command_text(name));
}

}  // namespace brev::shell
