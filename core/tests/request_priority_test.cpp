// What the user waits for is answered while long recognition work runs, and
// long work that nobody waits for any more stops between its pages.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ingestion_service/document_extractor.hpp"
#include "main/page_scheme.hpp"
#include "support/command_fixture.hpp"
#include "support/scan_fixtures.hpp"
#include "support/text_fixtures.hpp"

namespace brev::testing {
namespace {

using namespace std::chrono_literals;

// Hang guard only: nothing here depends on how fast the machine is.
constexpr auto kHang = 240s;

// Answers of commands dispatched without waiting, as they arrive.
class Answers {
public:
    Resolver slot(const std::string& name) {
        return [this, name](CommandAnswer a) {
            std::lock_guard lock(mutex_);
            got_.push_back({name, std::move(a)});
            changed_.notify_all();
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return got_.size();
    }
    // Waits until `n` answers came; false when the hang guard ran out.
    bool wait_for(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHang, [&] { return got_.size() >= n; });
    }
    std::vector<std::pair<std::string, CommandAnswer>> all() {
        std::lock_guard lock(mutex_);
        return got_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, CommandAnswer>> got_;
};

// A scanned document of `pages` letter pages of notes: recognition reads it
// for seconds, a page at a time. `tag` keeps documents apart for the
// extraction cache.
void write_scanned_notes(const std::filesystem::path& pdf, int pages, const std::string& tag) {
    std::vector<ScanSheet> sheets;
    for (int p = 0; p < pages; ++p) {
        ScanSheet s;
        s.seed = static_cast<std::uint32_t>(7 + p);
        for (int i = 0; i < 28; ++i)
            s.text.push_back({{"Note " + std::to_string(i + 1) + " of sheet " + std::to_string(p + 1) + " " + tag +
                                   ": anchor bolts at every column base plate",
                               50, 60.0f + 24.0f * static_cast<float>(i), 11}});
        sheets.push_back(std::move(s));
    }
    write_scan_pdf(pdf, sheets);
}

class RequestPriority : public CommandFixture {
protected:
    RequestPriority() {
        // A fresh extraction cache: a cached document would not be recognised.
        if (const char* cache = std::getenv("XDG_CACHE_HOME")) saved_cache_ = cache;
        ::setenv("XDG_CACHE_HOME", (temp_ / "cache").c_str(), 1);
        write_fixture_pdf(temp_ / "plan.pdf", {{612, 792, {{"General notes and door schedule", 72, 72, 12}}, {}}});
    }
    ~RequestPriority() override {
        if (saved_cache_)
            ::setenv("XDG_CACHE_HOME", saved_cache_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }

    void dispatch(const std::string& name, Json args, Answers& answers) {
        ASSERT_TRUE(dispatch_command(env_, {name, std::move(args), answers.slot(name)}));
    }

    // Waits until the search has told that it is reading a scanned page.
    bool reading_started(const std::string& id) {
        const auto until = std::chrono::steady_clock::now() + kHang;
        while (std::chrono::steady_clock::now() < until) {
            for (const RecordedEvent& e : app_.events())
                if (e.event == "search-reading-page" && e.payload.value("id", "") == id) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::set<int> pages_read(const std::string& id) {
        std::set<int> pages;
        for (const RecordedEvent& e : app_.events())
            if (e.event == "search-reading-page" && e.payload.value("id", "") == id &&
                e.payload.value("progress", 0) == 100)
                pages.insert(e.payload.value("pageIdx", -1));
        return pages;
    }

    // A page image as the window asks for it: on the interactive lane.
    SchemeResponse page_image(const std::string& uri) {
        auto answered = std::make_shared<std::promise<SchemeResponse>>();
        auto future = answered->get_future();
        runtime_.tasks().post([this, answered, uri] { answered->set_value(handle_page_image_request(*state_, uri)); });
        if (future.wait_for(kHang) != std::future_status::ready) return SchemeResponse{};
        return future.get();
    }

    std::optional<std::string> saved_cache_;
};

// One ingestion of a scanned set per core, more than the background lane
// takes at once: opening, measuring and rendering are answered while every
// one of them is still recognising, and removing the documents stops them.
TEST_F(RequestPriority, ShortRequestsAreAnsweredWhileEveryCoreRecognisesAndRemovedIngestsStop) {
    const unsigned jobs = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::string> ids;
    for (unsigned i = 0; i < jobs; ++i) {
        const std::string id = "scan-" + std::to_string(i);
        write_scanned_notes(temp_ / (id + ".pdf"), 6, id);
        ids.push_back(id);
    }
    ok("open_file", {{"id", "plan"}, {"path", (temp_ / "plan.pdf").string()}});

    Answers ingests;
    for (const std::string& id : ids)
        dispatch("ingest_file", {{"id", id}, {"path", (temp_ / (id + ".pdf")).string()}}, ingests);

    // Each of these would have queued behind whole ingestions.
    EXPECT_EQ(ok("open_file", {{"id", "plan-again"}, {"path", (temp_ / "plan.pdf").string()}}), Json(1));
    EXPECT_EQ(ok("get_page_dimensions", {{"id", "plan"}, {"pageIdx", 0}}), Json::parse("[0.0,0.0,612.0,792.0]"));
    const SchemeResponse tile = page_image("brevantile://localhost/rgba/tile/plan/0?zoom=3&x=0&y=0&w=512&h=512");
    EXPECT_EQ(tile.status, 200);
    EXPECT_EQ(ok("extract_page_text", {{"id", "plan"}, {"pageIdx", 0}}), Json("General notes and door schedule\n\n"));
    EXPECT_EQ(ingests.count(), 0u) << "a short request waited for a whole ingestion";

    Answers cancels;
    for (const std::string& id : ids) dispatch("cancel_ingest", {{"id", id}}, cancels);
    ASSERT_TRUE(ingests.wait_for(ids.size()));
    for (const auto& [name, answer] : ingests.all()) {
        EXPECT_FALSE(answer.ok);
        EXPECT_NE(answer.text.find(ingestion::kExtractionStopped), std::string::npos) << answer.text;
    }
    // Nothing of a stopped ingestion was stored as its index.
    for (const std::string& id : ids) EXPECT_FALSE(std::filesystem::exists(app_data() / "indices" / (id + ".json")));
}

// The search holds its document, not the documents map: another file opens
// while the search reads a scanned page, and the search goes on.
TEST_F(RequestPriority, OpenFileDoesNotWaitForASearchReadingScannedPages) {
    write_scanned_notes(temp_ / "scan.pdf", 3, "search");
    ok("open_file", {{"id", "scan"}, {"path", (temp_ / "scan.pdf").string()}});
    Answers search;
    dispatch("search_document", {{"id", "scan"}, {"query", "column"}}, search);
    ASSERT_TRUE(reading_started("scan"));

    EXPECT_EQ(ok("open_file", {{"id", "plan"}, {"path", (temp_ / "plan.pdf").string()}}), Json(1));
    // The same id opened again: the running search keeps the handle it found.
    EXPECT_EQ(ok("open_file", {{"id", "scan"}, {"path", (temp_ / "scan.pdf").string()}}), Json(3));
    EXPECT_EQ(search.count(), 0u) << "open_file waited for the search";

    ASSERT_TRUE(search.wait_for(1));
    const auto [name, answer] = search.all().front();
    ASSERT_TRUE(answer.ok) << answer.text;
    const Json pages = Json::parse(answer.text);
    ASSERT_EQ(pages.size(), 3u) << "every sheet holds the word";
    for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(pages[p]["page_idx"], Json(p));
}

// A search for another query replaces the running one, which stops at the
// next page; a search for the same query goes on beside it.
TEST_F(RequestPriority, ASearchReplacedByANewerQueryStopsBetweenPages) {
    constexpr int kPages = 5;
    write_scanned_notes(temp_ / "scan.pdf", kPages, "replaced");
    ok("open_file", {{"id", "scan"}, {"path", (temp_ / "scan.pdf").string()}});
    ok("open_file", {{"id", "plan"}, {"path", (temp_ / "plan.pdf").string()}});
    Answers first;
    dispatch("search_document", {{"id", "scan"}, {"query", "anchor"}}, first);
    ASSERT_TRUE(reading_started("scan"));
    // The same query again does not stop it.
    EXPECT_EQ(ok("search_page", {{"id", "plan"}, {"pageIdx", 0}, {"query", "anchor"}}), Json::array());
    EXPECT_EQ(first.count(), 0u);

    EXPECT_EQ(ok("search_page", {{"id", "plan"}, {"pageIdx", 0}, {"query", "door"}}).size(), 1u);
    ASSERT_TRUE(first.wait_for(1));
    const auto [name, answer] = first.all().front();
    EXPECT_FALSE(answer.ok) << "the replaced search read every page";
    EXPECT_EQ(answer.text, "Search stopped: a newer search replaced it");
    EXPECT_LT(pages_read("scan").size(), static_cast<std::size_t>(kPages));
}

// Close while more ingestions are queued than run: queued ones never start,
// running ones stop at their next page, and every worker ends.
TEST_F(RequestPriority, CloseDropsQueuedJobsAndStopsRunningOnes) {
    const unsigned jobs = 3 * std::max(2u, std::thread::hardware_concurrency());
    Answers ingests;
    write_scanned_notes(temp_ / "scan.pdf", 6, "close");
    for (unsigned i = 0; i < jobs; ++i)
        dispatch("ingest_file", {{"id", "scan-" + std::to_string(i)}, {"path", (temp_ / "scan.pdf").string()}},
                 ingests);
    ASSERT_TRUE(runtime_.stop(std::chrono::duration_cast<std::chrono::milliseconds>(kHang)))
        << "a worker was still running at the hang guard";
    const auto answered = ingests.all();
    EXPECT_LT(answered.size(), jobs) << "queued jobs ran after close";
    for (const auto& [name, answer] : answered) EXPECT_FALSE(answer.ok) << "an ingestion finished instead of stopping";
    // Work posted after close is not taken.
    std::atomic<bool> ran{false};
    runtime_.tasks().post([&] { ran = true; });
    runtime_.background().post([&] { ran = true; });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());
}

// The interactive lane keeps answering when more long jobs than it has
// threads wait on the background lane, held by a gate.
TEST(Lanes, InteractiveWorkIsNotQueuedBehindHeldBackgroundWork) {
    Runtime runtime;
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> started{0};
    const unsigned held = 4 * std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < held; ++i)
        runtime.background().post([&] {
            ++started;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return open; });
        });
    std::vector<std::future<void>> quick;
    for (int i = 0; i < 64; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        quick.push_back(done->get_future());
        runtime.tasks().post([done] { done->set_value(); });
    }
    for (auto& f : quick) ASSERT_EQ(f.wait_for(kHang), std::future_status::ready);
    EXPECT_LT(started.load(), static_cast<int>(held)) << "the background lane is not bounded";
    {
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
}

// The niceness each lane's workers run at, as the kernel holds it.
std::pair<int, int> lane_niceness(Runtime& runtime) {
    auto read = [](TaskPool& lane) {
        auto nice = std::make_shared<std::promise<int>>();
        auto future = nice->get_future();
        lane.post([nice] {
            errno = 0;
            const int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
            nice->set_value(errno == 0 ? n : -100);
        });
        EXPECT_EQ(future.wait_for(kHang), std::future_status::ready);
        return future.get();
    };
    return {read(runtime.background()), read(runtime.tasks())};
}

TEST(Lanes, BackgroundWorkersRunAtALowerPriorityThanInteractiveOnes) {
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    if (own > kBackgroundNice) GTEST_SKIP() << "this process already runs at niceness " << own;
    Runtime runtime;
    EXPECT_EQ(lane_niceness(runtime), std::make_pair(kBackgroundNice, own));
    Runtime unniced(own);
    EXPECT_EQ(lane_niceness(unniced), std::make_pair(own, own));
}

TEST(CancelTickets, ReplacingStopsOlderRequestsOfAnotherValueEvenWhenTheyStartLate) {
    Cancels cancels;
    const CancelTicket a = cancels.replace("search", "anchor", 10);
    const CancelTicket same = cancels.replace("search", "anchor", 11);
    EXPECT_FALSE(a.stopped());
    const CancelTicket b = cancels.replace("search", "door", 12);
    EXPECT_TRUE(a.stopped());
    EXPECT_TRUE(same.stopped());
    EXPECT_FALSE(b.stopped());
    // Asked before "door" but started after it: nobody waits for it.
    const CancelTicket late = cancels.replace("search", "anchor", 9);
    EXPECT_TRUE(late.stopped());
    EXPECT_FALSE(b.stopped());
    // Other keys are left alone.
    const CancelTicket other = cancels.replace("elsewhere", "x", 13);
    EXPECT_FALSE(other.stopped());
}

TEST(CancelTickets, CancelStopsRunningAndQueuedJobsOfTheKeyOnlyAndCloseStopsEverything) {
    Cancels cancels;
    const CancelTicket running = cancels.start("ingest:a", 1);
    const CancelTicket neighbour = cancels.start("ingest:b", 2);
    EXPECT_TRUE(cancels.cancel("ingest:a", 5));
    EXPECT_TRUE(running.stopped());
    EXPECT_FALSE(neighbour.stopped());
    // Queued before the cancel, started after it.
    EXPECT_TRUE(cancels.start("ingest:a", 4).stopped());
    // Asked for again after the cancel: it runs.
    EXPECT_FALSE(cancels.start("ingest:a", 6).stopped());
    EXPECT_FALSE(cancels.cancel("ingest:none", 7));
    cancels.cancel_all();
    EXPECT_TRUE(neighbour.stopped());
    EXPECT_TRUE(cancels.start("ingest:c", 8).stopped());
}

}  // namespace
}  // namespace brev::testing
