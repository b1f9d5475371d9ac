// Saving five PDFs of 100 MB in all into a .bvx and opening it again, each
// against `cp` of the same bytes on the same disk in the same run, the same
// for the older single-file form against `cp` of that file, and the
// peak memory of each operation (measured once each in a child process, so
// that the peak resident size is the operation's own).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "runtime/app_handle.hpp"
#include "runtime/task_pool.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace brev::bench;

constexpr double kRatioLimit = 1.5;
// The single-file form decodes or encodes Base64 on top of the copy.
constexpr double kSingleFileRatioLimit = 2.0;
constexpr double kMemoryLimitMb = 64.0;
constexpr int kRuns = 7;

struct Sample {
    double seconds = 0;
    double peak_mb = 0;
    bool ok = false;
};

// Runs `job` here; the job measures its own operation (negative when it failed).
Sample timed(const std::function<double()>& job) {
    ::sync();  // every operation starts without write-back of the one before
    const double seconds = job();
    return {seconds, 0, seconds >= 0};
}

// Runs `job` in a child, whose peak resident size is the operation's own.
Sample in_child(const std::function<double()>& job) {
    ::sync();
    const ChildRun run = in_child_process(job);
    return {run.answer.value_or(0), run.peak_kib / 1024.0, run.answer && *run.answer >= 0};
}

// The reference programs are started without a shell, so that their time is
// the copy's own.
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

// One application state and runtime for every command, as in the program.
struct Env {
    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};
};

