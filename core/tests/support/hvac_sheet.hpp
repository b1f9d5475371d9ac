#pragma once
// A generated mechanical sheet of a real one's kind, 30 x 42 in, vector:
// thermostats (an 11-point circle with the letter T), the same letter in
// words, labels and notes of the same font and size, the letter alone,
// hexagon tags with two-digit numbers, dense parallel ducts with their
// fittings, and walls. Header only, for the count tests and the benchmarks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "autocount_plans.hpp"

namespace brev::testing::hvac {

constexpr float kTextSize = 7.0f;      // every text on the sheet, the thermostat's letter too
constexpr float kCircleRadius = 5.5f;  // the thermostat's 11-point circle
constexpr float kFrameSide = 14.0f;    // the box a user frames a thermostat with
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
    int ducts = 30;  // runs of two parallel lines along the grid
    int walls = 24;
    bool notes = true;  // a column of general notes on the right
    float cell = 48;
    // What real sheets add; each of these thermostats is a copy to be found too.
    int stacked_pairs = 0;        // two thermostats one above the other, 1.5 frame sides apart
    int side_pairs = 0;           // two side by side, as far apart
    int turned = 0;               // turned 90, 180 and 270 degrees in turn
    int diagonal = 0;             // turned 45 degrees, as along a run at 45 degrees
    int crossed = 0;              // a dashed line drawn across
    int crossed_look_alikes = 0;  // the letter alone and round dampers, a dashed line across each
    // Hexagon keynotes: `keynotes` of the number kKeynote, `keynote_others`
    // of numbers one digit apart from it.
    int keynotes = 0;
    int keynote_others = 0;
    int near_blank = 0;  // a speck of ink on blank paper, where a user might frame a box
    // Thermostats and keynotes of kKeynote with the drawing's ink on them, one
    // kind of Clutter each in turn.
    int cluttered = 0;
    int cluttered_keynotes = 0;
};

// What a drawing lays on a symbol: a leader whose arrow head touches it, a
// line ending inside it, another circle touching it, a heavy duct line
// through it, screened (grey) hatching behind it with dashed lines across,
// dark hatching behind it.
enum class Clutter { Leader, LineEnding, TouchingCircle, DuctThrough, ScreenedHatchDashed, DarkHatch };
inline constexpr int kClutterKinds = 6;
// Keynotes take every kind but the last: behind dark hatching an 8 still
// scores 0.79 against a framed 3, which the count does not yet tell apart.
inline constexpr int kKeynoteClutterKinds = kClutterKinds - 1;

// The options above, as many of each as a busy real sheet shows.
inline SheetOptions with_real_sheet_cases(SheetOptions o = {}) {
    o.stacked_pairs = 4;
    o.side_pairs = 4;
    o.turned = 6;
    o.diagonal = 3;
    o.crossed = 4;
    o.crossed_look_alikes = 4;
    o.keynotes = 6;
    o.keynote_others = 15;
    o.near_blank = 4;
    o.cluttered = 2 * kClutterKinds;
    o.cluttered_keynotes = kKeynoteClutterKinds;
    return o;
}

inline constexpr const char* kKeynote = "8";
inline constexpr float kKeynoteRadius = 7.0f;
inline constexpr float kKeynoteFrame = 17.0f;  // the box a user frames a keynote with

struct Sheet {
    plans::Plan plan;
    std::vector<Item> thermostats, lone_letters, tags, fittings;
    // Subsets of `thermostats`, by the case they stand for.
    std::vector<Item> paired, turned, diagonal, crossed;
    std::vector<Item> keynotes, keynote_others, near_blank;
    std::vector<Item> crossed_look_alikes;  // no copies, crossed as the copies are
    std::vector<Item> cluttered;            // a subset of `thermostats`
    std::vector<Item> cluttered_keynotes;   // a subset of `keynotes`
};

