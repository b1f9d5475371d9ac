// The signature check of update packages, the version pointer of an
// installation and the service that finds, fetches and installs releases: a
// package becomes current only when its signature holds and it unpacks
// whole; every failure leaves the pointer where it was.
#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "common/files.hpp"
#include "common/json_text.hpp"
#include "support/command_fixture.hpp"
#include "support/silent_host.hpp"
#include "runtime/https_fetch.hpp"
#include "updater/installation.hpp"
#include "updater/minisign.hpp"
#include "updater/release_manifest.hpp"
#include "updater/update_service.hpp"

namespace brev::updater {
namespace {

namespace fs = std::filesystem;
using brev::https::cancel_all_fetches;
using brev::https::fetch_bounds;
using brev::https::FetchBounds;
using brev::https::kStallTime;
using brev::https::with_query;
using brev::testing::ScopedEnv;
using brev::testing::SilentHost;
using brev::testing::TempDir;

std::string base64(const std::vector<unsigned char>& bytes) {
    // The length macro counts the terminating NUL that sodium_bin2base64 writes, so the buffer
    // must be that large at first. For 42 bytes it gives 57, and dropping the NUL leaves the 56
    // characters of the encoding.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

std::string base64(const std::string& text) { return base64(std::vector<unsigned char>(text.begin(), text.end())); }

// A signer that writes the files minisign writes.
struct TestSigner {
    // The key id is random and independent of the key pair. A signature carries it so that a
    // verifier can tell "another key" from "wrong data" before it does any cryptography.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char key_id[8];

    TestSigner() {
        // sodium_init returns 0 on the first call, 1 when the library is already set up and -1 on
        // failure, so a second signer in the same process is fine. It has to come before the key
        // and random calls below.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        randombytes_buf(key_id, sizeof key_id);
    }

    // The key line encodes 42 bytes: the two-letter algorithm tag, the 8-byte key id and the
    // 32-byte Ed25519 public key. The comment line above it is part of the form, and the parser
    // refuses a file without it.
    std::string public_key_file() const {
        std::vector<unsigned char> raw{'E', 'd'};
        raw.insert(raw.end(), key_id, key_id + 8);
        raw.insert(raw.end(), pk, pk + sizeof pk);
        return "untrusted comment: minisign public key\n" + base64(raw) + "\n";
    }

    // The installation setting is the Base64 of the whole key file, comment line included, so the
    // key itself is encoded twice.
    std::string setting() const { return base64(public_key_file()); }

    // Makes two signatures with the same key. The first covers the data, or its 64-byte BLAKE2b
    // hash when prehashed; the second covers the first signature together with the trusted
    // comment. Editing either the data or the comment therefore breaks exactly one of the checks,
    // which the tests tell apart by their messages.
    std::string sign(const std::string& data, bool prehashed, const std::string& comment = "timestamp:1 file:p") const {
        std::vector<unsigned char> message(data.begin(), data.end());
        if (prehashed) {
            message.assign(64, 0);
            crypto_generichash(message.data(), 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
        }
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, message.data(), message.size(), sk);
        // The tag tells the verifier which message was signed: "ED" for the hash, "Ed" for the raw
        // data. With the key id and the 64 signature bytes the line holds 74 bytes before
        // encoding.
        std::vector<unsigned char> line{'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), key_id, key_id + 8);
        line.insert(line.end(), sig, sig + sizeof sig);
        // The second signature binds the comment to this particular signature. Only the comment's
        // own text is signed, without the "trusted comment: " label that stands before it in the
        // file.
        std::vector<unsigned char> global_message(sig, sig + sizeof sig);
        global_message.insert(global_message.end(), comment.begin(), comment.end());
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), sk);
        return "untrusted comment: signature\n" + base64(line) + "\ntrusted comment: " + comment + "\n" +
               base64(std::vector<unsigned char>(global, global + sizeof global)) + "\n";
    }
};

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so it
// is flushed and closed by the end of the statement and callers can read the file at once.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Changes just the first occurrence. The text must contain `from`: otherwise find returns npos and
// replace throws std::out_of_range.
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

