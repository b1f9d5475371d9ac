#pragma once
// The thread of the GTK main loop, and the one way other threads hand work
// to it. GTK, WebKit and the script engine's objects (script message
// replies, script contexts and values, scheme requests) are touched, made
// and released on that thread only.
#include <functional>
#include <string>

namespace brev::shell {

// Records the calling thread as the one that runs the main loop.
void mark_main_thread();
bool on_main_thread();

// Called with what ran off the main thread. The default handler writes a
// line to standard error, and aborts in builds with thread checks.
using ThreadRuleHandler = std::function<void(const std::string& what)>;
// Replaces the handler (an empty one restores the default); answers the one
// it replaced.
ThreadRuleHandler set_thread_rule_handler(ThreadRuleHandler handler);

// Reports `what` to the handler unless it runs on the main thread.
void require_main_thread(const char* what);

// Runs `fn` on the main loop, always later and from an idle source of the
// default context, whichever thread asks, also before the loop runs or after
// it quit (it then never runs). `fn` is destroyed on the main thread after
// it ran.
void post_to_main_loop(std::function<void()> fn);

}  // namespace brev::shell
