#pragma once
// What every benchmark needs: the application's heap settings, an app that
// drops events, a call that waits for its answer, timing of a piece of work
// or a command, work measured in a child process, output kept out of the
// figures, and one way each to print a series and a figure beside its
// reference.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/heap.hpp"
#include "main/dispatch.hpp"
#include "runtime/app_handle.hpp"

namespace brev::bench {

class QuietApp final : public AppHandle {
public:
    void emit(const std::string&, const Json&) override {}
    void emit_to(const std::string&, const std::string&, const Json&) override {}
};

inline CommandAnswer call(CommandEnv& env, const std::string& name, Json args) {
    std::promise<CommandAnswer> answered;
    auto future = answered.get_future();
    dispatch_command(env, {name, std::move(args), [&](CommandAnswer a) { answered.set_value(std::move(a)); }});
    return future.get();
}

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
double seconds_of(F&& work) {
    const auto start = Clock::now();
    work();
    return seconds_since(start);
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Best of several runs: the figure least disturbed by other work on the machine.
// Each run answers its own seconds, so set-up can stay outside the timing.
template <class F>
double best_of(int runs, F&& timed_run) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(timed_run());
    return fastest(t);
}

template <class F>
double best_seconds(int runs, F&& work) {
    return best_of(runs, [&] { return seconds_of(work); });
}

struct TimedAnswer {
    double seconds = 0;
    CommandAnswer answer;
};

// One command through the dispatcher, timed from the call (the copy of its
// arguments included) to its answer; a failure is written to standard error.
inline TimedAnswer timed_call(CommandEnv& env, const std::string& name, const Json& args) {
    TimedAnswer t;
    t.seconds = seconds_of([&] { t.answer = call(env, name, args); });
    if (!t.answer.ok) std::fprintf(stderr, "%s failed: %s\n", name.c_str(), t.answer.text.c_str());
    return t;
}

struct ChildRun {
    std::optional<double> answer;  // nothing when the child failed to answer or to end
    long peak_kib = 0;             // the child's peak resident size
};

// Runs `job` in a child process, so that what it measures, and its peak
// resident size, are its own and no earlier work's.
inline ChildRun in_child_process(const std::function<double()>& job) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        const double answer = job();
        const bool sent = ::write(pipe_fds[1], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    double answer = 0;
    const bool got = ::read(pipe_fds[0], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer);
    ::close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {got && ended ? std::optional<double>(answer) : std::nullopt, usage.ru_maxrss};
}

// "  <what> median <ms> ms  (<fastest> .. <slowest> ms over <n> runs)": a
// series of seconds in milliseconds, the name in `width` columns and the
// times to `decimals` places.
inline void print_spread(const char* what, const std::vector<double>& seconds, int width = 34, int decimals = 1) {
    const auto [lo, hi] = std::minmax_element(seconds.begin(), seconds.end());
    std::printf("  %-*s median %*.*f ms  (%.*f .. %.*f ms over %zu runs)\n", width, what, 7 + decimals, decimals,
                median(seconds) * 1e3, decimals, *lo * 1e3, decimals, *hi * 1e3, seconds.size());
}

// Seconds a reference program takes; a reference that fails ends the benchmark.
inline double seconds_of_command(const std::string& command) {
    return seconds_of([&] {
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "reference command failed: %s\n", command.c_str());
            std::exit(2);
        }
    });
}

// Output of the benchmarked commands goes to /dev/null while they run.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        sink_ = std::fopen("/dev/null", "w");
        ::dup2(::fileno(sink_), 1);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        std::fclose(sink_);
    }

private:
    int saved_;
    FILE* sink_;
};

// The first three fields of /proc/loadavg, for the figures' context.
inline std::string load_average() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return "unknown";
    char text[64] = {};
    double one = 0, five = 0, fifteen = 0;
    const bool read = std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    std::fclose(f);
    if (!read) return "unknown";
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

enum class Bound { AtMost, AtLeast };

// One figure beside its reference; answers whether the target is met.
inline bool report(const std::string& what, double value, double limit, const char* unit = "x",
                   Bound bound = Bound::AtMost) {
    const bool met = bound == Bound::AtMost ? value <= limit : value >= limit;
    std::printf("%-62s %8.2f%s  (reference: %s %.2f%s)  %s\n", what.c_str(), value, unit,
                bound == Bound::AtMost ? "<=" : ">=", limit, unit, met ? "ok" : "MISSED");
    std::fflush(stdout);
    return met;
}

}  // namespace brev::bench
