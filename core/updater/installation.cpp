/*
 * Installs signed packages as folders under versions/ and makes one live by pointing the symbolic
 * link current at it. install_update drives the whole path: parse the key, take the lock, verify
 * the opened package, unpack it into a temporary folder, check it, move it into versions/, swap
 * the link, then drop older versions. The link moves only after everything else has succeeded, so
 * an earlier failure leaves the running version in place. Errors come back as text that starts
 * with the stage that failed. The other public functions work out the installation root from a
 * program's path, read the link and the update settings, and judge version names.
 */
#include "updater/installation.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "common/files.hpp"
#include "common/json_text.hpp"
#include "updater/minisign.hpp"
#include "updater/package_archive.hpp"
#include "updater/release_manifest.hpp"

namespace brev::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIncomingPrefix = ".incoming-";
// Caps updates.json as well as manifest.json.
constexpr std::size_t kManifestLimit = 64 * 1024;
constexpr const char* kLockName = ".install-lock";
constexpr const char* kVersionRule =
    "manifest.json names its version as MAJOR.MINOR.PATCH, optionally followed by -PRERELEASE and +BUILD";

fs::path versions_of(const fs::path& root) { return root / "versions"; }

Expected<void, std::string> step(const std::string& name, Expected<void, std::string> result) {
    if (!result) return fail(name + ": " + result.error());
    return {};
}

// A program is a file of its own: a link could name any program on the machine.
bool is_program(const fs::path& p) {
    struct stat st {};
    // lstat looks at the link itself, so a link fails S_ISREG and access is asked only about a
    // regular file.
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Held for a whole install, so that two installs never interleave: one would
// remove the folder the other is about to make current.
struct InstallLock {
    // -1 means nothing was opened, and the destructor then closes nothing.
    int fd = -1;
    ~InstallLock() {
        if (fd >= 0) ::close(fd);  // closing lets go of the lock
    }
};

Expected<void, std::string> lock_installation(const fs::path& root, InstallLock& lock) {
    const fs::path file = root / kLockName;
    // O_NOFOLLOW refuses a link in the lock's place. O_CLOEXEC keeps a program started meanwhile
    // from inheriting the descriptor, which would hold the lock after this process closed its own
    // copy.
    lock.fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (lock.fd < 0) return fail("cannot open the installation's lock " + file.string() + ": " + errno_text(errno));
    // Another install waits here until the one under way has finished.
    while (::flock(lock.fd, LOCK_EX) != 0)
        if (errno != EINTR) return fail("cannot lock the installation (" + file.string() + "): " + errno_text(errno));
    return {};
}

// Makes what was unpacked durable before the pointer may name it.
Expected<void, std::string> sync_filesystem_of(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open " + folder.string() + ": " + errno_text(errno));
    // Flushes the whole filesystem in one call, so the unpacked files need not be opened and
    // synced one by one. errno is saved next because close may overwrite it.
    const int synced = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (synced != 0) return fail("cannot sync " + folder.string() + ": " + errno_text(err));
    return {};
}

// The one version folder a package holds, checked against its manifest.
Expected<std::string, std::string> unpacked_version(const fs::path& incoming) {
    std::error_code ec;
    std::vector<fs::path> entries;
    // A folder that cannot be opened gives an empty loop and sets ec, so ec is checked before the
    // count.
    for (const auto& e : fs::directory_iterator(incoming, ec)) entries.push_back(e.path());
    if (ec) return fail("cannot list " + incoming.string() + ": " + ec.message());
    // The count comes first because entries[0] needs an entry. symlink_status does not follow
    // links, so a link to a folder is refused too.
    if (entries.size() != 1 || !fs::is_directory(fs::symlink_status(entries[0])))
        return fail(std::string("the package does not hold exactly one version folder"));
    const std::string folder = entries[0].filename().string();
    auto text = read_file_bounded(entries[0] / "manifest.json", kManifestLimit);
    if (!text) return fail("cannot read manifest.json: " + text.error());
    BREV_TRY(named, manifest_version(text->bytes));
    const std::string version = *named;
    // The name becomes a path component later on, so its characters are checked before it is used
    // any further.
    if (!is_version_name(version)) return fail("manifest.json names an invalid version: " + json_quote(version));
    // A folder 1.4.0 whose manifest says 1.4.1 is refused: the folder name is what current will
    // point at.
    if (version != folder) return fail("the version folder " + folder + " is not the manifest's version " + version);
    const fs::path program = entries[0] / "bin" / kProgramName;
    // is_program would refuse a link as well; asking first gives a clearer message. With an error
    // code a missing program does not throw here but falls through to the next check.
    std::error_code link_ec;
    if (fs::is_symlink(fs::symlink_status(program, link_ec)))
        return fail("the program bin/" + std::string(kProgramName) + " is a link, not a file of its own");
    if (!is_program(program)) return fail("the version folder holds no program at bin/" + std::string(kProgramName));
    return version;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Folders of earlier installs that stopped half-way.
void remove_leftovers(const fs::path& versions) {
    // Call only with the installation lock held: otherwise this deletes the folder another install
    // is still unpacking into.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(versions, ec))
        if (e.path().filename().string().rfind(kIncomingPrefix, 0) == 0) remove_quietly(e.path());
}

// Keeps the new version and the one that was running; older ones go.
void remove_older_versions(const fs::path& versions, const std::string& keep_a, const std::string& keep_b) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(versions, ec)) {
        // Entries that are not version names are left alone. With 1.4.0 and 1.3.0 kept, 1.2.0
        // goes, while a name starting with a dot stays.
        const std::string name = e.path().filename().string();
        if (name != keep_a && name != keep_b && is_version_name(name)) remove_quietly(e.path());
    }
}

