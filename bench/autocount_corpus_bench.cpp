// The automatic count on a real 30 x 42 in HVAC sheet (../shared/corpus from
// the project's root, or $BREVANTILE_CORPUS), or on the generated mechanical
// sheet when the drawings are not there.
//
// Time: one count of the thermostat framed as a user frames it (a 14-point box
// at zoom 3), alternated in the same run with one single-threaded
// matchTemplate (TM_CCOEFF_NORMED) of the same sample over the same page at
// the scan zoom the command picks, so that both see the same load. Prints the
// ratio of their medians beside its target.
//
// Turned copies: the symbols of bench/autocount-turned-truth.json, counted by
// eye on the real sheet, with copies a quarter or half turn from the sample;
// prints recall and precision at the review's default acceptance and which
// copies the count misses. Their figures are measured, not goals: only the
// time ratio decides the exit status.
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "autocount/auto_count.hpp"
#include "autocount/page_maps.hpp"
#include "autocount/scan_zoom.hpp"
#include "autocount/template_match.hpp"
#include "bench_support.hpp"
#include "corpus.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "runtime/app_handle.hpp"
#include "tests/support/hvac_sheet.hpp"

namespace {

namespace ac = brev::autocount;
namespace fs = std::filesystem;
namespace hvac = brev::testing::hvac;
using brev::bench::Bound;
using brev::bench::call;
using brev::bench::corpus_folder;
using brev::bench::QuietApp;
using brev::bench::report;
using brev::bench::seconds_of;

constexpr float kZoom = 3;
constexpr float kAccept = 0.78f;
constexpr double kMinScore = 0.62;
constexpr float kNear = 6;  // points between a candidate's centre and a copy's
constexpr int kRounds = 5;

struct Box {
    float x, y, w, h;  // points
};

brev::Json frame_args(int page, const Box& b) {
    return {{"id", "sheet"},        {"pageIdx", page},       {"x", b.x * kZoom}, {"y", b.y * kZoom},
            {"width", b.w * kZoom}, {"height", b.h * kZoom}, {"zoom", kZoom},    {"minScore", kMinScore}};
}

// The page at the scan zoom the command picks for this frame and the framed
// sample on it, as matchTemplate takes them.
struct Reference {
    ac::GrayImage page, sample;
    float zoom = 0;
};

bool reference_images(const std::string& pdf, int page_idx, const Box& b, Reference& out) {
    auto doc = brev::MuPdfDoc::open(pdf);
    if (!doc) return false;
    auto bounds = (*doc)->page_bounds(page_idx);
    if (!bounds) return false;
    const float w = b.w * kZoom, h = b.h * kZoom;
    out.zoom = ac::fit_render_limits(*bounds, ac::apply_pixel_budget(*bounds, ac::initial_scan_zoom(w, h, kZoom)).zoom);
    auto image = (*doc)->render_page_rgba(page_idx, out.zoom);
    if (!image) return false;
    out.page = ac::page_luma(*image);
    auto box = ac::sample_box(b.x * kZoom, b.y * kZoom, w, h, kZoom, out.zoom, out.page.width, out.page.height);
    if (!box) return false;
    out.sample = ac::crop_gray_region(out.page, *box);
    return true;
}

double one_match_template_s(Reference& r) {
    const cv::Mat page(static_cast<int>(r.page.height), static_cast<int>(r.page.width), CV_8UC1, r.page.pixels.data());
    const cv::Mat templ(static_cast<int>(r.sample.height), static_cast<int>(r.sample.width), CV_8UC1,
                        r.sample.pixels.data());
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    cv::Mat result;
    const double s = seconds_of([&] { cv::matchTemplate(page, templ, result, cv::TM_CCOEFF_NORMED); });
    cv::setNumThreads(threads);
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Symbol {
    std::string name;
    int page = 0;
    Box sample{};
    std::vector<std::pair<float, float>> copies;  // centres, points
    std::vector<std::string> turns;               // of each copy from the sample
};

bool read_symbols(const fs::path& file, std::vector<Symbol>& out) {
    std::ifstream in(file);
    if (!in) return false;
    const brev::Json truth = brev::Json::parse(in, nullptr, false);
    if (truth.is_discarded() || !truth.contains("symbols")) return false;
    for (const auto& s : truth["symbols"]) {
        Symbol sym;
        sym.name = s["name"].get<std::string>();
        sym.page = s["page"].get<int>();
        const auto& b = s["sample"];
        sym.sample = {b[0].get<float>(), b[1].get<float>(), b[2].get<float>(), b[3].get<float>()};
        for (const auto& c : s["copies"]) {
            sym.copies.emplace_back(c["at"][0].get<float>(), c["at"][1].get<float>());
            sym.turns.push_back(c["turn"].get<std::string>());
        }
        out.push_back(std::move(sym));
    }
    return true;
}

// Recall and precision at the default acceptance, true-above-false share of
// pairs, and the copies never accepted.
void score_symbol(brev::CommandEnv& env, const Symbol& sym) {
    const auto answer = call(env, "detect_count_candidates", frame_args(sym.page, sym.sample));
    if (!answer.ok) {
        std::printf("%s: %s\n", sym.name.c_str(), answer.text.c_str());
        return;
    }
    const brev::Json found = brev::Json::parse(answer.text);
    // The nearest copy within reach: some sit in stacks closer than the reach.
    const auto copy_of = [&](float x, float y) {
        int nearest = -1;
        float best_d = 1e30f;
        for (std::size_t i = 0; i < sym.copies.size(); ++i) {
            const float dx = x - sym.copies[i].first, dy = y - sym.copies[i].second;
            if (std::abs(dx) > kNear || std::abs(dy) > kNear || dx * dx + dy * dy >= best_d) continue;
            best_d = dx * dx + dy * dy;
            nearest = static_cast<int>(i);
        }
        return nearest;
    };
    std::vector<float> best(sym.copies.size(), -1.0f);
    std::vector<float> false_scores;
    int accepted = 0, right = 0;
    for (const auto& c : found) {
        const float x = c["center"]["x"].get<float>() / kZoom, y = c["center"]["y"].get<float>() / kZoom;
        const float score = c["score"].get<float>();
        const int i = copy_of(x, y);
        if (i >= 0)
            best[static_cast<std::size_t>(i)] = std::max(best[static_cast<std::size_t>(i)], score);
        else
            false_scores.push_back(score);
        if (score < kAccept) continue;
        ++accepted;
        right += i >= 0;
    }
    int hit = 0;
    double wins = 0, pairs = 0;
    for (float t : best) {
        hit += t >= kAccept;
        if (t < 0) continue;
        for (float f : false_scores) {
            wins += t > f ? 1.0 : (t == f ? 0.5 : 0.0);
            pairs += 1;
        }
    }
    std::printf("%s (page %d, %zu copies): recall %.2f precision %.2f ranked %.2f, %zu candidates, %d accepted\n",
                sym.name.c_str(), sym.page + 1, sym.copies.size(),
                static_cast<double>(hit) / static_cast<double>(sym.copies.size()),
                accepted == 0 ? 1.0 : static_cast<double>(right) / accepted, pairs == 0 ? 1.0 : wins / pairs,
                found.size(), accepted);
    for (std::size_t i = 0; i < sym.copies.size(); ++i)
        std::printf("  copy at (%.1f, %.1f) turned %-8s %s\n", static_cast<double>(sym.copies[i].first),
                    static_cast<double>(sym.copies[i].second), sym.turns[i].c_str(),
                    best[i] < 0 ? "not a candidate"
                                : (std::string(best[i] >= kAccept ? "accepted at " : "below acceptance at ") +
                                   std::to_string(static_cast<int>(std::lround(best[i] * 100))) + " %")
                                      .c_str());
}

}  // namespace

int main() {
    brev::configure_heap();  // as the application runs
    const fs::path corpus = corpus_folder();
    const fs::path real = corpus / "hvac-sheets-2-3.pdf";
    const bool on_real = fs::exists(real) && fs::exists(corpus / "count-truth.json");
    const fs::path dir = fs::temp_directory_path() / ("brev-autocount-corpus-" + std::to_string(::getpid()));
    std::string pdf = real.string();
    Box timed{};
    if (on_real) {
        // The thermostat the drawings' own truth frames.
        std::ifstream in(corpus / "count-truth.json");
        const brev::Json truth = brev::Json::parse(in, nullptr, false);
        const auto& b = truth["symbols"][0]["sample"];
        timed = {b[0].get<float>(), b[1].get<float>(), b[2].get<float>(), b[3].get<float>()};
        std::printf("real sheet: %s, page 1, %s\n", real.c_str(),
                    truth["symbols"][0]["name"].get<std::string>().c_str());
    } else {
        std::printf("no real drawings at %s: timing the generated sheet\n", corpus.c_str());
        const hvac::Sheet sheet = hvac::hvac_sheet(2027, hvac::with_real_sheet_cases());
        fs::create_directories(dir);
        pdf = (dir / "mechanical.pdf").string();
        std::string error;
        if (!brev::testing::plans::write_plan_pdf(sheet.plan, pdf, &error)) {
            std::fprintf(stderr, "cannot write the sheet: %s\n", error.c_str());
            return 1;
        }
        const auto box = hvac::framed_box(sheet.thermostats.front(), hvac::kFrameSide);
        timed = {box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0};
    }

    brev::AppState state;
    QuietApp app;
    brev::Runtime runtime;
    brev::CommandEnv env{state, app, runtime};
    const auto opened = call(env, "open_file", {{"id", "sheet"}, {"path", pdf}});
    Reference ref;
    if (!opened.ok || !reference_images(pdf, 0, timed, ref)) {
        std::fprintf(stderr, "cannot open the sheet: %s\n", opened.text.c_str());
        fs::remove_all(dir);
        return 1;
    }
    std::printf(
        "reference: one matchTemplate of the %zux%zu sample over the %zux%zu page at scan zoom %.2f, one thread\n",
        ref.sample.width, ref.sample.height, ref.page.width, ref.page.height, static_cast<double>(ref.zoom));
    std::printf("load before: %s\n", brev::bench::load_average().c_str());
    const brev::Json args = frame_args(0, timed);
    call(env, "detect_count_candidates", args);  // warms MuPDF's and OpenCV's caches
    one_match_template_s(ref);
    std::vector<double> counts, templates, ratios;
    for (int i = 0; i < kRounds; ++i) {
        bool ok = true;
        counts.push_back(seconds_of([&] { ok = call(env, "detect_count_candidates", args).ok; }));
        templates.push_back(one_match_template_s(ref));
        ratios.push_back(counts.back() / templates.back());
        if (!ok) {
            std::fprintf(stderr, "detect_count_candidates failed\n");
            fs::remove_all(dir);
            return 1;
        }
    }
    std::printf("load after:  %s\n", brev::bench::load_average().c_str());
    for (int i = 0; i < kRounds; ++i)
        std::printf("  round %d: count %7.1f ms, matchTemplate %7.1f ms, %.2fx\n", i + 1, counts[i] * 1e3,
                    templates[i] * 1e3, ratios[i]);
    std::printf("  median: count %.1f ms, matchTemplate %.1f ms\n", median(counts) * 1e3, median(templates) * 1e3);
    // Each round's ratio pairs times taken under the same load.
    const bool met =
        report("count / one single-threaded matchTemplate (median of the rounds' ratios)", median(ratios), 4.0);

    if (on_real) {
        std::vector<Symbol> symbols;
        const fs::path truth = fs::path(BREV_SOURCE_DIR) / "bench" / "autocount-turned-truth.json";
        if (!read_symbols(truth, symbols)) {
            std::fprintf(stderr, "cannot read %s\n", truth.c_str());
            return 1;
        }
        std::printf("turned copies on the real sheets (measured, no goal yet):\n");
        for (const Symbol& s : symbols) score_symbol(env, s);
    } else {
        std::printf("turned copies on the real sheets: skipped: no real drawings\n");
    }
    fs::remove_all(dir);
    return met ? 0 : 1;
}
