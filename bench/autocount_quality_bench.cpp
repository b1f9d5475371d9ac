// Quality of symbol counting on generated plans with clutter (walls, labels,
// hatching, three look-alike symbols): precision and recall per plan of the
// candidates the interface accepts by default (score 0.78, minScore 0.62); a
// candidate counts a symbol when its centre falls on the symbol.
// Symbols at the framed orientation must reach 0.95 for both, so must a sheet
// of 400 copies in precision (the answer holds the 180 best, 0.45 of them);
// symbols turned by 90 and 180 degrees are measured and reported beside them. Sheets as real drawings come (copies
// touching walls, scanned copies, copies a few percent larger or smaller) aim at a recall of 0.90.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "runtime/app_handle.hpp"
#include "tests/support/autocount_plans.hpp"

namespace {

namespace plans = brev::testing::plans;

// The command is asked for everything from kMinScore up and the cut at this score is made here, so
// a candidate at 0.70 comes back in the answer but is not counted as accepted.
constexpr float kAcceptScore = 0.78f;
constexpr double kMinScore = 0.62;
constexpr float kLookAlikeRadius = 6.0f;  // points from a look-alike's centre
// Bounds the exit status through met, while kDrawingGoal only decides what is printed for the
// drawing conditions.
constexpr double kReference = 0.95;
constexpr double kDrawingGoal = 0.90;

using brev::bench::QuietApp;

// A whole application state for one plan. env is built from the three members above it, so it has
// to stay declared after them: members are initialised in declaration order.
struct Harness {
    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};

    // Turns the callback-style dispatcher into a blocking call. The reply lambda refers to the
    // local promise, so this frame must last until the answer arrives, which get() waits for. A
    // command has to answer exactly once: a second set_value would throw.
    brev::CommandAnswer call(const std::string& name, brev::Json args) {
        std::promise<brev::CommandAnswer> answered;
        // Taken before the dispatch, so it makes no difference whether the reply comes during
        // dispatch_command or later from another thread.
        auto future = answered.get_future();
        brev::dispatch_command(
            env, {name, std::move(args), [&](brev::CommandAnswer a) { answered.set_value(std::move(a)); }});
        return future.get();
    }
};

// Accepted candidate centres in page points, or nothing when a command fails.
bool accepted_centres(Harness& h, const std::filesystem::path& pdf, const plans::Placement& framed,
                      std::vector<plans::PointF>& out) {
    const auto opened = h.call("open_file", {{"id", "plan"}, {"path", pdf.string()}});
    if (!opened.ok) {
        std::fprintf(stderr, "open_file failed: %s\n", opened.text.c_str());
        return false;
    }
    // The frame leaves one point of margin on every side and is given in pixels at zoom 3. An
    // extent from x = 100 to 112 becomes x = (100 - 1) * 3 = 297 and width = (12 + 2) * 3 = 42.
    const plans::Extent e = plans::symbol_extent(framed);
    const auto answer = h.call("detect_count_candidates", {{"id", "plan"},
                                                           {"pageIdx", 0},
                                                           {"x", (e.x0 - 1) * 3},
                                                           {"y", (e.y0 - 1) * 3},
                                                           {"width", (e.x1 - e.x0 + 2) * 3},
                                                           {"height", (e.y1 - e.y0 + 2) * 3},
                                                           {"zoom", 3},
                                                           {"minScore", kMinScore}});
    if (!answer.ok) {
        std::fprintf(stderr, "detect_count_candidates failed: %s\n", answer.text.c_str());
        return false;
    }
    // Centres come back in the same zoom 3 pixels and are divided by 3 to compare with the plan's
    // points. Results are appended to out, so the caller passes an empty vector.
    for (const auto& c : brev::Json::parse(answer.text))
        if (c["score"].get<float>() >= kAcceptScore)
            out.push_back({c["center"]["x"].get<float>() / 3, c["center"]["y"].get<float>() / 3});
    return true;
}

// Accepted candidates on a look-alike symbol.
int near_lookalikes(const std::vector<plans::PointF>& centres, const plans::Plan& plan) {
    // Adds one for each look-alike within the radius of a centre, the radius itself included. The
    // figure is only printed and takes no part in the verdicts.
    int n = 0;
    for (const auto& c : centres)
        for (const auto& s : plan.symbols)
            if (s.kind != plans::Target && std::hypot(c.x - s.x, c.y - s.y) <= kLookAlikeRadius) ++n;
    return n;
}

