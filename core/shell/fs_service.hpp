#pragma once
// The interface's file-system operations ("plugin:fs|..."), within a scope.
#include <string>

#include "common/expected.hpp"
#include "common/json_text.hpp"
#include "shell/fs_scope.hpp"

namespace brev::shell {

// Runs one operation with the call's arguments; the error is the text the
// interface receives.
Expected<Json, std::string> fs_operation(const FsScope& scope, const std::string& op, const Json& args);

}  // namespace brev::shell
