/*
 * Claiming first tries to connect to the socket and listens on it only when the connection is
 * refused or the file is missing, so one call either delivers this start's arguments or makes this
 * process the receiver. A message is one JSON object without a length, and the sender closing its
 * end marks where it stops. Both sides compare the peer's user id with their own before any
 * message bytes pass. The listener in a claim owns the descriptor and the socket file, and each
 * accept_one call on it takes one peer.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/files.hpp"
#include "common/json_text.hpp"
#include "runtime/app_paths.hpp"

namespace brev::shell {
namespace fs = std::filesystem;

namespace {

// Checked after each read of up to 4096 bytes; exactly 1048576 bytes still pass.
constexpr std::size_t kMessageLimit = 1 << 20;
constexpr int kPeerTimeoutMs = 2000;

// The folder must be ours, a real folder, and closed to everybody else.
Expected<void, std::string> private_folder(const fs::path& dir) {
    // An existing folder goes on to the checks below. Only the last level is created, so the
    // parent must exist.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create " + dir.string() + ": " + errno_text(errno));
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link to a folder fails the S_ISDIR test instead
    // of being followed.
    if (::lstat(dir.c_str(), &st) != 0) return fail("cannot inspect " + dir.string() + ": " + errno_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return fail(dir.string() + " is not a folder of this user");
    // Mode 0755 leaves 055 under the mask and is tightened to 0700; 0700 leaves 0 and needs no
    // chmod.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return fail("cannot close " + dir.string() + ": " + errno_text(errno));
    return {};
}

bool peer_is_this_user(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

Expected<sockaddr_un, std::string> address_of(const fs::path& p) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path exactly as long as sun_path is refused.
    if (p.native().size() >= sizeof addr.sun_path) return fail("socket path too long: " + p.string());
    std::memcpy(addr.sun_path, p.c_str(), p.native().size() + 1);
    return addr;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE could end
        // the process. A short send continues from done.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends to a running instance; false when nobody listens there.
Expected<bool, std::string> hand_over(const sockaddr_un& addr, const InstanceMessage& message) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("cannot create socket: " + errno_text(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        // Refused means a socket file without a listener, ENOENT no file at all. Both let
        // claim_instance take the path over, while other errors stop it.
        if (err == ECONNREFUSED || err == ENOENT) return false;
        return fail("cannot reach the running instance: " + errno_text(err));
    }
    if (!peer_is_this_user(fd)) {
        ::close(fd);
        return fail(std::string("the instance socket belongs to another user"));
    }
    Json m = Json::object();
    m["args"] = message.args;
    m["cwd"] = message.cwd;
    const bool sent = write_all(fd, to_json_text(m));
    ::close(fd);
    if (!sent) return fail(std::string("the running instance closed the connection"));
    return true;
}

}  // namespace

fs::path instance_socket_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' && fs::path(runtime).is_absolute())
        return fs::path(runtime) / kAppIdentifier / "instance.sock";
    return fs::temp_directory_path() / (std::string(kAppIdentifier) + "-" + std::to_string(::getuid())) /
           "instance.sock";
}

InstanceListener::~InstanceListener() {
    // A moved-from listener holds -1, so it neither closes the descriptor nor removes the file its
    // successor now owns.
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

InstanceListener::InstanceListener(InstanceListener&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) {
    o.fd_ = -1;
}

std::optional<InstanceMessage> InstanceListener::accept_one() const {
    // The listening socket from claim_instance is non-blocking, so with no peer waiting this
    // returns nothing at once.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    bool ok = peer_is_this_user(fd);
    char buf[4096];
    while (ok) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPeerTimeoutMs) <= 0) {
            ok = false;
            break;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        // Zero bytes is the normal end of a message and leaves ok true.
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > kMessageLimit) ok = false;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    try {
        const Json m = Json::parse(bytes);
        InstanceMessage out;
        // A missing args or an entry that is not a string throws and drops the message; a missing
        // cwd becomes empty.
        for (const auto& a : m.at("args")) out.args.push_back(a.get<std::string>());
        out.cwd = m.value("cwd", std::string());
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Expected<InstanceClaim, std::string> claim_instance(const fs::path& socket_path, const InstanceMessage& message) {
    BREV_TRY_VOID(private_folder(socket_path.parent_path()));
    BREV_TRY(addr, address_of(socket_path));
    // Two tries: a socket left by a program that died is removed once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        BREV_TRY(sent, hand_over(*addr, message));
        if (*sent) return InstanceClaim{std::nullopt, true};
        ::unlink(socket_path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return fail("cannot create socket: " + errno_text(errno));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0 && ::listen(fd, 8) == 0) {
            InstanceClaim claim;
            claim.listener.emplace(fd, socket_path);
            return claim;
        }
        const int err = errno;
        ::close(fd);
        // In use means another start bound the path after the unlink above, so the next round
        // tries to hand the message to it.
        if (err != EADDRINUSE) return fail("cannot listen on " + socket_path.string() + ": " + errno_text(err));
    }
    return fail("cannot claim " + socket_path.string() + ": another start holds it");
}

}  // namespace brev::shell
