// The automatic count on a generated sheet of a real mechanical plan's kind
// (30 x 42 in, thermostats among the same letter in text, hexagon tags, ducts
// and fittings, with pairs of copies, turned copies, copies and look-alikes
// crossed by dashed lines, keynotes one digit apart and near-blank boxes), framed as a user
// frames a thermostat: a 14-point box at zoom 3. Prints where the time goes
// and, at the review's default threshold (0.78, minScore 0.62), recall per
// case, precision and how often a true copy outscores a false candidate; the
// whole command beside one single-threaded matchTemplate of the sample over
// the page at the scan's resolution. A keynote is counted among its look-alikes and
// a near-blank box must be refused. Exits non-zero when a goal is missed.
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "autocount/auto_count.hpp"
#include "autocount/coarse_scan.hpp"
#include "autocount/page_maps.hpp"
#include "autocount/scan_zoom.hpp"
#include "autocount/stage_clock.hpp"
#include "autocount/template_match.hpp"
#include "bench_support.hpp"
#include "doc_state/app_state.hpp"
#include "main/dispatch.hpp"
#include "runtime/app_handle.hpp"
#include "tests/support/count_scores.hpp"
#include "tests/support/hvac_sheet.hpp"

namespace {

namespace ac = brev::autocount;
namespace hvac = brev::testing::hvac;
using brev::bench::Bound;
using brev::bench::call;
using brev::bench::QuietApp;
using brev::bench::report;
using brev::bench::seconds_of;

constexpr float kAccept = 0.78f;
constexpr double kMinScore = 0.62;

double ms(std::int64_t nanos) { return static_cast<double>(nanos) / 1e6; }

std::string load() {
    std::string out;
    if (FILE* p = ::popen("uptime", "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// CPU time of the whole process so far, every thread's, milliseconds.
double process_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Run {
    double total_ms = 1e300;
    double cpu_ms = 0;  // of the run with the best time
    std::int64_t stages[ac::kStageCount] = {};
    brev::Json answer;
};

// Best of `runs`; the first also warms MuPDF's and OpenCV's caches.
bool timed_count(brev::CommandEnv& env, const brev::Json& args, int runs, Run& best) {
    for (int i = 0; i < runs; ++i) {
        ac::reset_stage_clock();
        brev::CommandAnswer answer;
        const double cpu_before = process_cpu_ms();
        const double total = 1e3 * seconds_of([&] { answer = call(env, "detect_count_candidates", args); });
        const double cpu = process_cpu_ms() - cpu_before;
        if (!answer.ok) {
            std::fprintf(stderr, "detect_count_candidates failed: %s\n", answer.text.c_str());
            return false;
        }
        if (total < best.total_ms) {
            best.total_ms = total;
            best.cpu_ms = cpu;
            for (int s = 0; s < ac::kStageCount; ++s) best.stages[s] = ac::stage_nanos(static_cast<ac::Stage>(s));
            best.answer = brev::Json::parse(answer.text);
        }
    }
    return true;
}

struct Quality {
    int accepted = 0, true_accepted = 0, found_true = 0;
    double recall = 0, precision = 0, ordered_pairs = 0;
    int on_letters = 0, on_tags = 0, on_fittings = 0;  // accepted candidates on each look-alike
};

int index_on(const std::vector<hvac::Item>& items, float x, float y) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (hvac::on_item(items[i], x, y)) return static_cast<int>(i);
    return -1;
}

// Recall of one case: the share of its copies with a candidate at or above 0.78.
double recall_on(const brev::Json& answer, const std::vector<hvac::Item>& copies) {
    int found = 0;
    for (const hvac::Item& t : copies)
        for (const auto& c : answer)
            if (c["score"].get<float>() >= kAccept &&
                hvac::on_item(t, c["center"]["x"].get<float>() / 3, c["center"]["y"].get<float>() / 3)) {
                ++found;
                break;
            }
    return copies.empty() ? 1.0 : static_cast<double>(found) / static_cast<double>(copies.size());
}

// Precision of an answer against the copies it should find.
double precision_on(const brev::Json& answer, const std::vector<hvac::Item>& copies) {
    int accepted = 0, right = 0;
    for (const auto& c : answer) {
        if (c["score"].get<float>() < kAccept) continue;
        ++accepted;
        if (index_on(copies, c["center"]["x"].get<float>() / 3, c["center"]["y"].get<float>() / 3) >= 0) ++right;
    }
    return accepted == 0 ? 1.0 : static_cast<double>(right) / accepted;
}

bool among(const std::vector<hvac::Item>& items, const hvac::Item& t) {
    return std::any_of(items.begin(), items.end(), [&](const hvac::Item& i) { return i.x == t.x && i.y == t.y; });
}

// The copies left below 0.78, with the case each stands for and the best
// score answered on it: what a miss has in common shows there.
void print_missed(const char* what, const brev::Json& answer, const std::vector<hvac::Item>& copies,
                  const hvac::Sheet& sheet) {
    const std::vector<std::pair<const char*, const std::vector<hvac::Item>*>> cases = {
        {"paired", &sheet.paired},       {"turned", &sheet.turned},
        {"diagonal", &sheet.diagonal},   {"crossed", &sheet.crossed},
        {"cluttered", &sheet.cluttered}, {"cluttered keynote", &sheet.cluttered_keynotes}};
    const std::vector<float> scores = hvac::scores_on(answer, copies);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const hvac::Item& t = copies[i];
        const float best = scores[i];
        if (best >= kAccept) continue;
        const char* kind = "plain";
        int place = -1;
        for (const auto& [name, items] : cases)
            if (among(*items, t)) {
                kind = name;
                place = static_cast<int>(std::find_if(items->begin(), items->end(),
                                                      [&](const hvac::Item& i) { return i.x == t.x && i.y == t.y; }) -
                                         items->begin());
            }
        std::printf("  missed %s %zu at (%.1f, %.1f) pt: %s #%d, best score %s\n", what, i,
                    static_cast<double>(t.x), static_cast<double>(t.y), kind, place,
                    best < 0 ? "none answered" : std::to_string(best).c_str());
    }
}

Quality judge(const brev::Json& answer, const hvac::Sheet& sheet) {
    Quality q;
    std::vector<bool> claimed(sheet.thermostats.size(), false);
    std::vector<float> true_scores, false_scores;
    for (const auto& c : answer) {
        const float x = c["center"]["x"].get<float>() / 3, y = c["center"]["y"].get<float>() / 3;
        const float score = c["score"].get<float>();
        const int t = index_on(sheet.thermostats, x, y);
        const bool hit = t >= 0 && !claimed[static_cast<std::size_t>(t)];
        if (hit) claimed[static_cast<std::size_t>(t)] = true;
        (hit ? true_scores : false_scores).push_back(score);
        if (score < kAccept) continue;
        ++q.accepted;
        if (hit) ++q.true_accepted;
        if (index_on(sheet.lone_letters, x, y) >= 0) ++q.on_letters;
        if (index_on(sheet.tags, x, y) >= 0) ++q.on_tags;
        if (index_on(sheet.fittings, x, y) >= 0) ++q.on_fittings;
    }
    q.found_true = static_cast<int>(true_scores.size());
    q.recall = static_cast<double>(q.true_accepted) / static_cast<double>(sheet.thermostats.size());
    q.precision = q.accepted == 0 ? 1.0 : static_cast<double>(q.true_accepted) / q.accepted;
    double wins = 0;
    for (float t : true_scores)
        for (float f : false_scores) wins += t > f ? 1.0 : (t == f ? 0.5 : 0.0);
    const double pairs = static_cast<double>(true_scores.size()) * static_cast<double>(false_scores.size());
    q.ordered_pairs = pairs == 0 ? 1.0 : wins / pairs;
    return q;
}

void print_run(const char* what, const Run& r, const Quality& q) {
    std::printf("%s: %zu candidates, %d at or above 0.78 (%d true; on letters %d, tags %d, fittings %d)\n", what,
                r.answer.size(), q.accepted, q.true_accepted, q.on_letters, q.on_tags, q.on_fittings);
    for (int s = 0; s < ac::kStageCount; ++s)
        std::printf("  %-20s %9.1f ms\n", ac::stage_name(static_cast<ac::Stage>(s)), ms(r.stages[s]));
    std::printf("  %-20s %9.1f ms\n", "whole command", r.total_ms);
    std::printf("  recall %.3f, precision %.3f, true above false in %.3f of pairs\n", q.recall, q.precision,
                q.ordered_pairs);
}

brev::Json frame_args(const hvac::Item& t, float side) {
    const auto box = hvac::framed_box(t, side);
    return {{"id", "sheet"},
            {"pageIdx", 0},
            {"x", box.x0 * 3},
            {"y", box.y0 * 3},
            {"width", (box.x1 - box.x0) * 3},
            {"height", (box.y1 - box.y0) * 3},
            {"zoom", 3},
            {"minScore", kMinScore}};
}

// One matchTemplate of the sample over the page, on one thread, at the scan
// zoom the command picks for the same frame: the reference of the command's
// time. Milliseconds, best of three; `cpu_ms` gets the CPU time of the three.
double one_match_template_ms(const std::string& pdf, const brev::Json& args, double& cpu_ms) {
    const float x = args["x"].get<float>(), y = args["y"].get<float>();
    const float w = args["width"].get<float>(), h = args["height"].get<float>();
    auto doc = brev::MuPdfDoc::open(pdf);
    if (!doc) return -1;
    auto bounds = (*doc)->page_bounds(0);
    if (!bounds) return -1;
    const float zoom =
        ac::fit_render_limits(*bounds, ac::apply_pixel_budget(*bounds, ac::initial_scan_zoom(w, h, 3)).zoom);
    auto image = (*doc)->render_page_rgba(0, zoom);
    if (!image) return -1;
    const ac::GrayImage gray = ac::page_luma(*image);
    auto box = ac::sample_box(x, y, w, h, 3, zoom, gray.width, gray.height);
    if (!box) return -1;
    ac::GrayImage sample = ac::crop_gray_region(gray, *box);
    const cv::Mat page(static_cast<int>(gray.height), static_cast<int>(gray.width), CV_8UC1,
                       const_cast<std::uint8_t*>(gray.pixels.data()));
    const cv::Mat templ(static_cast<int>(sample.height), static_cast<int>(sample.width), CV_8UC1, sample.pixels.data());
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const double cpu_before = process_cpu_ms();
    const double best = brev::bench::best_seconds(3, [&] {
        cv::Mat result;
        cv::matchTemplate(page, templ, result, cv::TM_CCOEFF_NORMED);
    });
    cpu_ms = (process_cpu_ms() - cpu_before) / 3;
    cv::setNumThreads(threads);
    std::printf(
        "reference: one matchTemplate of the %zux%zu sample over the %zux%zu page at scan zoom %.2f, "
        "one thread\n",
        sample.width, sample.height, gray.width, gray.height, static_cast<double>(zoom));
    return best * 1e3;
}

}  // namespace

// A gate valve: two triangles meeting at their tips, 13 x 9 pixels.
void draw_bow_tie(cv::Mat& m, int x, int y) {
    const cv::Scalar ink(0);
    cv::line(m, {x, y}, {x, y + 8}, ink);
    cv::line(m, {x + 12, y}, {x + 12, y + 8}, ink);
    cv::line(m, {x, y}, {x + 12, y + 8}, ink);
    cv::line(m, {x, y + 8}, {x + 12, y}, ink);
}

// Two thousand valves with a stem crowd the left of a page and outscore
// thirty copies on the right, each crossed by its pipe: more places above
// the scan's least score than it keeps. How many copies it still places.
int copies_placed_on_a_crowded_page() {
    ac::GrayImage page{std::vector<std::uint8_t>(1600 * 1200, 255), 1600, 1200};
    cv::Mat m(1200, 1600, CV_8UC1, page.pixels.data());
    draw_bow_tie(m, 20, 20);
    const ac::GrayImage sample = ac::crop_gray_region(page, {18, 18, 17, 13});
    for (int y = 100; y < 1100; y += 18)
        for (int x = 40; x < 760; x += 20) {
            draw_bow_tie(m, x, y);
            cv::line(m, {x + 6, y + 4}, {x + 6, y - 2}, cv::Scalar(0));
        }
    std::vector<cv::Point> copies;
    for (int k = 0; k < 30; ++k) {
        const cv::Point at{820 + (k % 5) * 150, 100 + (k / 5) * 170};
        draw_bow_tie(m, at.x, at.y);
        cv::line(m, {at.x - 8, at.y + 4 + k % 3}, {at.x + 20, at.y + 2 + k % 3}, cv::Scalar(0));
        copies.push_back(at);
    }
    const auto found = ac::coarse_to_fine(page, sample, 0.4f);
    if (!found) return -1;
    return static_cast<int>(std::count_if(copies.begin(), copies.end(), [&](const cv::Point& c) {
        return std::any_of(found->begin(), found->end(), [&](const ac::RawMatch& r) {
            return std::abs(static_cast<int>(r.x + r.width / 2) - (c.x + 6)) <= 4 &&
                   std::abs(static_cast<int>(r.y + r.height / 2) - (c.y + 4)) <= 4;
        });
    }));
}

int main() {
    brev::configure_heap();  // as the application runs
    const hvac::Sheet sheet = hvac::hvac_sheet(2027, hvac::with_real_sheet_cases());
    const auto dir = std::filesystem::temp_directory_path() / ("brev-autocount-sheet-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto pdf = dir / "mechanical.pdf";
    std::string error;
    if (!brev::testing::plans::write_plan_pdf(sheet.plan, pdf.string(), &error)) {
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
    const brev::Json args = frame_args(sheet.thermostats.front(), hvac::kFrameSide);

    std::printf(
        "Mechanical sheet 3024 x 2160 pt: %zu thermostats, %zu lone letters, %zu tags, %zu fittings, "
        "%zu texts; workers %zu\n",
        sheet.thermostats.size(), sheet.lone_letters.size(), sheet.tags.size(), sheet.fittings.size(),
        sheet.plan.labels.size(), ac::matching_workers());
    std::printf("load before: %s\n", load().c_str());
    Run verified, keynote;
    double reference_cpu_ms = 0;
    const double reference_ms = one_match_template_ms(pdf.string(), args, reference_cpu_ms);
    const bool ran = reference_ms > 0 && timed_count(env, args, 2, verified);
    const bool ran_keynote =
        ran && timed_count(env, frame_args(sheet.keynotes.front(), hvac::kKeynoteFrame), 1, keynote);
    std::vector<std::string> blank_answers;
    for (const hvac::Item& speck : sheet.near_blank)
        blank_answers.push_back(call(env, "detect_count_candidates", frame_args(speck, hvac::kFrameSide)).text);
    std::printf("load after:  %s\n", load().c_str());
    std::filesystem::remove_all(dir);
    if (!ran || !ran_keynote) return 1;

    const Quality q = judge(verified.answer, sheet);
    print_run("verified at the framed zoom", verified, q);
    print_missed("thermostat", verified.answer, sheet.thermostats, sheet);
    print_missed("keynote", keynote.answer, sheet.keynotes, sheet);

    std::printf("  reference matchTemplate %9.1f ms\n", reference_ms);
    // Load stretches both times but the command's more: its workers wait for
    // cores the single-threaded reference does not need. CPU time is shown
    // beside them as what the load affects less.
    std::printf("  CPU time: whole command %.1f ms, reference matchTemplate %.1f ms (mean of three), %.2fx\n",
                verified.cpu_ms, reference_cpu_ms, verified.cpu_ms / reference_cpu_ms);

    bool met = report("recall at 0.78, every thermostat", q.recall, 1.0, "", Bound::AtLeast);
    const struct {
        const char* what;
        const std::vector<hvac::Item>& copies;
    } cases[] = {{"recall at 0.78, pairs 1.5 frames apart", sheet.paired},
                 {"recall at 0.78, turned 90, 180, 270 degrees", sheet.turned},
                 {"recall at 0.78, turned 45 degrees", sheet.diagonal},
                 {"recall at 0.78, crossed by a dashed line", sheet.crossed}};
    for (const auto& c : cases)
        met = report(c.what, recall_on(verified.answer, c.copies), 1.0, "", Bound::AtLeast) && met;
    met = report("precision at 0.78, thermostats", q.precision, 1.0, "", Bound::AtLeast) && met;
    met = report("true copy above false candidate, share of pairs", q.ordered_pairs, 0.95, "", Bound::AtLeast) && met;
    met =
        report("recall at 0.78, keynote 8", recall_on(keynote.answer, sheet.keynotes), 1.0, "", Bound::AtLeast) && met;
    met = report("precision at 0.78, keynote 8 among 3, 5, 6, 9, 0 and tags",
                 precision_on(keynote.answer, sheet.keynotes), 1.0, "", Bound::AtLeast) &&
          met;
    int refused = 0;
    for (const std::string& text : blank_answers)
        if (text.find("Sample does not contain enough symbol contrast") != std::string::npos) ++refused;
    met = report("near-blank boxes refused", refused, static_cast<double>(blank_answers.size()), "", Bound::AtLeast) &&
          met;
    met = report("candidates answered (cap 180)", static_cast<double>(verified.answer.size()), 180, "") && met;
    met = report("whole command / one single-threaded matchTemplate", verified.total_ms / reference_ms, 4.0) && met;
    met = report("whole command", verified.total_ms / 1e3, 5.0, " s") && met;
    std::printf("crowded page, 30 copies among 2,000 stemmed look-alikes (measured, no goal yet): %d placed by the scan\n",
                copies_placed_on_a_crowded_page());
    return met ? 0 : 1;
}