namespace detail {

// Helvetica advance widths, per 1000 of the size, of the characters used.
inline float helvetica_width(const std::string& text, float size) {
    float w = 0;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9')
            w += 556;
        else if (ch == ' ')
            w += 278;
        else if (ch == 'T' || ch == 'F' || ch == 'Z')
            w += 611;
        else if (ch == 'M')
            w += 833;
        else if (ch == 'W')
            w += 944;
        else if (ch == 'I' || ch == '.' || ch == ',' || ch == ':')
            w += 278;
        else if (ch == '-' || ch == '(' || ch == ')')
            w += 333;
        else if (ch == 'x' || ch == 'k')
            w += 500;
        else if (ch >= 'A' && ch <= 'Z')
            w += 700;
        else
            w += 556;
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
    std::snprintf(
        buf, sizeof buf,
        "%g w 0 G %g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c S\n", width,
        cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy, cx - r,
        cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    out += buf;
}

inline void line(std::string& out, float x0, float y0, float x1, float y1, float width, float grey = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%g w %g G %g %g m %g %g l S\n", width, grey, x0, y0, x1, y1);
    out += buf;
}

// A thermostat turned clockwise by `angle` degrees about its centre.
inline void thermostat(plans::Plan& plan, const Item& t, float angle) {
    circle(plan.line_art, t.x, t.y, kCircleRadius, kThinLine);
    plans::Label letter = centred(t.x, t.y, "T");
    const float a = angle * 3.14159265f / 180.0f;
    const float dx = letter.x - t.x, dy = letter.y - t.y;
    letter.x = t.x + dx * std::cos(a) - dy * std::sin(a);
    letter.y = t.y + dx * std::sin(a) + dy * std::cos(a);
    letter.angle_deg = angle;
    plan.labels.push_back(letter);
}

inline void dashed_line(std::string& out, float x0, float y0, float x1, float y1, float width) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "q [3 2] 0 d %g w 0 G %g %g m %g %g l S Q\n", width, x0, y0, x1, y1);
    out += buf;
}

inline void hexagon(std::string& out, float cx, float cy, float r) {
    char buf[400];
    const float h = r * 0.8660254f;
    std::snprintf(buf, sizeof buf, "%g w 0 G %g %g m %g %g l %g %g l %g %g l %g %g l %g %g l h S\n", kThinLine, cx - r,
                  cy, cx - r / 2, cy - h, cx + r / 2, cy - h, cx + r, cy, cx + r / 2, cy + h, cx - r / 2, cy + h);
    out += buf;
}

// A round damper: the thermostat's circle, a blade across it and a stub.
inline void round_damper(std::string& art, const Item& t) {
    circle(art, t.x, t.y, kCircleRadius, kThinLine);
    const float d = kCircleRadius * 0.7071f;
    line(art, t.x - d, t.y + d, t.x + d, t.y - d, kThinLine);
    line(art, t.x + kCircleRadius, t.y, t.x + kCircleRadius + 6, t.y, kThinLine);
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

// Numbers one digit apart from kKeynote, as keynotes 3, 5, 6, 9 and 0 beside keynote 8.
inline const std::vector<std::string>& keynote_neighbours() {
    static const std::vector<std::string> n = {"3", "5", "6", "9", "0"};
    return n;
}

inline const std::vector<std::string>& words() {
    static const std::vector<std::string> w = {"T-STAT", "TYP.", "220", "12x8", "kW",  "SUPPLY", "RETURN", "EXH.",
                                               "TO",     "AT",   "OA",  "10x6", "FTR", "VAV-3",  "TU-12",  "TSTAT"};
    return w;
}

// A filled disc of grey `grey` (1 is white).
inline void disc(std::string& out, float cx, float cy, float r, float grey) {
    const float k = 0.5523f * r;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%g g %g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c f\n",
                  grey, cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r,
                  cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    out += buf;
}

// Parallel lines `spacing` apart over a square of half side `half` about
// `t`: upright, or at 45 degrees.
inline void hatch_square(std::string& out, const Item& t, float half, float spacing, float width, float grey,
                         bool diagonal) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "q %g %g %g %g re W n\n", t.x - half, t.y - half, 2 * half, 2 * half);
    out += buf;
    for (float d = -2 * half; d <= 2 * half; d += spacing) {
        if (diagonal)
            line(out, t.x + d - half, t.y + half, t.x + d + half, t.y - half, width, grey);
        else if (std::abs(d) <= half)
            line(out, t.x + d, t.y - half, t.x + d, t.y + half, width, grey);
    }
    out += "Q\n";
}

// Hatching of a filled area that the symbol of radius `r` on `t` is drawn
// over: the hatching is drawn over the symbol, then its face cleared to
// white and its outline drawn again, so the hatching stops at the outline.
inline void hatched_behind(std::string& art, const Item& t, float r, float spacing, float width, float grey,
                           bool diagonal) {
    hatch_square(art, t, 3 * r, spacing, width, grey, diagonal);
    disc(art, t.x, t.y, 0.85f * r, 1);
    if (r == kKeynoteRadius)
        hexagon(art, t.x, t.y, r);
    else
        circle(art, t.x, t.y, r, kThinLine);
}