Expected<fs::path, std::string> make_incoming_folder(const fs::path& versions) {
    // Created inside versions/ so that the later move is a plain rename next door. mkdtemp
    // overwrites the XXXXXX in this buffer, which is why templ must be writable and is also the
    // result.
    std::string templ = (versions / (std::string(kIncomingPrefix) + "XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr)
        return fail("cannot create a folder in " + versions.string() + ": " + errno_text(errno));
    return fs::path(templ);
}

Expected<std::string, std::string> unpack_version(const fs::path& root, int package_fd, const PackageRules& rules) {
    const fs::path versions = versions_of(root);
    remove_leftovers(versions);
    auto incoming = make_incoming_folder(versions);
    if (!incoming) return fail("unpack: " + incoming.error());
    // The lambda gathers the early returns, so the temporary folder is removed whichever step ends
    // the work.
    auto version = [&]() -> Expected<std::string, std::string> {
        BREV_TRY_VOID(step("unpack", unpack_package(package_fd, *incoming)));
        auto v = unpacked_version(*incoming);
        if (!v) return fail("check: " + v.error());
        BREV_TRY_VOID(step("check", check_package_version(*v, rules)));
        std::error_code ec;
        // Not following links makes even a dangling link count as taken. The check must precede
        // the rename, which can silently replace an empty folder.
        if (fs::exists(fs::symlink_status(versions / *v, ec)))
            return fail("check: version " + *v + " is already installed");
        BREV_TRY_VOID(step("sync", sync_filesystem_of(*incoming)));
        // One rename turns versions/.incoming-Ab3dE9/1.4.0 into versions/1.4.0, so a half-unpacked
        // version never appears under its final name.
        fs::rename(*incoming / *v, versions / *v, ec);
        if (ec) return fail("place: cannot move the version folder into " + versions.string() + ": " + ec.message());
        sync_folder(versions);
        return v;
    }();
    remove_quietly(*incoming);
    return version;
}

}  // namespace

// Works on the text of the path alone: /opt/app/versions/1.4.0/bin/tool gives /opt/app, while
// /opt/app/current/bin/tool gives nothing.
std::optional<fs::path> installation_root_of(const fs::path& executable) {
    const fs::path bin = executable.parent_path();
    const fs::path version = bin.parent_path();
    const fs::path versions = version.parent_path();
    if (bin.filename() != "bin" || versions.filename() != "versions" || !is_version_name(version.filename().string()))
        return std::nullopt;
    return versions.parent_path();
}

fs::path restart_program(const fs::path& executable) {
    const auto root = installation_root_of(executable);
    if (!root) return executable;
    // Going through current picks up a version installed since this program started; the given
    // path is the fallback if no program is there.
    const fs::path current = *root / "current" / "bin" / executable.filename();
    return is_program(current) ? current : executable;
}

bool is_version_name(const std::string& name) {
    // With no leading dot and no slash allowed, a name can neither be ".." nor lead out of
    // versions/, and never matches a temporary folder.
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

Expected<std::string, std::string> current_version(const fs::path& root) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(root / "current", ec);
    if (ec) return fail("cannot read " + (root / "current").string() + ": " + ec.message());
    const std::string version = target.filename().string();
    // Only the relative form that switch_current writes is accepted: versions/1.4.0 passes,
    // /opt/app/versions/1.4.0 does not. Whether the folder exists is not checked here.
    if (target.parent_path() != "versions" || !is_version_name(version))
        return fail((root / "current").string() + " points outside the version folders: " + target.string());
    return version;
}

Expected<void, std::string> switch_current(const fs::path& root, const std::string& version) {
    if (!is_version_name(version)) return fail("not a version name: " + json_quote(version));
    if (!is_program(versions_of(root) / version / "bin" / kProgramName))
        return fail("version " + version + " holds no program");
    const fs::path link = root / "current";
    // symlink cannot overwrite, so the new link is made under a name of its own, after clearing
    // any leftover of that name.
    const fs::path fresh = root / (".current-" + std::to_string(::getpid()));
    ::unlink(fresh.c_str());
    // The target is relative to the root, so the link still holds if the whole installation is
    // moved.
    if (::symlink(("versions/" + version).c_str(), fresh.c_str()) != 0)
        return fail("cannot create " + fresh.string() + ": " + errno_text(errno));
    // rename replaces the old link in one step, so current names either the old version or the new
    // one and is never absent.
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        const int err = errno;
        ::unlink(fresh.c_str());
        return fail("cannot replace " + link.string() + ": " + errno_text(err));
    }
    sync_folder(root);
    return {};
}

