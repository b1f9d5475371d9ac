#pragma once
// What a count answered on the items of a generated sheet. Header only, so
// the count tests and the benchmarks judge answers alike.
#include <algorithm>
#include <vector>

#include "common/json_text.hpp"
#include "hvac_sheet.hpp"

namespace brev::testing::hvac {

// The best score answered on each item, or -1 where nothing was answered;
// the answer is in interface pixels at `zoom`.
inline std::vector<float> scores_on(const Json& answer, const std::vector<Item>& items, float zoom = 3) {
    std::vector<float> out(items.size(), -1.0f);
    for (const Json& c : answer) {
        const float x = c["center"]["x"].get<float>() / zoom, y = c["center"]["y"].get<float>() / zoom;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (on_item(items[i], x, y)) out[i] = std::max(out[i], c["score"].get<float>());
    }
    return out;
}

}  // namespace brev::testing::hvac
