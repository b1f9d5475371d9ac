#pragma once
// The asynchronous runtime: a pool for command tasks and a separate, bounded
// pool for long blocking jobs (counting, typesetting, OCR) so they queue
// instead of starving the command tasks.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/expected.hpp"

namespace brev {

class TaskPool {
public:
    explicit TaskPool(unsigned threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs `job` on a worker; the job must not throw (callers wrap it).
    void post(std::function<void()> job);

private:
    void work();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Text of the exception being handled, for failure answers.
std::string current_exception_text();

class Runtime {
public:
    Runtime();
    TaskPool& tasks() { return tasks_; }

    // Runs `fn` on the blocking pool and waits for it. An exception thrown by
    // `fn` comes back as the error text (the caller adds its join prefix).
    template <class F>
    auto run_blocking(F&& fn) -> Expected<decltype(fn()), std::string> {
        using R = decltype(fn());
        auto promise = std::make_shared<std::promise<Expected<R, std::string>>>();
        auto future = promise->get_future();
        blocking_.post([promise, f = std::forward<F>(fn)]() mutable {
            try {
                promise->set_value(Expected<R, std::string>(f()));
            } catch (...) {
                promise->set_value(fail(current_exception_text()));
            }
        });
        return future.get();
    }

private:
    // Declared first so it is destroyed last: tasks still draining at exit
    // may hand work to it.
    TaskPool blocking_;
    TaskPool tasks_;
};

}  // namespace brev
