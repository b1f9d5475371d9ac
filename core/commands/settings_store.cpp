/*
 * Locates, reads and replaces the settings file. Reading passes the bounded text through
 * settings_in; on a fault the file goes to move_aside, an event is emitted and an empty map is
 * answered. Writing replaces the file with the text of the whole map, so a caller that wants to
 * keep the other settings must start from read_settings. Both get their path from
 * settings_file_path, which creates the directory when it is missing.
 */
#include "commands/settings_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "common/args.hpp"
#include "common/files.hpp"
#include "common/json_text.hpp"

namespace brev {
namespace fs = std::filesystem;

AppResult<fs::path> settings_file_path(const AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return fail(AppError::internal("Failed to get app data dir: " + dir.error()));
    struct stat st {};
    if (::stat(dir->c_str(), &st) != 0) {
        std::error_code ec;
        fs::create_directories(*dir, ec);
        if (ec) return fail(AppError::internal("Failed to create app data dir: " + ec.message()));
    }
    return *dir / "settings.json";
}

namespace {

// "settings.broken-20261216-184512.json", with "-2", "-3" ... when a file of
// that name is already there. Linked, not renamed, so nothing is overwritten.
Expected<fs::path, std::string> move_aside(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // The stamp takes 15 characters and a terminating zero.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    // The first try has no number, later ones run from "-2" to "-99"; after that the name counts
    // as taken.
    for (int n = 1; n < 100; ++n) {
        const fs::path aside = path.parent_path() / ("settings.broken-" + std::string(stamp) +
                                                     (n == 1 ? "" : "-" + std::to_string(n)) + ".json");
        // link fails with EEXIST when the name is taken, so testing and claiming it are one step.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            // If this fails, the file stands under both names and the caller gets the error.
            if (::unlink(path.c_str()) != 0) return fail(errno_text(errno));
            return aside;
        }
        if (errno != EEXIST) return fail(errno_text(errno));
    }
    return fail(errno_text(EEXIST));
}

// The settings in the file, or why it cannot be them.
Expected<SettingsMap, std::string> settings_in(const BoundedRead& read) {
    // Size is checked first, because text cut off at the limit would otherwise be reported as a
    // parse fault.
    if (read.truncated) return fail("it is larger than " + std::to_string(kMaxSettingsBytes) + " bytes");
    if (!is_valid_utf8(read.bytes)) return fail(std::string("stream did not contain valid UTF-8"));
    if (json_text_nested_deeper_than(read.bytes, kMaxJsonDepth)) return fail(json_depth_refusal("it"));
    return parse_settings_text(read.bytes);
}

}  // namespace

AppResult<SettingsMap> read_settings(AppHandle& app) {
    auto path = settings_file_path(app);
    if (!path) return fail(std::move(path).error());
    struct stat st {};
    // Before the first write there is no file, and that means no settings.
    if (::stat(path->c_str(), &st) != 0) return SettingsMap{};
    auto text = read_file_bounded(*path, kMaxSettingsBytes);
    // A failed read says nothing about the content, so the file stays where it is.
    if (!text) return fail(AppError::internal("Failed to read settings file: " + text.error()));
    auto settings = settings_in(*text);
    if (settings) return std::move(*settings);
    // A broken file would fail every settings command for good: it is kept
    // under another name and the settings start from the defaults.
    const std::string& fault = settings.error();
    // This comes before the empty map is answered: the next edit would otherwise write over the
    // broken text. When the move fails, the error returned stops that edit too.
    auto aside = move_aside(*path);
    if (!aside)
        return fail(AppError::internal("Failed to parse settings file: " + fault +
                                       "; moving it aside failed: " + aside.error()));
    app.emit(kSettingsResetEvent, Json{{"path", aside->string()}, {"reason", fault}});
    return SettingsMap{};
}

AppResult<void> write_settings(const AppHandle& app, const SettingsMap& settings) {
    auto path = settings_file_path(app);
    if (!path) return fail(std::move(path).error());
    auto written = write_file_atomic_through_links(*path, settings_text(settings));
    if (!written) return fail(AppError::internal("Failed to write settings file: " + written.error()));
    return {};
}

}  // namespace brev
