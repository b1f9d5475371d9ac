#include "project_io/save_session.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "common/files.hpp"

namespace brev::project_io {
namespace fs = std::filesystem;

Status run_step(const SaveOptions& options, std::string_view step) {
    if (!options.before_step) return {};
    return options.before_step(step);
}

namespace {

std::mutex g_locks_mutex;
std::map<std::string, std::weak_ptr<std::mutex>> g_locks;

std::shared_ptr<std::mutex> path_mutex(const fs::path& target) {
    std::lock_guard guard(g_locks_mutex);
    for (auto it = g_locks.begin(); it != g_locks.end();) it = it->second.expired() ? g_locks.erase(it) : std::next(it);
    std::weak_ptr<std::mutex>& slot = g_locks[target.lexically_normal().string()];
    std::shared_ptr<std::mutex> mutex = slot.lock();
    if (!mutex) slot = mutex = std::make_shared<std::mutex>();
    return mutex;
}

constexpr std::string_view kTempMark = ".tmp-";

// The pid in "<name>.tmp-<pid>-<uuid>", or 0 when the name is not of that form.
pid_t temp_owner(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.substr(base.size()).starts_with(kTempMark)) return 0;
    std::string_view rest = name.substr(base.size() + kTempMark.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
    pid_t pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

}  // namespace

SaveLock::SaveLock(const fs::path& target) {
    auto mutex = path_mutex(target);
    mutex->lock();
    held_ = std::move(mutex);
}

SaveLock::~SaveLock() { static_cast<std::mutex*>(held_.get())->unlock(); }

fs::path unique_temp_path(const fs::path& target) {
    fs::path temp = target;
    temp.replace_filename(target.filename().string() + std::string(kTempMark) + std::to_string(::getpid()) + "-" +
                          random_uuid_v4());
    return temp;
}

void clear_stale_temps(const fs::path& target) {
    const std::string base = target.filename().string();
    const fs::path folder = target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = temp_owner(name, base);
        const bool stale = name == base + ".tmp" || (owner > 0 && (owner == ::getpid() || process_is_gone(owner)));
        if (!stale || !it->is_regular_file(ec)) continue;
        if (::unlink(it->path().c_str()) == 0) log_line("Removed stale temp project file: " + it->path().string());
    }
}

namespace {

std::mutex g_notes_mutex;
fs::path g_notes_folder;

fs::path notes_folder() {
    std::lock_guard guard(g_notes_mutex);
    return g_notes_folder;
}

// The note of a temporary: "<pid>-<uuid>" as its name ends, holding its path.
fs::path note_of(const fs::path& notes, const fs::path& temp) {
    const std::string name = temp.filename().string();
    return notes / name.substr(name.rfind(kTempMark) + kTempMark.size());
}

// Best effort: a note that cannot be written leaves the temporary to the
// next save to its path, as before notes existed.
fs::path write_note(const fs::path& temp) {
    const fs::path notes = notes_folder();
    if (notes.empty()) return {};
    const fs::path note = note_of(notes, temp);
    auto fd = create_new_file(note, 0600);
    if (!fd) return {};
    if (!write_all(fd->get(), temp.string()) || !fd->close()) {
        ::unlink(note.c_str());
        return {};
    }
    return note;
}

}  // namespace

void set_save_notes_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::lock_guard guard(g_notes_mutex);
    g_notes_folder = ec ? fs::path() : folder;
}

void clear_dead_saves_temps() {
    const fs::path notes = notes_folder();
    if (notes.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(notes, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string note = it->path().filename().string();
        const pid_t owner = temp_owner(std::string(kTempMark) + note, "");
        if (owner <= 0 || !process_is_gone(owner)) continue;
        auto text = read_file_bounded(it->path(), 4096);
        // Only the temporary the note names by its own pid and uuid is ours.
        if (text && !text->truncated) {
            const fs::path temp = text->bytes;
            const std::string name = temp.filename().string();
            struct stat st {};
            if (temp.is_absolute() && name.ends_with(std::string(kTempMark) + note) &&
                ::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(temp.c_str()) == 0)
                log_line("Removed stale temp project file: " + temp.string());
        }
        ::unlink(it->path().c_str());
    }
}

Expected<TempFile, std::string> TempFile::create(const fs::path& target) {
    const fs::path path = unique_temp_path(target);
    auto fd = create_new_file(path, 0644);
    if (!fd) return fail(std::move(fd).error());
    return TempFile(path, std::move(*fd), write_note(path));
}

TempFile::TempFile(TempFile&& o) noexcept
    : path_(std::move(o.path_)), fd_(std::move(o.fd_)), note_(std::move(o.note_)) {
    o.path_.clear();
    o.note_.clear();
}

void TempFile::placed() {
    path_.clear();
    drop_note();
}

void TempFile::drop_note() {
    if (!note_.empty()) ::unlink(note_.c_str());
    note_.clear();
}

TempFile::~TempFile() {
    fd_.close();
    if (!path_.empty()) ::unlink(path_.c_str());
    drop_note();
}

}  // namespace brev::project_io
