#include "main/startup.hpp"

#include <cstdlib>
#include <iostream>
#include <system_error>

#include "project_io/extraction_folder.hpp"

namespace brev {
namespace fs = std::filesystem;

std::optional<std::string> find_project_file_arg(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string lowered = args[i];
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".bvx") == 0) return args[i];
    }
    return std::nullopt;
}

std::string without_extended_prefix(std::string path) {
    if (path.rfind("\\\\?\\", 0) == 0) path.erase(0, 4);
    return path;
}

void setup_app(StartupHost& host, AppState& state, const std::vector<std::string>& args) {
    // PDF copies that programs killed before their end left behind.
    project_io::clear_dead_extraction_folders();
    std::cout << "[Setup] Set-up complete" << std::endl;
    if (auto project = find_project_file_arg(args)) {
        std::cout << "[Setup] Cold-start project file: " << *project << std::endl;
        if (auto pending = state.pending_open_path.lock()) **pending = *project;
    }
    if (host.has_window("main"))
        std::cout << "[Setup] Main window found" << std::endl;
    else
        std::cerr << "[Setup] Warning: main window not found during set-up" << std::endl;

    auto resources = host.resource_dir();
    if (!resources) {
        std::cerr << "[Setup] Resource folder unavailable: " << resources.error() << std::endl;
        return;
    }
    const fs::path tessdata = *resources / "tessdata";
    std::error_code ec;
    if (!fs::exists(tessdata, ec)) {
        std::cerr << "[Setup] Warning: OCR language data not found at " << tessdata.string() << std::endl;
        return;
    }
    const std::string value = without_extended_prefix(valid_utf8(tessdata.string()));
    ::setenv("TESSDATA_PREFIX", value.c_str(), 1);
    std::cout << "[Setup] TESSDATA_PREFIX=" << value << std::endl;
}

void on_second_instance(StartupHost& host, const std::vector<std::string>& args, const std::string&) {
    host.focus_window("main");
    if (auto project = find_project_file_arg(args)) {
        std::cout << "[SingleInstance] Project file from a later start: " << *project << std::endl;
        host.emit("open-project-file", Json(*project));
    }
}

}  // namespace brev
