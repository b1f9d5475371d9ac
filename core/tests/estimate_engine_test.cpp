/*
 * Tests the engines behind an estimate: how they are shared and dropped by logo, how layout
 * diagnostics become text, and whether reports can be generated in parallel. The cache tests build
 * engines directly from made-up logo bytes and compare the references they get back. The last test
 * goes through the `generate_typst_estimate` command instead, with real PNG files, and reads the
 * finished PDFs to see that no report picked up another's content.
 */
#include <gtest/gtest.h>

#include <thread>

#include "estimate_engine/estimate_engine.hpp"
#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"

namespace brev {
namespace {

namespace fs = std::filesystem;
using estimate::EngineRef;
using estimate::estimate_world_new;

// Each call allocates a new string, so two engines can match only through equal contents, not
// through a shared pointer.
std::shared_ptr<const std::string> logo_bytes(const std::string& text) {
    return std::make_shared<const std::string>("logo " + text);
}

EngineRef engine_for(const std::string& text) {
    auto r = estimate_world_new("company-logo.png", logo_bytes(text));
    EXPECT_TRUE(r);
    return r ? *r : nullptr;
}

TEST(EstimateEngine, EqualLogoBytesShareOneEngineAndHoldTheBytes) {
    const EngineRef a = engine_for("same");
    const EngineRef b = engine_for("same");
    EXPECT_EQ(a, b);
    ASSERT_NE(a->file("company-logo.png"), nullptr);
    EXPECT_EQ(*a->file("company-logo.png"), "logo same");
    EXPECT_EQ(a->file("other.png"), nullptr);
    EXPECT_NE(engine_for("different"), a);
    // The world without a logo is one engine across calls, and looking up the logo name in it
    // gives null.
    EXPECT_EQ(estimate::shared_estimate_world(), estimate::shared_estimate_world());
    EXPECT_EQ(estimate::shared_estimate_world()->file("company-logo.png"), nullptr);
}

TEST(EstimateEngine, TheCacheKeepsTheFourMostRecentLogos) {
    std::vector<EngineRef> first;
    // Five logos compete for four places, so adding E pushes out A. Index 0 is A and index 4 is E.
    for (const char* name : {"A", "B", "C", "D", "E"}) first.push_back(engine_for(name));
    // E, D, C and B are still cached (looking them up keeps all four).
    EXPECT_EQ(engine_for("E"), first[4]);
    EXPECT_EQ(engine_for("D"), first[3]);
    EXPECT_EQ(engine_for("C"), first[2]);
    EXPECT_EQ(engine_for("B"), first[1]);
    // A was evicted: a new engine is built, which in turn evicts E.
    EXPECT_NE(engine_for("A"), first[0]);
    // The lookups above ran E, D, C, B, which left E the least recently used; building A again
    // therefore dropped E and not B.
    EXPECT_NE(engine_for("E"), first[4]);
}

TEST(EstimateEngine, DiagnosticsFormatOneLineEachWithTheFirstHint) {
    estimate::layout::Diagnostic warning;
    warning.severity = estimate::layout::Diagnostic::Severity::Warning;
    warning.message = "unused";
    // Covers one hint, none and two: without a hint the parenthesis is left out, and of two only
    // the first is printed.
    const auto lines = estimate::format_diagnostics(
        {estimate::layout::error("does not fit", "shorten it"), warning,
         estimate::layout::Diagnostic{estimate::layout::Diagnostic::Severity::Error, "bad", {"first", "second"}}});
    EXPECT_EQ(lines, (std::vector<std::string>{"error: does not fit (hint: shorten it)", "warning: unused",
                                               "error: bad (hint: first)"}));
}

class EstimateEngineReports : public testing::CommandFixture {};

TEST_F(EstimateEngineReports, FiveReportsAtOnceWithSharedAndDifferentLogos) {
    const fs::path folder = app_data() / "estimate-assets";
    fs::create_directories(folder);
    testing::write_png(folder / "a.png", 30, 10);
    testing::write_png(folder / "b.png", 10, 30);
    const std::string logos[] = {"a.png", "a.png", "b.png", "", "b.png"};

    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<CommandAnswer> answers(5);
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i) {
        // `i` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            Json data = testing::estimate_with_items(30 + i, 3);
            data["job"]["estimateNumber"] = "RUN-" + std::to_string(i);
            if (!logos[i].empty()) data["company"]["logoPath"] = (folder / logos[i]).string();
            answers[i] = call("generate_typst_estimate",
                              testing::estimate_args(data, temp_ / ("r" + std::to_string(i) + ".pdf")));
        });
    }
    for (auto& t : threads) t.join();

    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(answers[i].ok) << answers[i].text;
        const fs::path pdf = temp_ / ("r" + std::to_string(i) + ".pdf");
        const auto pages = testing::pdf_pages(pdf);
        ASSERT_FALSE(pages.empty());
        EXPECT_NE(pages[0].find("#RUN-" + std::to_string(i)), std::string::npos);
        std::string all;
        for (const auto& p : pages) all += p;
        // The trailing space stops a longer number that merely starts with these digits from
        // matching.
        EXPECT_NE(all.find("Line item " + std::to_string(30 + i) + " "), std::string::npos);
        EXPECT_EQ(testing::pdf_image_encodings(pdf).size(), logos[i].empty() ? 0u : 1u) << i;
    }
}

}  // namespace
}  // namespace brev
