/*
 * Pairs queued events with the page's one waiting request: whichever comes second triggers the
 * answer, which empties the queue and uses up the request.
 */
#include "shell/page_events.hpp"

#include "common/json_text.hpp"

namespace brev::shell {

void PageEvents::push(std::string_view event, std::string_view payload_text) {
    if (queued_.size() == kMaxQueued) {
        queued_.pop_front();
        ++dropped_;
    }
    // The payload must already be JSON text, as it is inserted unquoted.
    std::string e = "{\"event\":" + json_quote(event) + ",\"payload\":";
    e.append(payload_text);
    e += '}';
    queued_.push_back(std::move(e));
    if (waiting_) answer();
}

void PageEvents::wait(ReplyPtr request) {
    if (waiting_) waiting_->resolve_text("[]");
    waiting_ = std::move(request);
    if (!queued_.empty()) answer();
}

void PageEvents::reset() {
    queued_.clear();
    waiting_.reset();
}

void PageEvents::answer() {
    std::string list = "[";
    for (const auto& e : queued_) {
        if (list.size() > 1) list += ',';
        list += e;
    }
    list += ']';
    queued_.clear();
    // Moved out first, so waiting_ is already empty while the request is being answered.
    ReplyPtr request = std::move(waiting_);
    request->resolve_text(std::move(list));
}

}  // namespace brev::shell
