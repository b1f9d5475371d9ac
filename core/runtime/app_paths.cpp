/*
 * Works out both folders afresh on each call, from the environment and from the running
 * executable's own path.
 */
#include "runtime/app_paths.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace brev {
namespace fs = std::filesystem;

Expected<fs::path, std::string> app_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty or relative value counts as unset and falls through to HOME.
    if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return fs::path(xdg) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0' && fs::path(home).is_absolute())
        return fs::path(home) / ".local" / "share" / kAppIdentifier;
    return fail(std::string("unknown path"));
}

fs::path resource_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    const fs::path bin = exe.parent_path();
    // /usr/bin/x gives /usr/share/brevantile, used only when it exists and the executable's folder
    // is named bin.
    const fs::path installed = bin.parent_path() / "share" / "brevantile";
    if (bin.filename() == "bin" && fs::is_directory(installed, ec)) return installed;
    return bin;
}

}  // namespace brev
