// The signature check of update packages, the version pointer of an
// installation and the service that finds, fetches and installs releases: a
// package becomes current only when its signature holds and it unpacks
// whole; every failure leaves the pointer where it was.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "common/files.hpp"
#include "common/json_text.hpp"
#include "support/command_fixture.hpp"
#include "runtime/https_fetch.hpp"
#include "updater/installation.hpp"
#include "updater/minisign.hpp"
#include "updater/release_manifest.hpp"
#include "updater/update_service.hpp"

namespace brev::updater {
namespace {

namespace fs = std::filesystem;
using brev::testing::TempDir;

std::string base64(const std::vector<unsigned char>& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

std::string base64(const std::string& text) { return base64(std::vector<unsigned char>(text.begin(), text.end())); }

// A signer that writes the files minisign writes.
struct TestSigner {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char key_id[8];

    TestSigner() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        randombytes_buf(key_id, sizeof key_id);
    }

    std::string public_key_file() const {
        std::vector<unsigned char> raw{'E', 'd'};
        raw.insert(raw.end(), key_id, key_id + 8);
        raw.insert(raw.end(), pk, pk + sizeof pk);
        return "untrusted comment: minisign public key\n" + base64(raw) + "\n";
    }

    std::string setting() const { return base64(public_key_file()); }

    std::string sign(const std::string& data, bool prehashed, const std::string& comment = "timestamp:1 file:p") const {
        std::vector<unsigned char> message(data.begin(), data.end());
        if (prehashed) {
            message.assign(64, 0);
            crypto_generichash(message.data(), 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
        }
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, message.data(), message.size(), sk);
        std::vector<unsigned char> line{'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), key_id, key_id + 8);
        line.insert(line.end(), sig, sig + sizeof sig);
        std::vector<unsigned char> global_message(sig, sig + sizeof sig);
        global_message.insert(global_message.end(), comment.begin(), comment.end());
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), sk);
        return "untrusted comment: signature\n" + base64(line) + "\ntrusted comment: " + comment + "\n" +
               base64(std::vector<unsigned char>(global, global + sizeof global)) + "\n";
    }
};

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(Minisign, AcceptsBothFormsAndRefusesEveryAlteration) {
    TempDir dir;
    const TestSigner signer, stranger;
    const std::string data = "package bytes\n";
    write(dir / "pkg", data);
    const auto key = parse_public_key_setting(signer.setting());
    ASSERT_TRUE(key) << key.error();

    TestSigner same_id_other_key;
    std::copy(signer.key_id, signer.key_id + 8, same_id_other_key.key_id);
    struct Case {
        const char* name;
        std::string signature;
        const char* refusal;  // nullptr: accepted
    };
    const std::string good = signer.sign(data, true);
    const Case cases[] = {
        {"prehashed", good, nullptr},
        {"legacy", signer.sign(data, false), nullptr},
        {"other data", signer.sign("package bytes?\n", true), "the signature does not match the file"},
        {"trusted comment edited", replaced(good, "timestamp:1", "timestamp:2"),
         "the trusted comment does not match its signature"},
        {"another key id", stranger.sign(data, true), "the signature was made with another key"},
        {"same id, another key", same_id_other_key.sign(data, true), "the signature does not match the file"},
        {"no trusted comment", good.substr(0, good.rfind("trusted comment")), "the signature file is not in minisign form"},
        {"not Base64", replaced(good, "\n", "\n*"), "the signature line is not Base64"},
    };
    const int fd = ::open((dir / "pkg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto& c : cases) {
        const auto verified = verify_file(fd, "pkg", c.signature, *key);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(verified) << c.name << ": " << verified.error();
            EXPECT_EQ(*verified, "timestamp:1 file:p") << c.name;
        } else {
            ASSERT_FALSE(verified) << c.name;
            EXPECT_EQ(verified.error(), c.refusal) << c.name;
        }
    }
    ::close(fd);
}

TEST(Minisign, RefusesKeysThatAreNotEd25519KeyFiles) {
    const TestSigner signer;
    const std::string file = signer.public_key_file();
    EXPECT_TRUE(parse_public_key_file(file));
    EXPECT_FALSE(parse_public_key_setting("###"));
    EXPECT_FALSE(parse_public_key_file(file.substr(file.find('\n') + 1)));  // no comment line
    EXPECT_FALSE(parse_public_key_file("untrusted comment: x\n" + base64(std::string(42, 'x')) + "\n"));
    EXPECT_FALSE(parse_public_key_file("untrusted comment: x\n" + base64(std::string("Ed") + std::string(30, 'x')) + "\n"));
}

// ROOT/versions/V/{manifest.json, bin/brevantile} for each named version.
void add_version(const fs::path& versions, const std::string& v, const std::string& manifest_version) {
    write(versions / v / "manifest.json", to_json_text(Json{{"version", manifest_version}}));
    write(versions / v / "bin" / "brevantile", "#!/bin/sh\necho " + v + "\n");
    fs::permissions(versions / v / "bin" / "brevantile", fs::perms::owner_all);
}

struct Installation {
    TempDir dir;
    fs::path root = dir / "lib";
    Installation() {
        add_version(root / "versions", "1.0", "1.0");
        EXPECT_TRUE(switch_current(root, "1.0"));
    }
};

TEST(VersionPointer, SwitchesInOneRenameAndRefusesFoldersWithoutAProgram) {
    Installation inst;
    add_version(inst.root / "versions", "2.0", "2.0");
    fs::create_directories(inst.root / "versions" / "empty");

    ASSERT_TRUE(switch_current(inst.root, "2.0"));
    EXPECT_EQ(fs::read_symlink(inst.root / "current"), "versions/2.0");
    EXPECT_EQ(*current_version(inst.root), "2.0");
    for (const char* refused : {"empty", "3.0", "../2.0", ".hidden", ""}) {
        EXPECT_FALSE(switch_current(inst.root, refused)) << refused;
        EXPECT_EQ(*current_version(inst.root), "2.0") << refused;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(inst.root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"current", "versions"}));
}

