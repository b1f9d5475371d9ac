// Requests the user waits for, each timed alone and then while long
// recognition work runs, in the same run: opening a one-page vector PDF
// during a search of a scanned set and during the search of one large scanned
// page; a 512 x 512 tile at zoom 3, the page bounds and an open during eight
// ingestions of scanned sets. Each figure under load is held to twice its time
// alone plus half a second. Then close with ingestions running and queued.
// On generated scans, and on ../shared/corpus/scan-letter-pages.pdf when it
// exists. Exits non-zero when a target is missed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "main/page_scheme.hpp"
#include "tests/support/scan_fixtures.hpp"
#include "tests/support/text_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = brev::testing;
using brev::Json;
using namespace brev::bench;

constexpr int kAloneRuns = 9;
constexpr int kLoadedRuns = 7;
constexpr int kIngests = 8;

// Remembers whether a search has begun reading a scanned page.
class ReadingApp final : public brev::AppHandle {
public:
    void emit(const std::string& event, const Json&) override {
        if (event == "search-reading-page") reading_ = true;
    }
    void emit_to(const std::string&, const std::string&, const Json&) override {}
    void reset() { reading_ = false; }
    bool reading() const { return reading_; }

private:
    std::atomic<bool> reading_{false};
};

// Long work answered in the background, counted as it ends.
class Pending {
public:
    brev::Resolver slot() {
        ++asked_;
        return [this](brev::CommandAnswer) {
            std::lock_guard lock(mutex_);
            ++done_;
            changed_.notify_all();
        };
    }
    bool running() {
        std::lock_guard lock(mutex_);
        return done_ < asked_;
    }
    void wait_all() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ >= asked_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    int done_ = 0;
};

struct Bench {
    brev::AppState state;
    ReadingApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};
    fs::path dir;
    int tile_turn = 0;

    brev::CommandAnswer call(const std::string& name, Json args) {
        return brev::bench::call(env, name, std::move(args));
    }
    void dispatch(const std::string& name, Json args, Pending& pending) {
        brev::dispatch_command(env, {name, std::move(args), pending.slot()});
    }

    // A tile as the window asks for it, on the interactive lane, never from the cache.
    double tile_seconds() {
        call("invalidate_pdf_cache", {{"id", "plan"}});
        const int x = 512 * (tile_turn % 3), y = 512 * (tile_turn / 3 % 4);
        ++tile_turn;
        const std::string uri = "brevantile://localhost/rgba/tile/plan/0?zoom=3&x=" + std::to_string(x / 3) +
                                "&y=" + std::to_string(y / 3) + "&w=" + std::to_string(512 / 3.0) +
                                "&h=" + std::to_string(512 / 3.0);
        std::promise<int> answered;
        auto future = answered.get_future();
        const auto t0 = Clock::now();
        runtime.tasks().post([&] { answered.set_value(brev::handle_page_image_request(state, uri).status); });
        const int status = future.get();
        const double s = seconds_since(t0);
        if (status != 200) std::fprintf(stderr, "tile answered %d\n", status);
        return s;
    }
    double open_seconds() {
        return brev::bench::timed_call(env, "open_file", {{"id", "plan-again"}, {"path", (dir / "plan.pdf").string()}})
            .seconds;
    }
    double bounds_seconds() {
        return brev::bench::timed_call(env, "get_page_dimensions", {{"id", "plan"}, {"pageIdx", 0}}).seconds;
    }
};

using Request = std::function<double()>;

double median_of(int runs, const Request& request) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(request());
    return median(t);
}

struct Row {
    std::string what;
    Request request;
};

// Times each request alone, starts the load, waits until it works, times
// each again while it runs, and stops the load. Answers whether every row met
// its target.
bool measure(const std::string& setting, const std::vector<Row>& rows, const std::function<void(Pending&)>& start,
             const std::function<void()>& wait_working, const std::function<void()>& stop) {
    std::vector<double> alone, loaded;
    bool overlapped = false;
    double stopping = 0;
    {
        brev::bench::QuietStdout quiet;  // the commands' own lines
        for (const Row& row : rows) alone.push_back(median_of(kAloneRuns, row.request));
        Pending load;
        start(load);
        wait_working();
        for (const Row& row : rows) loaded.push_back(median_of(kLoadedRuns, row.request));
        overlapped = load.running();
        const auto t0 = Clock::now();
        stop();
        load.wait_all();
        stopping = seconds_since(t0);
    }
    bool met = overlapped;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double limit = 2 * alone[i] + 0.5;
        std::printf("%-46s alone %7.4f s  under load %7.4f s  ratio %6.2f  (reference: <= %.4f s)  %s\n",
                    (rows[i].what + ", " + setting).c_str(), alone[i], loaded[i], loaded[i] / std::max(alone[i], 1e-6),
                    limit, loaded[i] <= limit ? "ok" : "MISSED");
        met = met && loaded[i] <= limit;
    }
    std::printf("    the load was %s while every request was timed; it ended %.2f s after it was stopped\n",
                overlapped ? "still running" : "OVER (figures not under load)", stopping);
    std::fflush(stdout);
    return met;
}