// The common sheet of 1224 x 1584 points. Callers vary only the copies and their angles, and
// change single options on the result when a case needs them.
plans::ClutterOptions sheet(int targets, std::vector<float> angles) {
    plans::ClutterOptions o;
    o.width = 17 * 72;  // ANSI C
    o.height = 22 * 72;
    o.targets = targets;
    o.target_angles = std::move(angles);
    o.lookalikes_each = 6;
    o.labels = 80;
    o.hatches = 15;
    o.walls = 16;
    return o;
}

// How the plan reaches the PDF: Vector goes through write_plan_pdf, the two scans through
// write_scanned_plan_pdf at 200 dpi.
enum class Drawn { Vector, ScanOneBit, ScanAntiAliased };

bool write_sheet(const plans::Plan& plan, Drawn drawn, const std::filesystem::path& pdf) {
    std::string error;
    const bool ok = drawn == Drawn::Vector
                        ? plans::write_plan_pdf(plan, pdf.string(), &error)
                        : plans::write_scanned_plan_pdf(
                              plan, pdf.string(), 200,
                              drawn == Drawn::ScanOneBit ? plans::Scan::OneBit : plans::Scan::AntiAliased, &error);
    if (!ok) std::fprintf(stderr, "cannot write a plan: %s\n", error.c_str());
    return ok;
}

// One line of the second table. precision_too does two things: it adds the kReference precision
// bound to the case, and it moves the case's verdict from the printed goal to the exit status.
struct DrawingCase {
    const char* name;
    plans::Plan plan;
    Drawn drawn;
    double recall_goal;
    bool precision_too;
};

std::vector<DrawingCase> drawing_cases() {
    // A page of 1768 x 1248 points with far more copies than one answer can hold. The goal of 0.45
    // needs 180 hits, so a single wrong candidate among 180 leaves 179 / 400 = 0.4475 and misses
    // it.
    plans::ClutterOptions many;
    many.cell = 52;
    many.width = 52 * 34;
    many.height = 52 * 24;  // 33 x 23 cells
    many.targets = 400;
    many.lookalikes_each = 20;
    many.labels = 60;
    many.hatches = 10;
    many.walls = 12;
    // This case and those below keep 30 copies at the framed angle and change one condition each,
    // so a drop in recall points to that condition. The goal of 0.90 then means 27 of the 30.
    plans::ClutterOptions touching = sheet(30, {0});
    touching.walls_touch_targets = true;
    plans::ClutterOptions scaled = sheet(30, {0});
    scaled.target_scales = {1.0f, 0.96f, 1.04f, 0.94f, 1.06f};
    std::vector<DrawingCase> out;
    // The answer holds at most 180 candidates: all of them copies, 0.45 of the 400.
    out.push_back({"400 copies, 180 answered", plans::cluttered_plan(400, many), Drawn::Vector, 180.0 / 400.0, true});
    out.push_back({"copies touching walls", plans::cluttered_plan(501, touching), Drawn::Vector, kDrawingGoal, false});
    out.push_back(
        {"1-bit scan, 200 dpi", plans::cluttered_plan(502, sheet(30, {0})), Drawn::ScanOneBit, kDrawingGoal, false});
    out.push_back({"anti-aliased scan, 200 dpi", plans::cluttered_plan(503, sheet(30, {0})), Drawn::ScanAntiAliased,
                   kDrawingGoal, false});
    out.push_back({"copies 94 to 106 percent", plans::cluttered_plan(504, scaled), Drawn::Vector, kDrawingGoal, false});
    return out;
}

