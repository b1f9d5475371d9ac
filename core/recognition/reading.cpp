#include "recognition/reading.hpp"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace brev::recognition {
namespace {

bool opens_word(const std::vector<Glyph>& glyphs, std::size_t i) { return i == 0 || (glyphs[i].starts & kStartsWord); }

// Below this mean word confidence an upright reading of a tall, narrow area
// (text along a margin) is worth checking against the area turned a quarter
// either way; a wide area turned would cost two readings of its lines for
// nothing.
constexpr float kTrustedUpright = 75.0f;
constexpr float kTallArea = 1.5f;

// A word of no letter or digit ("|", "_", "-") in a framed area is what a
// rule or a speck left unless Tesseract is sure of it; a word of bars alone
// is the piece of a cell's border however sure it is. Words of letters are
// kept whatever their confidence: handwriting reads with little.
constexpr float kSureOfMarks = 85.0f;

struct Reading {
    std::vector<Glyph> glyphs;
    float confidence = -1;
};

Reading read_turned(Engine& engine, const ScanImage& upright, int quarter_turns) {
    Reading r;
    if (quarter_turns == 0) {
        r.glyphs = engine.read(upright, {}, Engine::Layout::FoundBlocks);
    } else {
        const ScanImage image = turned(upright, quarter_turns);
        r.glyphs = engine.read(image, {}, Engine::Layout::FoundBlocks);
    }
    r.confidence = mean_word_confidence(r.glyphs).value_or(-1.0f);
    return r;
}

// Where the word that begins at glyph `from` ends.
std::size_t word_end(const std::vector<Glyph>& glyphs, std::size_t from) {
    std::size_t to = from + 1;
    while (to < glyphs.size() && !(glyphs[to].starts & kStartsWord)) ++to;
    return to;
}

// Appends the word of glyphs [from, to).
void keep_word(std::vector<Glyph>& kept, const std::vector<Glyph>& glyphs, std::size_t from, std::size_t to) {
    kept.insert(kept.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(from),
                glyphs.begin() + static_cast<std::ptrdiff_t>(to));
}

bool has_letter_or_digit(const std::vector<Glyph>& glyphs, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const auto c = static_cast<unsigned char>(glyphs[i].utf8[0]);
        if (c >= 0x80 || std::isalnum(c)) return true;
    }
    return false;
}

bool only_bars(const std::vector<Glyph>& glyphs, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (std::strcmp(glyphs[i].utf8, "|") != 0) return false;
    return true;
}

std::vector<Glyph> without_stray_marks(const std::vector<Glyph>& glyphs) {
    std::vector<Glyph> kept;
    for (std::size_t from = 0; from < glyphs.size();) {
        const std::size_t to = word_end(glyphs, from);
        if (has_letter_or_digit(glyphs, from, to) ||
            (glyphs[from].confidence >= kSureOfMarks && !only_bars(glyphs, from, to)))
            keep_word(kept, glyphs, from, to);
        from = to;
    }
    return kept;
}

// A glyph is cut by the area's edge when most of the ink in its box is in
// pieces that reach the edge; a stroke of the line above that dips into its
// box is not enough.
constexpr float kCutShare = 0.5f;

// The glyph's box in the upright image's pixels, clipped to it.
Box* raster_box(const ScanImage& upright, const Glyph& g) {
    const float s = upright.frame.scale;
    const int w = static_cast<int>(pixGetWidth(upright.pix.get())), h = static_cast<int>(pixGetHeight(upright.pix.get()));
    const int l = std::max(0, static_cast<int>(std::floor(g.x0 * s)) - upright.frame.x0);
    const int t = std::max(0, static_cast<int>(std::floor(g.y0 * s)) - upright.frame.y0);
    const int r = std::min(w, static_cast<int>(std::ceil(g.x1 * s)) - upright.frame.x0);
    const int b = std::min(h, static_cast<int>(std::ceil(g.y1 * s)) - upright.frame.y0);
    return r > l && b > t ? boxCreate(l, t, r - l, b - t) : nullptr;
}

bool glyph_is_cut(const ScanImage& upright, Pix* cut, const Glyph& g) {
    Box* box = raster_box(upright, g);
    if (!box) return false;
    l_int32 ink = 0, in_cut = 0;
    const bool counted = pixCountPixelsInRect(upright.pix.get(), box, &ink, nullptr) == 0 &&
                         pixCountPixelsInRect(cut, box, &in_cut, nullptr) == 0;
    boxDestroy(&box);
    return counted && ink > 0 && static_cast<float>(in_cut) > kCutShare * static_cast<float>(ink);
}

// Within this distance of the area's top or bottom edge a cut word is in a
// line that the edge cuts: its letters without ascenders or descenders do
// not reach the edge, and would be read as a line of their own.
constexpr float kEdgeBandPoints = 1.0f;

bool at_top_or_bottom(const ScanImage& upright, const Glyph& g) {
    const float top = static_cast<float>(upright.frame.y0) / upright.frame.scale;
    const float bottom = static_cast<float>(upright.frame.y0 + upright.frame.height) / upright.frame.scale;
    return g.y0 <= top + kEdgeBandPoints || g.y1 >= bottom - kEdgeBandPoints;
}

bool is_latin_letter_or_digit(const Glyph& g) {
    return std::isalnum(static_cast<unsigned char>(g.utf8[0])) && g.utf8[1] == 0;
}

