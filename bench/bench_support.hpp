#pragma once
// What every benchmark needs to drive commands: an app that drops events and
// a call that waits for its answer.
#include <future>
#include <string>

#include "main/dispatch.hpp"
#include "platform/app_handle.hpp"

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

}  // namespace brev::bench