TEST(VersionPointer, ARestartStartsTheCurrentVersionOfAnInstalledProgram) {
    Installation inst;
    add_version(inst.root / "versions", "2.0", "2.0");
    ASSERT_TRUE(switch_current(inst.root, "2.0"));
    const fs::path old_program = inst.root / "versions" / "1.0" / "bin" / "brevantile";
    EXPECT_EQ(installation_root_of(old_program), inst.root);
    EXPECT_EQ(restart_program(old_program), inst.root / "current" / "bin" / "brevantile");
    for (const fs::path& elsewhere : {fs::path("/work/build/bin/brevantile"), inst.root / "versions" / "bin" / "brevantile"}) {
        EXPECT_EQ(installation_root_of(elsewhere), std::nullopt) << elsewhere;
        EXPECT_EQ(restart_program(elsewhere), elsewhere) << elsewhere;
    }
}

// A gzip tarball of `folder`'s one subfolder, as the release step makes it.
fs::path make_package(const fs::path& staging, const std::string& folder) {
    const fs::path out = staging.parent_path() / (folder + ".tar.gz");
    const std::string cmd = "tar -czf '" + out.string() + "' -C '" + staging.string() + "' '" + folder + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_all(const fs::path& p) { return *read_file(p); }

TEST(InstallUpdate, AVerifiedPackageBecomesCurrentAndOlderVersionsGo) {
    Installation inst;
    const TestSigner signer;
    for (const std::string v : {"2.0", "3.0"}) {
        add_version(inst.dir / ("staging-" + v), v, v);
        const fs::path pkg = make_package(inst.dir / ("staging-" + v), v);
        const auto installed = install_update(inst.root, pkg, signer.sign(read_all(pkg), true), signer.setting());
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(*installed, v);
        EXPECT_EQ(*current_version(inst.root), v);
    }
    // 2.0 was running while 3.0 was installed; 1.0 was neither.
    EXPECT_EQ(entries_of(inst.root / "versions"), (std::vector<std::string>{"2.0", "3.0"}));
    EXPECT_EQ(read_all(inst.root / "current" / "bin" / "brevantile"), "#!/bin/sh\necho 3.0\n");
}

TEST(InstallUpdate, EveryFailureLeavesTheRunningVersionCurrentAndNothingBehind) {
    Installation inst;
    const TestSigner signer, stranger;
    add_version(inst.dir / "s-good", "2.0", "2.0");
    add_version(inst.dir / "s-mismatch", "2.1", "9.9");
    add_version(inst.dir / "s-again", "1.0", "1.0");
    fs::create_directories(inst.dir / "s-noprogram" / "2.2");
    write(inst.dir / "s-noprogram" / "2.2" / "manifest.json", R"({"version":"2.2"})");
    const fs::path good = make_package(inst.dir / "s-good", "2.0");
    std::string tampered_bytes = read_all(good);
    tampered_bytes[tampered_bytes.size() / 2] ^= 0x01;
    write(inst.dir / "tampered.tar.gz", tampered_bytes);
    write(inst.dir / "not-a-tarball.tar.gz", "plain text");

    struct Case {
        const char* name;
        fs::path package;
        std::string signature;
        std::string refusal_start;
    };
    const auto signed_by = [](const TestSigner& s, const fs::path& p) { return s.sign(read_all(p), true); };
    const Case cases[] = {
        {"tampered", inst.dir / "tampered.tar.gz", signed_by(signer, good), "verify: the signature does not match"},
        {"other signer", good, signed_by(stranger, good), "verify: the signature was made with another key"},
        {"no tarball", inst.dir / "not-a-tarball.tar.gz", signed_by(signer, inst.dir / "not-a-tarball.tar.gz"), "unpack: "},
        {"manifest mismatch", make_package(inst.dir / "s-mismatch", "2.1"), "", "check: the version folder 2.1 is not the manifest's version 9.9"},
        {"no program", make_package(inst.dir / "s-noprogram", "2.2"), "", "check: the version folder holds no program"},
        {"installed already", make_package(inst.dir / "s-again", "1.0"), "", "check: version 1.0 is already installed"},
    };
    for (const auto& c : cases) {
        const std::string signature = c.signature.empty() ? signed_by(signer, c.package) : c.signature;
        const auto installed = install_update(inst.root, c.package, signature, signer.setting());
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error().rfind(c.refusal_start, 0), 0u) << c.name << ": " << installed.error();
        EXPECT_EQ(*current_version(inst.root), "1.0") << c.name;
        EXPECT_EQ(entries_of(inst.root / "versions"), std::vector<std::string>{"1.0"}) << c.name;
    }
}