    // Sharing the key id takes this signer past the id comparison, so its case reaches the
    // signature check itself. The stranger has its own random id and is stopped one step earlier.
    TestSigner same_id_other_key;
    std::copy(signer.key_id, signer.key_id + 8, same_id_other_key.key_id);
    struct Case {
        const char* name;
        std::string signature;
        const char* refusal;  // nullptr: accepted
    };
    // One sound signature is the base for the altered ones. Editing the timestamp leaves the data
    // signature intact, so the refusal must name the trusted comment. Replacing the first newline
    // with a newline and an asterisk puts a character outside the Base64 alphabet at the start of
    // the signature line.
    const std::string good = signer.sign(data, true);
    const Case cases[] = {
        {"prehashed", good, nullptr},
        {"legacy", signer.sign(data, false), nullptr},
        {"other data", signer.sign("package bytes?\n", true), "the signature does not match the file"},
        {"trusted comment edited", replaced(good, "timestamp:1", "timestamp:2"),
         "the trusted comment does not match its signature"},
        {"another key id", stranger.sign(data, true), "the signature was made with another key"},
        {"same id, another key", same_id_other_key.sign(data, true), "the signature does not match the file"},
        {"no trusted comment", good.substr(0, good.rfind("trusted comment")),
         "the signature file is not in minisign form"},
        {"not Base64", replaced(good, "\n", "\n*"), "the signature line is not Base64"},
    };
    // All cases share one descriptor, and the first two must both be accepted. Verification may
    // therefore not depend on the file position that an earlier call left behind.
    const int fd = ::open((dir / "pkg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto& c : cases) {
        const auto verified = verify_file(fd, "pkg", c.signature, *key);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(verified) << c.name << ": " << verified.error();
            // A successful verification yields the trusted comment without its label, so callers
            // get text that the second signature covers.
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
    // The refused files below each break one rule. A key line of 42 times "x" has the right length
    // but the wrong tag; "Ed" followed by 30 characters has the right tag but holds 32 bytes in
    // place of 42.
    EXPECT_TRUE(parse_public_key_file(file));
    EXPECT_FALSE(parse_public_key_setting("###"));
    EXPECT_FALSE(parse_public_key_file(file.substr(file.find('\n') + 1)));  // no comment line
    EXPECT_FALSE(parse_public_key_file("untrusted comment: x\n" + base64(std::string(42, 'x')) + "\n"));
    EXPECT_FALSE(
        parse_public_key_file("untrusted comment: x\n" + base64(std::string("Ed") + std::string(30, 'x')) + "\n"));
}

// ROOT/versions/V/{manifest.json, bin/brevantile} for each named version.
void add_version(const fs::path& versions, const std::string& v, const std::string& manifest_version) {
    // The folder name and the manifest's version are separate arguments so that a test can build a
    // package in which they disagree.
    write(versions / v / "manifest.json", to_json_text(Json{{"version", manifest_version}}));
    // The program is a script that echoes its version, so reading it through the current link
    // shows which version that link leads to.
    write(versions / v / "bin" / "brevantile", "#!/bin/sh\necho " + v + "\n");
    fs::permissions(versions / v / "bin" / "brevantile", fs::perms::owner_all);
}

// A temporary installation with 1.0.0 as its current version. The folder is declared before root
// because root is built from it, and members are initialised in the order of their declaration.
struct Installation {
    TempDir dir;
    fs::path root = dir / "lib";
    Installation() {
        add_version(root / "versions", "1.0.0", "1.0.0");
        EXPECT_TRUE(switch_current(root, "1.0.0"));
    }
};

TEST(VersionPointer, SwitchesInOneRenameAndRefusesFoldersWithoutAProgram) {
    Installation inst;
    add_version(inst.root / "versions", "2.0.0", "2.0.0");
    // This folder exists but has no bin/brevantile, so its refusal shows that a folder alone is
    // not enough to become current.
    fs::create_directories(inst.root / "versions" / "empty");

    ASSERT_TRUE(switch_current(inst.root, "2.0.0"));
    // The link's target is relative to the installation root, so it does not tie the installation
    // to an absolute path.
    EXPECT_EQ(fs::read_symlink(inst.root / "current"), "versions/2.0.0");
    EXPECT_EQ(*current_version(inst.root), "2.0.0");
    // The names cover a folder without a program, a version that is not there, a climbing path, a
    // hidden name and an empty one. After each refusal the pointer must still name 2.0.0.
    for (const char* refused : {"empty", "3.0.0", "../2.0.0", ".hidden", ""}) {
        EXPECT_FALSE(switch_current(inst.root, refused)) << refused;
        EXPECT_EQ(*current_version(inst.root), "2.0.0") << refused;
    }
    // Only the link and the versions folder may remain in the root. A temporary link left over
    // from a switch would show up as a third name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(inst.root)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"current", "versions"}));
}

TEST(VersionPointer, ARestartStartsTheCurrentVersionOfAnInstalledProgram) {
    Installation inst;
    add_version(inst.root / "versions", "2.0.0", "2.0.0");
    ASSERT_TRUE(switch_current(inst.root, "2.0.0"));
    // The running program still has its own version's path after the switch. A restart from that
    // path must go through the current link, which starts 2.0.0 and not 1.0.0 again.
    const fs::path old_program = inst.root / "versions" / "1.0.0" / "bin" / "brevantile";
    EXPECT_EQ(installation_root_of(old_program), inst.root);
    EXPECT_EQ(restart_program(old_program), inst.root / "current" / "bin" / "brevantile");
    // Neither path has the shape root/versions/VERSION/bin/program: the first lies outside a
    // versions folder and the second lacks the version level. Such a program has no installation
    // root and restarts from its own path.
    for (const fs::path& elsewhere :
         {fs::path("/work/build/bin/brevantile"), inst.root / "versions" / "bin" / "brevantile"}) {
        EXPECT_EQ(installation_root_of(elsewhere), std::nullopt) << elsewhere;
        EXPECT_EQ(restart_program(elsewhere), elsewhere) << elsewhere;
    }
}

// A gzip tarball of `folder`'s one subfolder, as the release step makes it.
fs::path make_package(const fs::path& staging, const std::string& folder) {
    // The tarball lands beside the staging folder, named after the packed folder. Two packages of
    // the same version under one parent folder would therefore overwrite each other.
    const fs::path out = staging.parent_path() / (folder + ".tar.gz");
    // With -C the entries start at the version folder, as in 2.0.0/bin/brevantile, and not at the
    // staging path. The single quotes keep spaces in the paths intact for the shell, but a path
    // holding a single quote would break the command.
    const std::string cmd = "tar -czf '" + out.string() + "' -C '" + staging.string() + "' '" + folder + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

// Sorted, because a directory iterator gives no fixed order and the tests compare whole lists.
// Hidden names are listed too, so leftovers of an install are seen.
std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The result is dereferenced without a check, so the file must exist and be readable.
std::string read_all(const fs::path& p) { return *read_file(p); }

TEST(InstallUpdate, AVerifiedPackageBecomesCurrentAndOlderVersionsGo) {
    Installation inst;
    const TestSigner signer;
    // The order matters: each install starts from the version that the one before made current.
    // After the first round 1.0.0 is kept as the version that was running; the second round keeps
    // 2.0.0 in that role and removes 1.0.0.
    for (const std::string v : {"2.0.0", "3.0.0"}) {
        add_version(inst.dir / ("staging-" + v), v, v);
        const fs::path pkg = make_package(inst.dir / ("staging-" + v), v);
        const auto installed = install_update(inst.root, pkg, signer.sign(read_all(pkg), true), signer.setting());
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(*installed, v);
        EXPECT_EQ(*current_version(inst.root), v);
    }
    // 2.0.0 was running while 3.0.0 was installed; 1.0.0 was neither.
    EXPECT_EQ(entries_of(inst.root / "versions"), (std::vector<std::string>{"2.0.0", "3.0.0"}));
    EXPECT_EQ(read_all(inst.root / "current" / "bin" / "brevantile"), "#!/bin/sh\necho 3.0.0\n");
}

TEST(InstallUpdate, EveryFailureLeavesTheRunningVersionCurrentAndNothingBehind) {
    Installation inst;
    const TestSigner signer, stranger;
    // Each staging folder has one flaw that shows only once the package is unpacked: a manifest
    // naming another version, a version equal to or older than the current 1.0.0, a version that
    // is not semantic, or no program file.
    add_version(inst.dir / "s-good", "2.0.0", "2.0.0");
    add_version(inst.dir / "s-mismatch", "2.1.0", "9.9.0");
    add_version(inst.dir / "s-again", "1.0.0", "1.0.0");
    add_version(inst.dir / "s-older", "0.9.0", "0.9.0");
    add_version(inst.dir / "s-banana", "banana", "banana");
    fs::create_directories(inst.dir / "s-noprogram" / "2.2.0");
    write(inst.dir / "s-noprogram" / "2.2.0" / "manifest.json", R"({"version":"2.2.0"})");
    const fs::path good = make_package(inst.dir / "s-good", "2.0.0");
    std::string tampered_bytes = read_all(good);
    // One flipped bit in the middle keeps the size the same, so the change can be found by the
    // signature but not by a length comparison.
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
    // The prefix of a refusal names the stage that stopped the install: verify, then unpack, then
    // check. The plain text file carries a valid signature, so it gets past the first stage and
    // fails in the second.
    const Case cases[] = {
        {"tampered", inst.dir / "tampered.tar.gz", signed_by(signer, good), "verify: the signature does not match"},
        {"other signer", good, signed_by(stranger, good), "verify: the signature was made with another key"},
        {"no tarball", inst.dir / "not-a-tarball.tar.gz", signed_by(signer, inst.dir / "not-a-tarball.tar.gz"),
         "unpack: "},
        {"manifest mismatch", make_package(inst.dir / "s-mismatch", "2.1.0"), "",
         "check: the version folder 2.1.0 is not the manifest's version 9.9.0"},
        {"no program", make_package(inst.dir / "s-noprogram", "2.2.0"), "",
         "check: the version folder holds no program"},
        {"the running version again", make_package(inst.dir / "s-again", "1.0.0"), "",
         "check: the package's version 1.0.0 is not newer than the running version 1.0.0"},
        {"an older version", make_package(inst.dir / "s-older", "0.9.0"), "",
         "check: the package's version 0.9.0 is not newer than the running version 1.0.0"},
        {"not semantic", make_package(inst.dir / "s-banana", "banana"), "",
         "check: the package's version \"banana\" is not a semantic version: manifest.json names its version as "
         "MAJOR.MINOR.PATCH, optionally followed by -PRERELEASE and +BUILD"},
    };
    for (const auto& c : cases) {
        // An empty signature in the table stands for a correct one by the trusted signer. Those
        // packages must pass verification, so that the later checks are what refuses them.
        const std::string signature = c.signature.empty() ? signed_by(signer, c.package) : c.signature;
        const auto installed = install_update(inst.root, c.package, signature, signer.setting());
        ASSERT_FALSE(installed) << c.name;
        // rfind with position 0 can match only at the start, so this is a prefix test. It leaves
        // room for details after the prefix, such as the archive library's own message.
        EXPECT_EQ(installed.error().rfind(c.refusal_start, 0), 0u) << c.name << ": " << installed.error();
        EXPECT_EQ(*current_version(inst.root), "1.0.0") << c.name;
        // The listing must hold 1.0.0 alone, so neither the refused version nor a folder used for
        // unpacking may remain.
        EXPECT_EQ(entries_of(inst.root / "versions"), std::vector<std::string>{"1.0.0"}) << c.name;
    }
}

TEST(SemanticVersion, OrdersByPrecedenceAndRefusesOtherForms) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of a compared with b
    };
    // Number parts compare as numbers: 1.2.0 is below 1.10.0 although "10" sorts before "2" as
    // text, and beta.2 is below beta.11 likewise. A pre-release is below its release, a numeric
    // identifier is below a word, and build metadata does not count. A leading "v" is accepted.
    const Case cases[] = {
        {"1.0.0", "1.0.1", -1},
        {"1.2.0", "1.10.0", -1},
        {"2.0.0", "1.99.99", 1},
        {"1.0.0-alpha", "1.0.0", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0+build.5", "1.0.0", 0},
        {"v1.0.0", "1.0.0", 0},
        {"0.10.0", "0.9.9", 1},
    };
    for (const auto& c : cases) {
        const auto a = parse_semantic_version(c.a), b = parse_semantic_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        // compare_versions is held only to the sign of its result, so its value is reduced to -1,
        // 0 or 1 first. Comparing in both directions also checks that swapping the arguments flips
        // the order.
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(compare_versions(*a, *b)), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(compare_versions(*b, *a)), -c.order) << c.b << " vs " << c.a;
    }
    // Three number parts are required, without leading zeros, and a "-" or "+" must be followed by
    // something. The last entry has twenty nines, more than 64 bits can hold, so it must be
    // refused and not wrap around.
    for (const char* refused : {"", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1..0", "a.b.c",
                                "1.0.0-al pha", "-1.0.0", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semantic_version(refused)) << refused;
}

TEST(ReleaseManifest, ReadsThisPlatformsEntryAndNamesWhatIsMissing) {
    const std::string platform = "linux-x86_64";
    const Json entry{{"url", "https://updates.test/p.tar.gz"}, {"signature", "sig"}};
    // The complete manifest from which the refused ones are derived. Each variant copies it and
    // changes one thing, so a refusal can be traced to that change.
    const Json good{{"version", "1.1.0"},
                    {"notes", "Fixes"},
                    {"pub_date", "2026-12-01T00:00:00Z"},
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
    // Each pair holds a manifest text and the start of its refusal. A version given as the number
    // 2 is reported as having the wrong type, not as missing, and an entry without its signature
    // is refused even though its url is there.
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
    // The same sound manifest is refused for a platform it has no entry for, so an offer for one
    // platform is not taken for another.
    EXPECT_FALSE(parse_release_manifest(good.dump(), "linux-riscv64"));
}

TEST(HttpsFetch, RefusesEveryAddressThatIsNotHttps) {
    // The scheme is compared without regard to case, and a numeric host with a port is accepted.
    // An address with an empty host is refused even though its scheme is right.
    for (const char* accepted : {"https://updates.test/latest.json", "HTTPS://127.0.0.1:8443/x"})
        EXPECT_TRUE(check_https_address(accepted)) << accepted;
    for (const char* refused :
         {"http://127.0.0.1:9/latest.json", "file:///etc/passwd", "ftp://updates.test/latest.json",
          "https:///latest.json", "https://", "updates.test/latest.json", ""}) {
        bool started = false;
        // Both callbacks set the flag and then report success. If the address check came after the
        // transfer had begun, the flag would show it.
        FetchSink sink{[&](std::optional<std::uint64_t>) -> Step { return started = true, Step(); },
                       [&](const char*, std::size_t) -> Step { return started = true, Step(); }, nullptr};
        const Step fetched = fetch_https(refused, {}, sink);
        ASSERT_FALSE(fetched) << refused;
        EXPECT_EQ(fetched.error(), std::string("only https addresses are fetched, not \"") + refused + "\"");
        EXPECT_FALSE(started) << refused;
    }
}

TEST(HttpsFetch, ACancelledTransferStopsWhileTheHostSaysNothing) {
    const SilentHost host;
    const std::string url = host.url("/latest.json");
    // The third member of the sink is asked whether to cancel. It answers yes from the start, so
    // the fetch has to ask it while no data arrives, not only when a chunk comes in.
    FetchSink sink{[](std::optional<std::uint64_t>) -> Step { return {}; },
                   [](const char*, std::size_t) -> Step { return {}; }, [] { return true; }};
    const Step fetched = fetch_https(url, {}, sink);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), "cannot fetch " + url + ": the transfer was cancelled");
}

// Accepts any answer and throws the bytes away. The null third member means that the caller has no
// cancel check of its own, so only the time bounds or the program-wide cancel can stop the fetch.
FetchSink discarding_sink() {
    return FetchSink{[](std::optional<std::uint64_t>) -> Step { return {}; },
                     [](const char*, std::size_t) -> Step { return {}; }, nullptr};
}

TEST(HttpsFetch, ASilentHostMeetsTheDeadlineWhichSaysSo) {
    const SilentHost host;
    // The environment lowers the deadline to one second, which keeps the test short; the same
    // number must appear in the error text.
    const ScopedEnv deadline("BREVANTILE_FETCH_DEADLINE_SECONDS", "1");
    const std::string url = host.url("/latest.json");
    auto sink = discarding_sink();
    const auto began = std::chrono::steady_clock::now();
    const Step fetched = fetch_https(url, {}, sink);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), "cannot fetch " + url + ": the host did not send its whole answer within 1 s");
    // The limit is far above the one-second deadline to allow for a slow machine, yet still shows
    // that the deadline ended the wait.
    EXPECT_LT(took, std::chrono::seconds(15));
}

