#pragma once
// Process-wide time totals per counting stage, so a benchmark can set the
// cost of the whole count beside the cost of its matchTemplate calls.
#include <cstdint>

namespace brev::autocount {

// LongLines, Passes, Refine, Chamfer, Consolidation and Verification are wall time on
// the calling thread; MatchTemplate, VerifyRender and VerifyCorrelation add
// up the time of every worker.
enum class Stage {
    Render,
    Luma,
    EdgeMap,
    InkMap,
    LongLines,
    Passes,
    MatchTemplate,
    Refine,
    Chamfer,
    Consolidation,
    Verification,
    VerifyRender,
    VerifyCorrelation
};
inline constexpr int kStageCount = 13;

const char* stage_name(Stage s);
std::int64_t stage_nanos(Stage s);
void reset_stage_clock();

// Adds its lifetime to the stage's total.
class StageTimer {
public:
    explicit StageTimer(Stage s);
    ~StageTimer();
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

private:
    Stage stage_;
    std::int64_t start_;
};

}  // namespace brev::autocount
