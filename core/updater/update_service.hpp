#pragma once
// The updater of an installed program: checks the installation's endpoint
// for a newer release, downloads its package to a private file and verifies
// it there, and installs it as a new version folder. Each failure names its
// step and leaves the running version current. Calls come one at a time.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "common/json_text.hpp"
#include "runtime/https_fetch.hpp"
#include "updater/installation.hpp"
#include "updater/release_manifest.hpp"

namespace brev::updater {

using https::check_https_address;
using https::fetch_https;
using https::Fetcher;
using https::FetchOptions;
using https::FetchSink;
using https::Step;

struct OfferedUpdate {
    std::string version;
    std::string current_version;
    std::string date;
    std::string body;
};

struct UpdateLimits {
    std::size_t manifest_bytes = 64 * 1024;
    std::size_t signature_bytes = 16 * 1024;
    std::uint64_t package_bytes = std::uint64_t(1) << 30;
};

struct UpdateServiceOptions {
    Fetcher fetch = fetch_https;
    UpdateLimits limits;
    std::filesystem::path scratch = std::filesystem::temp_directory_path();
};

// The download's progress as the interface reads it: {event: "Started",
// contentLength?}, {event: "Progress", chunkLength}, {event: "Finished"}.
using DownloadProgress = std::function<void(const Json& event)>;

class UpdateService {
public:
    // `executable`: the running program, which belongs to an installation
    // when it lives in ROOT/versions/VERSION/bin.
    explicit UpdateService(std::filesystem::path executable, UpdateServiceOptions options = {});
    ~UpdateService();
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    // The newer release the endpoint offers, or nothing.
    Expected<std::optional<OfferedUpdate>, std::string> check();
    // Fetches the offered package and verifies its signature.
    Expected<void, std::string> download(const DownloadProgress& progress);
    // Installs the verified download; answers the version now current.
    Expected<std::string, std::string> install();
    // Stops a check or download in progress, and every later one; from any
    // thread, for the program's end.
    void cancel() { cancelled_ = true; }

private:
    struct Offer {
        std::filesystem::path root;
        std::string pubkey;
        FetchOptions fetch;
        Release release;
    };
    Expected<Offer, std::string> read_offer();
    std::string running_version() const;
    // The offered version, newer than the running one.
    PackageRules package_rules() const;
    Expected<void, std::string> fetch_package(int fd, const DownloadProgress& progress);
    void discard_download();

    std::filesystem::path executable_;
    UpdateServiceOptions options_;
    std::optional<Offer> offer_;
    std::filesystem::path download_folder_;  // empty while nothing is downloaded
    std::filesystem::path package_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace brev::updater