TEST(SemanticVersion, OrdersByPrecedenceAndRefusesOtherForms) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of a compared with b
    };
    const Case cases[] = {
        {"1.0.0", "1.0.1", -1},         {"1.2.0", "1.10.0", -1},          {"2.0.0", "1.99.99", 1},
        {"1.0.0-alpha", "1.0.0", -1},   {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-rc.1", "1.0.0", -1}, {"1.0.0+build.5", "1.0.0", 0},
        {"v1.0.0", "1.0.0", 0},         {"0.10.0", "0.9.9", 1},
    };
    for (const auto& c : cases) {
        const auto a = parse_semantic_version(c.a), b = parse_semantic_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(compare_versions(*a, *b)), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(compare_versions(*b, *a)), -c.order) << c.b << " vs " << c.a;
    }
    for (const char* refused : {"", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1..0", "a.b.c",
                                "1.0.0-al pha", "-1.0.0", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semantic_version(refused)) << refused;
}

TEST(ReleaseManifest, ReadsThisPlatformsEntryAndNamesWhatIsMissing) {
    const std::string platform = "linux-x86_64";
    const Json entry{{"url", "https://updates.test/p.tar.gz"}, {"signature", "sig"}};
    const Json good{{"version", "1.1.0"}, {"notes", "Fixes"}, {"pub_date", "2026-12-01T00:00:00Z"},
                    {"platforms", {{platform, entry}}}};
    const auto release = parse_release_manifest(good.dump(), platform);
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->version, "1.1.0");
    EXPECT_EQ(release->notes, "Fixes");
    EXPECT_EQ(release->date, "2026-12-01T00:00:00Z");
    EXPECT_EQ(release->url, "https://updates.test/p.tar.gz");
    EXPECT_EQ(release->signature, "sig");

    const auto without = [&](const char* key) {
        Json j = good;
        j.erase(key);
        return j.dump();
    };
    Json no_signature = good;
    no_signature["platforms"][platform].erase("signature");
    Json numeric_version = good;
    numeric_version["version"] = 2;
    const std::pair<std::string, const char*> refused[] = {
        {"{", "the manifest cannot be read: "},
        {"[]", "the manifest is not a JSON object"},
        {without("version"), "the manifest names no version"},
        {numeric_version.dump(), "the manifest cannot be read: \"version\" is not a text"},
        {without("platforms"), "the manifest offers nothing for linux-x86_64"},
        {no_signature.dump(), "the manifest's entry for linux-x86_64 lacks its url or its signature"},
    };
    for (const auto& [text, refusal] : refused) {
        const auto r = parse_release_manifest(text, platform);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().rfind(refusal, 0), 0u) << r.error();
    }
    EXPECT_FALSE(parse_release_manifest(good.dump(), "linux-riscv64"));
}

