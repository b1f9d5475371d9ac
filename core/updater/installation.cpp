#include "updater/installation.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "common/files.hpp"
#include "common/json_text.hpp"
#include "updater/minisign.hpp"

extern char** environ;

namespace brev::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIncomingPrefix = ".incoming-";
constexpr std::size_t kManifestLimit = 64 * 1024;
constexpr std::size_t kErrorTextLimit = 4096;

fs::path versions_of(const fs::path& root) { return root / "versions"; }

Expected<void, std::string> step(const std::string& name, Expected<void, std::string> result) {
    if (!result) return fail(name + ": " + result.error());
    return {};
}

bool is_program(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Runs tar without a shell on the package open at `package_fd`; its
// complaint is the error text.
Expected<void, std::string> untar(int package_fd, const fs::path& into) {
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail("cannot make a pipe: " + errno_text(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, package_fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    const std::string folder = into.string();
    std::vector<char*> argv{const_cast<char*>("tar"), const_cast<char*>("--extract"), const_cast<char*>("--gzip"),
                            const_cast<char*>("--no-same-owner"), const_cast<char*>("--file=-"),
                            const_cast<char*>("--directory"), const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "tar", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(err_pipe[0]);
        return fail("cannot start tar: " + errno_text(spawned));
    }
    std::string complaint;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (complaint.size() < kErrorTextLimit) complaint.append(buf, static_cast<std::size_t>(n));
    }
    ::close(err_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == ' ')) complaint.pop_back();
    if (WIFSIGNALED(status)) return fail("tar was stopped by signal " + std::to_string(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(complaint.empty() ? "tar failed with status " + std::to_string(WEXITSTATUS(status)) : complaint);
    return {};
}

// Makes what tar wrote durable before the pointer may name it.
Expected<void, std::string> sync_filesystem_of(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open " + folder.string() + ": " + errno_text(errno));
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
    for (const auto& e : fs::directory_iterator(incoming, ec)) entries.push_back(e.path());
    if (ec) return fail("cannot list " + incoming.string() + ": " + ec.message());
    if (entries.size() != 1 || !fs::is_directory(fs::symlink_status(entries[0])))
        return fail(std::string("the package does not hold exactly one version folder"));
    const std::string folder = entries[0].filename().string();
    auto text = read_file_bounded(entries[0] / "manifest.json", kManifestLimit);
    if (!text) return fail("cannot read manifest.json: " + text.error());
    std::string version;
    try {
        version = Json::parse(text->bytes).at("version").get<std::string>();
    } catch (const std::exception& e) {
        return fail(std::string("manifest.json has no version: ") + e.what());
    }
    if (!is_version_name(version)) return fail("manifest.json names an invalid version: " + json_quote(version));
    if (version != folder) return fail("the version folder " + folder + " is not the manifest's version " + version);
    if (!is_program(entries[0] / "bin" / kProgramName))
        return fail("the version folder holds no program at bin/" + std::string(kProgramName));
    return version;
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Folders of earlier installs that stopped half-way.
void remove_leftovers(const fs::path& versions) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(versions, ec))
        if (e.path().filename().string().rfind(kIncomingPrefix, 0) == 0) remove_quietly(e.path());
}

// Keeps the new version and the one that was running; older ones go.
void remove_older_versions(const fs::path& versions, const std::string& keep_a, const std::string& keep_b) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(versions, ec)) {
        const std::string name = e.path().filename().string();
        if (name != keep_a && name != keep_b && is_version_name(name)) remove_quietly(e.path());
    }
}

Expected<fs::path, std::string> make_incoming_folder(const fs::path& versions) {
    std::string templ = (versions / (std::string(kIncomingPrefix) + "XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) return fail("cannot create a folder in " + versions.string() + ": " + errno_text(errno));
    return fs::path(templ);
}

Expected<std::string, std::string> unpack_version(const fs::path& root, int package_fd) {
    const fs::path versions = versions_of(root);
    remove_leftovers(versions);
    auto incoming = make_incoming_folder(versions);
    if (!incoming) return fail("unpack: " + incoming.error());
    auto version = [&]() -> Expected<std::string, std::string> {
        if (auto r = step("unpack", untar(package_fd, *incoming)); !r) return fail(r.error());
        auto v = unpacked_version(*incoming);
        if (!v) return fail("check: " + v.error());
        std::error_code ec;
        if (fs::exists(fs::symlink_status(versions / *v, ec))) return fail("check: version " + *v + " is already installed");
        if (auto r = step("sync", sync_filesystem_of(*incoming)); !r) return fail(r.error());
        fs::rename(*incoming / *v, versions / *v, ec);
        if (ec) return fail("place: cannot move the version folder into " + versions.string() + ": " + ec.message());
        sync_folder(versions);
        return v;
    }();
    remove_quietly(*incoming);
    return version;
}

}  // namespace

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
    const fs::path current = *root / "current" / "bin" / executable.filename();
    return is_program(current) ? current : executable;
}

bool is_version_name(const std::string& name) {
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
    if (target.parent_path() != "versions" || !is_version_name(version))
        return fail((root / "current").string() + " points outside the version folders: " + target.string());
    return version;
}

Expected<void, std::string> switch_current(const fs::path& root, const std::string& version) {
    if (!is_version_name(version)) return fail("not a version name: " + json_quote(version));
    if (!is_program(versions_of(root) / version / "bin" / kProgramName))
        return fail("version " + version + " holds no program");
    const fs::path link = root / "current";
    const fs::path fresh = root / (".current-" + std::to_string(::getpid()));
    ::unlink(fresh.c_str());
    if (::symlink(("versions/" + version).c_str(), fresh.c_str()) != 0)
        return fail("cannot create " + fresh.string() + ": " + errno_text(errno));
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
        UpdateSettings s{j.value("endpoint", std::string()), j.value("pubkey", std::string()),
                         j.value("cafile", std::string())};
        if (s.endpoint.empty() || s.pubkey.empty())
            return fail("updates are off: " + file.string() + " names no endpoint or no public key");
        return s;
    } catch (const std::exception& e) {
        return fail("cannot read " + file.string() + ": " + e.what());
    }
}

Expected<std::string, std::string> install_update(const fs::path& root, const fs::path& package,
                                                  const std::string& signature_text, const std::string& pubkey) {
    auto key = parse_public_key_setting(pubkey);
    if (!key) return fail("verify: " + key.error());
    // One descriptor from the check to the unpacking: a file swapped in
    // meanwhile is never read.
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("verify: cannot open " + package.string() + ": " + errno_text(errno));
    auto version = [&]() -> Expected<std::string, std::string> {
        if (auto verified = verify_file(fd, package.string(), signature_text, *key); !verified)
            return fail("verify: " + verified.error());
        auto running = current_version(root);
        if (!running) return fail("check: " + running.error());
        auto unpacked = unpack_version(root, fd);
        if (!unpacked) return fail(unpacked.error());
        if (auto switched = switch_current(root, *unpacked); !switched) {
            remove_quietly(versions_of(root) / *unpacked);
            return fail("switch: " + switched.error());
        }
        remove_older_versions(versions_of(root), *unpacked, *running);
        return unpacked;
    }();
    ::close(fd);
    return version;
}

}  // namespace brev::updater
