#pragma once
// One call's reply and the rule it keeps: it is sent, and it dies, on the
// main thread. A reply that reaches a worker goes back through the main loop.
#include <functional>
#include <memory>
#include <string>

#include "common/expected.hpp"
#include "common/json_text.hpp"
#include "main/dispatch.hpp"

namespace brev::shell {

// Where the answer goes: the page's script message reply in the window.
// Destroyed on the main thread, after it sent or when nothing will be sent.
class ReplyTarget {
public:
    virtual ~ReplyTarget() = default;
    virtual void send(const std::string& envelope) = 0;
};

// Handed back to the page once, as {"ok":true,"value":...} or
// {"ok":false,"error":...}; a reply dropped unsent answers that it was.
class PendingReply {
public:
    explicit PendingReply(std::unique_ptr<ReplyTarget> target);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    void resolve(const Json& value);
    void resolve_text(std::string json_value);  // already JSON
    void reject(const std::string& error);

private:
    void send(const std::string& envelope);
    std::unique_ptr<ReplyTarget> target_;
    bool sent_ = false;
};
using ReplyPtr = std::shared_ptr<PendingReply>;

// Answers on the main loop, from any thread: `reply` is the caller's last
// hold, so the reply dies there too. On the main thread it answers at once.
void answer_on_main_loop(ReplyPtr&& reply, Expected<Json, std::string> result);
// The same for an answer already encoded: the value's JSON text, or the
// failure text.
void answer_text_on_main_loop(ReplyPtr&& reply, bool ok, std::string text);

// A command's resolver that answers through `reply`. Task answers arrive on a
// worker; the resolver's hold on the reply moves to the main loop with them.
Resolver resolver_for(ReplyPtr reply);

}  // namespace brev::shell