TEST(HttpsFetch, RefusesEveryAddressThatIsNotHttps) {
    for (const char* accepted : {"https://updates.test/latest.json", "HTTPS://127.0.0.1:8443/x"})
        EXPECT_TRUE(check_https_address(accepted)) << accepted;
    for (const char* refused : {"http://127.0.0.1:9/latest.json", "file:///etc/passwd", "ftp://updates.test/latest.json",
                                "https:///latest.json", "https://", "updates.test/latest.json", ""}) {
        bool started = false;
        FetchSink sink{[&](std::optional<std::uint64_t>) -> Step { return started = true, Step(); },
                       [&](const char*, std::size_t) -> Step { return started = true, Step(); }, nullptr};
        const Step fetched = fetch_https(refused, {}, sink);
        ASSERT_FALSE(fetched) << refused;
        EXPECT_EQ(fetched.error(), std::string("only https addresses are fetched, not \"") + refused + "\"");
        EXPECT_FALSE(started) << refused;
    }
}

TEST(HttpsFetch, ACancelledTransferStopsWhileTheHostSaysNothing) {
    // A host that takes the connection and never answers the handshake.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/latest.json";
    FetchSink sink{[](std::optional<std::uint64_t>) -> Step { return {}; },
                   [](const char*, std::size_t) -> Step { return {}; }, [] { return true; }};
    const Step fetched = fetch_https(url, {}, sink);
    ::close(listener);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), "cannot fetch " + url + ": the transfer was cancelled");
}

// Serves files from memory in small chunks, as a host would.
struct FakeHost {
    std::map<std::string, std::string> files;
    bool announce_length = true;
    std::vector<std::string> asked;
    std::string ca_file_asked;
    std::size_t delivered = 0;  // bytes the receiver took

    Fetcher fetcher() {
        return [this](const std::string& url, const FetchOptions& options, FetchSink& sink) -> Step {
            asked.push_back(url);
            ca_file_asked = options.ca_file;
            const auto it = files.find(url);
            if (it == files.end()) return fail("cannot fetch " + url + ": 404");
            const std::string& body = it->second;
            if (auto s = sink.started(announce_length ? std::optional<std::uint64_t>(body.size()) : std::nullopt); !s)
                return s;
            for (std::size_t at = 0; at < body.size(); at += 100) {
                const std::size_t n = std::min<std::size_t>(100, body.size() - at);
                if (auto s = sink.chunk(body.data() + at, n); !s) return s;
                delivered += n;
            }
            return {};
        };
    }
};

// An installation running 1.0.0 whose endpoint offers a signed 1.1.0.
struct UpdatableInstallation {
    TempDir dir;
    fs::path root = dir / "lib";
    fs::path scratch = dir / "tmp";
    fs::path program = root / "versions" / "1.0.0" / "bin" / "brevantile";
    TestSigner signer;
    FakeHost host;
    std::string package_bytes;
    static constexpr const char* kEndpoint = "https://updates.test/latest.json";
    static constexpr const char* kPackageUrl = "https://updates.test/brevantile-1.1.0.tar.gz";

