#pragma once
// Reads update packages (gzip tarballs of one version folder) without any
// outside program. A signature proves who made a package, not that it is
// safe to unpack as root: only regular files, folders and symbolic links
// that stay inside the version folder are written, without set-id or
// world-write bits, and never through a link.
#include <filesystem>
#include <string>

#include "common/expected.hpp"

namespace brev::updater {

// Unpacks the package open at `fd` (read from its start) into the existing,
// empty folder `into`. Fails naming the first entry it refuses; what was
// written by then is the caller's to remove.
Expected<void, std::string> unpack_package(int fd, const std::filesystem::path& into);

// The `version` that the package's FOLDER/manifest.json names, read from the
// package open at `fd` without unpacking it.
Expected<std::string, std::string> package_version(int fd);

// The version a manifest.json text names.
Expected<std::string, std::string> manifest_version(const std::string& text);

}  // namespace brev::updater
