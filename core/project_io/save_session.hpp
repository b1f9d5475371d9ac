#pragma once
// What every project save shares: one save at a time per path, a temporary
// file of its own that goes away unless it becomes the project, and the steps
// a test can make fail.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_io/file_io.hpp"

namespace brev::project_io {

struct SaveOptions {
    // Runs before each named step of a save; a failure fails the save there.
    // Empty outside tests.
    std::function<Status(std::string_view step)> before_step;
    // The bytes of the document of this id that the program has open (still
    // readable when its file was deleted), or nothing.
    std::function<std::optional<UniqueFd>(const std::string& id)> open_document_source;
};

Status run_step(const SaveOptions& options, std::string_view step);

// A save that succeeded answers what it left out: one warning per document
// whose PDF it had no bytes for.
using SaveAnswer = Expected<std::vector<std::string>, std::string>;

// Holds the save lock of one path: saves to the same path take turns, so the
// last one to answer is the one on disk.
class SaveLock {
public:
    explicit SaveLock(const std::filesystem::path& target);
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    std::shared_ptr<void> held_;
};

// "<name>.tmp-<pid>-<uuid>": a save's temporary sibling of `target`.
std::filesystem::path unique_temp_path(const std::filesystem::path& target);

// Removes temporary siblings of `target` that earlier saves left behind: this
// program's (its saves to the path are over, the caller holds the lock), those
// of programs that are no longer running, and the older fixed ".tmp" name.
void clear_stale_temps(const std::filesystem::path& target);

// A temporary file created exclusively with mode 0644 and noted while it
// exists (see noted_temps.hpp); removed when it goes out of scope unless it
// was moved into place.
class TempFile {
public:
    static Expected<TempFile, std::string> create(const std::filesystem::path& target);
    TempFile(TempFile&&) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }
    UniqueFd& fd() { return fd_; }
    // Called once the file has been renamed to its final name.
    void placed();

private:
    TempFile(std::filesystem::path path, UniqueFd fd, std::filesystem::path note)
        : path_(std::move(path)), fd_(std::move(fd)), note_(std::move(note)) {}
    void drop_note();
    std::filesystem::path path_;
    UniqueFd fd_;
    std::filesystem::path note_;  // empty when none was written
};

}  // namespace brev::project_io