void wait_reading(Bench& b) {
    while (!b.app.reading()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The three loads of the table on one scanned set and one large scanned page.
bool run_table(Bench& b, const std::string& setting, const fs::path& scanned_set, const fs::path& large_page) {
    bool met = true;
    const std::vector<Row> open_row = {{"open_file during search_document", [&] { return b.open_seconds(); }}};
    met &= measure(
        setting, open_row,
        [&](Pending& load) {
            b.call("open_file", {{"id", "set"}, {"path", scanned_set.string()}});  // nothing recognised yet
            b.app.reset();
            b.dispatch("search_document", {{"id", "set"}, {"query", "the"}}, load);
        },
        [&] { wait_reading(b); },
        // A newer query replaces it.
        [&] {
            b.call("search_page", {{"id", "plan"}, {"pageIdx", 0}, {"query", "door"}});
        });

    const std::vector<Row> page_row = {
        {"open_file during search_page of a large scan", [&] { return b.open_seconds(); }}};
    met &= measure(
        setting, page_row,
        [&](Pending& load) {
            b.call("open_file", {{"id", "large"}, {"path", large_page.string()}});
            b.app.reset();
            b.dispatch("search_page", {{"id", "large"}, {"pageIdx", 0}, {"query", "the"}}, load);
        },
        [&] { wait_reading(b); }, [] {});

    const std::vector<Row> ingest_rows = {
        {"512 x 512 tile at zoom 3 during 8 ingest_file", [&] { return b.tile_seconds(); }},
        {"get_page_dimensions during 8 ingest_file", [&] { return b.bounds_seconds(); }},
        {"open_file during 8 ingest_file", [&] { return b.open_seconds(); }},
    };
    static int round = 0;
    const std::string prefix = "ingest-" + std::to_string(round++) + "-";
    met &= measure(
        setting, ingest_rows,
        [&](Pending& load) {
            for (int i = 0; i < kIngests; ++i)
                b.dispatch("ingest_file", {{"id", prefix + std::to_string(i)}, {"path", scanned_set.string()}}, load);
        },
        // Ingestion tells nothing while it reads: give every job time to start.
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); },
        [&] {
            for (int i = 0; i < kIngests; ++i) b.call("cancel_ingest", {{"id", prefix + std::to_string(i)}});
        });
    return met;
}

// Close as the program does it, with ingestions running and more queued.
bool run_close(const fs::path& scanned_set) {
    Bench b;
    Pending load;
    bool ended = false;
    double s = 0;
    {
        brev::bench::QuietStdout quiet;
        for (int i = 0; i < 3 * kIngests; ++i)
            b.dispatch("ingest_file", {{"id", "close-" + std::to_string(i)}, {"path", scanned_set.string()}}, load);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const auto t0 = Clock::now();
        ended = b.runtime.stop(brev::kCloseGrace);
        s = seconds_since(t0);
    }
    std::printf("    close with %d ingest_file asked for: every worker %s\n", 3 * kIngests,
                ended ? "ended at its next page" : "not yet at its next page is ended with the process");
    const bool met = brev::bench::report("close with ingestions running and queued", s, 1.0, " s");
    return met;
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    const fs::path dir = fs::temp_directory_path() / ("brev-priority-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);  // every ingestion recognises

    fx::write_fixture_pdf(dir / "plan.pdf", {{612, 792, {{"General notes and door schedule", 72, 72, 12}}, {}}});
    std::vector<fx::ScanSheet> set;
    for (int p = 0; p < 6; ++p) {
        fx::ScanSheet s;
        s.seed = static_cast<std::uint32_t>(3 + p);
        s.speckles_per_square_inch = 20;
        for (int i = 0; i < 30; ++i)
            s.text.push_back({{"Note " + std::to_string(i + 1) + ": the anchor bolts at every column base plate", 50,
                               60.0f + 22.0f * static_cast<float>(i), 11}});
        set.push_back(std::move(s));
    }
    fx::write_scan_pdf(dir / "scanned-set.pdf", set);
    fx::ScanSheet large;
    large.width = 1728, large.height = 2592;  // 24 x 36 in
    for (int column = 0; column < 3; ++column)
        for (int i = 0; i < 90; ++i)
            large.text.push_back(
                {{"Note " + std::to_string(column * 90 + i + 1) + ": the anchor bolts at every base plate",
                  60.0f + 560.0f * static_cast<float>(column), 80.0f + 27.0f * static_cast<float>(i), 12}});
    fx::write_scan_pdf(dir / "large-scan.pdf", {large});

    bool met = true;
    {
        Bench b;
        b.dir = dir;
        {
            brev::bench::QuietStdout quiet;
            b.call("open_file", {{"id", "plan"}, {"path", (dir / "plan.pdf").string()}});
        }
        std::printf("generated scans: a set of 6 letter pages, one 24 x 36 in sheet; load average %s\n",
                    brev::bench::load_average().c_str());
        met &= run_table(b, "generated", dir / "scanned-set.pdf", dir / "large-scan.pdf");
    }
    const fs::path corpus = "../shared/corpus/scan-letter-pages.pdf";
    if (fs::exists(corpus)) {
        Bench b;
        b.dir = dir;
        {
            brev::bench::QuietStdout quiet;
            b.call("open_file", {{"id", "plan"}, {"path", (dir / "plan.pdf").string()}});
        }
        std::printf("real scans (scan-letter-pages.pdf, its first page as the large scan); load average %s\n",
                    brev::bench::load_average().c_str());
        met &= run_table(b, "real scans", corpus, corpus);
    } else {
        std::printf("real scans: skipped: no real drawings\n");
    }
    met &= run_close(dir / "scanned-set.pdf");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return met ? 0 : 1;
}
