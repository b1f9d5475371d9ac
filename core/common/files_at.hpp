#pragma once
// The file helpers over an open folder: a name is looked up in the folder
// that the descriptor holds, never again by its path, so a folder swapped for
// a link meanwhile cannot lead a write elsewhere.
#include <string>
#include <string_view>

#include "expected.hpp"
#include "files.hpp"

namespace brev {

// write_file_atomic inside the folder `dirfd` (O_PATH is enough): the sibling
// is created there exclusively, without following a link, synced and renamed
// onto `name` there; the folder is synced after.
Expected<void, std::string> write_file_atomic_at(int dirfd, const std::string& name, std::string_view bytes);

// read_file_bounded of a file already open: the bytes are read straight into
// the result, sized from the file's size.
Expected<BoundedRead, std::string> read_open_file_bounded(int fd, std::size_t limit);

}  // namespace brev
