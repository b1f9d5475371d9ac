#pragma once
// A generated mechanical sheet of a real one's kind, 30 x 42 in, vector:
// thermostats (an 11-point circle with the letter T), the same letter in
// words, labels and notes of the same font and size, the letter alone,
// hexagon tags with two-digit numbers, dense parallel ducts with their
// fittings, and walls. Header only, for the count tests and the benchmarks.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "autocount_plans.hpp"

namespace brev::testing::hvac {

constexpr float kTextSize = 7.0f;        // every text on the sheet, the thermostat's letter too
constexpr float kCircleRadius = 5.5f;    // the thermostat's 11-point circle
constexpr float kFrameSide = 14.0f;      // the box a user frames a thermostat with
constexpr float kThinLine = 0.5f;

// Centre of a placed item, points, y down.
struct Item {
    float x, y;
};

struct SheetOptions {
    float width = 3024, height = 2160;
    int thermostats = 24;
    int lone_letters = 80;  // the letter T by itself, as a grid or keynote mark
    int tags = 150;         // hexagons with a two-digit number
    int fittings = 100;     // round dampers: a circle of the thermostat's size with a blade across
    int words = 600;
    int ducts = 30;         // runs of two parallel lines along the grid
    int walls = 24;
    bool notes = true;      // a column of general notes on the right
    float cell = 48;
};

struct Sheet {
    plans::Plan plan;
    std::vector<Item> thermostats, lone_letters, tags, fittings;
};

namespace detail {

// Helvetica advance widths, per 1000 of the size, of the characters used.
inline float helvetica_width(const std::string& text, float size) {
    float w = 0;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') w += 556;
        else if (ch == ' ') w += 278;
        else if (ch == 'T' || ch == 'F' || ch == 'Z') w += 611;
        else if (ch == 'M') w += 833;
        else if (ch == 'W') w += 944;
        else if (ch == 'I' || ch == '.' || ch == ',' || ch == ':') w += 278;
        else if (ch == '-' || ch == '(' || ch == ')') w += 333;
        else if (ch == 'x' || ch == 'k') w += 500;
        else if (ch >= 'A' && ch <= 'Z') w += 700;
        else w += 556;
    }
    return w * size / 1000.0f;
}

// Text centred on (x, y): half the cap height (0.718 of the size) below it.
inline plans::Label centred(float x, float y, const std::string& text) {
    return {x - helvetica_width(text, kTextSize) / 2, y + 0.718f * kTextSize / 2, kTextSize, text};
}

inline void circle(std::string& out, float cx, float cy, float r, float width) {
    const float k = 0.5523f * r;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%g w 0 G %g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c S\n",
                  width, cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r,
                  cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    out += buf;
}

inline void line(std::string& out, float x0, float y0, float x1, float y1, float width, float grey = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%g w %g G %g %g m %g %g l S\n", width, grey, x0, y0, x1, y1);
    out += buf;
}

inline void hexagon(std::string& out, float cx, float cy, float r) {
    char buf[400];
    const float h = r * 0.8660254f;
    std::snprintf(buf, sizeof buf, "%g w 0 G %g %g m %g %g l %g %g l %g %g l %g %g l %g %g l h S\n", kThinLine,
                  cx - r, cy, cx - r / 2, cy - h, cx + r / 2, cy - h, cx + r, cy, cx + r / 2, cy + h, cx - r / 2,
                  cy + h);
    out += buf;
}

inline const std::vector<std::string>& note_lines() {
    static const std::vector<std::string> lines = {
        "GENERAL NOTES",
        "1. ALL THERMOSTATS SHALL BE MOUNTED AT 48 IN. AFF TO TOP UNLESS NOTED.",
        "2. COORDINATE T-STAT LOCATIONS WITH ARCHITECTURAL ELEVATIONS.",
        "3. DUCT SIZES SHOWN ARE INSIDE CLEAR DIMENSIONS. TYPICAL 12x8.",
        "4. PROVIDE VOLUME DAMPERS AT ALL BRANCH TAKEOFFS. SEE DETAIL 4.",
        "5. EXHAUST FANS TO OPERATE WITH THE OCCUPIED TIME SCHEDULE.",
        "6. TEST AND BALANCE ALL SUPPLY, RETURN AND OUTSIDE AIR OUTLETS.",
        "7. UNIT HEATERS 220 V, 3 kW. CONTROL BY LOCAL THERMOSTAT.",
        "8. INSTALL FLEXIBLE CONNECTIONS AT THE INLET AND OUTLET OF FANS.",
    };
    return lines;
}

inline const std::vector<std::string>& words() {
    static const std::vector<std::string> w = {"T-STAT", "TYP.", "220", "12x8", "kW", "SUPPLY", "RETURN", "EXH.",
                                               "TO", "AT", "OA", "10x6", "FTR", "VAV-3", "TU-12", "TSTAT"};
    return w;
}

}  // namespace detail