    UpdatableInstallation() {
        add_version(root / "versions", "1.0.0", "1.0.0");
        EXPECT_TRUE(switch_current(root, "1.0.0"));
        fs::create_directories(scratch);
        write_settings(Json{{"endpoint", kEndpoint}, {"pubkey", signer.setting()}, {"cafile", "/etc/test-ca.pem"}});
        add_version(dir / "staging", "1.1.0", "1.1.0");
        package_bytes = read_all(make_package(dir / "staging", "1.1.0"));
        host.files[kPackageUrl] = package_bytes;
        offer("1.1.0", kPackageUrl, signer.sign(package_bytes, true));
    }
    void write_settings(const Json& settings) { write(root / "updates.json", settings.dump()); }
    void offer(const std::string& version, const std::string& url, const std::string& signature) {
        const Json entry{{"url", url}, {"signature", signature}};
        host.files[kEndpoint] = Json{{"version", version}, {"notes", "[CRITICAL] Fixes"}, {"pub_date", "2026-12-01"},
                                     {"platforms", {{this_platform(), entry}}}}.dump();
    }
    UpdateService service(UpdateLimits limits = {}) {
        return UpdateService(program, UpdateServiceOptions{host.fetcher(), limits, scratch});
    }
};

TEST(UpdateService, OffersOnlyANewerReleaseForThisPlatform) {
    UpdatableInstallation inst;
    const std::pair<const char*, bool> cases[] = {
        {"1.1.0", true}, {"1.0.1-beta", true}, {"2.0.0", true},
        {"1.0.0", false}, {"0.9.9", false}, {"1.0.0-rc.1", false}, {"1.0.0+rebuilt", false},
    };
    for (const auto& [version, offered] : cases) {
        inst.offer(version, UpdatableInstallation::kPackageUrl, "sig");
        auto service = inst.service();
        const auto checked = service.check();
        ASSERT_TRUE(checked) << version << ": " << checked.error();
        ASSERT_EQ(checked->has_value(), offered) << version;
        if (offered) {
            EXPECT_EQ((*checked)->version, version);
            EXPECT_EQ((*checked)->current_version, "1.0.0");
            EXPECT_EQ((*checked)->body, "[CRITICAL] Fixes");
            EXPECT_EQ((*checked)->date, "2026-12-01");
        } else {
            EXPECT_EQ(service.download([](const Json&) {}).error(), "download: no update has been offered");
        }
    }
    EXPECT_EQ(inst.host.asked.back(), UpdatableInstallation::kEndpoint);
    EXPECT_EQ(inst.host.ca_file_asked, "/etc/test-ca.pem");
}

TEST(UpdateService, RefusesToCheckWithoutSettingsHttpsOrAUsableOffer) {
    UpdatableInstallation inst;
    const auto check_error = [&](const fs::path& program = {}) {
        UpdateService service(program.empty() ? inst.program : program,
                              UpdateServiceOptions{inst.host.fetcher(), {}, inst.scratch});
        const auto checked = service.check();
        return checked ? std::string("offered") : checked.error();
    };
    EXPECT_EQ(check_error(inst.dir / "build" / "bin" / "brevantile"),
              "updates are off: " + (inst.dir / "build" / "bin" / "brevantile").string() + " is not an installed program");
    inst.write_settings(Json{{"endpoint", UpdatableInstallation::kEndpoint}});
    EXPECT_EQ(check_error().rfind("updates are off: ", 0), 0u) << check_error();
    fs::remove(inst.root / "updates.json");
    EXPECT_EQ(check_error(), "updates are off: no update settings in this installation");
    inst.write_settings(Json{{"endpoint", "http://updates.test/latest.json"}, {"pubkey", inst.signer.setting()}});
    EXPECT_EQ(check_error(), "check: the update endpoint: only https addresses are fetched, not \"http://updates.test/latest.json\"");
    inst.write_settings(Json{{"endpoint", UpdatableInstallation::kEndpoint}, {"pubkey", "###"}});
    EXPECT_EQ(check_error().rfind("check: the installation's update key: ", 0), 0u) << check_error();
    EXPECT_TRUE(inst.host.asked.empty());

    inst.write_settings(Json{{"endpoint", UpdatableInstallation::kEndpoint}, {"pubkey", inst.signer.setting()}});
    inst.offer("1.1.0", "http://updates.test/p.tar.gz", "sig");
    EXPECT_EQ(check_error(), "check: the package: only https addresses are fetched, not \"http://updates.test/p.tar.gz\"");
    inst.offer("1.1.0/../../x", UpdatableInstallation::kPackageUrl, "sig");
    EXPECT_EQ(check_error(), "check: the manifest's version \"1.1.0/../../x\" is not a semantic version");
    inst.host.files.erase(UpdatableInstallation::kEndpoint);
    EXPECT_EQ(check_error(), "check: cannot fetch https://updates.test/latest.json: 404");
}