// Times one command through the dispatcher, from the call to the answer
// (negative when it failed).
double dispatch(Env& e, const std::string& name, const brev::Json& args, brev::Json* result = nullptr) {
    const TimedAnswer t = timed_call(e.env, name, args);
    if (t.answer.ok && result) *result = brev::Json::parse(t.answer.text);
    return t.answer.ok ? t.seconds : -1;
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

// "median (fastest-slowest)" of a set of runs, in milliseconds.
std::string spread_ms(const std::vector<double>& seconds) {
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.1f ms (%.1f-%.1f)", median(seconds) * 1e3, *low * 1e3, *high * 1e3);
    return text;
}

// Reads a whole file through a 1 MiB buffer (negative when it failed).
double read_through_buffer(const fs::path& path) {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<char> buffer(1 << 20);
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    ::close(fd);
    return n == 0 ? seconds_since(start) : -1.0;
}

void remove_extracted_copies(const brev::Json& project) {
    std::error_code ec;
    for (const auto& doc : project["project"]["pdfs"])
        if (doc.contains("url") && doc["url"].is_string()) fs::remove(doc["url"].get<std::string>(), ec);
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    // The commands' log lines go nowhere while they run; the figures go to
    // the real output afterwards.
    std::fflush(stdout);
    const int real_stdout = ::dup(STDOUT_FILENO);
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
        pdfs.push_back({{"id", "doc-" + std::to_string(i)},
                        {"name", p.filename().string()},
                        {"url", p.string()},
                        {"path", p.string()}});
    }
    brev::Json project = {
        {"version", 1},
        {"project", {{"id", "bench"}, {"name", "Bench"}, {"pdfs", pdfs}, {"markups", brev::Json::object()}}}};
    const std::string data = brev::to_json_text(project);
    const double json_mb = static_cast<double>(data.size()) / (1 << 20);
    const fs::path archive = work / "job.bvx";

    // Created on first use, so that the children that measure memory build their own.
    std::unique_ptr<Env> env;
    auto the_env = [&]() -> Env& {
        if (!env) env = std::make_unique<Env>();
        return *env;
    };
    auto save = [&] {
        return dispatch(the_env(), "save_project_bundle", {{"path", archive.string()}, {"data", data}});
    };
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
    auto cp_files_into = [&](const std::vector<std::string>& files, const fs::path& folder, bool durable) {
        return [&, files, folder, durable] {
            fs::create_directories(folder);
            const auto start = Clock::now();
            std::vector<std::string> argv = {"cp"};
            argv.insert(argv.end(), files.begin(), files.end());
            argv.push_back(folder.string());
            bool ok = run_program(argv);
            if (ok && durable) {
                std::vector<std::string> sync = {"sync"};
                for (const auto& s : files) sync.push_back((folder / fs::path(s).filename()).string());
                ok = run_program(sync);
            }
            const double seconds = seconds_since(start);
            if (!durable) fs::remove_all(folder);
            return ok ? seconds : -1.0;
        };
    };
    auto cp_into = [&](const fs::path& folder, bool durable) { return cp_files_into(sources, folder, durable); };

    // The older single-file form of the same project: its PDFs as Base64 in
    // one JSON text. Its references are cp of that file's own bytes.
    const fs::path single = work / "job-single.bvx";
    auto save_single = [&] {
        return dispatch(the_env(), "save_project_file", {{"path", single.string()}, {"data", data}});
    };
    auto load_single = [&] {
        brev::Json result;
        const double seconds = dispatch(the_env(), "load_project_file", {{"path", single.string()}}, &result);
        if (seconds >= 0) remove_extracted_copies(brev::Json::parse(result.get<std::string>()));
        return seconds;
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
    const Sample first_single_save = in_child(save_single);
    const Sample first_single_load = in_child(load_single);
    save_peak = first_save.peak_mb;
    load_peak = first_load.peak_mb;
    all_ok = all_ok && first_save.ok && first_load.ok && first_single_save.ok && first_single_load.ok;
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

    std::vector<double> save_single_s, load_single_s, cp_single_s, cp_sync_single_s, read_single_s, spawn_s;
    timed(save_single);
    const std::vector<std::string> single_file = {single.string()};
    for (int run = 0; run < kRuns; ++run) {
        record(timed(cp_files_into(single_file, work / "durable-single", true)), cp_sync_single_s);
        record(timed(save_single), save_single_s);
    }
    fs::remove_all(work / "durable-single");
    timed(load_single);
    for (int run = 0; run < kRuns; ++run) {
        record(timed(cp_files_into(single_file, work / "single-copy", false)), cp_single_s);
        record(timed(load_single), load_single_s);
        // What cp's figure holds besides its copy, and the open's own floor:
        // the same bytes, as warm, read through the open's buffer.
        record(timed([] { return seconds_of([] { run_program({"true"}); }); }), spawn_s);
        record(timed([&] { return read_through_buffer(single); }), read_single_s);
    }
    const double single_mb = static_cast<double>(fs::file_size(single)) / (1 << 20);
    fs::remove_all(work);
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(real_stdout, STDOUT_FILENO);
    if (!all_ok) {
        std::printf("project_bench: an operation failed\n");
        return 1;
    }

    const double memory_limit = kMemoryLimitMb + json_mb;
    std::printf("save .bvx, 5 PDFs / 100 MB: %s   cp + sync of the same bytes: %s   plain cp: %s\n",
                spread_ms(save_s).c_str(), spread_ms(cp_sync_s).c_str(), spread_ms(cp_s).c_str());
    std::printf("open .bvx, 5 PDFs / 100 MB: %s   cp of the same bytes: %s\n", spread_ms(load_s).c_str(),
                spread_ms(cp_s).c_str());
    // The save makes its archive durable, so cp + sync is its fair reference;
    // the ratio to plain cp is printed beside it.
    const bool save_met =
        report("save .bvx / (cp + sync of the same bytes), medians", median(save_s) / median(cp_sync_s), kRatioLimit);
    std::printf("%-62s %8.2fx\n", "save .bvx / plain cp of the same bytes, medians", median(save_s) / median(cp_s));
    const bool open_met =
        report("open .bvx / cp of the same bytes, medians", median(load_s) / median(cp_s), kRatioLimit);
    std::printf("save single-file project, %.0f MB: %s   cp + sync of its bytes: %s\n", single_mb,
                spread_ms(save_single_s).c_str(), spread_ms(cp_sync_single_s).c_str());
    std::printf("open single-file project, %.0f MB: %s   cp of its bytes: %s\n", single_mb,
                spread_ms(load_single_s).c_str(), spread_ms(cp_single_s).c_str());
    std::printf("  cp's figure holds starting a program, %s; reading the file through a 1 MiB buffer takes %s\n",
                spread_ms(spawn_s).c_str(), spread_ms(read_single_s).c_str());
    std::printf("%-62s %8.2fx\n", "open single-file / (cp less starting a program), medians",
                median(load_single_s) / (median(cp_single_s) - median(spawn_s)));
    const bool single_save_met = report("save single-file / (cp + sync of its bytes), medians",
                                        median(save_single_s) / median(cp_sync_single_s), kSingleFileRatioLimit);
    const bool single_open_met = report("open single-file / cp of its bytes, medians",
                                        median(load_single_s) / median(cp_single_s), kSingleFileRatioLimit);
    const bool save_memory_met = report("peak memory of a save (64 MB + project JSON)", save_peak, memory_limit, " MB");
    const bool open_memory_met =
        report("peak memory of an open (64 MB + project JSON)", load_peak, memory_limit, " MB");
    const bool single_save_memory_met = report("peak memory of a single-file save (64 MB + project JSON)",
                                               first_single_save.peak_mb, memory_limit, " MB");
    const bool single_open_memory_met = report("peak memory of a single-file open (64 MB + project JSON)",
                                               first_single_load.peak_mb, memory_limit, " MB");
    return save_met && open_met && single_save_met && single_open_met && save_memory_met && open_memory_met &&
                   single_save_memory_met && single_open_memory_met
               ? 0
               : 1;
}
