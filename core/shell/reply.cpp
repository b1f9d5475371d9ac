/*
 * Encodes a call's outcome as a JSON envelope and hands it to the reply's target once. Both
 * outcomes end in send, which ignores a second answer, and the destructor sends an error if
 * nothing went out before. The free functions carry a reply from the thread that holds it to the
 * main loop, where it is answered and released, since both steps require that thread.
 */
#include "shell/reply.hpp"

#include "shell/main_loop.hpp"

namespace brev::shell {

PendingReply::PendingReply(std::unique_ptr<ReplyTarget> target) : target_(std::move(target)) {}

PendingReply::~PendingReply() {
    require_main_thread("a call's reply was released");
    if (!sent_) send("{\"ok\":false,\"error\":\"the call was dropped\"}");
}

void PendingReply::send(const std::string& envelope) {
    require_main_thread("a call's reply was sent");
    if (sent_) return;
    // Set before the target runs: if the target throws, the destructor does not send a second
    // time.
    sent_ = true;
    target_->send(envelope);
}

void PendingReply::resolve(const Json& value) { resolve_text(to_json_text(value)); }
// The value's text becomes the envelope in place: a file read is not copied
// once more on its way.
void PendingReply::resolve_text(std::string json_value) {
    json_value.insert(0, "{\"ok\":true,\"value\":");
    json_value += '}';
    send(json_value);
}
void PendingReply::reject(const std::string& error) { send("{\"ok\":false,\"error\":" + json_quote(error) + "}"); }

namespace {

void on_main_loop_with(ReplyPtr&& reply, std::function<void(PendingReply&)> answer) {
    if (on_main_thread()) {
        answer(*reply);
        // Empties the caller's pointer, so its hold ends here and not when the caller's variable
        // goes out of scope.
        reply.reset();
        return;
    }
    post_to_main_loop([held = std::move(reply), answer = std::move(answer)]() { answer(*held); });
}

}  // namespace

void answer_on_main_loop(ReplyPtr&& reply, Expected<Json, std::string> result) {
    on_main_loop_with(std::move(reply), [result = std::move(result)](PendingReply& r) {
        if (result)
            r.resolve(*result);
        else
            r.reject(result.error());
    });
}

Resolver resolver_for(ReplyPtr reply) {
    // The first call moves the reply out, so a resolver is good for one answer.
    return [reply = std::move(reply)](CommandAnswer answer) mutable {
        answer_text_on_main_loop(std::move(reply), answer.ok, std::move(answer.text));
    };
}

void answer_text_on_main_loop(ReplyPtr&& reply, bool ok, std::string text) {
    on_main_loop_with(std::move(reply), [ok, text = std::move(text)](PendingReply& r) mutable {
        if (ok)
            r.resolve_text(std::move(text));
        else
            r.reject(text);
    });
}

}  // namespace brev::shell