std::vector<fs::path> downloads_in(const fs::path& scratch) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(scratch)) files.push_back(e.path());
    return files;
}

TEST(UpdateService, DownloadsToAPrivateFileReportsProgressAndInstalls) {
    UpdatableInstallation inst;
    auto service = inst.service();
    ASSERT_TRUE(service.check());
    std::vector<Json> events;
    const auto downloaded = service.download([&](const Json& e) { events.push_back(e); });
    ASSERT_TRUE(downloaded) << downloaded.error();

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"contentLength", inst.package_bytes.size()}}));
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    std::uint64_t progressed = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        progressed += events[i]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(progressed, inst.package_bytes.size());

    const auto files = downloads_in(inst.scratch);
    ASSERT_EQ(files.size(), 2u);  // the private folder and the package in it
    EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(files[1]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_all(files[1]), inst.package_bytes);
    EXPECT_EQ(*current_version(inst.root), "1.0.0");

    const auto installed = service.install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, "1.1.0");
    EXPECT_EQ(*current_version(inst.root), "1.1.0");
    EXPECT_TRUE(downloads_in(inst.scratch).empty());
    EXPECT_EQ(service.install().error(), "install: the update has not been downloaded");
}

TEST(UpdateService, ATamperedPackageIsRefusedBeforeAnythingIsUnpacked) {
    UpdatableInstallation inst;
    std::string tampered = inst.package_bytes;
    tampered[tampered.size() / 2] ^= 0x01;
    inst.host.files[UpdatableInstallation::kPackageUrl] = tampered;
    auto service = inst.service();
    ASSERT_TRUE(service.check());
    std::vector<Json> events;
    const auto downloaded = service.download([&](const Json& e) { events.push_back(e); });
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), "verify: the signature does not match the file");
    EXPECT_NE(events.back(), (Json{{"event", "Finished"}}));
    EXPECT_TRUE(downloads_in(inst.scratch).empty());
    EXPECT_EQ(service.install().error(), "install: the update has not been downloaded");
    EXPECT_EQ(*current_version(inst.root), "1.0.0");
    EXPECT_EQ(entries_of(inst.root / "versions"), std::vector<std::string>{"1.0.0"});
}

TEST(UpdateService, SizesFromTheHostAreBounded) {
    UpdatableInstallation inst;
    const std::size_t manifest_size = inst.host.files[UpdatableInstallation::kEndpoint].size();
    const std::size_t package_size = inst.package_bytes.size();
    for (const bool announced : {true, false}) {
        inst.host.announce_length = announced;
        UpdateLimits small_manifest;
        small_manifest.manifest_bytes = manifest_size - 1;
        EXPECT_EQ(inst.service(small_manifest).check().error(),
                  "check: the update manifest is larger than " + std::to_string(manifest_size - 1) + " bytes")
            << announced;

        UpdateLimits small_package;
        small_package.package_bytes = package_size - 1;
        auto service = inst.service(small_package);
        ASSERT_TRUE(service.check());
        inst.host.delivered = 0;
        EXPECT_EQ(service.download([](const Json&) {}).error(),
                  "download: the package is larger than " + std::to_string(package_size - 1) + " bytes")
            << announced;
        // An announced length is refused before a byte is taken.
        if (announced) {
            EXPECT_EQ(inst.host.delivered, 0u);
        }
        EXPECT_TRUE(downloads_in(inst.scratch).empty()) << announced;
    }
    UpdateLimits small_signature;
    small_signature.signature_bytes = 10;
    EXPECT_EQ(inst.service(small_signature).check().error(), "check: the package's signature is larger than 10 bytes");
    EXPECT_EQ(*current_version(inst.root), "1.0.0");
}

}  // namespace
}  // namespace brev::updater
