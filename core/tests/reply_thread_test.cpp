// A call's reply is sent and released on the main thread, whichever thread
// answers it, also while no thread runs the main loop (before it starts and
// after it quit); work handed to the main loop never runs at once on the
// thread that hands it over.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shell/main_loop.hpp"
#include "shell/page_events.hpp"
#include "shell/reply.hpp"
#include "support/command_fixture.hpp"

namespace brev::shell {
namespace {

using Clock = std::chrono::steady_clock;

// Where each step of a reply ran.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> envelopes;
    std::optional<std::thread::id> sent_on;
    std::optional<std::thread::id> released_on;
};

class RecordingTarget final : public ReplyTarget {
public:
    explicit RecordingTarget(Seen& seen) : seen_(seen) {}
    ~RecordingTarget() override {
        std::lock_guard lock(seen_.mutex);
        seen_.released_on = std::this_thread::get_id();
    }
    void send(const std::string& envelope) override {
        std::lock_guard lock(seen_.mutex);
        seen_.envelopes.push_back(envelope);
        seen_.sent_on = std::this_thread::get_id();
    }

private:
    Seen& seen_;
};

// Runs the default main context on this thread until `done` holds.
template <class Done>
bool iterate_until(Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Makes this thread the main one and records every break of the rule while
// it lives; leaves nothing queued on the main loop for the next test.
class RuleWatch {
public:
    RuleWatch() {
        mark_main_thread();
        previous_ = set_thread_rule_handler([this](const std::string& what) {
            std::lock_guard lock(mutex_);
            broken_.push_back(what);
        });
    }
    ~RuleWatch() {
        set_thread_rule_handler(previous_);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    std::vector<std::string> broken() {
        std::lock_guard lock(mutex_);
        return broken_;
    }

private:
    ThreadRuleHandler previous_;
    std::mutex mutex_;
    std::vector<std::string> broken_;
};

class ReplyThreads : public ::testing::Test {
protected:
    std::vector<std::string> broken() { return rules_.broken(); }
    ReplyPtr reply(Seen& seen) { return std::make_shared<PendingReply>(std::make_unique<RecordingTarget>(seen)); }

    RuleWatch rules_;
    std::thread::id main_ = std::this_thread::get_id();
};

TEST_F(ReplyThreads, WorkHandedOverWhileNoThreadRunsTheLoopWaitsForTheMainThread) {
    ASSERT_FALSE(g_main_context_is_owner(g_main_context_default()));
    std::atomic<bool> ran{false};
    std::optional<std::thread::id> ran_on;
    std::thread worker([&] {
        post_to_main_loop([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    });
    worker.join();
    EXPECT_FALSE(ran) << "ran at once on the thread that handed it over";
    ASSERT_TRUE(iterate_until([&] { return ran.load(); }));
    EXPECT_EQ(ran_on, main_);
}

TEST_F(ReplyThreads, AReplyAnsweredOnAWorkerIsSentAndReleasedOnTheMainThread) {
    Seen seen;
    ReplyPtr r = reply(seen);
    std::thread worker([r = std::move(r)]() mutable { answer_on_main_loop(std::move(r), Json{{"pages", 3}}); });
    worker.join();
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_FALSE(seen.sent_on) << "sent on the worker";
        EXPECT_FALSE(seen.released_on) << "released on the worker";
    }
    ASSERT_TRUE(iterate_until([&] {
        std::lock_guard lock(seen.mutex);
        return seen.released_on.has_value();
    }));
    EXPECT_EQ(seen.sent_on, main_);
    EXPECT_EQ(seen.released_on, main_);
    EXPECT_EQ(seen.envelopes, std::vector<std::string>{R"({"ok":true,"value":{"pages":3}})"});
    EXPECT_TRUE(broken().empty()) << ::testing::PrintToString(broken());
}

// The path of every task command: dispatched to the pool, answered on one of
// its threads through the channel's resolver.
class TaskReplyThreads : public testing::CommandFixture {
protected:
    RuleWatch rules_;
};

TEST_F(TaskReplyThreads, ManyTaskCommandsAtOnceAreEachSentOnceAndReleasedOnTheMainThread) {
    constexpr int kCalls = 200;
    std::vector<std::unique_ptr<Seen>> seen;
    for (int i = 0; i < kCalls; ++i) {
        seen.push_back(std::make_unique<Seen>());
        auto r = std::make_shared<PendingReply>(std::make_unique<RecordingTarget>(*seen.back()));
        const Json args = i % 2 ? Json{{"id", "no-such-doc"}} : Json::object();
        ASSERT_TRUE(dispatch_command(env_, CommandCall{"invalidate_pdf_cache", args, resolver_for(std::move(r))}));
    }
    auto all_released = [&] {
        for (auto& s : seen) {
            std::lock_guard lock(s->mutex);
            if (!s->released_on) return false;
        }
        return true;
    };
    ASSERT_TRUE(iterate_until(all_released));
    const auto main = std::this_thread::get_id();
    for (int i = 0; i < kCalls; ++i) {
        std::lock_guard lock(seen[i]->mutex);
        EXPECT_EQ(seen[i]->sent_on, main) << i;
        EXPECT_EQ(seen[i]->released_on, main) << i;
        ASSERT_EQ(seen[i]->envelopes.size(), 1u) << i;
        EXPECT_EQ(seen[i]->envelopes[0].rfind(i % 2 ? R"({"ok":true)" : R"({"ok":false,"error":"invalid args `id`)", 0),
                  0u)
            << seen[i]->envelopes[0];
    }
    EXPECT_TRUE(rules_.broken().empty()) << ::testing::PrintToString(rules_.broken());
}

TEST_F(ReplyThreads, AReplyReleasedOffTheMainThreadBreaksTheRuleAndSaysHow) {
    Seen seen;
    ReplyPtr r = reply(seen);
    std::thread worker([r = std::move(r)]() mutable { r.reset(); });
    worker.join();
    EXPECT_EQ(broken(), (std::vector<std::string>{"a call's reply was released", "a call's reply was sent"}));
    // Even so, the page hears that its call was dropped.
    EXPECT_EQ(seen.envelopes, std::vector<std::string>{R"({"ok":false,"error":"the call was dropped"})"});
}

TEST_F(ReplyThreads, AReplyIsSentOnceAndAnUnsentOneAnswersThatItWasDropped) {
    Seen answered, dropped;
    {
        ReplyPtr r = reply(answered);
        r->reject("no such page: 7");
        r->resolve(Json(1));
        ReplyPtr d = reply(dropped);
    }
    EXPECT_EQ(answered.envelopes, std::vector<std::string>{R"({"ok":false,"error":"no such page: 7"})"});
    EXPECT_EQ(dropped.envelopes, std::vector<std::string>{R"({"ok":false,"error":"the call was dropped"})"});
    EXPECT_TRUE(broken().empty());
}

// A page's events reach its one waiting request, in the order sent, whether
// they came before it or while it waited; a new page gets none of the old one's.
TEST_F(ReplyThreads, PageEventsReachTheWaitingRequestOnceAndInOrder) {
    PageEvents events;
    Seen first, second, third, old;
    events.push("pdf-file-changed", R"("doc-1")");
    events.push("open-project-file", R"("/tmp/é.bvx")");
    events.wait(reply(first));
    EXPECT_EQ(
        first.envelopes,
        std::vector<std::string>{
            R"({"ok":true,"value":[{"event":"pdf-file-changed","payload":"doc-1"},{"event":"open-project-file","payload":"/tmp/é.bvx"}]})"});
    events.wait(reply(second));
    EXPECT_TRUE(second.envelopes.empty());
    events.push("close-requested", "null");
    EXPECT_EQ(second.envelopes,
              std::vector<std::string>{R"({"ok":true,"value":[{"event":"close-requested","payload":null}]})"});
    // A request that waits is answered empty when the page asks again.
    events.wait(reply(old));
    events.wait(reply(third));
    EXPECT_EQ(old.envelopes, std::vector<std::string>{R"({"ok":true,"value":[]})"});
    events.push("pdf-file-changed", R"("doc-2")");
    Seen reloaded;
    events.wait(reply(reloaded));
    events.push("pdf-file-changed", R"("doc-3")");
    events.reset();
    EXPECT_EQ(reloaded.envelopes,
              std::vector<std::string>{R"({"ok":true,"value":[{"event":"pdf-file-changed","payload":"doc-3"}]})"});
    // A reload: the old page's queued events and its waiting request are let go.
    Seen fresh;
    events.push("x", "1");
    events.reset();
    events.wait(reply(fresh));
    EXPECT_TRUE(fresh.envelopes.empty());
    events.reset();
    EXPECT_EQ(fresh.envelopes, std::vector<std::string>{R"({"ok":false,"error":"the call was dropped"})"});
    EXPECT_TRUE(broken().empty());
}

TEST_F(ReplyThreads, APageThatTakesNoEventsKeepsOnlyTheNewest) {
    PageEvents events;
    for (std::size_t i = 0; i < PageEvents::kMaxQueued + 3; ++i) events.push("n", std::to_string(i));
    EXPECT_EQ(events.dropped(), 3u);
    Seen seen;
    events.wait(reply(seen));
    ASSERT_EQ(seen.envelopes.size(), 1u);
    EXPECT_EQ(seen.envelopes[0].rfind(R"({"ok":true,"value":[{"event":"n","payload":3},)", 0), 0u);
    EXPECT_NE(seen.envelopes[0].find(R"({"event":"n","payload":)" + std::to_string(PageEvents::kMaxQueued + 2) + "}]}"),
              std::string::npos);
}

}  // namespace
}  // namespace brev::shell
