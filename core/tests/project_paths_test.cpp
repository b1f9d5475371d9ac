// Which paths the project-file commands accept, and what they resolve to.
#include <gtest/gtest.h>

#include <filesystem>

#include "project_io/project_paths.hpp"
#include "support/command_fixture.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using testing::CommandFixture;

// Sends bad paths through the load and save commands and expects the same refusal from each, then
// calls validate_project_path directly to see what acceptable paths become. The fixture adds
// nothing to CommandFixture, whose temp_ holds the folders and links. Whole messages are compared,
// so the order of the rules is tested along with the rules.
class ProjectPaths : public CommandFixture {};

// The first failing test decides: NUL (refused by the argument reader)
// before "..", ".." before relative.
TEST_F(ProjectPaths, EveryCommandRefusesBadPathsWithTheFirstFailingRule) {
    // The explicit length 15 keeps the NUL at position 6 and the eight characters after it;
    // otherwise the string would end at /tmp/a.
    const std::string nul_and_dots = std::string("/tmp/a\0../b.bvx", 15);
    // Two dots inside a plain file name are refused as well.
    const std::pair<std::string, std::string> cases[] = {
        {nul_and_dots, "Invalid path: nul byte found in provided data at position: 6"},
        {"relative/../b.bvx", "Invalid path: path traversal detected"},
        {(temp_ / "plan..final.bvx").string(), "Invalid path: path traversal detected"},
        {"Jobs/a.bvx", "Invalid path: must be absolute, got: Jobs/a.bvx"},
        {(temp_ / "missing" / "").string(), "Invalid path: missing file name: " + (temp_ / "missing" / "").string()},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(error("save_project_bundle", {{"path", path}, {"data", "{}"}}), expected);
        if (expected.rfind("Invalid path: missing file name", 0) == 0)
            continue;  // only the archive writer names siblings
        EXPECT_EQ(error("load_project_bundle", {{"path", path}}), expected);
        EXPECT_EQ(error("load_project_file", {{"path", path}}), expected);
        EXPECT_EQ(error("save_project_file", {{"path", path}, {"data", "{}"}}), expected);
    }
    // The path rule itself still refuses a NUL for callers inside the core.
    auto nul = project_io::validate_project_path(nul_and_dots);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), "Invalid path: contains null bytes");
}

TEST_F(ProjectPaths, NewFilesResolveThroughTheirCanonicalFolder) {
    fs::create_directory(temp_ / "real");
    fs::create_directory_symlink(temp_ / "real", temp_ / "link");
    // Canonical, because temp_ may itself be reached through a link.
    const fs::path real = fs::canonical(temp_ / "real");

    auto in_linked_folder = project_io::validate_project_path((temp_ / "link" / "new.bvx").string());
    ASSERT_TRUE(in_linked_folder);
    // The file does not exist yet, so its folder is resolved and the name appended.
    EXPECT_EQ(*in_linked_folder, real / "new.bvx");

    auto in_missing_folder = project_io::validate_project_path((temp_ / "link" / "nope" / "new.bvx").string());
    ASSERT_TRUE(in_missing_folder);
    // With the folder missing too, the path comes back as given, link included.
    EXPECT_EQ(*in_missing_folder, temp_ / "link" / "nope" / "new.bvx");

    auto existing = project_io::validate_project_path((temp_ / "link").string());
    ASSERT_TRUE(existing);
    // An existing path is resolved as a whole.
    EXPECT_EQ(*existing, real);
}

}  // namespace
}  // namespace brev
