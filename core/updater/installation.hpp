#pragma once
// An installed program keeps every version in a folder of its own,
//   ROOT/versions/VERSION/{manifest.json, bin/brevantile, share/brevantile/}
// and ROOT/current, a symbolic link to "versions/VERSION", names the one the
// launcher starts. Installing a version fills a new folder and then moves the
// link in one rename, so a failure at any step leaves the running version.
#include <filesystem>
#include <optional>
#include <string>

#include "common/expected.hpp"

namespace brev::updater {

inline constexpr const char* kProgramName = "brevantile";

// The installation root of an executable at ROOT/versions/VERSION/bin/NAME;
// nothing for a program run from elsewhere (a build folder).
std::optional<std::filesystem::path> installation_root_of(const std::filesystem::path& executable);

// What a restart should start: the current version's program of the
// installation `executable` belongs to, else `executable` itself.
std::filesystem::path restart_program(const std::filesystem::path& executable);

// Version names are also folder names: [A-Za-z0-9._+-], at most 64, no
// leading dot.
bool is_version_name(const std::string& name);

// The version ROOT/current points at.
Expected<std::string, std::string> current_version(const std::filesystem::path& root);

// Points ROOT/current at ROOT/versions/VERSION, which must hold the program.
Expected<void, std::string> switch_current(const std::filesystem::path& root, const std::string& version);

// Installation settings in ROOT/updates.json: the manifest address, the
// Base64 public key and, optionally, a file of the certificates the update
// host is trusted by; updates are off when the address or the key is missing.
struct UpdateSettings {
    std::string endpoint;
    std::string pubkey;
    std::string ca_file;
};
Expected<UpdateSettings, std::string> read_update_settings(const std::filesystem::path& root);

// What a package's own version must be: a semantic version, the one that
// was offered for it (any when empty) and newer than the running one.
struct PackageRules {
    std::string offered_version;
    std::string running_version;  // empty: the version ROOT/current names
};

// The version a package's file name offers, "brevantile-VERSION.tar.gz";
// empty for any other name.
std::string version_offered_by_name(const std::filesystem::path& package);

// Fails naming both versions when `version` breaks one of the rules.
Expected<void, std::string> check_package_version(const std::string& version, const PackageRules& rules);

// Verifies `package` (a gzip tarball of one version folder) against the
// text of its signature and `pubkey` (the settings' form), unpacks it into a
// new version folder and makes that one current. Answers the new version;
// a failure names its step and leaves ROOT/current as it was. Installs into
// one installation run one at a time: a later one waits for the lock
// ROOT/.install-lock.
Expected<std::string, std::string> install_update(const std::filesystem::path& root,
                                                  const std::filesystem::path& package,
                                                  const std::string& signature_text, const std::string& pubkey,
                                                  PackageRules rules = {});

}  // namespace brev::updater
