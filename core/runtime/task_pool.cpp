/*
 * Runs posted jobs on worker threads fed from one queue per pool, and joins two such pools into a
 * runtime with a single stop. A job enters the queue under the mutex, one worker is woken, and it
 * runs the job with the mutex released. Stopping sets a flag under that mutex, empties the queue
 * and waits for the count of live workers to reach zero; later posts are ignored. The runtime
 * cancels running work first, then stops its pools one after the other against one shared
 * deadline.
 */
#include "runtime/task_pool.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>

namespace brev {

namespace {

// Niceness is a property of each Linux thread, inherited by the threads it
// starts (recognition's own threads included).
void lower_priority(int nice) {
    if (nice == 0) return;
    // The kernel's id of the calling thread, so that this worker alone is lowered; the process id
    // would name the main thread.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, tid, nice) != 0)
        std::cerr << "[Runtime] background thread keeps its priority: setpriority failed: " << std::strerror(errno)
                  << std::endl;
}

}  // namespace

TaskPool::TaskPool(unsigned threads, int nice) {
    threads = std::max(1u, threads);
    // Set in full before the first thread starts: each worker takes itself off on ending, and
    // stop() reads zero as all ended.
    running_ = threads;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, nice] { work(nice); });
}

TaskPool::~TaskPool() { (void)stop(std::chrono::milliseconds::max()); }

void TaskPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(job));
    }
    ready_.notify_one();
}

bool TaskPool::stop(std::chrono::milliseconds grace) {
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    ready_.notify_all();
    const auto ended = [this] { return running_ == 0; };
    bool all_ended = true;
    // The maximum means no limit and needs the plain wait: wait_for would add it to the current
    // time and overflow.
    if (grace == std::chrono::milliseconds::max())
        ended_.wait(lock, ended);
    else
        all_ended = ended_.wait_for(lock, grace, ended);
    // Released before the captures are destroyed, since a destructor that calls post() would lock
    // the same mutex again.
    lock.unlock();
    // The dropped jobs' captures (answer callbacks) go away on this thread.
    dropped.clear();
    for (auto& t : threads_) {
        if (!t.joinable()) continue;
        if (all_ended)
            t.join();
        else
            t.detach();
    }
    return all_ended;
}

void TaskPool::work(int nice) {
    lower_priority(nice);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                // Counted down under the mutex, so stop() cannot miss the last worker's signal
                // between testing the count and going to sleep.
                if (--running_ == 0) ended_.notify_all();
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Outside the lock, so other workers can take jobs and this one may post more. Its
        // captures go away at the end of this round, before the worker waits again.
        job();
    }
}

// Works by rethrowing, so call it only inside a catch block: with no exception being handled, the
// bare throw ends the program.
std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

namespace {

unsigned hardware_threads() { return std::max(2u, std::thread::hardware_concurrency()); }

// Half the cores: ingestion's recognition keeps a second thread busy for each
// job, so the lane fills the machine without crowding out the user's requests.
unsigned background_threads() { return std::max(1u, hardware_threads() / 2); }

}  // namespace

Runtime::Runtime(int background_nice)
    : background_(background_threads(), background_nice), interactive_(hardware_threads()) {}

Runtime::~Runtime() { (void)stop(std::chrono::milliseconds::max()); }

bool Runtime::stop(std::chrono::milliseconds grace) {
    cancels_.cancel_all();
    const bool forever = grace == std::chrono::milliseconds::max();
    // One deadline for both pools: with a grace of 600 ms, if the background pool takes 400, the
    // interactive one gets the remaining 200, or 0 once the time is used up. Without a limit zero
    // is added, as the maximum would overflow the clock.
    const auto deadline = std::chrono::steady_clock::now() + (forever ? std::chrono::milliseconds(0) : grace);
    const auto left = [&] {
        if (forever) return grace;
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return std::max(rest, std::chrono::milliseconds(0));
    };
    const bool background_ended = background_.stop(left());
    const bool interactive_ended = interactive_.stop(left());
    return background_ended && interactive_ended;
}

}  // namespace brev