// The glyphs without the words that the area's edge cuts, and without the
// whole line where the top or bottom edge cuts a word: the halves of the
// rows above and below a framed row read as anything. A cut glyph that is no
// letter or digit is the remains of a rule or a mark at the edge: it goes
// alone, and the word it was read with stays. Boxes in page points.
std::vector<Glyph> without_cut_words(const std::vector<Glyph>& glyphs, const ScanImage& upright) {
    const PixPtr cut = ink_cut_by_edge(upright);
    if (!cut) return glyphs;  // no mask to tell by
    std::vector<bool> cut_glyph(glyphs.size(), false), cut_word(glyphs.size(), false), cut_line(glyphs.size(), false);
    std::size_t line = 0;
    for (std::size_t from = 0; from < glyphs.size();) {
        if (glyphs[from].starts & kStartsLine) line = from;
        const std::size_t to = word_end(glyphs, from);
        for (std::size_t i = from; i < to; ++i) {
            if (!glyph_is_cut(upright, cut.get(), glyphs[i])) continue;
            cut_glyph[i] = true;
            if (!is_latin_letter_or_digit(glyphs[i])) continue;
            cut_word[from] = true;
            if (at_top_or_bottom(upright, glyphs[i])) cut_line[line] = true;
        }
        from = to;
    }
    std::vector<Glyph> kept;
    bool in_cut_line = false;
    for (std::size_t from = 0; from < glyphs.size();) {
        if (glyphs[from].starts & kStartsLine) in_cut_line = cut_line[from];
        const std::size_t to = word_end(glyphs, from);
        if (!in_cut_line && !cut_word[from]) {
            const std::int32_t starts = glyphs[from].starts;
            const std::size_t at = kept.size();
            for (std::size_t i = from; i < to; ++i)
                if (!cut_glyph[i]) kept.push_back(glyphs[i]);
            if (kept.size() > at) kept[at].starts |= starts;
        }
        from = to;
    }
    return kept;
}

}  // namespace

std::string glyph_text(const std::vector<Glyph>& glyphs) {
    std::string text;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        if (i > 0 && (g.starts & kStartsLine)) {
            text += '\n';
            if (g.starts & kStartsBlock) text += '\n';
        } else if (i > 0 && (g.starts & kStartsWord)) {
            text += ' ';
        }
        text += g.utf8;
    }
    if (!glyphs.empty()) text += "\n\n";
    return text;
}

std::optional<float> mean_word_confidence(const std::vector<Glyph>& glyphs) {
    double sum = 0;
    std::size_t words = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (!opens_word(glyphs, i)) continue;
        sum += glyphs[i].confidence;
        ++words;
    }
    if (words == 0) return std::nullopt;
    return static_cast<float>(sum / static_cast<double>(words));
}

std::vector<float> line_confidences(const std::vector<Glyph>& glyphs) {
    std::vector<float> lines;
    double sum = 0;
    std::size_t words = 0;
    auto close_line = [&] {
        if (words > 0) lines.push_back(static_cast<float>(sum / static_cast<double>(words)));
        sum = 0, words = 0;
    };
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (i > 0 && (glyphs[i].starts & kStartsLine)) {
            close_line();
            if (glyphs[i].starts & kStartsBlock) lines.push_back(0);
        }
        if (opens_word(glyphs, i)) {
            sum += glyphs[i].confidence;
            ++words;
        }
    }
    close_line();
    return lines;
}

std::vector<PageCharBox> page_chars_of(const std::vector<Glyph>& glyphs) {
    std::vector<PageCharBox> chars;
    chars.reserve(glyphs.size() * 2);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        if (i > 0 && (g.starts & kStartsWord) && !(g.starts & kStartsLine)) {
            const Glyph& prev = glyphs[i - 1];
            PageCharBox space{};
            space.utf8[0] = ' ';
            space.x0 = prev.x1;
            space.x1 = g.x0;
            space.y0 = std::fmin(prev.y0, g.y0);
            space.y1 = std::fmax(prev.y1, g.y1);
            chars.push_back(space);
        }
        PageCharBox c{};
        std::memcpy(c.utf8, g.utf8, sizeof c.utf8);
        c.x0 = g.x0, c.y0 = g.y0, c.x1 = g.x1, c.y1 = g.y1;
        chars.push_back(c);
    }
    return chars;
}

std::string region_text(const std::vector<Glyph>& glyphs) {
    std::string text;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (i > 0 && (glyphs[i].starts & (kStartsLine | kStartsWord))) text += ' ';
        text += glyphs[i].utf8;
    }
    return text;
}

PageReading page_reading(const std::vector<Glyph>& glyphs) {
    return {glyph_text(glyphs), mean_word_confidence(glyphs), line_confidences(glyphs), page_chars_of(glyphs)};
}

PageReading read_page(Engine& engine, GrayScan& scan, const Cleaning& cleaning, const Progress& progress) {
    const ScanImage image = prepare_scan(scan, cleaning);
    return page_reading(engine.read(image, progress));
}

std::string read_region(Engine& engine, GrayScan& scan) {
    const ScanImage upright = prepare_scan(scan, Cleaning{});
    Reading best = read_turned(engine, upright, 0);
    if (best.confidence < kTrustedUpright && scan.height > kTallArea * scan.width) {
        for (int turns : {1, 3}) {
            Reading other = read_turned(engine, upright, turns);
            if (other.confidence > best.confidence) best = std::move(other);
        }
    }
    return region_text(without_stray_marks(without_cut_words(best.glyphs, upright)));
}

}  // namespace brev::recognition
