#pragma once
// What every command body receives and returns.
#include <cstdint>
#include <string>

#include "common/app_error.hpp"
#include "common/args.hpp"
#include "common/expected.hpp"
#include "common/json_text.hpp"
#include "doc_state/app_state.hpp"
#include "runtime/app_handle.hpp"
#include "runtime/task_pool.hpp"

namespace brev {

// The result as JSON, or the failure text that the interface receives.
using CommandResult = Expected<Json, std::string>;

struct CommandEnv {
    AppState& state;
    AppHandle& app;
    Runtime& runtime;
    // The call's place in the order of arrival, so that work which starts
    // late still knows which request came after it.
    std::uint64_t arrival = 0;
};

inline CommandResult app_failure(const AppError& e) { return fail(e.display()); }

// An AppResult as a command answer: the value as JSON or the error's display text.
template <class T>
CommandResult answer(AppResult<T> r) {
    if (!r) return fail(r.error().display());
    return Json(std::move(*r));
}
inline CommandResult answer(AppResult<void> r) {
    if (!r) return fail(r.error().display());
    return Json(nullptr);
}

}  // namespace brev
