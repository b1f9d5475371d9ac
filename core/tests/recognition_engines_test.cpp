// Started engines are lent again instead of loading the language data on
// every call, and an engine lent again reads as a fresh one does, whichever
// thread had it before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "recognition/reading.hpp"
#include "support/command_fixture.hpp"
#include "support/scan_fixtures.hpp"

namespace brev::recognition {
namespace {

using testing::ScanPixels;
using testing::ScanSheet;

// A few typed lines on a small speckled sheet.
ScanPixels sheet(int variant) {
    ScanSheet s;
    s.width = 300, s.height = 120;
    s.speckles_per_square_inch = 20;
    s.seed = static_cast<std::uint32_t>(variant + 1);
    const char* lines[][2] = {{"Gross Floor Area: 2,038.25 sq. ft.", "Lot Area: 12,450.75 sq. ft."},
                              {"Verify all dimensions in the field.", "Room 104 Corridor 310.60"}};
    for (int i = 0; i < 2; ++i) s.text.push_back({{lines[variant % 2][i], 12, 40 + 30.0f * static_cast<float>(i), 11}});
    return testing::draw_scan_sheet(s);
}

std::string read_with_lent_engine(const ScanPixels& px) {
    std::vector<unsigned char> gray = px.gray;  // cleaned in place
    GrayScan scan{gray.data(), px.width, px.height, testing::kScanSheetPpi / 72.0f, 0, 0};
    const LentEngine engine = LentEngine::borrow();
    if (!engine) return "<no engine>";
    return read_region(*engine, scan);
}

TEST(RecognitionEngines, AnEngineHandedBackIsLentAgainWithoutStartingAnother) {
    const ScanPixels px = sheet(0);
    const std::string first = read_with_lent_engine(px);
    ASSERT_NE(first.find("2,038.25"), std::string::npos) << first;
    const std::int64_t started = engines_started();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_with_lent_engine(px), first);
    EXPECT_EQ(engines_started(), started);
}

TEST(RecognitionEngines, EnginesLentAcrossThreadsReadAsAFreshEngineReads) {
    const ScanPixels images[] = {sheet(0), sheet(1)};
    std::string alone[2];
    for (int v = 0; v < 2; ++v) {
        std::vector<unsigned char> gray = images[v].gray;
        GrayScan scan{gray.data(), images[v].width, images[v].height, testing::kScanSheetPpi / 72.0f, 0, 0};
        const auto fresh = Engine::start();
        ASSERT_TRUE(fresh);
        alone[v] = read_region(*fresh, scan);
        ASSERT_FALSE(alone[v].empty());
    }
    // Every thread reads both sheets in turn, borrowing for each read, so
    // that engines pass between threads and between the sheets.
    constexpr int kThreads = static_cast<int>(kKeptEngines), kRounds = 3;
    const std::int64_t started = engines_started();
    std::vector<std::vector<std::string>> read(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds * 2; ++r) read[t].push_back(read_with_lent_engine(images[(t + r) % 2]));
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds * 2; ++r)
            EXPECT_EQ(read[t][static_cast<std::size_t>(r)], alone[(t + r) % 2]) << "thread " << t << ", read " << r;
    // At most one engine per thread was started; the other reads borrowed.
    EXPECT_LE(engines_started() - started, kThreads);
}

// A kept engine holds the language data it started with: once
// TESSDATA_PREFIX names another folder (here one with no data), it is not
// lent, and once the folder is back it is lent again.
TEST(RecognitionEngines, AKeptEngineIsLentOnlyForTheDataFolderItStartedWith) {
    { ASSERT_TRUE(LentEngine::borrow()); }  // handed back: kept
    const char* was = std::getenv("TESSDATA_PREFIX");
    const std::string saved = was ? was : "";
    const testing::TempDir empty;
    ::setenv("TESSDATA_PREFIX", empty.path().c_str(), 1);
    const bool lent_there = static_cast<bool>(LentEngine::borrow());
    if (was) {
        ::setenv("TESSDATA_PREFIX", saved.c_str(), 1);
    } else {
        ::unsetenv("TESSDATA_PREFIX");
    }
    EXPECT_FALSE(lent_there) << "an engine of the other folder was lent";
    const std::int64_t started = engines_started();
    { EXPECT_TRUE(LentEngine::borrow()); }
    { EXPECT_TRUE(LentEngine::borrow()); }
    EXPECT_LE(engines_started() - started, 1);
}

}  // namespace
}  // namespace brev::recognition
