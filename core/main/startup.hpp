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
    // Where the system keeps the OCR engine's language data, most likely
    // first (Debian's tesseract-ocr-eng and the usual other places).
    virtual std::vector<std::filesystem::path> system_language_data_dirs();
};

// The first argument after the program path whose ASCII-lower-cased text
// ends with ".bvx", unchanged.
std::optional<std::string> find_project_file_arg(const std::vector<std::string>& args);

// The arguments with the project file among them made absolute against
// `cwd` (the working folder of the process that was given them); a relative
// path means nothing to another process or to the interface.
std::vector<std::string> with_absolute_project_file(std::vector<std::string> args, const std::filesystem::path& cwd);

// A resource path as TESSDATA_PREFIX takes it: a leading "\\?\" dropped.
std::string without_extended_prefix(std::string path);

// Keeps the cold-start project file, checks for window "main" and points the
// OCR engine at the bundled language data, else at the system's. Never fails.
void setup_app(StartupHost& host, AppState& state, const std::vector<std::string>& args);

// A later start of the program: focus "main", and keep its project file
// behind the ones waiting (the interface may not listen yet), then tell the
// interface with "open-project-file".
void on_second_instance(StartupHost& host, AppState& state, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace brev
