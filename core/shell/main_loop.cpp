#include "shell/main_loop.hpp"

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

namespace brev::shell {

namespace {

std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};

std::mutex& handler_mutex() {
    static std::mutex m;
    return m;
}

ThreadRuleHandler& handler() {
    static ThreadRuleHandler h;
    return h;
}

void default_violation(const std::string& what) {
    std::cerr << "[Shell] thread rule broken: " << what << " off the main thread" << std::endl;
#ifdef BREVANTILE_THREAD_CHECKS
    std::abort();
#endif
}

gboolean run_job(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread.load(); }

ThreadRuleHandler set_thread_rule_handler(ThreadRuleHandler replacement) {
    std::lock_guard lock(handler_mutex());
    return std::exchange(handler(), std::move(replacement));
}

void require_main_thread(const char* what) {
    if (on_main_thread()) return;
    ThreadRuleHandler h;
    {
        std::lock_guard lock(handler_mutex());
        h = handler();
    }
    if (h)
        h(what);
    else
        default_violation(what);
}

void post_to_main_loop(std::function<void()> fn) {
    // An idle source, not g_main_context_invoke: that runs the function at
    // once on the calling thread whenever no thread owns the context, as
    // before the loop runs and after it quit.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(fn)), delete_job);
}

}  // namespace brev::shell