TEST(HttpsFetch, TheEnvironmentOnlyLowersTheBounds) {
    FetchOptions options;
    options.deadline = std::chrono::seconds(20);
    struct Case {
        const char* deadline;
        const char* stall;
        long want_deadline, want_stall;
    };
    // A smaller whole number lowers a bound: 5 against the option's 20 gives 5. A larger one is
    // ignored, so 100 leaves 20. Text, zero, negative numbers and numbers with a unit such as "4s"
    // are ignored as well, and the bound stays as it was.
    const Case cases[] = {
        {nullptr, nullptr, 20, kStallTime.count()},
        {"5", nullptr, 5, kStallTime.count()},
        {nullptr, "2", 20, 2},
        {"100", "100", 20, kStallTime.count()},
        {"x", "0", 20, kStallTime.count()},
        {"-3", "4s", 20, kStallTime.count()},
    };
    for (const auto& c : cases) {
        // A null entry leaves its variable unset. Both variables are removed right after the
        // bounds are read, so a value from one case cannot leak into the next.
        if (c.deadline) ::setenv("BREVANTILE_FETCH_DEADLINE_SECONDS", c.deadline, 1);
        if (c.stall) ::setenv("BREVANTILE_FETCH_STALL_SECONDS", c.stall, 1);
        const FetchBounds b = fetch_bounds(options);
        ::unsetenv("BREVANTILE_FETCH_DEADLINE_SECONDS");
        ::unsetenv("BREVANTILE_FETCH_STALL_SECONDS");
        EXPECT_EQ(b.deadline.count(), c.want_deadline) << (c.deadline ? c.deadline : "-");
        EXPECT_EQ(b.stall.count(), c.want_stall) << (c.stall ? c.stall : "-");
    }
}

