// Cost of one symbol count on a generated E-size sheet (36 x 48 in, 150
// copies of the symbol among walls, labels, hatching and three look-alikes):
// the whole command through the dispatcher against the sum of the
// matchTemplate calls it makes spread over the workers that run them,
// measured in the same run, with the time of every stage; and the precision
// and recall of the candidates the interface accepts by default. Exits
// non-zero when a reference is missed.
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "bench_support.hpp"
#include "autocount/stage_clock.hpp"
#include "autocount/template_match.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "runtime/app_handle.hpp"
#include "tests/support/autocount_plans.hpp"

namespace {

namespace ac = brev::autocount;
namespace plans = brev::testing::plans;
using brev::bench::call;
using brev::bench::QuietApp;
using brev::bench::report;
using brev::bench::seconds_of;

double ms(std::int64_t nanos) { return static_cast<double>(nanos) / 1e6; }

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    plans::ClutterOptions o;
    o.width = 36 * 72;
    o.height = 48 * 72;
    o.targets = 150;
    o.lookalikes_each = 20;
    o.labels = 300;
    o.hatches = 60;
    o.walls = 40;
    const plans::Plan plan = plans::cluttered_plan(2026, o);

    const auto dir = std::filesystem::temp_directory_path() / ("brev-autocount-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto pdf = dir / "e-size.pdf";
    std::string error;
    if (!plans::write_plan_pdf(plan, pdf.string(), &error)) {
        std::fprintf(stderr, "cannot write the sheet: %s\n", error.c_str());
        return 1;
    }

    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};
    const auto opened = call(env, "open_file", {{"id", "sheet"}, {"path", pdf.string()}});
    if (!opened.ok) {
        std::fprintf(stderr, "open_file failed: %s\n", opened.text.c_str());
        return 1;
    }

    const plans::Extent e = plans::symbol_extent(plan.symbols.front());
    const brev::Json args = {{"id", "sheet"},
                             {"pageIdx", 0},
                             {"x", (e.x0 - 1) * 3},
                             {"y", (e.y0 - 1) * 3},
                             {"width", (e.x1 - e.x0 + 2) * 3},
                             {"height", (e.y1 - e.y0 + 2) * 3},
                             {"zoom", 3},
                             {"minScore", 0.62}};

    const double workers = static_cast<double>(ac::matching_workers());
    // Best of two: the first run also warms MuPDF's and OpenCV's caches.
    double best_total = 1e300, best_ratio = 1e300;
    std::int64_t stages[ac::kStageCount] = {};
    brev::Json candidates;
    for (int run = 0; run < 2; ++run) {
        ac::reset_stage_clock();
        brev::CommandAnswer answer;
        const double total = 1e3 * seconds_of([&] { answer = call(env, "detect_count_candidates", args); });
        if (!answer.ok) {
            std::fprintf(stderr, "detect_count_candidates failed: %s\n", answer.text.c_str());
            return 1;
        }
        const double match = ms(ac::stage_nanos(ac::Stage::MatchTemplate));
        if (total / (match / workers) < best_ratio) {
            best_ratio = total / (match / workers);
            best_total = total;
            for (int s = 0; s < ac::kStageCount; ++s) stages[s] = ac::stage_nanos(static_cast<ac::Stage>(s));
            candidates = brev::Json::parse(answer.text);
        }
    }
    std::filesystem::remove_all(dir);

    std::printf("E-size sheet 2592 x 3456 pt, %zu symbols, %zu look-alikes\n", plan.of_kind(plans::Target).size(),
                plan.symbols.size() - plan.of_kind(plans::Target).size());
    for (int s = 0; s < ac::kStageCount; ++s)
        std::printf("  %-16s %9.1f ms\n", ac::stage_name(static_cast<ac::Stage>(s)), ms(stages[s]));
    const double match = ms(stages[static_cast<int>(ac::Stage::MatchTemplate)]);
    std::printf("  %-16s %9.1f ms\n", "whole command", best_total);
    std::printf("  workers %.0f, serial sum of matchTemplate %.1f ms, over the workers %.1f ms\n", workers, match,
                match / workers);

    std::vector<plans::PointF> centres;
    for (const auto& c : candidates)
        if (c["score"].get<float>() >= 0.78f)
            centres.push_back({c["center"]["x"].get<float>() / 3, c["center"]["y"].get<float>() / 3});
    const auto quality = plans::score_in_extents(centres, plan.of_kind(plans::Target));
    std::printf("  candidates %zu, accepted at 0.78: %d\n", candidates.size(), quality.candidates);

    const bool speed = report("whole count / (sum of its matchTemplate calls / workers)", best_ratio, 1.5);
    const bool precise = report("precision at 0.78", quality.precision(), 0.95, "", brev::bench::Bound::AtLeast);
    const bool complete = report("recall at 0.78", quality.recall(), 0.95, "", brev::bench::Bound::AtLeast);
    return speed && precise && complete ? 0 : 1;
}
