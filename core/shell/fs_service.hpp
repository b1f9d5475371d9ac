#pragma once
// The interface's file-system operations ("plugin:fs|..."), within a scope.
#include <cstddef>
#include <string>

#include "common/expected.hpp"
#include "common/json_text.hpp"
#include "shell/fs_scope.hpp"

namespace brev::shell {

// The most one read carries: the interface reads its settings, templates
// and project store files, none near this.
inline constexpr std::size_t kFsReadLimit = std::size_t{64} << 20;

// Runs one operation with the call's arguments: the result's JSON text, or
// the error text the interface receives.
Expected<std::string, std::string> fs_operation(const FsScope& scope, const std::string& op, const Json& args);

}  // namespace brev::shell
