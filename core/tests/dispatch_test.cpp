// The command table, the argument readers and the answer encoding, through
// the dispatcher the interface uses.
#include <gtest/gtest.h>

#include <set>

#include "main/dispatch.hpp"
#include "support/command_fixture.hpp"

namespace brev {
namespace {

using testing::CommandFixture;

// Thirty-nine commands of the interface's own, the template catalogue's
// query, which runs as a task (so does the logo import, which decodes
// images), and the stop of an ingestion, answered on the main thread. Long
// unattended work runs on the background lane.
TEST(CommandTable, ListsEachOfTheFortyOneCommandsOnceTwentyOnTheMainThread) {
    // A set drops repeats, so its size matches the table's only when no name is listed twice.
    std::set<std::string_view> names;
    int main_thread = 0;
    for (const auto& entry : command_table()) {
        names.insert(entry.name);
        if (entry.runs == Runs::Main) ++main_thread;
    }
    // The row count and the distinct count are checked apart: a repeated name would leave the
    // first at 41 and lower the second. Adding a command means changing both, and the main-thread
    // count as well if it runs there.
    EXPECT_EQ(command_table().size(), 41u);
    EXPECT_EQ(names.size(), 41u);
    EXPECT_EQ(main_thread, 20);
    // A command moved to another lane without a change to the total of main-thread commands would
    // slip past the counts above, so these are checked by name.
    for (const char* name : {"ingest_file", "search_document", "prefetch_pages"})
        EXPECT_EQ(find_command(name)->runs, Runs::Background) << name;
    for (const char* name : {"open_file", "get_page_dimensions", "search_page", "extract_page_text"})
        EXPECT_EQ(find_command(name)->runs, Runs::Task) << name;
    EXPECT_NE(names.count("query_template_catalogue"), 0u);
    EXPECT_EQ(find_command("import_company_logo")->runs, Runs::Task);
}

// The tests in this group send commands through the fixture's call() and ok(), and reach the
// shared application state through state_.
class Dispatch : public CommandFixture {};

TEST_F(Dispatch, MatchesNamesExactly) {
    EXPECT_NE(find_command("open_file"), nullptr);
    // The near misses cover another case, a trailing space, the empty name and a mere prefix of a
    // real name. Each still gets an answer, a failed one whose text is built from the name exactly
    // as sent.
    for (const char* name : {"Open_file", "open_file ", "OPEN_FILE", "", "open"}) {
        CommandAnswer a = call(name);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, unknown_command_text(name));
    }
}

// The arguments stay as JSON text, which keeps a row readable and lets a failing case print
// exactly what was sent.
struct ArgCase {
    const char* command;
    const char* args;
    const char* expected_error;  // nullptr: the arguments are accepted
};

// Each bad value is named with the command and the key; the cause says what
// was found and what was expected.
TEST_F(Dispatch, ReadsEachArgumentTypeStrictly) {
    // "invalid type" means the wrong kind of JSON value, so 2.0 is refused for an i32 although it
    // is whole. "invalid value" means an integer out of range, such as 2147483648, one past the
    // i32 maximum. When several keys are missing the first one read is named: the row lacking both
    // pageId and maxY reports pageId. A bad list element is reported under the list's key.
    const ArgCase cases[] = {
        {"get_page_dimensions", R"({"id":"x","pageIdx":2.0})",
         "invalid args `pageIdx` for command `get_page_dimensions`: invalid type: floating point `2.0`, expected i32"},
        {"get_page_dimensions", R"({"id":"x","pageIdx":"2"})",
         "invalid args `pageIdx` for command `get_page_dimensions`: invalid type: string \"2\", expected i32"},
        {"get_page_dimensions", R"({"id":"x","pageIdx":2147483648})",
         "invalid args `pageIdx` for command `get_page_dimensions`: invalid value: integer `2147483648`, expected i32"},
        {"get_page_dimensions", R"({"id":"x","pageIdx":-2147483649})",
         "invalid args `pageIdx` for command `get_page_dimensions`: invalid value: integer `-2147483649`, expected "
         "i32"},
        {"get_page_dimensions", R"({"id":7,"pageIdx":2})",
         "invalid args `id` for command `get_page_dimensions`: invalid type: integer `7`, expected a string"},
        {"get_page_dimensions", R"({"pageIdx":2})",
         "invalid args `id` for command `get_page_dimensions`: missing required key id"},
        {"search_index", R"({"docId":"d","pageIdx":-1,"query":"q"})",
         "invalid args `pageIdx` for command `search_index`: invalid value: integer `-1`, expected u32"},
        {"search_index", R"({"docId":"d","pageIdx":4294967296,"query":"q"})",
         "invalid args `pageIdx` for command `search_index`: invalid value: integer `4294967296`, expected u32"},
        {"diagnostic_log", R"({"level":1,"message":"m"})",
         "invalid args `level` for command `diagnostic_log`: invalid type: integer `1`, expected a string"},
        {"diagnostic_log", R"({"level":"info","message":null})",
         "invalid args `message` for command `diagnostic_log`: invalid type: null, expected a string"},
        {"get_visible_markups", R"({"minX":0,"minY":0,"maxX":1})",
         "invalid args `pageId` for command `get_visible_markups`: missing required key pageId"},
        {"get_visible_markups", R"({"pageId":"p","minX":0,"minY":0,"maxX":1})",
         "invalid args `maxY` for command `get_visible_markups`: missing required key maxY"},
        {"get_visible_markups", R"({"pageId":"p","minX":true,"minY":0,"maxX":1,"maxY":1})",
         "invalid args `minX` for command `get_visible_markups`: invalid type: boolean `true`, expected f64"},
        {"prefetch_pages", R"({"id":"d","pages":[1,2.5],"zoom":3})",
         "invalid args `pages` for command `prefetch_pages`: invalid type: floating point `2.5`, expected i32"},
        {"prefetch_pages", R"({"id":"d","pages":{"a":1},"zoom":3})",
         "invalid args `pages` for command `prefetch_pages`: invalid type: map, expected a sequence"},
        {"prefetch_pages", R"({"id":"d","pages":[1],"zoom":"3"})",
         "invalid args `zoom` for command `prefetch_pages`: invalid type: string \"3\", expected f32"},
        {"export_pdf",
         R"({"sourcePath":"/a.pdf","outputPath":"/b.pdf","pageIndices":[0],"markups":{},"includeAreaLabels":1})",
         "invalid args `includeAreaLabels` for command `export_pdf`: invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // These documents and pages are never opened, yet the answers speak of the arguments:
        // reading them comes before the command looks for its document.
        CommandAnswer a = call(c.command, Json::parse(c.args));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, c.expected_error);
    }
}

TEST(ArgReaders, AcceptIntegersWhereFloatsAreRead) {
    // The strictness runs one way: an integer is accepted for a float, while a float such as 2.0
    // is not accepted for an integer.
    EXPECT_EQ(*ArgReader<double>::read(Json(0)), 0.0);
    EXPECT_EQ(*ArgReader<float>::read(Json(-3)), -3.0f);
    // A double beyond the float range is not an error for this reader; it arrives as infinity, so
    // code using the value has to cope with that.
    EXPECT_EQ(*ArgReader<float>::read(Json(1e300)), std::numeric_limits<float>::infinity());
    // Both ends of the integer ranges are included. The cases in the table above lie one step
    // outside them.
    EXPECT_EQ(*ArgReader<std::int32_t>::read(Json(-2147483648LL)), INT32_MIN);
    EXPECT_EQ(*ArgReader<std::uint32_t>::read(Json(4294967295ULL)), UINT32_MAX);
    // Booleans are not converted from numbers or from text, so 0 and "true" both fail.
    EXPECT_FALSE(ArgReader<bool>::read(Json(0)).ok());
    EXPECT_FALSE(ArgReader<bool>::read(Json("true")).ok());
    // For an optional argument null is a successful read that holds nothing, so success and
    // emptiness are checked separately.
    auto absent = ArgReader<std::optional<std::string>>::read(Json(nullptr));
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());
}

