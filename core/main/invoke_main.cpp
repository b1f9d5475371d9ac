// brevantile-invoke: drives core commands without the window.
//   brevantile-invoke NAME 'JSON'   one command against a fresh state
//   brevantile-invoke               JSON lines on stdin against one state:
//                                   {"cmd": NAME, "args": {...}} or {"uri": "brevantile://localhost/..."}
// Prints one JSON line per request: {"ok": RESULT}, {"error": TEXT}, or for a
// URI {"status": N, "headers": {...}, "bodyLength": N, "bodyHead": HEX}.
// Events sent meanwhile print as {"event": NAME, "payload": ...}.
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include "common/heap.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "main/page_scheme.hpp"
#include "runtime/app_handle.hpp"
#include "runtime/task_pool.hpp"

namespace {

using brev::Json;

// Keeps each output line whole: a command on a worker thread may emit events while another thread
// prints.
std::mutex g_out_mutex;

void print_line(const std::string& line) {
    std::lock_guard lock(g_out_mutex);
    std::cout << line << std::endl;
}

class HarnessApp final : public brev::AppHandle {
public:
    void emit(const std::string& event, const Json& payload) override {
        Json line = Json::object();
        line["event"] = event;
        line["payload"] = payload;
        print_line(brev::to_json_text(line));
    }
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
        Json line = Json::object();
        line["event"] = event;
        line["target"] = label;
        line["payload"] = payload;
        print_line(brev::to_json_text(line));
    }
};

std::string answer_line(const brev::CommandAnswer& a) {
    // A result is already JSON text and goes in as it is; a failure is plain text and has to be
    // quoted to keep the line valid JSON.
    if (a.ok) return "{\"ok\":" + a.text + "}";
    return "{\"error\":" + brev::json_quote(a.text) + "}";
}

// Dispatches and waits; false when the name is unknown.
bool run_command(brev::CommandEnv& env, const std::string& name, Json args, brev::CommandAnswer& out) {
    std::promise<brev::CommandAnswer> answered;
    auto future = answered.get_future();
    // The resolver holds the promise by reference, so this function must not return while a job
    // could still answer. It returns early only when dispatch_command gives false, and then the
    // resolver was never queued.
    brev::CommandCall call{name, std::move(args),
                           [&answered](brev::CommandAnswer a) { answered.set_value(std::move(a)); }};
    if (!brev::dispatch_command(env, std::move(call))) {
        out = {false, brev::unknown_command_text(name)};
        return false;
    }
    // Already filled for a Main command; for the others this blocks until the lane has run the
    // job. Requests therefore run one at a time, and the next input line is read only after this
    // answer.
    out = future.get();
    return true;
}

std::string uri_line(brev::AppState& state, const std::string& uri) {
    const brev::SchemeResponse r = brev::handle_page_image_request(state, uri);
    Json line = Json::object();
    line["status"] = r.status;
    Json headers = Json::object();
    for (const auto& [k, v] : r.headers) headers[k] = v;
    line["headers"] = headers;
    line["bodyLength"] = r.body.size();
    static const char* hex = "0123456789abcdef";
    std::string head;
    for (std::size_t i = 0; i < r.body.size() && i < 32; ++i) {
        // High half first, so the byte 0x1F gives "1f"; 32 bytes make at most 64 digits.
        head.push_back(hex[r.body[i] >> 4]);
        head.push_back(hex[r.body[i] & 0xF]);
    }
    line["bodyHead"] = head;
    return brev::to_json_text(line);
}

// Runs until the input ends. A bad line prints an error and the loop goes on, so the exit status
// is 0 whatever the answers were.
int run_lines(brev::CommandEnv& env) {
    std::string text;
    while (std::getline(std::cin, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::optional<brev::DuplicateKey> duplicate;
        auto parsed = brev::parse_json_text(text, "the request line", &duplicate);
        if (!parsed) {
            print_line("{\"error\":" + brev::json_quote("bad request line: " + parsed.error()) + "}");
            continue;
        }
        Json request = std::move(*parsed);
        // Tested before cmd, so a line holding both is answered as a URI request.
        if (request.is_object() && request.contains("uri") && request["uri"].is_string()) {
            print_line(uri_line(env.state, request["uri"].get<std::string>()));
            continue;
        }
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            print_line(
                "{\"error\":\"bad request line: expected {\\\"cmd\\\": NAME, \\\"args\\\": {...}} or {\\\"uri\\\": "
                "URI}\"}");
            continue;
        }
        // Checked only once cmd is known to be text, because the refusal may name the command. The
        // arguments sit one key deep in the line, hence the 1.
        if (duplicate) {
            print_line(
                answer_line({false, brev::duplicate_field_error(request["cmd"].get<std::string>(), *duplicate, 1)}));
            continue;
        }
        brev::CommandAnswer a;
        // Without args the command gets an empty object, so markup_clear, which has no keys, needs
        // only its cmd.
        run_command(env, request["cmd"].get<std::string>(), request.value("args", Json::object()), a);
        print_line(answer_line(a));
    }
    return 0;
}

}  // namespace

// With a NAME the exit status tells the outcome: 0 for a result, 1 for a failed command or a
// duplicate field, 2 for wrong usage, arguments that are not JSON or an unknown name.
int main(int argc, char** argv) {
    brev::configure_heap();
    brev::AppState state;
    HarnessApp app;
    // Declared after state and app and so destroyed before them, since its queued jobs refer to
    // both.
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};

    if (argc == 1) return run_lines(env);
    if (argc > 3) {
        std::cerr << "usage: brevantile-invoke [NAME [JSON]]" << std::endl;
        return 2;
    }
    Json args = Json::object();
    if (argc == 3) {
        std::optional<brev::DuplicateKey> duplicate;
        auto parsed = brev::parse_json_text(argv[2], "the arguments", &duplicate);
        if (!parsed) {
            std::cerr << "brevantile-invoke: arguments are not JSON: " << parsed.error() << std::endl;
            return 2;
        }
        if (duplicate) {
            // Here the text is the arguments object itself, so no key leads to it: a repeated id
            // at the top has an empty path, which matches 0 and names id.
            print_line(answer_line({false, brev::duplicate_field_error(argv[1], *duplicate, 0)}));
            return 1;
        }
        args = std::move(*parsed);
    }
    brev::CommandAnswer a;
    const bool known = run_command(env, argv[1], std::move(args), a);
    // An unknown name is printed as an error line too, before the status sets it apart from a
    // failed command.
    print_line(answer_line(a));
    if (!known) return 2;
    return a.ok ? 0 : 1;
}
