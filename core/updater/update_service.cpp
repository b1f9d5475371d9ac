/*
 * Finds, downloads and installs an update in three calls that must come in this order: check,
 * download, install. check keeps an offer only when a newer version passes its tests, download
 * needs that offer and sets package_ once the file is verified, and install needs both. The offer
 * carries the root, key and fetch options read at check time, so the later steps do not read the
 * settings again. A new check drops the offer and the downloaded files; a new download drops only
 * the files.
 */
#include "updater/update_service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "common/files.hpp"
#include "updater/installation.hpp"
#include "updater/minisign.hpp"
#include "updater/package_archive.hpp"

namespace brev::updater {
namespace fs = std::filesystem;

namespace {

// Progress is reported in steps of this much, and once more at the end.
constexpr std::uint64_t kProgressStep = 256 * 1024;
// read_offer looks for these words at the start of a settings error and passes such an error on
// without the "check: " prefix.
constexpr std::string_view kUpdatesOff = "updates are off";
// A manifest is a small file; a package may be large, but it must keep moving
// (the stall bound of every fetch).
constexpr std::chrono::seconds kManifestDeadline{30};
constexpr std::chrono::seconds kPackageDeadline{60 * 60};

std::string too_large(const char* what, std::uint64_t limit) {
    return std::string(what) + " is larger than " + std::to_string(limit) + " bytes";
}

Json progress_event(std::uint64_t chunk) { return Json{{"event", "Progress"}, {"chunkLength", chunk}}; }

}  // namespace

UpdateService::UpdateService(fs::path executable, UpdateServiceOptions options)
    : executable_(std::move(executable)), options_(std::move(options)) {}

// A download that was never installed would otherwise leave its folder behind.
UpdateService::~UpdateService() { discard_download(); }

Expected<UpdateService::Offer, std::string> UpdateService::read_offer() {
    const auto root = installation_root_of(executable_);
    if (!root) return fail(std::string(kUpdatesOff) + ": " + executable_.string() + " is not an installed program");
    auto settings = read_update_settings(*root);
    if (!settings)
        return fail(settings.error().rfind(kUpdatesOff, 0) == 0 ? settings.error() : "check: " + settings.error());
    if (auto key = parse_public_key_setting(settings->pubkey); !key)
        return fail("check: the installation's update key: " + key.error());
    if (auto address = check_https_address(settings->endpoint); !address)
        return fail("check: the update endpoint: " + address.error());

    const std::size_t limit = options_.limits.manifest_bytes;
    std::string text;
    FetchSink sink{[&](std::optional<std::uint64_t> length) -> Step {
                       // A length announced as too large ends the fetch before any data is kept.
                       // The length is optional and may be wrong, so the next callback counts the
                       // real bytes too.
                       if (length && *length > limit) return fail(too_large("the update manifest", limit));
                       return {};
                   },
                   [&](const char* data, std::size_t size) -> Step {
                       if (text.size() + size > limit) return fail(too_large("the update manifest", limit));
                       text.append(data, size);
                       return {};
                   },
                   [this] { return cancelled_.load(); }};
    const FetchOptions fetch{settings->ca_file, kManifestDeadline};
    if (auto fetched = options_.fetch(settings->endpoint, fetch, sink); !fetched)
        return fail("check: " + fetched.error());
    auto release = parse_release_manifest(text, this_platform());
    if (!release) return fail("check: " + release.error());
    return Offer{*root, settings->pubkey, fetch, std::move(*release)};
}

// installation_root_of held, so the folder above bin names the version.
std::string UpdateService::running_version() const {
    // For ROOT/versions/1.2.0/bin/brevantile the first parent is the bin folder, the second is
    // 1.2.0, and its last name is the version.
    return executable_.parent_path().parent_path().filename().string();
}

// Needs an offer. Giving the running version explicitly means the package is compared with this
// process's own version and not with the one ROOT/current names by then.
PackageRules UpdateService::package_rules() const { return PackageRules{offer_->release.version, running_version()}; }

Expected<std::optional<OfferedUpdate>, std::string> UpdateService::check() {
    // Cleared before anything can fail, so after a failed check, or one that finds nothing newer,
    // download refuses to run.
    offer_.reset();
    discard_download();
    BREV_TRY(offer, read_offer());
    const std::string running = running_version();
    const Release& release = offer->release;
    const auto mine = parse_semantic_version(running);
    if (!mine) return fail("check: the running version " + running + " is not a semantic version");
    const auto theirs = parse_semantic_version(release.version);
    if (!theirs)
        return fail("check: the manifest's version " + json_quote(release.version) + " is not a semantic version");
    // An equal or older version is a normal answer, not an error: the result is an empty optional
    // and no offer is kept.
    if (compare_versions(*theirs, *mine) <= 0) return std::optional<OfferedUpdate>();
    // A valid semantic version can still be longer than the 64 characters a version folder's name
    // may have. The version also becomes part of the download's file name.
    if (!is_version_name(release.version))
        return fail("check: the manifest's version " + json_quote(release.version) + " cannot name a version folder");
    if (auto address = check_https_address(release.url); !address)
        return fail("check: the package: " + address.error());
    if (release.signature.size() > options_.limits.signature_bytes)
        return fail("check: " + too_large("the package's signature", options_.limits.signature_bytes));
    // Must be built before the next line, because release refers into the offer that is moved away
    // there.
    OfferedUpdate offered{release.version, running, release.date, release.notes};
    offer_ = std::move(*offer);
    return std::optional<OfferedUpdate>(std::move(offered));
}

Expected<void, std::string> UpdateService::fetch_package(int fd, const DownloadProgress& progress) {
    const std::uint64_t limit = options_.limits.package_bytes;
    std::uint64_t received = 0, unreported = 0;
    FetchSink sink{[&](std::optional<std::uint64_t> length) -> Step {
                       if (length && *length > limit) return fail(too_large("the package", limit));
                       Json started{{"event", "Started"}};
                       if (length) started["contentLength"] = *length;
                       progress(started);
                       return {};
                   },
                   [&](const char* data, std::size_t size) -> Step {
                       // Checked before writing, so the file does not grow past the limit even
                       // when no length was announced.
                       if (received + size > limit) return fail(too_large("the package", limit));
                       if (!write_all(fd, std::string_view(data, size)))
                           return fail("cannot write the package: " + errno_text(errno));
                       received += size;
                       unreported += size;
                       // Chunks are added up until a step is full: three of 100 KiB give one event
                       // of 307200 bytes, and the count restarts at zero. The rest is reported
                       // after the fetch, so the lengths add up to the bytes received.
                       if (unreported >= kProgressStep) progress(progress_event(std::exchange(unreported, 0)));
                       return {};
                   },
                   [this] { return cancelled_.load(); }};
    // A copy, so the offer keeps its options; the certificate file stays the same and only the
    // deadline is replaced.
    FetchOptions fetch = offer_->fetch;
    fetch.deadline = kPackageDeadline;
    if (auto fetched = options_.fetch(offer_->release.url, fetch, sink); !fetched) return fetched;
    if (unreported > 0) progress(progress_event(unreported));
    return {};
}

Expected<void, std::string> UpdateService::download(const DownloadProgress& progress) {
    if (!offer_) return fail(std::string("download: no update has been offered"));
    discard_download();
    // A folder only this user can enter, and a file in it made here and now.
    std::string folder = (options_.scratch / "brevantile-update-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, which is why folder is a
    // modifiable string and is read only after the call.
    if (::mkdtemp(folder.data()) == nullptr)
        return fail("download: cannot create a folder in " + options_.scratch.string() + ": " + errno_text(errno));
    // Recorded before the file is opened, so that discard_download can remove the folder if a
    // later step fails.
    download_folder_ = folder;
    const fs::path file = download_folder_ / ("brevantile-" + offer_->release.version + ".tar.gz");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved because removing the folder can change errno before the message is built.
        const int err = errno;
        discard_download();
        return fail("download: cannot create " + file.string() + ": " + errno_text(err));
    }
    // The steps run in a lambda so that each early return still reaches the one close below. They
    // share a single descriptor: verify_file reads by offset and package_version rewinds, so the
    // position left by writing does not matter.
    auto done = [&]() -> Expected<void, std::string> {
        if (auto fetched = fetch_package(fd, progress); !fetched) return fail("download: " + fetched.error());
        auto key = parse_public_key_setting(offer_->pubkey);
        if (!key) return fail("verify: " + key.error());
        // The signature comes before package_version, so the archive is not parsed unless its
        // bytes match the key.
        if (auto verified = verify_file(fd, file.string(), offer_->release.signature, *key); !verified)
            return fail("verify: " + verified.error());
        // A signed package of another version is refused before it is offered
        // for installing.
        auto version = package_version(fd);
        if (!version) return fail("check: " + version.error());
        if (auto fits = check_package_version(*version, package_rules()); !fits) return fail("check: " + fits.error());
        return {};
    }();
    ::close(fd);
    if (!done) {
        discard_download();
        return done;
    }
    // Set only after all checks have passed; install takes a non-empty package_ as the sign of a
    // finished download.
    package_ = file;
    progress(Json{{"event", "Finished"}});
    return {};
}

Expected<std::string, std::string> UpdateService::install() {
    // If install_update fails, the early return keeps the offer and the package, so install can be
    // called again without another download.
    if (!offer_ || package_.empty()) return fail(std::string("install: the update has not been downloaded"));
    // install_update checks the signature again on the descriptor it unpacks from.
    BREV_TRY(installed,
             install_update(offer_->root, package_, offer_->release.signature, offer_->pubkey, package_rules()));
    discard_download();
    offer_.reset();
    return installed;
}

void UpdateService::discard_download() {
    // Cleared first, so install cannot use a package whose folder is going away. With no folder
    // recorded the call ends here, so calling it twice does no harm.
    package_.clear();
    if (download_folder_.empty()) return;
    std::error_code ec;
    // The error code form does not throw on a file system error, which matters because the
    // destructor calls this. A failure is only logged, and the folder is forgotten either way.
    fs::remove_all(download_folder_, ec);
    if (ec) std::cerr << "[Updater] cannot remove " << download_folder_.string() << ": " << ec.message() << std::endl;
    download_folder_.clear();
}

}  // namespace brev::updater
