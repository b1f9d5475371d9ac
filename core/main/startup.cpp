#include "main/startup.hpp"

#include <cstdlib>
#include <iostream>
#include <system_error>

#include "common/files.hpp"
#include "common/noted_temps.hpp"
#include "project_io/extraction_folder.hpp"
#include "runtime/app_paths.hpp"

namespace brev {
namespace fs = std::filesystem;

namespace {

std::optional<std::size_t> project_file_index(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string lowered = args[i];
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".bvx") == 0) return i;
    }
    return std::nullopt;
}

// Waits for the interface, behind the paths handed over before it; a
// poisoned lock drops it.
void keep_for_the_interface(AppState& state, const std::string& path) {
    if (auto pending = state.pending_open_path.lock()) (*pending)->push_back(path);
}

bool holds_language_data(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".traineddata") return true;
    return false;
}

void set_tessdata_prefix(const fs::path& dir, const char* whose) {
    const std::string value = without_extended_prefix(valid_utf8(dir.string()));
    ::setenv("TESSDATA_PREFIX", value.c_str(), 1);
    std::cout << "[Setup] TESSDATA_PREFIX=" << value << whose << std::endl;
}

// The bundled data when the resource folder has it; else the system's, so an
// installed program that relies on the distribution's package says nothing.
void point_ocr_at_language_data(StartupHost& host) {
    auto resources = host.resource_dir();
    std::string bundled_text = "the resource folder";
    if (resources) {
        const fs::path bundled = *resources / "tessdata";
        bundled_text = bundled.string();
        std::error_code ec;
        if (fs::exists(bundled, ec)) return set_tessdata_prefix(bundled, "");
    } else {
        std::cerr << "[Setup] Resource folder unavailable: " << resources.error() << std::endl;
    }
    for (const auto& dir : host.system_language_data_dirs())
        if (holds_language_data(dir)) return set_tessdata_prefix(dir, " (the system's language data)");
    std::cerr << "[Setup] Warning: OCR language data not found at " << bundled_text << " nor in the system's folders"
              << std::endl;
}

}  // namespace

std::vector<fs::path> StartupHost::system_language_data_dirs() {
    return {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata",
            "/usr/local/share/tessdata"};
}

std::optional<std::string> find_project_file_arg(const std::vector<std::string>& args) {
    if (auto i = project_file_index(args)) return args[*i];
    return std::nullopt;
}

std::vector<std::string> with_absolute_project_file(std::vector<std::string> args, const fs::path& cwd) {
    auto i = project_file_index(args);
    if (!i || args[*i].empty() || !cwd.is_absolute()) return args;
    const fs::path given(args[*i]);
    if (given.is_relative()) args[*i] = (cwd / given).lexically_normal().string();
    return args;
}

std::string without_extended_prefix(std::string path) {
    if (path.rfind("\\\\?\\", 0) == 0) path.erase(0, 4);
    return path;
}

namespace {

// Saves and exports note their temporaries in the data folder; those of a
// program that died, and the temporaries of its unfinished writes in the
// data folder (settings, templates, the local project store), go now.
void clear_dead_writers_temps() {
    auto data = app_data_dir();
    if (!data) {
        std::cerr << "[Setup] Data folder unavailable: " << data.error() << std::endl;
        return;
    }
    set_temp_notes_folder(*data / "saves-in-progress");
    clear_dead_noted_temps();
    clear_dead_atomic_temps(*data, 3);
}

}  // namespace

void setup_app(StartupHost& host, AppState& state, const std::vector<std::string>& args) {
    // PDF copies that programs killed before their end left behind.
    project_io::clear_dead_extraction_folders();
    clear_dead_writers_temps();
    std::cout << "[Setup] Set-up complete" << std::endl;
    if (auto project = find_project_file_arg(args)) {
        std::cout << "[Setup] Cold-start project file: " << *project << std::endl;
        keep_for_the_interface(state, *project);
    }
    if (host.has_window("main"))
        std::cout << "[Setup] Main window found" << std::endl;
    else
        std::cerr << "[Setup] Warning: main window not found during set-up" << std::endl;
    point_ocr_at_language_data(host);
}

void on_second_instance(StartupHost& host, AppState& state, const std::vector<std::string>& args,
                        const std::string& cwd) {
    host.focus_window("main");
    // A later start of an older version may send the path as it was typed.
    if (auto project = find_project_file_arg(with_absolute_project_file(args, cwd))) {
        std::cout << "[SingleInstance] Project file from a later start: " << *project << std::endl;
        keep_for_the_interface(state, *project);
        host.emit("open-project-file", Json(*project));
    }
}

}  // namespace brev
