#pragma once
// The user's small text settings, one JSON object of strings in
// "settings.json"; the file is the state and is read afresh every time.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/app_error.hpp"
#include "runtime/app_handle.hpp"

namespace brev {

using SettingsMap = std::unordered_map<std::string, std::string>;

// Parses the file's text; the error describes the fault and ends with its line
// and column.
Expected<SettingsMap, std::string> parse_settings_text(std::string_view text);
// The file's layout: "{}" when empty, else one two-space-indented member a line.
std::string settings_text(const SettingsMap& settings);

AppResult<std::filesystem::path> settings_file_path(const AppHandle& app);
// A settings file is read whole only up to this size.
inline constexpr std::size_t kMaxSettingsBytes = 1 << 20;
// Sent once when an unreadable settings file was moved aside: {path, reason}.
inline constexpr const char* kSettingsResetEvent = "settings-file-reset";

// The settings; a file that is too large or does not parse is moved aside
// under a dated name, the interface is told, and the defaults (no settings)
// are answered.
AppResult<SettingsMap> read_settings(AppHandle& app);
AppResult<void> write_settings(const AppHandle& app, const SettingsMap& settings);

}  // namespace brev