// Recall of each drawn size, when the plan holds several.
void print_recall_by_scale(const std::vector<plans::PointF>& centres, const plans::Plan& plan) {
    // Sizes are grouped by exact float equality, so two copies share a row only when their scale
    // values are identical.
    std::vector<float> scales;
    for (const auto& p : plan.of_kind(plans::Target))
        if (std::find(scales.begin(), scales.end(), p.scale) == scales.end()) scales.push_back(p.scale);
    if (scales.size() < 2) return;
    std::sort(scales.begin(), scales.end());
    for (const float scale : scales) {
        std::vector<plans::Placement> at_scale;
        for (const auto& p : plan.of_kind(plans::Target))
            if (p.scale == scale) at_scale.push_back(p);
        // Every accepted centre is scored against the copies of one size, so candidates on the
        // other sizes would count as wrong. Precision means nothing here and its column stays
        // blank.
        const auto r = plans::score_in_extents(centres, at_scale);
        // Rounded, not truncated: 0.94 has no exact float form, and a product just under 94 would
        // otherwise print as 93.
        const std::string name = std::to_string(static_cast<int>(std::lround(scale * 100))) + " percent";
        std::printf("  %-32s %5s %5d %9s %7.3f\n", name.c_str(), "", r.hits, "", r.recall());
    }
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    // The process id keeps the files of runs going on at the same time apart.
    const auto dir = std::filesystem::temp_directory_path() / ("brev-autocount-quality-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Becomes the exit status. It gathers the framed-orientation plans and, later, the drawing
    // cases with precision_too.
    bool met = true;
    int plan_no = 0;

    // "found" is the number of accepted candidates and "true" the hits among them, not the number
    // of copies on the plan.
    std::printf("%-34s %5s %5s %9s %7s %11s\n", "plan", "found", "true", "precision", "recall", "look-alike");
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        for (const bool turned : {false, true}) {
            // Framed orientation only, or thirds at 0, 90 and 180 degrees.
            const plans::Plan plan =
                plans::cluttered_plan(seed * 100 + (turned ? 1 : 0), turned ? sheet(30, {0, 90, 180}) : sheet(20, {0}));
            // plan_no runs on through both loops, so the eight plans here and the drawing cases
            // after them get different file names.
            const auto pdf = dir / ("plan" + std::to_string(++plan_no) + ".pdf");
            std::string error;
            if (!plans::write_plan_pdf(plan, pdf.string(), &error)) {
                std::fprintf(stderr, "cannot write a plan: %s\n", error.c_str());
                return 1;
            }
            // Built anew for each plan, since every plan is opened under the same id.
            Harness h;
            std::vector<plans::PointF> centres;
            // The first symbol of the plan is the framed sample, so it has to be a copy of the
            // target for the scores below to mean anything.
            if (!accepted_centres(h, pdf, plan.symbols.front(), centres)) return 1;

            const auto all = plans::score_in_extents(centres, plan.of_kind(plans::Target));
            char name[64];
            std::snprintf(name, sizeof name, "seed %u %s", seed, turned ? "0/90/180 mixed" : "framed orientation");
            std::printf("%-34s %5d %5d %9.3f %7.3f %11d\n", name, all.candidates, all.hits, all.precision(),
                        all.recall(), near_lookalikes(centres, plan));
            if (!turned) {
                // With 20 copies the recall bound of 0.95 allows one miss. Plans with turned
                // copies never reach this line's verdict and only print their rows.
                met = met && all.precision() >= kReference && all.recall() >= kReference;
                continue;
            }
            for (const float angle : {0.0f, 90.0f, 180.0f}) {
                std::vector<plans::Placement> at_angle;
                for (const auto& p : plan.of_kind(plans::Target))
                    if (p.angle_deg == angle) at_angle.push_back(p);
                // Hits of this orientation among all accepted candidates.
                const auto r = plans::score_in_extents(centres, at_angle);
                std::printf("  %-32s %5s %5d %9s %7.3f\n",
                            (std::to_string(static_cast<int>(angle)) + " degrees").c_str(), "", r.hits, "", r.recall());
            }
        }
    }
    // Printed before the drawing cases, while met still speaks for the framed-orientation plans
    // alone.
    std::printf("%-62s %s  (reference: precision and recall >= %.2f at the framed orientation)\n",
                "framed-orientation plans", met ? "ok" : "MISSED", kReference);

    bool drawings_met = true;
    for (const DrawingCase& c : drawing_cases()) {
        const auto pdf = dir / ("plan" + std::to_string(++plan_no) + ".pdf");
        if (!write_sheet(c.plan, c.drawn, pdf)) return 1;
        Harness h;
        std::vector<plans::PointF> centres;
        if (!accepted_centres(h, pdf, c.plan.symbols.front(), centres)) return 1;
        const auto all = plans::score_in_extents(centres, c.plan.of_kind(plans::Target));
        std::printf("%-34s %5d %5d %9.3f %7.3f %11d\n", c.name, all.candidates, all.hits, all.precision(), all.recall(),
                    near_lookalikes(centres, c.plan));
        print_recall_by_scale(centres, c.plan);
        // Precision is printed for every case but binds only where precision_too is set.
        const bool case_met = all.recall() >= c.recall_goal && (!c.precision_too || all.precision() >= kReference);
        std::printf("  %-60s %s  (reference: recall >= %.2f%s)\n", c.name, case_met ? "ok" : "MISSED", c.recall_goal,
                    c.precision_too ? ", precision >= 0.95" : "");
        // The 400-copy case can fail the run, while the other conditions only change the summary
        // line printed at the end.
        if (c.precision_too)
            met = met && case_met;
        else
            drawings_met = drawings_met && case_met;
    }
    std::filesystem::remove_all(dir);
    std::printf("%-62s %s  (goal: recall >= %.2f on each drawing case)\n", "drawing conditions",
                drawings_met ? "ok" : "MISSED", kDrawingGoal);
    return met ? 0 : 1;
}