Expected<UpdateSettings, std::string> read_update_settings(const fs::path& root) {
    const fs::path file = root / "updates.json";
    std::error_code ec;
    if (!fs::exists(file, ec)) return fail(std::string("updates are off: no update settings in this installation"));
    auto text = read_file_bounded(file, kManifestLimit);
    if (!text) return fail("cannot read " + file.string() + ": " + text.error());
    try {
        const Json j = Json::parse(text->bytes);
        // Absent fields become empty strings; only cafile may stay empty.
        UpdateSettings s{j.value("endpoint", std::string()), j.value("pubkey", std::string()),
                         j.value("cafile", std::string())};
        if (s.endpoint.empty() || s.pubkey.empty())
            return fail("updates are off: " + file.string() + " names no endpoint or no public key");
        return s;
    } catch (const std::exception& e) {
        return fail("cannot read " + file.string() + ": " + e.what());
    }
}

std::string version_offered_by_name(const fs::path& package) {
    const std::string name = package.filename().string();
    const std::string head = std::string(kProgramName) + "-", tail = ".tar.gz";
    // The length test keeps the subtraction below from wrapping and demands at least one character
    // of version. If the program were app, app-1.4.0.tar.gz would give 16 - 4 - 7 = 5 characters,
    // 1.4.0, and app-.tar.gz an empty string.
    if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    return name.substr(head.size(), name.size() - head.size() - tail.size());
}

Expected<void, std::string> check_package_version(const std::string& version, const PackageRules& rules) {
    const auto theirs = parse_semantic_version(version);
    if (!theirs)
        return fail("the package's version " + json_quote(version) + " is not a semantic version: " + kVersionRule);
    // An empty offered version skips this check; otherwise the text must match exactly.
    if (!rules.offered_version.empty() && version != rules.offered_version)
        return fail("the package holds version " + version + ", not the offered version " + rules.offered_version);
    // A running version outside the rule (an older install's) is older than any.
    const auto mine = parse_semantic_version(rules.running_version);
    // Equal counts as not newer, so installing 1.4.0 over a running 1.4.0 is refused.
    if (mine && compare_versions(*theirs, *mine) <= 0)
        return fail("the package's version " + version + " is not newer than the running version " +
                    rules.running_version);
    return {};
}

Expected<std::string, std::string> install_update(const fs::path& root, const fs::path& package,
                                                  const std::string& signature_text, const std::string& pubkey,
                                                  PackageRules rules) {
    // Parsed before locking, so a bad key fails at once instead of waiting for another install.
    auto key = parse_public_key_setting(pubkey);
    if (!key) return fail("verify: " + key.error());
    InstallLock lock;
    if (auto locked = lock_installation(root, lock); !locked) return fail("lock: " + locked.error());
    // One descriptor from the check to the unpacking: a file swapped in
    // meanwhile is never read.
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("verify: cannot open " + package.string() + ": " + errno_text(errno));
    auto version = [&]() -> Expected<std::string, std::string> {
        // Must come before unpacking, so that the archive code reads only a package whose
        // signature has passed.
        if (auto verified = verify_file(fd, package.string(), signature_text, *key); !verified)
            return fail("verify: " + verified.error());
        // Read under the lock, because an install that this one waited for may have moved the
        // link.
        auto running = current_version(root);
        if (!running) return fail("check: " + running.error());
        if (rules.running_version.empty()) rules.running_version = *running;
        BREV_TRY(unpacked, unpack_version(root, fd, rules));
        if (auto switched = switch_current(root, *unpacked); !switched) {
            // Without this removal a second attempt would stop at "already installed".
            remove_quietly(versions_of(root) / *unpacked);
            return fail("switch: " + switched.error());
        }
        // Runs only once the link has moved. It keeps the version the link named before, even if
        // the caller gave a different running version in the rules.
        remove_older_versions(versions_of(root), *unpacked, *running);
        return unpacked;
    }();
    ::close(fd);
    return version;
}

}  // namespace brev::updater
