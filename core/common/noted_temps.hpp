#pragma once
// Temporary siblings that writers beside user files (project saves, exports)
// note while they exist in a folder of the per-user data, so that a start
// after a crash finds them wherever they lie. A temporary is named
// "<name>.tmp-<pid>-<unique>"; its note, "<pid>-<unique>", holds its path.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "expected.hpp"

namespace brev {

inline constexpr std::string_view kTempMark = ".tmp-";

// The pid in "<base>.tmp-<pid>-<unique>", or 0 when `name` is not of that form.
pid_t temp_owner(std::string_view name, std::string_view base);

// Where notes go (made when missing). Unset, nothing is noted.
void set_temp_notes_folder(const std::filesystem::path& folder);

// Notes `temp`, named as above; best effort: the note's path, or an empty
// one when none was written (the temporary is then only its writer's to
// remove).
std::filesystem::path note_temp(const std::filesystem::path& temp);
// Removes a note that note_temp answered (an empty path is none).
void drop_temp_note(const std::filesystem::path& note);

// Removes the temporaries noted by programs no longer running, and their notes.
void clear_dead_noted_temps();

// A noted temporary sibling of a file about to be replaced.
struct NotedTemp {
    std::filesystem::path path;
    std::filesystem::path note;
};

// Creates "<name>.tmp-<pid>-<12 hex>" beside `target`, empty, exclusively
// (mode 0666 less the umask), and notes it; fails with the system's text.
Expected<NotedTemp, std::string> create_noted_temp_sibling(const std::filesystem::path& target);

}  // namespace brev