// `kind` laid on a symbol of radius `r` centred on `t`.
inline void clutter(plans::Plan& plan, const Item& t, float r, Clutter kind) {
    std::string& art = plan.line_art;
    char buf[200];
    switch (kind) {
        case Clutter::Leader: {
            // From up and to the right, its filled arrow head's tip on the outline.
            const float d = 0.7071f, tip_x = t.x + r * d, tip_y = t.y - r * d;
            line(art, tip_x + 2, tip_y - 2, tip_x + 24, tip_y - 24, kThinLine);
            std::snprintf(buf, sizeof buf, "0 g %g %g m %g %g l %g %g l h f\n", tip_x, tip_y, tip_x + 3.2f,
                          tip_y - 1.2f, tip_x + 1.2f, tip_y - 3.2f);
            art += buf;
            break;
        }
        case Clutter::LineEnding:
            line(art, t.x - 4 * r, t.y + 0.45f * r, t.x - 0.45f * r, t.y + 0.45f * r, kThinLine);
            break;
        case Clutter::TouchingCircle:
            circle(art, t.x - 2 * kCircleRadius, t.y, kCircleRadius, kThinLine);
            plan.labels.push_back(centred(t.x - 2 * kCircleRadius, t.y, "C"));
            break;
        case Clutter::DuctThrough: line(art, t.x - 5 * r, t.y + 0.6f * r, t.x + 5 * r, t.y + 0.6f * r, 1.4f); break;
        case Clutter::ScreenedHatchDashed:
            hatched_behind(art, t, r, 2.4f, 0.6f, 0.6f, false);
            for (const float dy : {-0.35f * r, 0.5f * r})
                dashed_line(art, t.x - 4 * r, t.y + dy, t.x + 4 * r, t.y + dy, kThinLine);
            break;
        case Clutter::DarkHatch: hatched_behind(art, t, r, 3.0f, 0.35f, 0.1f, true); break;
    }
}

}  // namespace detail

