// Installs a signed update package into the installation this program
// belongs to; the next start of the launcher runs the new version.
//   brevantile-update PACKAGE [SIGNATURE]   (SIGNATURE: PACKAGE.minisig)
#include <csignal>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "common/files.hpp"
#include "updater/installation.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSignatureLimit = 16 * 1024;

int refuse(const std::string& why) {
    std::cerr << "brevantile-update: " << why << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return refuse("usage: brevantile-update PACKAGE [SIGNATURE]");
    // A write past the file-size limit then fails with its cause, as on a
    // full disk, and the install cleans up instead of being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return refuse("cannot find this program: " + ec.message());
    const auto root = brev::updater::installation_root_of(self);
    if (!root) return refuse("not an installed program: " + self.string());
    auto settings = brev::updater::read_update_settings(*root);
    if (!settings) return refuse(settings.error());

    const fs::path package = argv[1];
    const fs::path signature = argc == 3 ? fs::path(argv[2]) : fs::path(package.string() + ".minisig");
    auto text = brev::read_file_bounded(signature, kSignatureLimit);
    if (!text) return refuse("verify: cannot read " + signature.string() + ": " + text.error());
    if (text->truncated) return refuse("verify: " + signature.string() + " is too large for a signature");
    // A package named for a version must hold that version.
    brev::updater::PackageRules rules;
    rules.offered_version = brev::updater::version_offered_by_name(package);
    auto installed = brev::updater::install_update(*root, package, text->bytes, settings->pubkey, rules);
    if (!installed) return refuse(installed.error());
    std::cout << "installed version " << *installed << std::endl;
    return 0;
}