TEST_F(Dispatch, AnswersTheSmallShellCommands) {
    EXPECT_EQ(ok("has_ocr_support"), Json(true));
    EXPECT_EQ(ok("diagnostic_log", {{"level", "warn"}, {"message", "anything"}}), Json(nullptr));
    // An empty queue answers null, which is a success and not an error.
    EXPECT_EQ(ok("take_pending_open_path"), Json(nullptr));
}

TEST_F(Dispatch, HandsEachWaitingPathOutOnceOldestFirst) {
    // The guard lives only as long as this if statement. It has to be gone before the calls below,
    // because the command takes the same lock.
    if (auto pending = state_->pending_open_path.lock()) **pending = {"/tmp/Tower.BVX", "/tmp/Annex.bvx"};
    // The answer text is JSON, so a path arrives in quotes and an exhausted queue as the bare word
    // null. Each call removes the path it hands out.
    EXPECT_EQ(call("take_pending_open_path").text, "\"/tmp/Tower.BVX\"");
    EXPECT_EQ(call("take_pending_open_path").text, "\"/tmp/Annex.bvx\"");
    EXPECT_EQ(call("take_pending_open_path").text, "null");
}

TEST_F(Dispatch, PoisonedPendingPathReadsAsNothing) {
    (*state_->pending_open_path.lock())->push_back("/tmp/a.bvx");
    try {
        // The guard is unused except for being held when the exception passes, which is what
        // poisons the lock.
        auto guard = state_->pending_open_path.lock();
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(state_->pending_open_path.poisoned());
    // A path is still waiting at this point, so null shows that the command treats a poisoned lock
    // like an empty queue instead of failing.
    EXPECT_EQ(call("take_pending_open_path").text, "null");
}

TEST_F(Dispatch, TaskCommandsAnswerFromTheirTask) {
    // A task command reports its argument error from inside its task too.
    CommandAnswer a = call("invalidate_pdf_cache", Json::object());
    EXPECT_FALSE(a.ok);
    // rfind with start position 0 matches only at the beginning, so this checks the command and
    // key and leaves the cause after them open.
    EXPECT_EQ(a.text.rfind("invalid args `id` for command `invalidate_pdf_cache`", 0), 0u) << a.text;
}

}  // namespace
}  // namespace brev
