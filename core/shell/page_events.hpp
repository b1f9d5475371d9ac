#pragma once
// The events for one window's page. The page keeps one request waiting for
// them; it is answered with every event queued so far, as a JSON list of
// {"event", "payload"}, as soon as there is one. Events are handed over the
// command scheme like answers, so nothing is evaluated in the page from here.
// Main thread only.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "shell/reply.hpp"

namespace brev::shell {

class PageEvents {
public:
    // Events a page that does not take them can pile up; older ones go first.
    static constexpr std::size_t kMaxQueued = 4096;

    void push(std::string_view event, std::string_view payload_text);
    // The page's request for events; one that waited before it is answered empty.
    void wait(ReplyPtr request);
    // A new page: what was queued for the old one, and its request, are dropped.
    void reset();
    std::size_t dropped() const { return dropped_; }

private:
    void answer();
    std::deque<std::string> queued_;
    ReplyPtr waiting_;
    std::size_t dropped_ = 0;
};

}  // namespace brev::shell