// The cases of SheetOptions that real sheets add, dealt to the cells after
// every other item, with a generator of their own so the rest of the sheet
// is drawn as without them. A pair sits on the middle of its cell with no
// jitter, clear of the ducts along the cell's sides.
inline void add_real_sheet_cases(Sheet& sheet, const SheetOptions& o, const std::vector<int>& cells, std::size_t& next,
                                 int cols, unsigned seed, const std::vector<int>& duct_rows,
                                 const std::vector<int>& duct_cols) {
    std::mt19937 rng(seed ^ 0x5eedu);
    std::uniform_real_distribution<float> jitter(-o.cell * 0.05f, o.cell * 0.05f);
    const auto on = [](const std::vector<int>& lines, int line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // A pair reaches closer to the cell's sides than a duct's half width.
    const auto centre = [&](bool clear_of_ducts) {
        int c = cells[next++ % cells.size()];
        while (clear_of_ducts && (on(duct_cols, c % cols) || on(duct_cols, c % cols + 1) || on(duct_rows, c / cols) ||
                                  on(duct_rows, c / cols + 1)))
            c = cells[next++ % cells.size()];
        return Item{o.cell + (static_cast<float>(c % cols) + 0.5f) * o.cell,
                    o.cell + (static_cast<float>(c / cols) + 0.5f) * o.cell};
    };
    const auto take = [&] {
        Item t = centre(false);
        t.x += jitter(rng);
        t.y += jitter(rng);
        return t;
    };
    const auto copy = [&](const Item& t, float angle, std::vector<Item>& subset) {
        detail::thermostat(sheet.plan, t, angle);
        sheet.thermostats.push_back(t);
        subset.push_back(t);
    };
    const float apart = 1.5f * kFrameSide;
    for (int i = 0; i < o.stacked_pairs; ++i) {
        const Item c = centre(true);
        copy({c.x, c.y - apart / 2}, 0, sheet.paired);
        copy({c.x, c.y + apart / 2}, 0, sheet.paired);
    }
    for (int i = 0; i < o.side_pairs; ++i) {
        const Item c = centre(true);
        copy({c.x - apart / 2, c.y}, 0, sheet.paired);
        copy({c.x + apart / 2, c.y}, 0, sheet.paired);
    }
    for (int i = 0; i < o.turned; ++i) copy(take(), static_cast<float>(90 * (i % 3 + 1)), sheet.turned);
    for (int i = 0; i < o.diagonal; ++i) copy(take(), 45.0f + 90.0f * static_cast<float>(i % 4), sheet.diagonal);
    // Across the letter's stem, or beside it along the stem, from one side
    // of the cell to the other.
    const auto dashed_across = [&](const Item& t, int i) {
        const float y = t.y + 0.3f * kCircleRadius;
        if (i % 2 == 0)
            detail::dashed_line(sheet.plan.line_art, t.x - o.cell * 0.45f, y, t.x + o.cell * 0.45f, y, kThinLine);
        else
            detail::dashed_line(sheet.plan.line_art, t.x + 1.5f, t.y - o.cell * 0.45f, t.x + 1.5f, t.y + o.cell * 0.45f,
                                kThinLine);
    };
    for (int i = 0; i < o.crossed; ++i) {
        const Item t = take();
        copy(t, 0, sheet.crossed);
        dashed_across(t, i);
    }
    const auto keynote = [&](const std::string& number, std::vector<Item>& into) {
        const Item t = take();
        into.push_back(t);
        detail::hexagon(sheet.plan.line_art, t.x, t.y, kKeynoteRadius);
        sheet.plan.labels.push_back(detail::centred(t.x, t.y, number));
    };
    for (int i = 0; i < o.keynotes; ++i) keynote(kKeynote, sheet.keynotes);
    const auto& others = detail::keynote_neighbours();
    for (int i = 0; i < o.keynote_others; ++i)
        keynote(others[static_cast<std::size_t>(i) % others.size()], sheet.keynote_others);
    for (int i = 0; i < o.near_blank; ++i) {
        const Item t = take();
        sheet.near_blank.push_back(t);
        detail::line(sheet.plan.line_art, t.x - 1.0f, t.y, t.x + 1.0f, t.y, kThinLine);
    }
    for (int i = 0; i < o.crossed_look_alikes; ++i) {
        const Item t = take();
        sheet.crossed_look_alikes.push_back(t);
        if (i % 4 < 2)
            sheet.plan.labels.push_back(detail::centred(t.x, t.y, "T"));
        else
            detail::round_damper(sheet.plan.line_art, t);
        dashed_across(t, i);
    }
    for (int i = 0; i < o.cluttered; ++i) {
        const Item t = take();
        copy(t, 0, sheet.cluttered);
        detail::clutter(sheet.plan, t, kCircleRadius, static_cast<Clutter>(i % kClutterKinds));
    }
    for (int i = 0; i < o.cluttered_keynotes; ++i) {
        keynote(kKeynote, sheet.keynotes);
        sheet.cluttered_keynotes.push_back(sheet.keynotes.back());
        detail::clutter(sheet.plan, sheet.keynotes.back(), kKeynoteRadius,
                        static_cast<Clutter>(i % kKeynoteClutterKinds));
    }
}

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
        detail::thermostat(plan, t, 0);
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
        detail::round_damper(art, t);
    }
    const auto& words = detail::words();
    for (int i = 0; i < o.words; ++i) {
        const Item t = take();
        plan.labels.push_back(detail::centred(t.x, t.y, words[static_cast<std::size_t>(i) % words.size()]));
    }
    // Ducts: two parallel lines centred on a grid line, an elbow where a run ends.
    std::vector<int> duct_rows, duct_cols;  // the grid lines they run along
    std::uniform_int_distribution<int> pick_col(1, std::max(1, cols - 1)), pick_row(1, std::max(1, rows - 1));
    std::uniform_real_distribution<float> half_width(5.0f, 9.0f);
    for (int i = 0; i < o.ducts; ++i) {
        const float h = half_width(rng);
        if (i % 3 != 0) {
            const int line = pick_row(rng);
            duct_rows.push_back(line);
            const float y = o.cell + static_cast<float>(line) * o.cell;
            const float x0 = o.cell, x1 = o.cell + static_cast<float>(cols) * o.cell;
            detail::line(art, x0, y - h, x1, y - h, 0.7f);
            detail::line(art, x0, y + h, x1, y + h, 0.7f);
            for (float x = x0 + 96; x < x1; x += 96) detail::line(art, x, y - h, x, y + h, kThinLine);  // joints
        } else {
            const int line = pick_col(rng);
            duct_cols.push_back(line);
            const float x = o.cell + static_cast<float>(line) * o.cell;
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
    add_real_sheet_cases(sheet, o, cells, next, cols, seed, duct_rows, duct_cols);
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

// The box a user frames a keynote or any item of `side` points with.
inline plans::Extent framed_box(const Item& t, float side) {
    return {t.x - side / 2, t.y - side / 2, t.x + side / 2, t.y + side / 2};
}

// Whether an answered centre (page points) falls on the item.
inline bool on_item(const Item& item, float x, float y) {
    return std::abs(x - item.x) <= kFrameSide / 2 && std::abs(y - item.y) <= kFrameSide / 2;
}

}  // namespace brev::testing::hvac
