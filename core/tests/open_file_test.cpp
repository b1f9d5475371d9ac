// Opening documents by id, page bounds, PNG bytes, and watching the files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "main/page_scheme.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "runtime/file_watcher.hpp"
#include "support/command_fixture.hpp"
#include "support/pdf_fixtures.hpp"

namespace brev::testing {
namespace {

namespace fs = std::filesystem;

// Drives documents through commands and reads back the recorded events. The watcher tests share a
// pattern: note changes().size(), alter the file, then wait for a larger count, because one file
// operation may raise more than one event.
class OpenFile : public CommandFixture {
protected:
    Json open(const std::string& id, const fs::path& path) {
        return ok("open_file", {{"id", id}, {"path", path.string()}});
    }
    Json bounds(const std::string& id, int page) { return ok("get_page_dimensions", {{"id", id}, {"pageIdx", page}}); }

    // Events recorded so far that carry "pdf-file-changed".
    std::vector<RecordedEvent> changes() const {
        // Keeps the recorded order, which lets a test use an earlier size as the index of the
        // first newer event.
        std::vector<RecordedEvent> out;
        for (auto& e : app_.events())
            if (e.event == "pdf-file-changed") out.push_back(e);
        return out;
    }
    // Waits until `n` change events arrived, or a few seconds passed.
    bool wait_for_changes(std::size_t n) const {
        // 300 rounds of 10 ms make about three seconds. The comparison is "at least", so surplus
        // events do not make the wait fail.
        for (int i = 0; i < 300; ++i) {
            if (changes().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Returns void because ASSERT_EQ needs that. A failing command marks the test as failed but
    // only leaves this helper, so the calling test runs on.
    static void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
};

TEST_F(OpenFile, AnswersThePageCountAndBoundsInShortestFloatForm) {
    EXPECT_EQ(open("doc-1", write_three_page_pdf(temp_.path())), Json(3));
    EXPECT_EQ(call("get_page_dimensions", {{"id", "doc-1"}, {"pageIdx", 0}}).text, "[0.0,0.0,612.0,792.0]");
    // Compared as raw text because parsing would hide the number format. The float nearest 595.3
    // is 595.29998779296875 when widened to double, and the answer must still read 595.3.
    EXPECT_EQ(call("get_page_dimensions", {{"id", "doc-1"}, {"pageIdx", 1}}).text, "[0.0,0.0,595.3,841.9]");
    // The handle's own text already begins with the prefix and the command puts it in front once
    // more, so it stands there twice.
    EXPECT_EQ(error("get_page_dimensions", {{"id", "doc-1"}, {"pageIdx", 3}}),
              "PDF operation failed: PDF operation failed: Failed to get bounds for page 3");
    EXPECT_EQ(error("get_page_dimensions", {{"id", "doc-7"}, {"pageIdx", 0}}), "Document not found: doc-7");
}

TEST_F(OpenFile, FailuresNameTheirCause) {
    const fs::path missing = temp_ / "missing.pdf";
    EXPECT_EQ(error("open_file", {{"id", "a"}, {"path", missing.string()}}), "File not found: " + missing.string());
    // One text covers a corrupt file, a directory and a FIFO. Only a path that does not exist gets
    // a wording of its own.
    const std::string cannot_open =
        "PDF operation failed: PDF operation failed: Failed to open document (error code: 2)";
    EXPECT_EQ(error("open_file", {{"id", "a"}, {"path", write_corrupt_pdf(temp_.path()).string()}}), cannot_open);
    EXPECT_EQ(error("open_file", {{"id", "a"}, {"path", temp_.path().string()}}), cannot_open);
    // A FIFO would block the worker inside MuPDF; it is refused at once.
    const fs::path fifo = temp_ / "pipe.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(error("open_file", {{"id", "a"}, {"path", fifo.string()}}), cannot_open);
    // None of the failed opens may leave an entry behind under its id.
    EXPECT_TRUE(state_->documents.read().value()->empty());
}

TEST_F(OpenFile, ReopeningAnIdReplacesTheHandleAndDropsItsCachedImages) {
    write_letter_pdf(temp_.path());
    write_three_page_pdf(temp_.path());
    ASSERT_EQ(open("a1", temp_ / "letter.pdf"), Json(1));
    // These two requests put an image in each cache, the RGBA one and the PNG one; without them
    // the checks for size 0 below would prove nothing.
    ASSERT_EQ(handle_page_image_request(*state_, "brevantile://localhost/rgba/page/a1/0?zoom=1").status, 200);
    ASSERT_EQ(handle_page_image_request(*state_, "brevantile://localhost/page/a1/0?zoom=0.15").status, 200);
    // Kept for comparison: the entry must be equal to this after the failed open and differ from
    // it after the successful one.
    auto old = state_->documents.read().value()->at("a1");

    // The first 22 characters are exactly the prefix with its trailing space; the full text is
    // checked in FailuresNameTheirCause.
    EXPECT_EQ(error("open_file", {{"id", "a1"}, {"path", write_corrupt_pdf(temp_.path()).string()}}).substr(0, 22),
              "PDF operation failed: ");
    EXPECT_EQ(state_->documents.read().value()->at("a1"), old);  // a failed open keeps the old handle

    EXPECT_EQ(open("a1", temp_ / "three.pdf"), Json(3));
    EXPECT_NE(state_->documents.read().value()->at("a1"), old);
    EXPECT_EQ((*state_->rgba_cache.lock())->size(), 0u);
    EXPECT_EQ((*state_->page_cache.lock())->size(), 0u);
    // Page index 2 exists only in three.pdf, so this answer has to come from the new handle.
    EXPECT_EQ(bounds("a1", 2), Json::parse("[0.0,0.0,400.0,300.0]"));
}

TEST_F(OpenFile, StoresTheCanonicalPath) {
    write_letter_pdf(temp_.path());
    fs::create_directory(temp_ / "sub");
    fs::create_symlink(temp_ / "letter.pdf", temp_ / "sub" / "link.pdf");
    // The working directory belongs to the whole process, so it is put back straight after the
    // open.
    const fs::path saved = fs::current_path();
    fs::current_path(temp_ / "sub");
    // The path is relative and also leads through a link: from `sub` it goes to sub/link.pdf and
    // on to letter.pdf. The stored path must name the last of these.
    open("rel", "../sub/link.pdf");
    fs::current_path(saved);
    EXPECT_EQ(state_->documents.read().value()->at("rel")->path(), fs::canonical(temp_ / "letter.pdf").string());
}

TEST_F(OpenFile, PageImageBytesAreTheSchemesPng) {
    open("a1", write_letter_pdf(temp_.path()));
    const Json bytes = ok("get_page_image_bytes", {{"id", "a1"}, {"pageNumber", 0}, {"zoom", 0.5}});
    const SchemeResponse png = handle_page_image_request(*state_, "brevantile://localhost/page/a1/0?zoom=0.5");
    // Checked with ASSERT so that the loop below cannot index past the end of either side. The
    // command answers a JSON array with one number per byte.
    ASSERT_EQ(bytes.size(), png.body.size());
    for (std::size_t i = 0; i < png.body.size(); ++i) ASSERT_EQ(bytes[i].get<int>(), png.body[i]);
    // pageNumber counts from zero, so 1 is already past the end of the one-page letter.
    EXPECT_EQ(error("get_page_image_bytes", {{"id", "a1"}, {"pageNumber", 1}, {"zoom", 1}}),
              "PDF operation failed: Failed to render page 1 (error code: 4)");
    EXPECT_EQ(error("get_page_image_bytes", {{"id", "a1"}, {"pageNumber", 0}, {"zoom", 0}}),
              "PDF operation failed: tile too large");
    EXPECT_EQ(error("get_page_image_bytes", {{"id", "x"}, {"pageNumber", 0}, {"zoom", 1}}), "Document not found: x");
}

TEST_F(OpenFile, WatcherReportsCopyRenameAndTouchButNotRemoval) {
    const fs::path doc = write_letter_pdf(temp_.path());
    // The extra files are written before the document is opened, so creating them happens before
    // the watch on it begins.
    write_three_page_pdf(temp_.path());
    write_letter_pdf(temp_.path(), "other.pdf");
    open("w1", doc);
    const std::string d = temp_.path().string();

    // cp rewrites the existing file in place, while the mv further down puts a different file
    // under the same name. Both have to be reported, so following the original file alone would
    // not be enough.
    shell("cp '" + d + "/three.pdf' '" + d + "/letter.pdf'");
    ASSERT_TRUE(wait_for_changes(1)) << "cp";
    std::size_t seen = changes().size();
    shell("cp '" + d + "/three.pdf' '" + d + "/new.pdf' && mv '" + d + "/new.pdf' '" + d + "/letter.pdf'");
    ASSERT_TRUE(wait_for_changes(seen + 1)) << "mv over";
    // Lets late events of the mv arrive before counting again; otherwise a straggler could satisfy
    // the wait for the touch.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = changes().size();
    shell("touch '" + d + "/letter.pdf'");
    ASSERT_TRUE(wait_for_changes(seen + 1)) << "touch";
    for (const auto& e : changes()) {
        EXPECT_EQ(e.target, "") << "every window shows the document";
        EXPECT_EQ(e.payload, Json("w1"));
    }

    shell("touch '" + d + "/other.pdf'");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Counted after the pause, so events of the earlier touches are already included and only the
    // removal could add to it.
    const std::size_t before_rm = changes().size();
    shell("rm '" + d + "/letter.pdf'");
    // That no event comes can only be shown by waiting: the removal gets 300 ms in which the count
    // must not move.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(changes().size(), before_rm);
}

// A file moved away is gone as a removed one is: nothing of it was updated.
TEST_F(OpenFile, AFileMovedAwayIsReportedAsChangedAndADeletedOneIsNot) {
    const fs::path doc = write_letter_pdf(temp_.path());
    open("w1", doc);
    const std::string d = temp_.path().string();
    shell("touch '" + d + "/letter.pdf'");
    ASSERT_TRUE(wait_for_changes(1)) << "touch";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::size_t before = changes().size();
    // Moving the file to another name must raise at least one more event for the id, while the rm
    // at the end of the test must raise none.
    shell("mv '" + d + "/letter.pdf' '" + d + "/letter.pdf.gone'");
    ASSERT_TRUE(wait_for_changes(before + 1)) << "moved away";
    EXPECT_EQ(changes().back().payload, Json("w1"));
    // the handle keeps serving what it read: nothing opens at the old name
    EXPECT_EQ(state_->documents.read().value()->at("w1")->page_count(), 1);

    shell("mv '" + d + "/letter.pdf.gone' '" + d + "/letter.pdf'");
    // Still counted from the same `before`: one event for moving away and one for moving back.
    ASSERT_TRUE(wait_for_changes(before + 2)) << "moved back";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    before = changes().size();
    shell("rm '" + d + "/letter.pdf'");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(changes().size(), before);
}

TEST_F(OpenFile, ChangedFileIsOpenedAgainUnderTheSameId) {
    const fs::path doc = write_letter_pdf(temp_.path());
    open("w2", doc);
    ASSERT_EQ(handle_page_image_request(*state_, "brevantile://localhost/rgba/page/w2/0?zoom=1").status, 200);
    const std::string thumbnail = "brevantile://localhost/page/w2/0?zoom=0.15";
    const SchemeResponse old_thumbnail = handle_page_image_request(*state_, thumbnail);
    ASSERT_EQ(old_thumbnail.status, 200);
    write_three_page_pdf(temp_.path(), "letter.pdf");  // rewritten in place
    ASSERT_TRUE(wait_for_changes(1));
    // The event may arrive before the new handle is in place, so this polls for up to a second.
    // The loop only waits; the checks after it decide.
    for (int i = 0; i < 100 && state_->documents.read().value()->at("w2")->page_count() != 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(state_->documents.read().value()->at("w2")->page_count(), 3);
    EXPECT_EQ(bounds("w2", 2), Json::parse("[0.0,0.0,400.0,300.0]"));
    // This is the entry filled by the RGBA request at zoom=1: the zoom is written with three
    // decimals behind "rgba_". The thumbnail's key below is the plain "0.15".
    EXPECT_FALSE((*state_->rgba_cache.lock())->contains(PageCacheKey{"w2", 0, "rgba_1.000"}));
    // The page list's thumbnail shows the new first page, not the cached old one.
    EXPECT_FALSE((*state_->page_cache.lock())->contains(PageCacheKey{"w2", 0, "0.15"}));
    const SchemeResponse new_thumbnail = handle_page_image_request(*state_, thumbnail);
    ASSERT_EQ(new_thumbnail.status, 200);
    // The form of std::equal with four iterators also compares lengths, so bodies of different
    // size count as different and neither is read past its end.
    EXPECT_FALSE(std::equal(new_thumbnail.body.begin(), new_thumbnail.body.end(), old_thumbnail.body.begin(),
                            old_thumbnail.body.end()));
}

TEST_F(OpenFile, TwoIdsOnOneFileGetOneEventEachAndReopeningAnIdKeepsOneRegistration) {
    const fs::path doc = write_letter_pdf(temp_.path());
    // The watcher is shared by the whole process, so registrations are counted from a baseline and
    // not from zero.
    const std::size_t before = FileWatcher::process().registrations();
    open("x", doc);
    open("y", doc);
    open("y", doc);
    // Three opens but two registrations: the second open of "y" takes the place of the first.
    EXPECT_EQ(FileWatcher::process().registrations(), before + 2);
    shell("touch '" + doc.string() + "'");
    ASSERT_TRUE(wait_for_changes(2));
    // A set ignores the order and any repeats, so this checks which ids were told and not how
    // often.
    std::set<std::string> ids;
    for (const auto& e : changes()) ids.insert(e.payload.get<std::string>());
    EXPECT_EQ(ids, (std::set<std::string>{"x", "y"}));
}

// Since `since`, the change events naming `id`.
std::size_t count_for(const std::vector<RecordedEvent>& events, std::size_t since, const std::string& id) {
    // `since` is a size of the event list noted earlier, so the count starts at the first event
    // recorded after it. If nothing was added, the loop does not run and the result is 0.
    std::size_t n = 0;
    for (std::size_t i = since; i < events.size(); ++i) n += events[i].payload == Json(id) ? 1 : 0;
    return n;
}

TEST_F(OpenFile, AFolderDeletedAndCreatedAgainIsWatchedAgain) {
    // A folder of its own can be deleted and created again without removing the fixture's
    // temporary folder.
    const fs::path sub = temp_ / "sync";
    fs::create_directory(sub);
    const fs::path doc = write_letter_pdf(sub);
    open("r1", doc);
    const std::string d = sub.string();

    // The folder comes back empty; the file is copied in afterwards.
    shell("rm -rf '" + d + "' && mkdir '" + d + "'");
    // Gives the watcher time to pick up the new folder before the file is written. `seen` is read
    // after the pause, so events of the deletion itself do not count as the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::size_t seen = changes().size();
    write_three_page_pdf(sub, "letter.pdf");
    ASSERT_TRUE(wait_for_changes(seen + 1)) << "a file copied into the re-created folder";
    EXPECT_GE(count_for(changes(), seen, "r1"), 1u);
    // Polls for up to about three seconds until the handle under the id is the one for the
    // three-page file.
    for (int i = 0; i < 300 && state_->documents.read().value()->at("r1")->page_count() != 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(state_->documents.read().value()->at("r1")->page_count(), 3);

    // A file opened later in the same folder is watched too.
    open("r2", write_letter_pdf(sub, "other.pdf"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = changes().size();
    shell("touch '" + d + "/other.pdf'");
    ASSERT_TRUE(wait_for_changes(seen + 1)) << "a file opened after the folder came back";
    EXPECT_GE(count_for(changes(), seen, "r2"), 1u);
}

TEST_F(OpenFile, AFolderThatReappearsWithTheFileCountsAsAChangeOfIt) {
    const fs::path sub = temp_ / "transfer";
    fs::create_directory(sub);
    open("t1", write_letter_pdf(sub));
    const std::string d = sub.string();
    const std::size_t seen = changes().size();
    // An unpacked transfer: the folder is prepared elsewhere and moved in place.
    fs::create_directory(temp_ / "unpacked");
    // The file is complete before its folder is moved in, so nothing is written in the folder
    // under its final name. The appearance of the folder alone has to lead to the event.
    write_three_page_pdf(temp_ / "unpacked", "letter.pdf");
    // The old folder must be gone first, since mv onto an existing directory would place
    // `unpacked` inside it. Both paths lie in the same temporary folder.
    shell("rm -rf '" + d + "' && mv '" + (temp_ / "unpacked").string() + "' '" + d + "'");
    ASSERT_TRUE(wait_for_changes(seen + 1));
    // The number of new events that name "t1" must equal the number of new events, so none may
    // carry another id.
    EXPECT_EQ(count_for(changes(), seen, "t1"), changes().size() - seen);
    for (int i = 0; i < 300 && state_->documents.read().value()->at("t1")->page_count() != 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(state_->documents.read().value()->at("t1")->page_count(), 3);
}

TEST_F(OpenFile, AFolderMovedAwayIsNoLongerWatchedUnderItsOldName) {
    const fs::path sub = temp_ / "plans";
    fs::create_directory(sub);
    open("m1", write_letter_pdf(sub));
    const std::string d = sub.string();
    // A renamed folder is still the same directory to the system, so a watch left on it would go
    // on reporting changes made under plans.old.
    shell("mv '" + d + "' '" + d + ".old'");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The moved copy is not the document's file any more.
    const std::size_t before = changes().size();
    // `before` was read after the pause, so events raised by the move itself are allowed; only
    // this touch must add nothing.
    shell("touch '" + d + ".old/letter.pdf'");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(changes().size(), before) << "a change of the moved folder's file";
    // A new folder under the old name is watched.
    shell("mkdir '" + d + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    write_three_page_pdf(sub, "letter.pdf");
    // `before` still serves as the baseline, because the check above required the count to be
    // unchanged.
    ASSERT_TRUE(wait_for_changes(before + 1)) << "the file written into the new folder";
    EXPECT_GE(count_for(changes(), before, "m1"), 1u);
}

// Talks to the watcher directly, with no documents or commands, and uses both counters to show
// what a scope leaves behind.
TEST(FileWatcherScope, ForgettingAScopeDropsItsRegistrationsAndFolderWatches) {
    TempDir dir;
    const fs::path file = write_letter_pdf(dir.path());
    FileWatcher& w = FileWatcher::process();
    const std::size_t regs = w.registrations(), folders = w.folder_watches();
    // Only the address of this variable is handed over, as the identity of the scope; its value is
    // not used here.
    int scope = 0;
    ASSERT_TRUE(w.watch(&scope, "a", fs::canonical(file), [] {}).ok());
    ASSERT_TRUE(w.watch(&scope, "b", fs::canonical(file), [] {}).ok());
    EXPECT_EQ(w.registrations(), regs + 2);
    // Both registrations are for a file in the same folder, so they share one folder watch: two
    // more registrations, but only one more folder.
    EXPECT_EQ(w.folder_watches(), folders + 1);
    w.forget_scope(&scope);
    EXPECT_EQ(w.registrations(), regs);
    EXPECT_EQ(w.folder_watches(), folders);
    // Watching needs a folder that exists at the time of the call; one that disappears later is
    // handled by the watcher, as the tests above show. The path is passed as it is because
    // fs::canonical would throw for a missing file.
    EXPECT_FALSE(w.watch(&scope, "c", dir / "no-such-folder" / "x.pdf", [] {}).ok());
}

}  // namespace
}  // namespace brev::testing
