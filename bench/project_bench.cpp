// Saving five PDFs of 100 MB in all into a .bvx and opening it again, each
// against `cp` of the same bytes on the same disk in the same run, and the
// peak memory of each operation (measured once each in a child process, so
// that the peak resident size is the operation's own).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "platform/app_handle.hpp"
#include "platform/task_pool.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRatioLimit = 1.5;
constexpr double kMemoryLimitMb = 64.0;
constexpr int kRuns = 7;

struct Sample {
    double seconds = 0;
    double peak_mb = 0;
    bool ok = false;
};

using brev::bench::QuietApp;

// Runs `job` here; the job measures its own operation (negative when it failed).
Sample timed(const std::function<double()>& job) {
    ::sync();  // every operation starts without write-back of the one before
    const double seconds = job();
    return {seconds, 0, seconds >= 0};
}

// Runs `job` in a child, whose peak resident size is the operation's own;
// the parent reads it from wait4.
Sample in_child(const std::function<double()>& job) {
    ::sync();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        const double seconds = job();
        const double report[2] = {seconds, seconds >= 0 ? 1.0 : 0.0};
        (void)!::write(pipe_fds[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    double report[2] = {0, 0};
    const bool got = ::read(pipe_fds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    ::close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return {report[0], usage.ru_maxrss / 1024.0, got && report[1] == 1.0 && WIFEXITED(status)};
}

bool run_program(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One application state and runtime for every command, as in the program.
struct Env {
    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};
};

// Times one command through the dispatcher, from the call to the answer.
double dispatch(Env& e, const std::string& name, const brev::Json& args, brev::Json* result = nullptr) {
    std::promise<brev::CommandAnswer> answered;
    auto future = answered.get_future();
    brev::CommandCall call{name, args, [&](brev::CommandAnswer a) { answered.set_value(std::move(a)); }};
    const auto start = Clock::now();
    if (!brev::dispatch_command(e.env, std::move(call))) return -1;
    const brev::CommandAnswer a = future.get();
    const double seconds = seconds_since(start);
    if (a.ok && result) *result = brev::Json::parse(a.text);
    if (!a.ok) std::fprintf(stderr, "%s failed: %s\n", name.c_str(), a.text.c_str());
    return a.ok ? seconds : -1;
}

void write_pdf(const fs::path& path, std::size_t size, std::mt19937_64& rng) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<std::uint64_t> chunk((1 << 20) / sizeof(std::uint64_t));
    std::string head = "%PDF-1.7\n";
    std::fwrite(head.data(), 1, head.size(), f);
    for (std::size_t left = size - head.size(); left > 0;) {
        for (auto& w : chunk) w = rng();
        const std::size_t n = std::min(left, chunk.size() * sizeof(std::uint64_t));
        std::fwrite(chunk.data(), 1, n, f);
        left -= n;
    }
    std::fclose(f);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void remove_extracted_copies(const brev::Json& project) {
    std::error_code ec;
    for (const auto& doc : project["project"]["pdfs"])
        if (doc.contains("url") && doc["url"].is_string()) fs::remove(doc["url"].get<std::string>(), ec);
}

}  // namespace

int main() {
    // The commands' log lines go nowhere; the figures go to the real output.
    std::FILE* report = ::fdopen(::dup(STDOUT_FILENO), "w");
    std::fflush(stdout);
    ::dup2(::open("/dev/null", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
    const fs::path work = fs::temp_directory_path() / ("brev-project-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "src");
    std::mt19937_64 rng(42);
    const std::size_t sizes_mb[] = {10, 15, 20, 25, 30};
    brev::Json pdfs = brev::Json::array();
    std::vector<std::string> sources;
    for (int i = 0; i < 5; ++i) {
        const fs::path p = work / "src" / ("plan-" + std::to_string(i) + ".pdf");
        write_pdf(p, sizes_mb[i] << 20, rng);
        sources.push_back(p.string());
        pdfs.push_back({{"id", "doc-" + std::to_string(i)}, {"name", p.filename().string()}, {"url", p.string()}, {"path", p.string()}});
    }
    brev::Json project = {{"version", 1}, {"project", {{"id", "bench"}, {"name", "Bench"}, {"pdfs", pdfs}, {"markups", brev::Json::object()}}}};
    const std::string data = brev::to_json_text(project);
    const double json_mb = static_cast<double>(data.size()) / (1 << 20);
    const fs::path archive = work / "job.bvx";

    // Created on first use, so that the children that measure memory build their own.
    std::unique_ptr<Env> env;
    auto the_env = [&]() -> Env& {
        if (!env) env = std::make_unique<Env>();
        return *env;
    };
    auto save = [&] { return dispatch(the_env(), "save_project_bundle", {{"path", archive.string()}, {"data", data}}); };
    auto load = [&] {
        brev::Json result;
        const double seconds = dispatch(the_env(), "load_project_bundle", {{"path", archive.string()}}, &result);
        if (seconds >= 0) remove_extracted_copies(brev::Json::parse(result.get<std::string>()));
        return seconds;
    };
    // The references: the same bytes copied by cp on the same disk. The save
    // makes its archive durable and replaces the previous one, so its
    // reference syncs the copies and writes over the copies of the run before;
    // the open's copies are fresh files, removed after each run like the
    // extracted ones.
    auto cp_into = [&](const fs::path& folder, bool durable) {
        return [&, folder, durable] {
            fs::create_directories(folder);
            const auto start = Clock::now();
            std::vector<std::string> argv = {"cp"};
            argv.insert(argv.end(), sources.begin(), sources.end());
            argv.push_back(folder.string());
            bool ok = run_program(argv);
            if (ok && durable) {
                std::vector<std::string> sync = {"sync"};
                for (const auto& s : sources) sync.push_back((folder / fs::path(s).filename()).string());
                ok = run_program(sync);
            }
            const double seconds = seconds_since(start);
            if (!durable) fs::remove_all(folder);
            return ok ? seconds : -1.0;
        };
    };

    std::vector<double> save_s, load_s, cp_s, cp_sync_s;
    double save_peak = 0, load_peak = 0;
    bool all_ok = true;
    auto record = [&](const Sample& s, std::vector<double>& into) {
        all_ok = all_ok && s.ok;
        into.push_back(s.seconds);
    };
    // Saves and opens are measured in blocks of their own, so that freeing the
    // blocks of a replaced archive never lands on an open's account.
    // Peak memory first, each in a child of its own, while this process has
    // no runtime yet (a forked child must build its own threads); the save
    // also leaves an archive to replace and to open.
    const Sample first_save = in_child(save);
    const Sample first_load = in_child(load);
    save_peak = first_save.peak_mb;
    load_peak = first_load.peak_mb;
    all_ok = all_ok && first_save.ok && first_load.ok;
    timed(save);
    timed(cp_into(work / "durable-copy", true));
    for (int run = 0; run < kRuns; ++run) {
        record(timed(cp_into(work / "durable-copy", true)), cp_sync_s);
        record(timed(save), save_s);
    }
    fs::remove_all(work / "durable-copy");
    timed(load);
    for (int run = 0; run < kRuns; ++run) {
        record(timed(cp_into(work / "copy", false)), cp_s);
        record(timed(load), load_s);
    }
    fs::remove_all(work);
    if (!all_ok) {
        std::fprintf(report, "project_bench: an operation failed\n");
        return 1;
    }

    const double cp = median(cp_s), cp_sync = median(cp_sync_s), sv = median(save_s), ld = median(load_s);
    const double save_ratio = sv / cp_sync, load_ratio = ld / cp;
    const double memory_limit = kMemoryLimitMb + json_mb;
    std::fprintf(report, "save .bvx, 5 PDFs / 100 MB: %8.1f ms   cp + sync of the same bytes: %8.1f ms   ratio %.2f (limit %.1f)\n",
                sv * 1e3, cp_sync * 1e3, save_ratio, kRatioLimit);
    std::fprintf(report, "                                          plain cp of the same bytes: %8.1f ms   ratio %.2f\n", cp * 1e3,
                sv / cp);
    std::fprintf(report, "open .bvx, 5 PDFs / 100 MB: %8.1f ms   cp of the same bytes:        %8.1f ms   ratio %.2f (limit %.1f)\n",
                ld * 1e3, cp * 1e3, load_ratio, kRatioLimit);
    std::fprintf(report, "peak memory: save %.1f MB, open %.1f MB (limit %.1f MB = 64 MB + project JSON)\n", save_peak, load_peak,
                memory_limit);
    const bool pass = save_ratio <= kRatioLimit && load_ratio <= kRatioLimit && save_peak <= memory_limit &&
                      load_peak <= memory_limit;
    std::fprintf(report, "%s\n", pass ? "PASS" : "FAIL");
    std::fclose(report);
    return pass ? 0 : 1;
}
