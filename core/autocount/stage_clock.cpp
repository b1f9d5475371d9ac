/*
 * Measures how long a scope lives on the steady clock and adds that to its stage's process-wide
 * total, which can be read or reset from any thread.
 */
#include "autocount/stage_clock.hpp"

#include <array>
#include <atomic>
#include <chrono>

namespace brev::autocount {
namespace {

// Indexed by the enum's value, so kStageCount must cover every Stage. Atomic because workers may
// finish timers at the same moment.
std::array<std::atomic<std::int64_t>, kStageCount> totals{};

std::int64_t now_nanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

const char* stage_name(Stage s) {
    switch (s) {
        case Stage::Render: return "render";
        case Stage::Luma: return "luma";
        case Stage::EdgeMap: return "edge_map";
        case Stage::InkMap: return "ink_map";
        case Stage::LongLines: return "long_lines";
        case Stage::Passes: return "passes";
        case Stage::MatchTemplate: return "match_template";
        case Stage::Refine: return "refine";
        case Stage::Chamfer: return "chamfer";
        case Stage::Consolidation: return "consolidation";
        case Stage::Verification: return "verification";
        case Stage::VerifyRender: return "verify_render";
        case Stage::VerifyCorrelation: return "verify_correlation";
    }
    return "unknown";
}

std::int64_t stage_nanos(Stage s) { return totals[static_cast<int>(s)].load(); }

void reset_stage_clock() {
    for (auto& t : totals) t.store(0);
}

StageTimer::StageTimer(Stage s) : stage_(s), start_(now_nanos()) {}

// Overlapping timers each add their full span, so a total can exceed elapsed time. A timer running
// across a reset still adds all of its time afterwards.
StageTimer::~StageTimer() { totals[static_cast<int>(stage_)].fetch_add(now_nanos() - start_); }

}  // namespace brev::autocount
