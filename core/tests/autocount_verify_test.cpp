// Scores of the automatic count at the framed zoom: a copy of the framed
// symbol against the letter alone, a tag and a fitting of the same size, on
// generated mechanical sheets, through the count command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "autocount/verify.hpp"
#include "mupdf_wrapper/mupdf_doc.hpp"
#include "support/command_fixture.hpp"
#include "support/count_scores.hpp"
#include "support/hvac_sheet.hpp"

namespace brev {
namespace {

namespace ac = brev::autocount;
namespace hvac = testing::hvac;
namespace plans = testing::plans;
using testing::CommandFixture;
using testing::hvac::scores_on;

TEST(AutoCountVerifiedScore, SamePixelsScoreOneAndSharedStrokesLittle) {
    EXPECT_FLOAT_EQ(ac::verified_score(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(ac::verified_score(1.2f), 1.0f);
    EXPECT_FLOAT_EQ(ac::verified_score(0.2f), 0.0f);
    EXPECT_LT(ac::verified_score(0.85f), ac::verified_score(0.86f)) << "no plateau below 1";
    EXPECT_LT(ac::verified_score(0.99f), 1.0f);
}

TEST(AutoCountVerifiedScore, LargeSamplesAreVerifiedBelowTheInterfaceZoom) {
    EXPECT_EQ(ac::verification_zoom(42, 42, 3), 3.0f);
    EXPECT_EQ(ac::verification_zoom(128, 128, 3), 3.0f);
    EXPECT_FLOAT_EQ(ac::verification_zoom(256, 256, 3), 1.5f);
}

class AutoCountVerify : public CommandFixture {
protected:
    void open_sheet(const plans::Plan& plan) {
        const auto path = temp_ / "sheet.pdf";
        std::string error;
        ASSERT_TRUE(plans::write_plan_pdf(plan, path.string(), &error)) << error;
        ok("open_file", {{"id", "sheet"}, {"path", path.string()}});
    }

    static Json count_args(const hvac::Item& t, float side, double min_score) {
        const plans::Extent e = hvac::framed_box(t, side);
        return {{"id", "sheet"},
                {"pageIdx", 0},
                {"x", e.x0 * 3},
                {"y", e.y0 * 3},
                {"width", (e.x1 - e.x0) * 3},
                {"height", (e.y1 - e.y0) * 3},
                {"zoom", 3},
                {"minScore", min_score}};
    }

    // The count framed on `t` as a user frames it: 14 points at zoom 3.
    Json count(const hvac::Item& t, double min_score, float side = hvac::kFrameSide) {
        return ok("detect_count_candidates", count_args(t, side, min_score));
    }
};

hvac::SheetOptions small_sheet(int letters, int tags, int fittings) {
    hvac::SheetOptions o;
    o.width = 1224;
    o.height = 792;
    o.thermostats = 12;
    o.lone_letters = letters;
    o.tags = tags;
    o.fittings = fittings;
    o.words = 40;
    o.ducts = 6;
    o.walls = 4;
    o.notes = false;
    return o;
}

hvac::SheetOptions cluttered_sheet() {
    hvac::SheetOptions o = small_sheet(0, 0, 0);
    o.cluttered = 8;
    return o;
}

// Scores at the framed zoom of a scan match laid on each item, as the scan
// at zoom 1.11 would report it, with the sample framed on the first thermostat.
std::vector<float> verified_on(const hvac::Sheet& sheet, const std::filesystem::path& pdf,
                               const std::vector<hvac::Item>& items) {
    auto doc = MuPdfDoc::open(pdf.string());
    EXPECT_TRUE(doc);
    if (!doc) return {};
    constexpr float kZoom = 3, kScan = 1.11f;
    const ac::RegionRenderer render = [&](const ac::PixelRect& r) -> AppResult<ac::GrayImage> {
        auto image =
            (*doc)->render_tile_rgba(0, kZoom, static_cast<float>(r.col) / kZoom, static_cast<float>(r.row) / kZoom,
                                     static_cast<float>(r.width) / kZoom, static_cast<float>(r.height) / kZoom);
        if (!image) return fail(image.error());
        return ac::page_luma(*image);
    };
    std::vector<float> out;
    const plans::Extent frame = hvac::framed_box(sheet.thermostats.front());
    const ac::VerifyRequest req{frame.x0 * kZoom,
                                frame.y0 * kZoom,
                                hvac::kFrameSide * kZoom,
                                hvac::kFrameSide * kZoom,
                                kZoom,
                                kScan,
                                kZoom,
                                0.0f};
    for (const hvac::Item& item : items) {
        const auto side = static_cast<std::uint64_t>(hvac::kFrameSide * kScan);
        const ac::RawMatch coarse{static_cast<std::uint64_t>(item.x * kScan) - side / 2,
                                  static_cast<std::uint64_t>(item.y * kScan) - side / 2,
                                  side,
                                  side,
                                  0.9f,
                                  0,
                                  1.0f};
        auto verified = ac::verify_candidates({coarse}, req, render);
        EXPECT_TRUE(verified) << verified.error().display();
        out.push_back(verified && !verified->empty() ? verified->front().score : 0.0f);
    }
    return out;
}

TEST_F(AutoCountVerify, TheLetterATagAndAFittingScoreBelowTheReviewThreshold) {
    struct Case {
        const char* what;
        hvac::SheetOptions options;
        std::vector<hvac::Item> hvac::Sheet::*items;
        bool copies;  // the items are copies of the framed symbol
    };
    const Case cases[] = {{"a copy of the framed thermostat", small_sheet(0, 0, 0), &hvac::Sheet::thermostats, true},
                          {"the letter alone", small_sheet(20, 0, 0), &hvac::Sheet::lone_letters, false},
                          {"a hexagon tag", small_sheet(0, 20, 0), &hvac::Sheet::tags, false},
                          {"a round damper", small_sheet(0, 0, 20), &hvac::Sheet::fittings, false},
                          {"a copy under the drawing's clutter", cluttered_sheet(), &hvac::Sheet::cluttered, true}};
    for (const Case& c : cases) {
        const hvac::Sheet sheet = hvac::hvac_sheet(36, c.options);
        const auto pdf = temp_ / "table.pdf";
        std::string error;
        ASSERT_TRUE(plans::write_plan_pdf(sheet.plan, pdf.string(), &error)) << error;
        const std::vector<float> scores = verified_on(sheet, pdf, sheet.*c.items);
        ASSERT_EQ(scores.size(), (sheet.*c.items).size()) << c.what;
        for (std::size_t i = 0; i < scores.size(); ++i) {
            if (c.copies)
                EXPECT_GE(scores[i], 0.78f) << c.what << " " << i;
            else
                EXPECT_LT(scores[i], 0.78f) << c.what << " " << i;
        }
    }
}

// Walls of the sheet's weight laid against an item, each face touching the
// outside of its circle: to the left, along the top, or both (a corner).
enum class Against { Left, Top, Corner };

void wall_against(plans::Plan& plan, const hvac::Item& at, Against where) {
    constexpr float kWall = 2.0f, kReach = 30.0f;
    const float face = hvac::kCircleRadius + hvac::kThinLine / 2 + kWall / 2;
    if (where != Against::Top) plan.walls.push_back({at.x - face, at.y - kReach, at.x - face, at.y + kReach, kWall});
    if (where != Against::Left) plan.walls.push_back({at.x - kReach, at.y - face, at.x + kReach, at.y - face, kWall});
}

TEST_F(AutoCountVerify, AWallAgainstACopyLeavesItAcceptedAndTheLetterNot) {
    // The sample, framed on the first thermostat, stays clear of every wall.
    hvac::SheetOptions o = small_sheet(20, 0, 0);
    o.walls = 0;
    o.ducts = 0;
    hvac::Sheet sheet = hvac::hvac_sheet(38, o);
    const std::vector<hvac::Item> copies(sheet.thermostats.begin() + 1, sheet.thermostats.end());
    const Against sides[] = {Against::Left, Against::Top, Against::Corner};
    for (std::size_t i = 0; i < copies.size(); ++i) wall_against(sheet.plan, copies[i], sides[i % 3]);
    for (std::size_t i = 0; i < sheet.lone_letters.size(); ++i)
        wall_against(sheet.plan, sheet.lone_letters[i], sides[i % 3]);
    const auto pdf = temp_ / "walls.pdf";
    std::string error;
    ASSERT_TRUE(plans::write_plan_pdf(sheet.plan, pdf.string(), &error)) << error;
    const std::vector<float> on_copies = verified_on(sheet, pdf, copies);
    ASSERT_EQ(on_copies.size(), copies.size());
    for (std::size_t i = 0; i < on_copies.size(); ++i)
        EXPECT_GE(on_copies[i], 0.78f) << "copy " << i << " with a wall " << static_cast<int>(sides[i % 3]);
    const std::vector<float> on_letters = verified_on(sheet, pdf, sheet.lone_letters);
    ASSERT_EQ(on_letters.size(), sheet.lone_letters.size());
    for (std::size_t i = 0; i < on_letters.size(); ++i)
        EXPECT_LT(on_letters[i], 0.78f) << "letter " << i << " with a wall " << static_cast<int>(sides[i % 3]);
}

TEST_F(AutoCountVerify, TheReviewAcceptsTheThermostatsAndNoLookAlike) {
    hvac::SheetOptions o = small_sheet(40, 40, 40);
    const hvac::Sheet sheet = hvac::hvac_sheet(37, o);
    open_sheet(sheet.plan);
    const Json answer = count(sheet.thermostats.front(), 0.62);
    for (const float s : scores_on(answer, sheet.thermostats)) EXPECT_GE(s, 0.78f);
    int accepted = 0;
    for (const Json& c : answer) {
        if (c["score"].get<float>() < 0.78f) continue;
        ++accepted;
        const float x = c["center"]["x"].get<float>() / 3, y = c["center"]["y"].get<float>() / 3;
        EXPECT_TRUE(std::any_of(sheet.thermostats.begin(), sheet.thermostats.end(),
                                [&](const hvac::Item& t) { return hvac::on_item(t, x, y); }))
            << "accepted at " << x << ", " << y;
    }
    EXPECT_EQ(accepted, 12) << answer.dump();
}

// A round damper has the thermostat's circle, but a blade where the letter
// is: it misses the letter's ink and scores nothing, even at the lowest
// minimum score; the copies keep scores of their own.
TEST_F(AutoCountVerify, ScoresDoNotSaturateAndFiftyLookAlikesScoreNothing) {
    hvac::SheetOptions o;
    o.width = 1224;
    o.height = 792;
    o.thermostats = 10;
    o.lone_letters = 0;
    o.tags = 0;
    o.fittings = 50;
    o.words = 0;
    o.ducts = 0;
    o.walls = 0;
    o.notes = false;
    const hvac::Sheet sheet = hvac::hvac_sheet(50, o);
    open_sheet(sheet.plan);
    const Json answer = count(sheet.thermostats.front(), 0.05);
    std::set<float> distinct;
    int whole = 0;
    for (const Json& c : answer) {
        distinct.insert(c["score"].get<float>());
        if (c["score"].get<float>() >= 1.0f) ++whole;
    }
    EXPECT_EQ(distinct.size(), answer.size()) << answer.dump();
    for (const float s : scores_on(answer, sheet.thermostats)) EXPECT_GE(s, 0.78f);
    for (const float s : scores_on(answer, sheet.fittings)) EXPECT_LT(s, 0.05f) << answer.dump();
    // Only a copy drawn exactly as the sample reaches the top of the scale.
    EXPECT_LE(whole, 1) << answer.dump();
}

// Accepted candidates (at the review's default threshold) that fall on none
// of `items`.
std::vector<std::string> accepted_elsewhere(const Json& answer, const std::vector<hvac::Item>& items) {
    std::vector<std::string> out;
    for (const Json& c : answer) {
        if (c["score"].get<float>() < 0.78f) continue;
        const float x = c["center"]["x"].get<float>() / 3, y = c["center"]["y"].get<float>() / 3;
        if (std::none_of(items.begin(), items.end(), [&](const hvac::Item& t) { return hvac::on_item(t, x, y); }))
            out.push_back(std::to_string(x) + "," + std::to_string(y) + " at " +
                          std::to_string(c["score"].get<float>()));
    }
    return out;
}

// The sheet of SheetOptions' real-sheet cases, opened as document "sheet".
class AutoCountRealSheet : public AutoCountVerify {
protected:
    void SetUp() override {
        sheet_ = hvac::hvac_sheet(46, hvac::with_real_sheet_cases(small_sheet(20, 20, 20)));
        open_sheet(sheet_.plan);
    }

    // Every copy of `copies` is accepted when the first thermostat is framed,
    // and nothing else; the answer.
    Json expect_accepted(const char* what, const std::vector<hvac::Item>& copies) {
        EXPECT_FALSE(copies.empty()) << what;
        const Json answer = count(sheet_.thermostats.front(), 0.62);
        EXPECT_LE(answer.size(), 180u);
        const std::vector<float> scores = scores_on(answer, copies);
        for (std::size_t i = 0; i < scores.size(); ++i)
            EXPECT_GE(scores[i], 0.78f) << what << ", copy " << i << " at " << copies[i].x << "," << copies[i].y;
        EXPECT_EQ(accepted_elsewhere(answer, sheet_.thermostats), std::vector<std::string>{});
        return answer;
    }

    // The keynotes of the sheet that carry `number`.
    std::vector<hvac::Item> keynotes_of(const std::string& number) const {
        if (number == hvac::kKeynote) return sheet_.keynotes;
        const auto& numbers = hvac::detail::keynote_neighbours();
        std::vector<hvac::Item> out;
        for (std::size_t i = 0; i < sheet_.keynote_others.size(); ++i)
            if (numbers[i % numbers.size()] == number) out.push_back(sheet_.keynote_others[i]);
        return out;
    }

    // With the first keynote of `framed` framed: every keynote of that number
    // is accepted, and none whose number is one of `others`.
    void expect_keynotes_told_from(const std::string& framed, const std::vector<std::string>& others) {
        const std::vector<hvac::Item> same = keynotes_of(framed);
        ASSERT_GE(same.size(), 2u) << "keynote " << framed;
        const Json answer = count(same.front(), 0.62, hvac::kKeynoteFrame);
        for (const float s : scores_on(answer, same)) EXPECT_GE(s, 0.78f) << "keynote " << framed;
        for (const std::string& number : others) {
            const std::vector<hvac::Item> items = keynotes_of(number);
            ASSERT_FALSE(items.empty()) << "keynote " << number;
            const std::vector<float> scores = scores_on(answer, items);
            for (std::size_t i = 0; i < scores.size(); ++i)
                EXPECT_LT(scores[i], 0.78f)
                    << framed << " framed, keynote " << number << " at " << items[i].x << "," << items[i].y;
        }
    }

    hvac::Sheet sheet_;
};

TEST_F(AutoCountRealSheet, CopiesOneAndAHalfFramesApartAreBothAccepted) {
    expect_accepted("pairs 1.5 frames apart", sheet_.paired);
}

TEST_F(AutoCountRealSheet, CopiesTurnedAQuarterAHalfOrThreeQuartersAreAccepted) {
    expect_accepted("turned 90, 180 and 270 degrees", sheet_.turned);
}

TEST_F(AutoCountRealSheet, CopiesOnADiagonalAreAccepted) { expect_accepted("turned 45 degrees", sheet_.diagonal); }

// A dashed line across the letter is no part of the copy it crosses; the
// letter alone or a round damper crossed so is still no copy.
TEST_F(AutoCountRealSheet, CopiesCrossedByADashedLineAreAccepted) {
    const Json answer = expect_accepted("crossed by a dashed line", sheet_.crossed);
    ASSERT_FALSE(sheet_.crossed_look_alikes.empty());
    for (const float s : scores_on(answer, sheet_.crossed_look_alikes)) EXPECT_LT(s, 0.78f) << "a crossed look-alike";
}

// A leader, a line ending in it, a circle touching it, a heavy duct line
// through it, hatching behind it: each is the drawing's ink on a copy.
TEST_F(AutoCountRealSheet, CopiesUnderTheDrawingsClutterAreAccepted) {
    expect_accepted("under the drawing's clutter", sheet_.cluttered);
}

TEST_F(AutoCountRealSheet, KeynotesUnderTheDrawingsClutterAreAccepted) {
    ASSERT_FALSE(sheet_.cluttered_keynotes.empty());
    const Json answer = count(sheet_.keynotes.front(), 0.62, hvac::kKeynoteFrame);
    const std::vector<float> scores = scores_on(answer, sheet_.cluttered_keynotes);
    for (std::size_t i = 0; i < scores.size(); ++i)
        EXPECT_GE(scores[i], 0.78f) << "keynote with clutter " << i % hvac::kKeynoteClutterKinds;
    EXPECT_EQ(accepted_elsewhere(answer, sheet_.keynotes), std::vector<std::string>{});
}

TEST_F(AutoCountRealSheet, AKeynoteIsToldFromKeynotesOfAnotherNumber) {
    expect_keynotes_told_from(hvac::kKeynote, {"5", "9", "0"});
}

// A 6 and a 3 are an 8 with strokes missing: the tags must not pass for
// each other.
TEST_F(AutoCountRealSheet, AKeynoteIsToldFromASixAndAThree) { expect_keynotes_told_from(hvac::kKeynote, {"3", "6"}); }

// Either way round: framed, a 6 or a 3 does not take an 8 for itself.
TEST_F(AutoCountRealSheet, ASixAndAThreeAreToldFromAKeynote) {
    expect_keynotes_told_from("6", {hvac::kKeynote});
    expect_keynotes_told_from("3", {hvac::kKeynote});
}

TEST_F(AutoCountVerify, ABoxWithASpeckOfInkIsRefused) {
    const hvac::Sheet sheet = hvac::hvac_sheet(47, hvac::with_real_sheet_cases(small_sheet(0, 0, 0)));
    open_sheet(sheet.plan);
    for (const hvac::Item& speck : sheet.near_blank)
        EXPECT_EQ(error("detect_count_candidates", count_args(speck, hvac::kFrameSide, 0.62)),
                  "Validation error: Sample does not contain enough symbol contrast");
    EXPECT_FALSE(count(sheet.thermostats.front(), 0.62).empty()) << "a thermostat on the same sheet is counted";
}

// A piece of one straight line or a patch of parallel hatching holds no
// symbol, whichever way it runs; a box with its X has long straight strokes
// too and is counted.
TEST_F(AutoCountVerify, ASampleOfOneLineOrOfHatchingIsRefusedAndABoxWithItsXIsNot) {
    hvac::SheetOptions o = small_sheet(0, 0, 0);
    o.ducts = 0;
    o.walls = 0;
    hvac::Sheet sheet = hvac::hvac_sheet(48, o);
    struct Sample {
        const char* what;
        hvac::Item at;
        bool refused;
    };
    std::vector<Sample> samples;
    float y = 60;
    for (const float angle : {0.0f, 30.0f, 90.0f}) {
        const float a = angle * 3.14159265f / 180.0f, dx = 40 * std::cos(a), dy = 40 * std::sin(a);
        const hvac::Item c{1150, y};
        hvac::detail::line(sheet.plan.line_art, c.x - dx, c.y - dy, c.x + dx, c.y + dy, hvac::kThinLine);
        samples.push_back({"a piece of a thin line", c, true});
        y += 80;
    }
    sheet.plan.hatches.push_back({1110, y - 40, 80, 80, 3.0f});
    samples.push_back({"a patch of hatching", {1150, y}, true});
    y += 90;
    const hvac::Item box{1150, y};
    const float h = hvac::kFrameSide / 2 - 1.5f;
    std::string& art = sheet.plan.line_art;
    hvac::detail::line(art, box.x - h, box.y - h, box.x + h, box.y - h, 0.7f);
    hvac::detail::line(art, box.x + h, box.y - h, box.x + h, box.y + h, 0.7f);
    hvac::detail::line(art, box.x + h, box.y + h, box.x - h, box.y + h, 0.7f);
    hvac::detail::line(art, box.x - h, box.y + h, box.x - h, box.y - h, 0.7f);
    hvac::detail::line(art, box.x - h, box.y - h, box.x + h, box.y + h, hvac::kThinLine);
    hvac::detail::line(art, box.x - h, box.y + h, box.x + h, box.y - h, hvac::kThinLine);
    samples.push_back({"a damper's box with its X", box, false});
    open_sheet(sheet.plan);
    for (const Sample& s : samples) {
        if (s.refused)
            EXPECT_EQ(error("detect_count_candidates", count_args(s.at, hvac::kFrameSide, 0.62)),
                      "Validation error: Sample does not contain enough symbol contrast")
                << s.what;
        else
            EXPECT_FALSE(count(s.at, 0.62).empty()) << s.what;
    }
}

}  // namespace
}  // namespace brev
