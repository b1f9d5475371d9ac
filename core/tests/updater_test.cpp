// The signature check of update packages and the version pointer of an
// installation: a package becomes current only when its signature holds and
// it unpacks whole; every failure leaves the pointer where it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "common/files.hpp"
#include "common/json_text.hpp"
#include "support/command_fixture.hpp"
#include "updater/installation.hpp"
#include "updater/minisign.hpp"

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

}  // namespace
}  // namespace brev::updater
