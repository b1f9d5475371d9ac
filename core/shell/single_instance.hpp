#pragma once
// One running program per user: the first start listens on a Unix socket in
// a folder only this user can enter; a later start hands its arguments over
// that socket and exits.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace brev::shell {

struct InstanceMessage {
    std::vector<std::string> args;  // program path first
    std::string cwd;
};

// $XDG_RUNTIME_DIR/<identifier>/instance.sock, or a private folder under the
// temporary folder when there is no runtime folder.
std::filesystem::path instance_socket_path();

class InstanceListener {
public:
    InstanceListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~InstanceListener();
    InstanceListener(InstanceListener&& o) noexcept;
    InstanceListener& operator=(InstanceListener&&) = delete;
    InstanceListener(const InstanceListener&) = delete;

    int fd() const { return fd_; }
    // Accepts one waiting peer and reads its message; nothing when the peer
    // is another user or sent something unreadable.
    std::optional<InstanceMessage> accept_one() const;

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Either this process is the first (it holds the listener) or the message
// was handed to the running one.
struct InstanceClaim {
    std::optional<InstanceListener> listener;
    bool handed_over = false;
};

// Claims the socket at `socket_path`, or sends `message` to whoever holds it.
Expected<InstanceClaim, std::string> claim_instance(const std::filesystem::path& socket_path,
                                                    const InstanceMessage& message);

}  // namespace brev::shell
