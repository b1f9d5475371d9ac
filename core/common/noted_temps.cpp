/*
 * Creates temporary files beside their targets and keeps a small note of each in one shared
 * folder, so that a later run can remove those whose writer died. create_noted_temp_sibling makes
 * the file and notes it through note_temp; the writer later calls drop_temp_note.
 * clear_dead_noted_temps walks the folder and uses the pid in each note's name to pick the dead
 * ones. Nothing is noted or cleared until set_temp_notes_folder has run.
 */
#include "noted_temps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>

#include "files.hpp"

namespace brev {
namespace fs = std::filesystem;

pid_t temp_owner(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.substr(base.size()).starts_with(kTempMark)) return 0;
    std::string_view rest = name.substr(base.size() + kTempMark.size());
    const std::size_t dash = rest.find('-');
    // At most nine digits, so the pid below can't overflow: 999999999 still fits 32 bits.
    if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
    pid_t pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

namespace {

std::mutex g_notes_mutex;
fs::path g_notes_folder;

// Answers a copy, so file work runs without holding the lock.
fs::path notes_folder() {
    std::lock_guard guard(g_notes_mutex);
    return g_notes_folder;
}

// The note of a temporary: "<pid>-<unique>" as its name ends.
fs::path note_of(const fs::path& notes, const fs::path& temp) {
    // Takes the last mark, as the target's own name may hold one: "a.tmp-b.tmp-12-ab" gives
    // "12-ab". The name must contain the mark.
    const std::string name = temp.filename().string();
    return notes / name.substr(name.rfind(kTempMark) + kTempMark.size());
}

}  // namespace

void set_temp_notes_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::lock_guard guard(g_notes_mutex);
    // A folder that can't be made turns noting off.
    g_notes_folder = ec ? fs::path() : folder;
}

fs::path note_temp(const fs::path& temp) {
    const fs::path notes = notes_folder();
    if (notes.empty()) return {};
    const fs::path note = note_of(notes, temp);
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const bool written = write_all(fd, temp.string());
    // A failed close counts as a failed write; a partial path must not stay behind as a note.
    if (::close(fd) != 0 || !written) {
        ::unlink(note.c_str());
        return {};
    }
    return note;
}

void drop_temp_note(const fs::path& note) {
    if (!note.empty()) ::unlink(note.c_str());
}

void clear_dead_noted_temps() {
    const fs::path notes = notes_folder();
    if (notes.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(notes, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string note = it->path().filename().string();
        // Putting the mark back in front lets temp_owner parse the bare note name with an empty
        // base.
        const pid_t owner = temp_owner(std::string(kTempMark) + note, "");
        if (owner <= 0 || !process_is_gone(owner)) continue;
        // A path cut at the limit would name some other file, so truncated notes delete nothing
        // but themselves.
        auto text = read_file_bounded(it->path(), 4096);
        // Only the temporary the note names by its own pid and unique part is ours.
        if (text && !text->truncated) {
            const fs::path temp = text->bytes;
            const std::string name = temp.filename().string();
            struct stat st {};
            if (temp.is_absolute() && name.ends_with(std::string(kTempMark) + note) &&
                ::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(temp.c_str()) == 0)
                std::cout << "[ProjectIO] Removed stale temp project file: " << temp.string() << std::endl;
        }
        ::unlink(it->path().c_str());
    }
}

Expected<NotedTemp, std::string> create_noted_temp_sibling(const fs::path& target) {
    const std::string base = target.string() + std::string(kTempMark) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path temp = base + random_hex_suffix();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another random suffix; other errors fail at once.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return fail(errno_text(errno));
        ::close(fd);
        // A missing note isn't a failure: its path is then empty, which drop_temp_note ignores.
        fs::path note = note_temp(temp);
        return NotedTemp{std::move(temp), std::move(note)};
    }
    return fail(errno_text(EEXIST));
}

}  // namespace brev
