#pragma once
// The asynchronous runtime: two lanes of worker threads. What the user waits
// for runs on the interactive lane, whose threads take nothing else; long
// unattended work (ingestion, scanned searches, prefetch) runs on the
// background lane, a bounded share of the cores at a lower CPU priority, so
// it yields the processor to the interactive lane. Closing stops both: queued
// jobs are dropped and running ones are asked to stop between their steps.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/expected.hpp"
#include "runtime/cancels.hpp"

namespace brev {

class TaskPool {
public:
    // `nice` is added to each worker thread's CPU niceness (0 keeps it).
    explicit TaskPool(unsigned threads, int nice = 0);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs `job` on a worker; the job must not throw (callers wrap it). A job
    // posted after stop() is dropped.
    void post(std::function<void()> job);

    // Drops the queued jobs and waits up to `grace` for the running ones to
    // end; true when every worker has ended (they are then joined), false when
    // some still run (they are left to finish on their own, so the pool must
    // then outlive them).
    bool stop(std::chrono::milliseconds grace);

private:
    void work(int nice);
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    unsigned running_ = 0;  // workers that have not ended
    std::vector<std::thread> threads_;
};

// Text of the exception being handled, for failure answers.
std::string current_exception_text();

enum class Lane { Interactive, Background };

// How long close waits for running jobs to reach their next stopping point.
inline constexpr std::chrono::milliseconds kCloseGrace{600};

// Low enough that a busy core gives an interactive thread nine tenths of
// its time, high enough that background work still moves on a loaded machine.
inline constexpr int kBackgroundNice = 10;

class Runtime {
public:
    // The background lane's threads run at `background_nice`.
    explicit Runtime(int background_nice = kBackgroundNice);
    // Stops both lanes and waits for the running jobs, however long they take.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    TaskPool& tasks() { return interactive_; }
    TaskPool& background() { return background_; }
    TaskPool& lane(Lane l) { return l == Lane::Interactive ? interactive_ : background_; }

    // Cancellation of running work by name, all of it stopped on close.
    Cancels& cancels() { return cancels_; }

    // Runs `fn` on the calling worker and answers its result; an exception
    // thrown by `fn` comes back as the error text (the caller adds its join
    // prefix). Long work already runs on a lane that bounds it, so no thread
    // waits idle for another pool to do it.
    template <class F>
    auto run_blocking(F&& fn) -> Expected<decltype(fn()), std::string> {
        using R = decltype(fn());
        try {
            return Expected<R, std::string>(fn());
        } catch (...) {
            return fail(current_exception_text());
        }
    }

    // Close: cancels every job, drops what is queued and waits up to `grace`
    // for what runs. False when some job still runs; the runtime must then
    // not be destroyed (the process ends around it).
    bool stop(std::chrono::milliseconds grace);

private:
    Cancels cancels_;  // first: jobs still ending may use it
    TaskPool background_;
    TaskPool interactive_;
};

}  // namespace brev
