#pragma once
// What the program does while it starts: the set-up hook, the hand-over from
// a later start, and the project file named on a command line.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "common/json_text.hpp"
#include "doc_state/app_state.hpp"

namespace brev {

// The parts of the running application the start-up steps use.
class StartupHost {
public:
    virtual ~StartupHost() = default;
    virtual bool has_window(const std::string& label) = 0;
    virtual bool focus_window(const std::string& label) = 0;
    virtual void emit(const std::string& event, const Json& payload) = 0;
    virtual Expected<std::filesystem::path, std::string> resource_dir() = 0;
};

// The first argument after the program path whose ASCII-lower-cased text
// ends with ".bvx", unchanged.
std::optional<std::string> find_project_file_arg(const std::vector<std::string>& args);

// A resource path as TESSDATA_PREFIX takes it: a leading "\\?\" dropped.
std::string without_extended_prefix(std::string path);

// Keeps the cold-start project file, checks for window "main" and points the
// OCR engine at the bundled language data. Never fails.
void setup_app(StartupHost& host, AppState& state, const std::vector<std::string>& args);

// A later start of the program: focus "main" and hand its project file on.
void on_second_instance(StartupHost& host, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace brev