// The flag is for the program's end and stays set, so it is raised in a child.
TEST(HttpsFetchDeathTest, EndingTheProgramStopsAFetchUnderWayAndRefusesLaterOnes) {
    // The threadsafe style runs the test program anew for the child and does not just fork it.
    // That matters here because the statement starts a thread, and a fork of a process with
    // threads copies only the calling one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SilentHost host;
    const std::string url = host.url("/catalogue");
    // The child gives the fetch 300 ms to get under way, cancels all fetches, and exits with 0
    // only if the fetch ended within 5 seconds and a later one got the same cancelled error. Both
    // errors go to stderr, where the parent looks for the message; the exit code and the message
    // must both match.
    EXPECT_EXIT(
        {
            auto sink = discarding_sink();
            Step under_way = fail(std::string("not run"));
            std::thread fetching([&] { under_way = fetch_https(url, {}, sink); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto began = std::chrono::steady_clock::now();
            cancel_all_fetches();
            fetching.join();
            const bool quick = std::chrono::steady_clock::now() - began < std::chrono::seconds(5);
            const std::string cancelled = "cannot fetch " + url + ": the transfer was cancelled";
            const Step later = fetch_https(url, {}, sink);
            std::cerr << (under_way ? "answered" : under_way.error()) << "|" << (later ? "answered" : later.error());
            std::exit(
                quick && !under_way && under_way.error() == cancelled && !later && later.error() == cancelled ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "transfer was cancelled");
}

TEST(HttpsFetch, AQueryGoesBeforeTheFragmentAndAfterAnyQuery) {
    // A fragment must stay last, so the new parameter goes in before "#top". It is joined with "&"
    // when a query is already there and with "?" otherwise. An address without a path gets "/"
    // first, as the port example shows.
    const std::pair<const char*, const char*> cases[] = {
        {"https://c.test/api", "https://c.test/api?query=templates.getActiveTemplates"},
        {"https://c.test/api#top", "https://c.test/api?query=templates.getActiveTemplates#top"},
        {"https://c.test/api?key=1", "https://c.test/api?key=1&query=templates.getActiveTemplates"},
        {"https://c.test/api?key=1#top", "https://c.test/api?key=1&query=templates.getActiveTemplates#top"},
        {"https://c.test:8443", "https://c.test:8443/?query=templates.getActiveTemplates"},
    };
    for (const auto& [address, expected] : cases) {
        const auto built = with_query(address, "query", "templates.getActiveTemplates");
        ASSERT_TRUE(built) << address << ": " << built.error();
        EXPECT_EQ(*built, expected) << address;
    }
    // The ampersand in the value is encoded as %26, since it would otherwise begin a new
    // parameter, and the space becomes a plus sign.
    const auto spaced = with_query("https://c.test/api", "query", "a b&c");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(*spaced, "https://c.test/api?query=a+b%26c");
    // An address that cannot be parsed gives an error and not a half-built result.
    EXPECT_FALSE(with_query("https://c test/ api", "query", "x"));
}

// Serves files from memory in small chunks, as a host would.
struct FakeHost {
    // Keyed by the full address, so a request for any other address is answered as a 404. Tests
    // change the map to alter what the host offers.
    std::map<std::string, std::string> files;
    // When false, the receiver is told no length and can find an oversized answer only by counting
    // what arrives.
    bool announce_length = true;
    std::vector<std::string> asked;
    std::string ca_file_asked;
    std::size_t delivered = 0;  // bytes the receiver took

    // The returned function holds a pointer to this host. The host must outlive each service built
    // with it and must not be moved in the meantime; in return, changes to the files take effect
    // at the next fetch.
    Fetcher fetcher() {
        return [this](const std::string& url, const FetchOptions& options, FetchSink& sink) -> Step {
            asked.push_back(url);
            ca_file_asked = options.ca_file;
            const auto it = files.find(url);
            if (it == files.end()) return fail("cannot fetch " + url + ": 404");
            const std::string& body = it->second;
            // The receiver hears of the answer before the first byte and may refuse it there. Its
            // error is passed on unchanged, so the caller sees the receiver's reason and not a
            // transfer error.
            if (auto s = sink.started(announce_length ? std::optional<std::uint64_t>(body.size()) : std::nullopt); !s)
                return s;
            // A body of 250 bytes goes out as chunks of 100, 100 and 50; an empty body produces no
            // chunk.
            for (std::size_t at = 0; at < body.size(); at += 100) {
                const std::size_t n = std::min<std::size_t>(100, body.size() - at);
                if (auto s = sink.chunk(body.data() + at, n); !s) return s;
                // Counted only after the receiver has accepted the chunk, so a refused chunk does
                // not add to the total.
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
    // The service is given the path of the running program and derives the installation root from
    // it, so this path needs the real versions/1.0.0/bin layout.
    fs::path program = root / "versions" / "1.0.0" / "bin" / "brevantile";
    TestSigner signer;
    FakeHost host;
    std::string package_bytes;
    static constexpr const char* kEndpoint = "https://updates.test/latest.json";
    static constexpr const char* kPackageUrl = "https://updates.test/brevantile-1.1.0.tar.gz";

    // The order matters: the settings hold the signer's public key, and the offer needs the
    // signature over the finished package. The package is built outside the root, so nothing of
    // 1.1.0 is in the installation until an install puts it there.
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
    // Replaces the manifest at the endpoint. The arguments are not checked against each other, so
    // a test can offer a version, address or signature that does not fit the package.
    void offer(const std::string& version, const std::string& url, const std::string& signature) {
        const Json entry{{"url", url}, {"signature", signature}};
        host.files[kEndpoint] = Json{{"version", version},
                                     {"notes", "[CRITICAL] Fixes"},
                                     {"pub_date", "2026-12-01"},
                                     {"platforms", {{this_platform(), entry}}}}
                                    .dump();
    }
    // Each call makes a new service with no memory of an earlier check or download. It refers to
    // this object's host and may not outlive it.
    UpdateService service(UpdateLimits limits = {}) {
        return UpdateService(program, UpdateServiceOptions{host.fetcher(), limits, scratch});
    }
};

TEST(UpdateService, OffersOnlyANewerReleaseForThisPlatform) {
    UpdatableInstallation inst;
    // The running version is 1.0.0. The beta of 1.0.1 is newer than that, while 1.0.0-rc.1 is
    // older, and build metadata alone makes no new version, so 1.0.0+rebuilt is not offered.
    const std::pair<const char*, bool> cases[] = {
        {"1.1.0", true},  {"1.0.1-beta", true},  {"2.0.0", true},          {"1.0.0", false},
        {"0.9.9", false}, {"1.0.0-rc.1", false}, {"1.0.0+rebuilt", false},
    };
    for (const auto& [version, offered] : cases) {
        inst.offer(version, UpdatableInstallation::kPackageUrl, "sig");
        // A new service per case keeps an offer from an earlier version out of the refused ones.
        // The signature is the placeholder "sig", which a check passes over: it is compared with
        // the package only in the download.
        auto service = inst.service();
        const auto checked = service.check();
        // The result has two layers: an error if the check failed, and inside a success an empty
        // value if there is no newer release. Being up to date is not an error.
        ASSERT_TRUE(checked) << version << ": " << checked.error();
        ASSERT_EQ(checked->has_value(), offered) << version;
        if (offered) {
            EXPECT_EQ((*checked)->version, version);
            EXPECT_EQ((*checked)->current_version, "1.0.0");
            EXPECT_EQ((*checked)->body, "[CRITICAL] Fixes");
            EXPECT_EQ((*checked)->date, "2026-12-01");
        } else {
            // Without an offer the download has no address to fetch, so it must refuse and not
            // fall back on the manifest.
            EXPECT_EQ(service.download([](const Json&) {}).error(), "download: no update has been offered");
        }
    }
    // The last request was for the manifest, and the certificate file from the settings reached
    // the fetch options.
    EXPECT_EQ(inst.host.asked.back(), UpdatableInstallation::kEndpoint);
    EXPECT_EQ(inst.host.ca_file_asked, "/etc/test-ca.pem");
}

TEST(UpdateService, RefusesToCheckWithoutSettingsHttpsOrAUsableOffer) {
    UpdatableInstallation inst;
    // Builds a new service for each call, so edited settings are read afresh. An empty path stands
    // for the installed program, and a successful check is returned as "offered" so that it cannot
    // be mistaken for a refusal.
    const auto check_error = [&](const fs::path& program = {}) {
        UpdateService service(program.empty() ? inst.program : program,
                              UpdateServiceOptions{inst.host.fetcher(), {}, inst.scratch});
        const auto checked = service.check();
        return checked ? std::string("offered") : checked.error();
    };
    EXPECT_EQ(
        check_error(inst.dir / "build" / "bin" / "brevantile"),
        "updates are off: " + (inst.dir / "build" / "bin" / "brevantile").string() + " is not an installed program");
    // Settings without a public key switch updates off, as a missing settings file does. A key
    // that is present but unusable is reported as a failed check.
    inst.write_settings(Json{{"endpoint", UpdatableInstallation::kEndpoint}});
    EXPECT_EQ(check_error().rfind("updates are off: ", 0), 0u) << check_error();
    fs::remove(inst.root / "updates.json");
    EXPECT_EQ(check_error(), "updates are off: no update settings in this installation");
    inst.write_settings(Json{{"endpoint", "http://updates.test/latest.json"}, {"pubkey", inst.signer.setting()}});
    EXPECT_EQ(check_error(),
              "check: the update endpoint: only https addresses are fetched, not \"http://updates.test/latest.json\"");
    inst.write_settings(Json{{"endpoint", UpdatableInstallation::kEndpoint}, {"pubkey", "###"}});
    EXPECT_EQ(check_error().rfind("check: the installation's update key: ", 0), 0u) << check_error();
    // The refusals so far must come before a request is made: the host may not be asked when the
    // program, the settings, the endpoint or the key is unusable.
    EXPECT_TRUE(inst.host.asked.empty());

    // With sound settings the manifest is fetched, and the remaining refusals come from its
    // content. The address of the package must be https as well, whatever the endpoint used.
    inst.write_settings(Json{{"endpoint", UpdatableInstallation::kEndpoint}, {"pubkey", inst.signer.setting()}});
    inst.offer("1.1.0", "http://updates.test/p.tar.gz", "sig");
    EXPECT_EQ(check_error(),
              "check: the package: only https addresses are fetched, not \"http://updates.test/p.tar.gz\"");
    // The version also serves as a folder name, so text that climbs out of a folder has to be
    // refused. The semantic version rule does that, since it allows no slash.
    inst.offer("1.1.0/../../x", UpdatableInstallation::kPackageUrl, "sig");
    EXPECT_EQ(check_error(), "check: the manifest's version \"1.1.0/../../x\" is not a semantic version");
    inst.host.files.erase(UpdatableInstallation::kEndpoint);
    EXPECT_EQ(check_error(), "check: cannot fetch https://updates.test/latest.json: 404");
}

// Lists folders as well as files. A recursive iterator visits a folder before its contents, which
// is why the tests may take the first entry as the folder. The scratch folder itself must exist,
// or the iterator throws.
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

    // One start, at least one progress report and the finish make three events, the least a
    // non-empty package can give.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"contentLength", inst.package_bytes.size()}}));
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    std::uint64_t progressed = 0;
    // The loop leaves out the first and the last event. The lengths are those of single chunks and
    // not running totals, so they have to add up to the size of the package.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        progressed += events[i]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(progressed, inst.package_bytes.size());

    const auto files = downloads_in(inst.scratch);
    ASSERT_EQ(files.size(), 2u);  // the private folder and the package in it
    // The folder is open to its owner alone and the file carries only the owner's read and write
    // bits, so other users can neither swap nor read the package between download and install.
    EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(files[1]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_all(files[1]), inst.package_bytes);
    // A finished download changes nothing in the installation; only the install call below moves
    // the pointer.
    EXPECT_EQ(*current_version(inst.root), "1.0.0");

    const auto installed = service.install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, "1.1.0");
    EXPECT_EQ(*current_version(inst.root), "1.1.0");
    // The install removes the package together with its private folder and forgets the download,
    // so a second install has nothing to work on.
    EXPECT_TRUE(downloads_in(inst.scratch).empty());
    EXPECT_EQ(service.install().error(), "install: the update has not been downloaded");
}

TEST(UpdateService, ATamperedPackageIsRefusedBeforeAnythingIsUnpacked) {
    UpdatableInstallation inst;
    // The manifest still carries the signature of the original bytes. The altered package has the
    // same length, so no size check can catch it.
    std::string tampered = inst.package_bytes;
    tampered[tampered.size() / 2] ^= 0x01;
    inst.host.files[UpdatableInstallation::kPackageUrl] = tampered;
    auto service = inst.service();
    ASSERT_TRUE(service.check());
    std::vector<Json> events;
    const auto downloaded = service.download([&](const Json& e) { events.push_back(e); });
    ASSERT_FALSE(downloaded);
    // The error comes from the download, which verifies the package itself and does not leave that
    // to the install.
    EXPECT_EQ(downloaded.error(), "verify: the signature does not match the file");
    // A listener takes the finish event as success, so it may not be sent for a package that was
    // refused after its last byte arrived.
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
    // The bound must hold whether or not the host announces a length, and must give the same
    // message. With a length the transfer is refused at its start; without one the receiver stops
    // once the bytes it has counted pass the limit.
    for (const bool announced : {true, false}) {
        inst.host.announce_length = announced;
        UpdateLimits small_manifest;
        // One byte below the real size is the tightest limit that must still refuse, so an error
        // by one in the comparison would show.
        small_manifest.manifest_bytes = manifest_size - 1;
        EXPECT_EQ(inst.service(small_manifest).check().error(),
                  "check: the update manifest is larger than " + std::to_string(manifest_size - 1) + " bytes")
            << announced;

        UpdateLimits small_package;
        small_package.package_bytes = package_size - 1;
        auto service = inst.service(small_package);
        ASSERT_TRUE(service.check());
        // The check has just fetched the manifest through the same host, so the count is reset to
        // measure the package alone.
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
    // The signature comes inside the manifest, so its size is judged in the check, before a
    // package is fetched.
    small_signature.signature_bytes = 10;
    EXPECT_EQ(inst.service(small_signature).check().error(), "check: the package's signature is larger than 10 bytes");
    EXPECT_EQ(*current_version(inst.root), "1.0.0");
}

// ---- what an unpacked package may hold ----

struct TarEntry {
    // The defaults describe an empty regular file with mode 0644, so a table row names only what
    // differs. The constructor is not explicit, which lets a braced list in a table become an
    // entry.
    TarEntry(std::string p, mode_t t = AE_IFREG, mode_t m = 0644, std::string d = {}, std::string l = {},
             bool h = false)
        : path(std::move(p)), type(t), perm(m), data(std::move(d)), link(std::move(l)), hard(h) {}
    std::string path;
    mode_t type;
    mode_t perm;
    std::string data;
    std::string link;  // a symbolic link's target, or a hard link's source
    bool hard;
};

// A gzip tarball written entry by entry, so that it can hold what no tar
// command run by a user would put there (devices without root, odd paths).
void write_tarball(const fs::path& out, const std::vector<TarEntry>& entries) {
    // The function returns void because the ASSERT macros leave it with a plain return. A failed
    // step also marks the calling test as failed.
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_pax_restricted(a), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK);
    for (const auto& t : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, t.path.c_str());
        archive_entry_set_filetype(e, t.type);
        archive_entry_set_perm(e, t.perm);
        // A hard link is tested for first because its entry type is that of a regular file; the
        // link field then names an earlier entry of the archive and not a target path.
        if (t.hard) {
            archive_entry_set_hardlink(e, t.link.c_str());
        } else if (t.type == AE_IFLNK) {
            archive_entry_set_symlink(e, t.link.c_str());
        }
        if (t.type == AE_IFCHR || t.type == AE_IFBLK) archive_entry_set_rdev(e, makedev(8, 0));
        // The size in the header must match the bytes that follow. Folders, links and devices have
        // no content, so they are written with size 0; only a regular file that is not a hard link
        // states its length.
        archive_entry_set_size(e, t.type == AE_IFREG && !t.hard ? static_cast<la_int64_t>(t.data.size()) : 0);
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << t.path << ": " << archive_error_string(a);
        if (!t.data.empty()) {
            ASSERT_EQ(archive_write_data(a, t.data.data(), t.data.size()), static_cast<la_ssize_t>(t.data.size()));
        }
        archive_entry_free(e);
    }
    // Closing writes out what is still buffered, so its result is checked before the handle is
    // freed. Without it the tarball on disk could be incomplete.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// A sound version folder 2.0.0, and after it `extra`.
std::vector<TarEntry> version_entries(std::vector<TarEntry> extra, bool with_program = true) {
    // Folders come before their contents, and the extra entries come last, so a link among them
    // can point at a folder or a program that has already been unpacked.
    std::vector<TarEntry> entries{
        {"2.0.0/", AE_IFDIR, 0755},
        {"2.0.0/manifest.json", AE_IFREG, 0644, R"({"version":"2.0.0","program":"bin/brevantile"})"},
        {"2.0.0/bin/", AE_IFDIR, 0755},
        {"2.0.0/share/", AE_IFDIR, 0755},
    };
    // Without the program, its path is free for an extra entry, so a test can put a link in its
    // place.
    if (with_program) entries.push_back({"2.0.0/bin/brevantile", AE_IFREG, 0755, "#!/bin/sh\necho 2.0.0\n"});
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

mode_t mode_of(const fs::path& p) {
    // lstat describes a link itself and not its target, which the tests need to see whether a link
    // was kept as a link. On failure the zeroed struct gives mode 0.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

TEST(InstallUpdate, APackageHoldingAnythingButFilesFoldersAndInnerLinksIsRefused) {
    Installation inst;
    const TestSigner signer;
    const std::string only = ": only files, folders and symbolic links are unpacked";
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        std::string refusal;
    };
    // Links are judged by where they lead, step by step. From 2.0.0/share, "../bin/../.." goes up
    // to 2.0.0, into bin, back to 2.0.0 and then out of it, so it is refused although it passes
    // through an inner folder. A program that is a link to an inner file gets through unpacking
    // and is stopped by the later check.
    const Case cases[] = {
        {"a character device", version_entries({{"2.0.0/share/sda", AE_IFCHR, 0660}}),
         "unpack: the package holds a character device at \"2.0.0/share/sda\"" + only},
        {"a block device", version_entries({{"2.0.0/share/disk", AE_IFBLK, 0660}}),
         "unpack: the package holds a block device at \"2.0.0/share/disk\"" + only},
        {"a FIFO", version_entries({{"2.0.0/share/pipe", AE_IFIFO, 0644}}),
         "unpack: the package holds a FIFO at \"2.0.0/share/pipe\"" + only},
        {"a hard link", version_entries({{"2.0.0/bin/again", AE_IFREG, 0755, "", "2.0.0/bin/brevantile", true}}),
         "unpack: the package holds a hard link at \"2.0.0/bin/again\"" + only},
        {"the program as a link to a shell",
         version_entries({{"2.0.0/bin/brevantile", AE_IFLNK, 0777, "", "/bin/sh"}}, false),
         "unpack: the package's link \"2.0.0/bin/brevantile\" to \"/bin/sh\" leads outside its version folder"},
        {"the program as a link inside",
         version_entries({{"2.0.0/share/real", AE_IFREG, 0755, "#!/bin/sh\n"},
                          {"2.0.0/bin/brevantile", AE_IFLNK, 0777, "", "../share/real"}},
                         false),
         "check: the program bin/brevantile is a link, not a file of its own"},
        {"a link out of the folder", version_entries({{"2.0.0/share/etc", AE_IFLNK, 0777, "", "../../../../etc"}}),
         "unpack: the package's link \"2.0.0/share/etc\" to \"../../../../etc\" leads outside its version folder"},
        {"a link that climbs after a name", version_entries({{"2.0.0/share/up", AE_IFLNK, 0777, "", "../bin/../.."}}),
         "unpack: the package's link \"2.0.0/share/up\" to \"../bin/../..\" leads outside its version folder"},
        {"a path that climbs", version_entries({{"2.0.0/../2.0.0-escaped", AE_IFREG, 0644, "x"}}),
         "unpack: the package's entry \"2.0.0/../2.0.0-escaped\" leaves its folder"},
        {"an absolute path", version_entries({{(inst.dir / "escaped").string(), AE_IFREG, 0644, "x"}}),
         "unpack: the package's entry \"" + (inst.dir / "escaped").string() + "\" has an absolute path"},
        {"a file written through an inner link",
         version_entries({{"2.0.0/lib", AE_IFLNK, 0777, "", "share"}, {"2.0.0/lib/x", AE_IFREG, 0644, "x"}}),
         "unpack: the package's entry \"2.0.0/lib/x\" lies below a link or a file"},
    };
    for (const auto& c : cases) {
        const fs::path pkg = inst.dir / "crafted.tar.gz";
        write_tarball(pkg, c.entries);
        // Each crafted package has a valid signature by the trusted key, so the refusal rests on
        // its contents alone: a good signature does not excuse a device or a climbing path.
        const auto installed = install_update(inst.root, pkg, signer.sign(read_all(pkg), true), signer.setting());
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error(), c.refusal) << c.name;
        EXPECT_EQ(*current_version(inst.root), "1.0.0") << c.name;
        EXPECT_EQ(entries_of(inst.root / "versions"), std::vector<std::string>{"1.0.0"}) << c.name;
        // symlink_status does not follow links, so even a dangling link at that place would be
        // found.
        EXPECT_FALSE(fs::exists(fs::symlink_status(inst.dir / "escaped"))) << c.name;
    }
}

TEST(InstallUpdate, SetIdAndWorldWriteBitsAreDroppedAndInnerLinksKept) {
    Installation inst;
    const TestSigner signer;
    const fs::path pkg = inst.dir / "modes.tar.gz";
    // The set-user, set-group and sticky bits and write access for others are removed; the
    // remaining bits stay. So 06755 becomes 0755, 0666 and 02664 become 0664, and the folder's
    // 01777 becomes 0775.
    write_tarball(pkg, version_entries({
                           {"2.0.0/bin/helper", AE_IFREG, 06755, "#!/bin/sh\n"},
                           {"2.0.0/share/open.txt", AE_IFREG, 0666, "x"},
                           {"2.0.0/share/group.txt", AE_IFREG, 02664, "x"},
                           {"2.0.0/share/tmp/", AE_IFDIR, 01777},
                           {"2.0.0/share/program", AE_IFLNK, 0777, "", "../bin/brevantile"},
                       }));
    const auto installed = install_update(inst.root, pkg, signer.sign(read_all(pkg), true), signer.setting());
    ASSERT_TRUE(installed) << installed.error();
    const fs::path v = inst.root / "versions" / "2.0.0";
    // The mask 07777 takes in the three special bits along with the nine permission bits, so one
    // that was kept would fail the comparison.
    EXPECT_EQ(mode_of(v / "bin" / "brevantile") & 07777, 0755u);
    EXPECT_EQ(mode_of(v / "bin" / "helper") & 07777, 0755u);
    EXPECT_EQ(mode_of(v / "share" / "open.txt") & 07777, 0664u);
    EXPECT_EQ(mode_of(v / "share" / "group.txt") & 07777, 0664u);
    EXPECT_EQ(mode_of(v / "share" / "tmp") & 07777, 0775u);
    // An inner link is kept with its relative target unchanged, and reading through it reaches the
    // program of the same version.
    EXPECT_TRUE(S_ISLNK(mode_of(v / "share" / "program")));
    EXPECT_EQ(fs::read_symlink(v / "share" / "program"), "../bin/brevantile");
    EXPECT_EQ(read_all(v / "share" / "program"), "#!/bin/sh\necho 2.0.0\n");
}

// Packages 2.0.0, 3.0.0, ... signed by `signer`, one per version.
std::vector<fs::path> packages_of(const fs::path& dir, const std::vector<std::string>& versions) {
    // The paths come back in the order of the versions. The packages carry no signature here; each
    // caller signs the bytes of the one it installs.
    std::vector<fs::path> out;
    for (const auto& v : versions) {
        add_version(dir / ("s-" + v), v, v);
        out.push_back(make_package(dir / ("s-" + v), v));
    }
    return out;
}

TEST(InstallUpdate, AnInstallWaitsWhileAnotherHoldsTheInstallation) {
    Installation inst;
    const TestSigner signer;
    const fs::path pkg = packages_of(inst.dir.path(), {"2.0.0"}).front();
    const std::string signature = signer.sign(read_all(pkg), true);
    // The test opens the lock file itself. A flock lock belongs to the open file and not to the
    // process, so it also blocks an install in another thread of this program that opens the file
    // on its own.
    const int held = ::open((inst.root / ".install-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto installing =
        std::async(std::launch::async, [&] { return install_update(inst.root, pkg, signature, signer.setting()); });
    // Half a second without a result shows that the install is waiting. Until it has the lock it
    // may not touch the pointer or put anything into the versions folder.
    EXPECT_EQ(installing.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_EQ(*current_version(inst.root), "1.0.0");
    EXPECT_EQ(entries_of(inst.root / "versions"), std::vector<std::string>{"1.0.0"});
    ::close(held);
    // Closing the only descriptor of that open file releases the lock, and the same call that was
    // waiting then goes on to completion.
    const auto installed = installing.get();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*current_version(inst.root), "2.0.0");
}

TEST(InstallUpdate, InstallsAtOnceLeaveTheNewestCompleteVersionCurrent) {
    Installation inst;
    const TestSigner signer;
    for (int round = 0; round < 8; ++round) {
        std::vector<std::string> versions;
        // Round 0 installs 2.0.1, 2.0.2 and 2.0.3 at once, and round 7 installs 9.0.1 to 9.0.3.
        // Each round is newer than the one before, so at least one of its installs must succeed.
        for (int i = 1; i <= 3; ++i) versions.push_back(std::to_string(round + 2) + ".0." + std::to_string(i));
        const auto packages = packages_of(inst.dir / ("round-" + std::to_string(round)), versions);
        std::vector<std::future<Expected<std::string, std::string>>> installs;
        for (const auto& pkg : packages) {
            const std::string signature = signer.sign(read_all(pkg), true);
            // The package path and the signature are captured by value because the loop variables
            // end with each turn, while the task may still be running. The installation and the
            // signer are captured by reference and outlive the futures.
            installs.push_back(std::async(std::launch::async, [&, pkg, signature] {
                return install_update(inst.root, pkg, signature, signer.setting());
            }));
        }
        std::vector<std::string> installed;
        // The order in which the installs get the lock is open. If 2.0.3 comes first, the other
        // two are refused as not newer, which is the one error allowed here; if 2.0.1 comes first,
        // others may still follow.
        for (auto& f : installs) {
            auto r = f.get();
            if (r)
                installed.push_back(*r);
            else
                EXPECT_NE(r.error().find("is not newer than the running version"), std::string::npos) << r.error();
        }
        ASSERT_FALSE(installed.empty()) << round;
        const std::string current = *current_version(inst.root);
        // max_element compares the versions as text. That agrees with their version order here
        // because each number in them has a single digit.
        EXPECT_EQ(current, *std::max_element(installed.begin(), installed.end())) << round;
        EXPECT_EQ(read_all(inst.root / "current" / "bin" / "brevantile"), "#!/bin/sh\necho " + current + "\n") << round;
        // A folder whose name starts with ".incoming-" would be an unpacking that was not cleaned
        // up after a success or a refusal.
        for (const auto& name : entries_of(inst.root / "versions"))
            EXPECT_NE(name.rfind(".incoming-", 0), 0u) << round << ": " << name;
    }
}

TEST(UpdateService, ASignedPackageOfAnotherVersionThanTheOfferedOneIsRefused) {
    UpdatableInstallation inst;
    struct Case {
        const char* offered;
        const char* packaged;
        std::string refusal;
    };
    // Both packages are correctly signed, so only the comparison with the offer can refuse them.
    // The 1.3.0 package is newer than both the running 1.0.0 and the offered 1.2.0 and is refused
    // all the same: the two versions must be equal.
    const Case cases[] = {
        {"9.9.9", "0.0.5", "check: the package holds version 0.0.5, not the offered version 9.9.9"},
        {"1.2.0", "1.3.0", "check: the package holds version 1.3.0, not the offered version 1.2.0"},
    };
    for (const auto& c : cases) {
        add_version(inst.dir / ("s-" + std::string(c.packaged)), c.packaged, c.packaged);
        const std::string bytes = read_all(make_package(inst.dir / ("s-" + std::string(c.packaged)), c.packaged));
        const std::string url = std::string("https://updates.test/brevantile-") + c.offered + ".tar.gz";
        inst.host.files[url] = bytes;
        // The signature covers the package's bytes but not the version in the manifest, so it
        // holds even though the two disagree.
        inst.offer(c.offered, url, inst.signer.sign(bytes, true));
        auto service = inst.service();
        const auto checked = service.check();
        ASSERT_TRUE(checked && checked->has_value()) << c.offered;
        std::vector<Json> events;
        const auto downloaded = service.download([&](const Json& e) { events.push_back(e); });
        ASSERT_FALSE(downloaded) << c.offered;
        // The mismatch is found in the download, before the finish event and before anything is
        // kept for an install. For 0.0.5 the message names the offer, not its age, so that
        // comparison comes first.
        EXPECT_EQ(downloaded.error(), c.refusal);
        EXPECT_NE(events.back(), (Json{{"event", "Finished"}}));
        EXPECT_TRUE(downloads_in(inst.scratch).empty());
        EXPECT_EQ(service.install().error(), "install: the update has not been downloaded");
        EXPECT_EQ(*current_version(inst.root), "1.0.0");
    }
}

TEST(InstallUpdate, APackageNamedForAVersionOffersThatVersion) {
    // The version is what stands between "brevantile-" and ".tar.gz" in the file name; the folder
    // is ignored. Any other form, or nothing between the two, gives an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/brevantile-9.9.9.tar.gz", "9.9.9"},
        {"brevantile-1.2.0-rc.1.tar.gz", "1.2.0-rc.1"},
        {"/tmp/crafted.tar.gz", ""},
        {"brevantile-.tar.gz", ""},
        {"brevantile-1.0.0.tgz", ""},
        {"other-1.0.0.tar.gz", ""},
    };
    for (const auto& [name, offered] : cases) EXPECT_EQ(version_offered_by_name(name), offered) << name;

    Installation inst;
    const TestSigner signer;
    const fs::path pkg = packages_of(inst.dir.path(), {"2.0.0"}).front();
    // Only the name changes and the bytes stay the same, so the signature still holds. The version
    // taken from the name then has to match the one inside the package.
    const fs::path renamed = inst.dir / "brevantile-9.9.9.tar.gz";
    fs::copy_file(pkg, renamed);
    const auto installed = install_update(inst.root, renamed, signer.sign(read_all(renamed), true), signer.setting(),
                                          PackageRules{version_offered_by_name(renamed), ""});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "check: the package holds version 2.0.0, not the offered version 9.9.9");
    EXPECT_EQ(*current_version(inst.root), "1.0.0");
}

TEST(UpdateService, TheInstallRefusesAPackageNotNewerThanTheRunningProgram) {
    Installation inst;
    const TestSigner signer;
    const fs::path pkg = packages_of(inst.dir.path(), {"2.0.0"}).front();
    // The second rule gives the running program's version as 2.1.0, while the pointer is still at
    // 1.0.0. The package is newer than the pointer's version but is refused, so the version passed
    // in is the one that counts.
    const auto installed = install_update(inst.root, pkg, signer.sign(read_all(pkg), true), signer.setting(),
                                          PackageRules{"2.0.0", "2.1.0"});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "check: the package's version 2.0.0 is not newer than the running version 2.1.0");
    EXPECT_EQ(*current_version(inst.root), "1.0.0");
}
}  // namespace
}  // namespace brev::updater