// Items are dealt to the cells of a grid in random order; ducts and walls run
// along the grid lines between cells, so every item stays clear of them.
inline Sheet hvac_sheet(unsigned seed, const SheetOptions& o = {}) {
    Sheet sheet;
    plans::Plan& plan = sheet.plan;
    plan.width = o.width;
    plan.height = o.height;
    std::mt19937 rng(seed);
    const float grid_right = o.notes ? o.width - 620 : o.width - o.cell;
    const int cols = static_cast<int>((grid_right - o.cell) / o.cell);
    const int rows = static_cast<int>((o.height - 2 * o.cell) / o.cell);
    std::vector<int> cells(static_cast<std::size_t>(cols * rows));
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int>(i);
    std::shuffle(cells.begin(), cells.end(), rng);
    std::size_t next = 0;
    std::uniform_real_distribution<float> jitter(-o.cell * 0.08f, o.cell * 0.08f);
    const auto take = [&] {
        const int c = cells[next++ % cells.size()];
        return Item{o.cell + (static_cast<float>(c % cols) + 0.5f) * o.cell + jitter(rng),
                    o.cell + (static_cast<float>(c / cols) + 0.5f) * o.cell + jitter(rng)};
    };
    std::string& art = plan.line_art;
    for (int i = 0; i < o.thermostats; ++i) {
        const Item t = take();
        sheet.thermostats.push_back(t);
        detail::circle(art, t.x, t.y, kCircleRadius, kThinLine);
        plan.labels.push_back(detail::centred(t.x, t.y, "T"));
    }
    for (int i = 0; i < o.lone_letters; ++i) {
        const Item t = take();
        sheet.lone_letters.push_back(t);
        plan.labels.push_back(detail::centred(t.x, t.y, "T"));
    }
    std::uniform_int_distribution<int> tag_number(10, 99);
    for (int i = 0; i < o.tags; ++i) {
        const Item t = take();
        sheet.tags.push_back(t);
        detail::hexagon(art, t.x, t.y, 7.0f);
        plan.labels.push_back(detail::centred(t.x, t.y, std::to_string(tag_number(rng))));
    }
    for (int i = 0; i < o.fittings; ++i) {
        const Item t = take();
        sheet.fittings.push_back(t);
        detail::circle(art, t.x, t.y, kCircleRadius, kThinLine);
        const float d = kCircleRadius * 0.7071f;
        detail::line(art, t.x - d, t.y + d, t.x + d, t.y - d, kThinLine);
        detail::line(art, t.x + kCircleRadius, t.y, t.x + kCircleRadius + 6, t.y, kThinLine);
    }
    const auto& words = detail::words();
    for (int i = 0; i < o.words; ++i) {
        const Item t = take();
        plan.labels.push_back(detail::centred(t.x, t.y, words[static_cast<std::size_t>(i) % words.size()]));
    }
    // Ducts: two parallel lines centred on a grid line, an elbow where a run ends.
    std::uniform_int_distribution<int> pick_col(1, std::max(1, cols - 1)), pick_row(1, std::max(1, rows - 1));
    std::uniform_real_distribution<float> half_width(5.0f, 9.0f);
    for (int i = 0; i < o.ducts; ++i) {
        const float h = half_width(rng);
        if (i % 3 != 0) {
            const float y = o.cell + static_cast<float>(pick_row(rng)) * o.cell;
            const float x0 = o.cell, x1 = o.cell + static_cast<float>(cols) * o.cell;
            detail::line(art, x0, y - h, x1, y - h, 0.7f);
            detail::line(art, x0, y + h, x1, y + h, 0.7f);
            for (float x = x0 + 96; x < x1; x += 96) detail::line(art, x, y - h, x, y + h, kThinLine);  // joints
        } else {
            const float x = o.cell + static_cast<float>(pick_col(rng)) * o.cell;
            const float y0 = o.cell, y1 = o.cell + static_cast<float>(rows) * o.cell;
            detail::line(art, x - h, y0, x - h, y1, 0.7f);
            detail::line(art, x + h, y0, x + h, y1, 0.7f);
            for (float y = y0 + 96; y < y1; y += 96) detail::line(art, x - h, y, x + h, y, kThinLine);
        }
    }
    for (int i = 0; i < o.walls; ++i) {
        if (i % 2 == 0) {
            const float x = o.cell + static_cast<float>(pick_col(rng)) * o.cell;
            detail::line(art, x, o.cell, x, o.cell + static_cast<float>(rows) * o.cell, 2.0f, 0.2f);
        } else {
            const float y = o.cell + static_cast<float>(pick_row(rng)) * o.cell;
            detail::line(art, o.cell, y, o.cell + static_cast<float>(cols) * o.cell, y, 2.0f, 0.2f);
        }
    }
    if (o.notes) {
        const auto& lines = detail::note_lines();
        int n = 0;
        for (float y = o.cell + 10; y < o.height - o.cell; y += 9.0f, ++n)
            plan.labels.push_back({grid_right + 20, y, kTextSize, lines[static_cast<std::size_t>(n) % lines.size()]});
    }
    return sheet;
}

// The box a user frames a thermostat with, in page points.
inline plans::Extent framed_box(const Item& t) {
    return {t.x - kFrameSide / 2, t.y - kFrameSide / 2, t.x + kFrameSide / 2, t.y + kFrameSide / 2};
}

// Whether an answered centre (page points) falls on the item.
inline bool on_item(const Item& item, float x, float y) {
    return std::abs(x - item.x) <= kFrameSide / 2 && std::abs(y - item.y) <= kFrameSide / 2;
}

}  // namespace brev::testing::hvac
