#pragma once
// Where opened projects put their PDF copies: one folder per running program
// in the temporary folder, "brevantile-<pid>", removed when the program ends;
// folders of programs that are gone are cleared at the next start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/expected.hpp"

namespace brev::project_io {

// The folder (mode 0700), made on first use in the current temporary folder.
Expected<std::filesystem::path, std::string> extraction_folder();

// Notes a copy that an opening extracted into the folder.
void record_extracted_copy(const std::filesystem::path& copy);

// Removes the copies noted so far that `in_use` does not claim (an open
// document still reads them); those stay noted for a later call. Called when
// another project is opened, so the folder holds the copies of the projects
// in use, not of every project opened since the program started.
void release_extracted_copies(const std::function<bool(const std::filesystem::path&)>& in_use);

// Removes every folder that extraction_folder() made in this program.
void remove_extraction_folders();

// Removes the folders of programs that are no longer running from the
// temporary folder; only folders of this user are touched.
void clear_dead_extraction_folders();

// Bytes free for this user in the folder; fails with the system's text.
Expected<std::uint64_t, std::string> free_bytes(const std::filesystem::path& folder);

}  // namespace brev::project_io
