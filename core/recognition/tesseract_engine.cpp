#include "recognition/tesseract_engine.hpp"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/capi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

namespace brev::recognition {
namespace {

// Wall time with at least one engine inside Tesseract: engines on several
// threads overlap, and their sum would count the same instant twice.
std::mutex busy_lock;
int busy_engines = 0;
std::int64_t busy_since = 0, busy_total = 0;
std::atomic<std::int64_t> started{0};

std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class InsideTesseract {
public:
    InsideTesseract() {
        // Tesseract's OpenMP teams spin on every core; beside renders and
        // counts running at the same time that made one page take a minute
        // instead of a second. The setting belongs to the thread.
        omp_set_max_active_levels(0);
        std::lock_guard hold(busy_lock);
        if (busy_engines++ == 0) busy_since = monotonic_ns();
    }
    ~InsideTesseract() {
        std::lock_guard hold(busy_lock);
        if (--busy_engines == 0) busy_total += monotonic_ns() - busy_since;
    }
    InsideTesseract(const InsideTesseract&) = delete;
    InsideTesseract& operator=(const InsideTesseract&) = delete;
};

int utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// A symbol may carry several code points: each gets an equal share of the
// symbol's width, so one glyph is always one character. Control characters
// and symbols that are not valid UTF-8 are left out. Boxes stay in raster
// pixels here.
void push_symbol(std::vector<Glyph>& out, std::string_view text, int l, int t, int r, int b, std::int32_t starts,
                 float confidence) {
    int n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) {
        const int len = utf8_length(static_cast<unsigned char>(text[pos]));
        if (len == 0 || pos + len > text.size()) return;
        pos += static_cast<std::size_t>(len);
    }
    const float share = static_cast<float>(r - l) / static_cast<float>(n);
    int i = 0;
    for (std::size_t pos = 0; pos < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        const int len = utf8_length(lead);
        const std::size_t at = pos;
        pos += static_cast<std::size_t>(len);
        if (lead < 32 || lead == 127) continue;
        Glyph g;
        std::memcpy(g.utf8, text.data() + at, static_cast<std::size_t>(len));
        g.x0 = static_cast<float>(l) + share * static_cast<float>(i);
        g.x1 = static_cast<float>(l) + share * static_cast<float>(i + 1);
        g.y0 = static_cast<float>(t);
        g.y1 = static_cast<float>(b);
        g.starts = starts;
        g.confidence = confidence;
        starts = 0;
        out.push_back(g);
    }
}

void to_page_space(const ScanImage& image, Glyph& g) {
    float ax, ay, bx, by;
    image.to_page(g.x0, g.y0, ax, ay);
    image.to_page(g.x1, g.y1, bx, by);
    g.x0 = std::fmin(ax, bx), g.x1 = std::fmax(ax, bx);
    g.y0 = std::fmin(ay, by), g.y1 = std::fmax(ay, by);
}

struct Monitor {
    ETEXT_DESC* desc = TessMonitorCreate();
    const Progress* progress = nullptr;
    int told = -1;
    ~Monitor() { TessMonitorDelete(desc); }
};

// Tesseract hands the monitor back but no context: the context rides in its
// cancel slot, which nothing else uses.
bool on_progress(ETEXT_DESC* desc, int, int, int, int) {
    auto* m = static_cast<Monitor*>(TessMonitorGetCancelThis(desc));
    const int percent = TessMonitorGetProgress(desc);
    if (m && percent != m->told) {
        m->told = percent;
        (*m->progress)(percent);
    }
    return true;
}

// A block read alone takes this much of the image around it.
constexpr float kBlockMarginPoints = 1.5f;

struct TextBlock {
    int left, top, width, height;
};

// The blocks of text that the automatic page layout finds on the image set,
// in its reading order.
std::vector<TextBlock> text_blocks(TessBaseAPI* api) {
    std::vector<TextBlock> blocks;
    TessBaseAPISetPageSegMode(api, tesseract::PSM_AUTO);
    TessPageIterator* it = TessBaseAPIAnalyseLayout(api);
    if (!it) return blocks;
    do {
        int l, t, r, b;
        if (!tesseract::PTIsTextType(TessPageIteratorBlockType(it))) continue;
        if (!TessPageIteratorBoundingBox(it, tesseract::RIL_BLOCK, &l, &t, &r, &b)) continue;
        if (r > l && b > t) blocks.push_back({l, t, r - l, b - t});
    } while (TessPageIteratorNext(it, tesseract::RIL_BLOCK));
    TessPageIteratorDelete(it);
    return blocks;
}

// Whether (x, y) lies inside the block grown by `grow` pixels.
bool holds(const TextBlock& b, float x, float y, int grow) {
    return x >= static_cast<float>(b.left - grow) && x < static_cast<float>(b.left + b.width + grow) &&
           y >= static_cast<float>(b.top - grow) && y < static_cast<float>(b.top + b.height + grow);
}

// The words of block k read with the margin around it, without those that
// belong to another block: blocks grown by a margin overlap, and a word
// would be read twice. Boxes are still in raster pixels here.
void keep_own_words(const std::vector<Glyph>& read, const std::vector<TextBlock>& blocks, std::size_t k, int grow,
                    std::vector<Glyph>& out) {
    bool first = true;
    for (std::size_t from = 0; from < read.size();) {
        std::size_t to = from + 1;
        while (to < read.size() && !(read[to].starts & kStartsWord)) ++to;
        const float x = 0.5f * (read[from].x0 + read[to - 1].x1), y = 0.5f * (read[from].y0 + read[from].y1);
        // The first block that holds the word reads it; a word beside every
        // block goes with the first block whose margin took it.
        std::size_t owner = blocks.size();
        for (std::size_t j = 0; j < blocks.size() && owner == blocks.size(); ++j)
            if (holds(blocks[j], x, y, 0)) owner = j;
        if (owner == blocks.size())
            for (std::size_t j = 0; j < blocks.size() && owner == blocks.size(); ++j)
                if (holds(blocks[j], x, y, grow)) owner = j;
        if (owner == k) {
            const std::size_t at = out.size();
            out.insert(out.end(), read.begin() + static_cast<std::ptrdiff_t>(from),
                       read.begin() + static_cast<std::ptrdiff_t>(to));
            // Each block read alone begins a block of its own.
            if (first) out[at].starts |= kStartsBlock | kStartsLine | kStartsWord;
            first = false;
        }
        from = to;
    }
}
}  // namespace

namespace {

std::string data_folder_now() {
    const char* folder = std::getenv("TESSDATA_PREFIX");
    return folder ? folder : "";
}

}  // namespace

std::unique_ptr<Engine> Engine::start() {
    std::string folder = data_folder_now();
    InsideTesseract inside;
    TessBaseAPI* api = TessBaseAPICreate();
    if (!api) return nullptr;
    // A null data path lets Tesseract use TESSDATA_PREFIX or its default.
    if (TessBaseAPIInit3(api, nullptr, "eng") != 0) {
        TessBaseAPIDelete(api);
        return nullptr;
    }
    started.fetch_add(1, std::memory_order_relaxed);
    // Tesseract's per-page diagnostics would flood the error stream.
    TessBaseAPISetVariable(api, "debug_file", "/dev/null");
    return std::unique_ptr<Engine>(new Engine(api, std::move(folder)));
}

Engine::~Engine() {
    InsideTesseract inside;
    TessBaseAPIEnd(api_);
    TessBaseAPIDelete(api_);
}

bool Engine::recognise_into(std::vector<Glyph>& glyphs, const Progress& progress) {
    Monitor monitor;
    if (progress && monitor.desc) {
        monitor.progress = &progress;
        TessMonitorSetCancelThis(monitor.desc, &monitor);
        TessMonitorSetProgressFunc(monitor.desc, on_progress);
    }
    if (TessBaseAPIRecognize(api_, progress ? monitor.desc : nullptr) != 0) return false;
    TessResultIterator* it = TessBaseAPIGetIterator(api_);
    if (!it) return true;
    TessPageIterator* page = TessResultIteratorGetPageIterator(it);
    do {
        char* text = TessResultIteratorGetUTF8Text(it, tesseract::RIL_SYMBOL);
        if (!text) continue;
        int l, t, r, b;
        if (TessPageIteratorBoundingBox(page, tesseract::RIL_SYMBOL, &l, &t, &r, &b)) {
            std::int32_t starts = 0;
            if (TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_BLOCK))
                starts |= kStartsBlock | kStartsLine | kStartsWord;
            if (TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE)) starts |= kStartsLine | kStartsWord;
            if (TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_WORD)) starts |= kStartsWord;
            push_symbol(glyphs, text, l, t, r, b, starts, TessResultIteratorConfidence(it, tesseract::RIL_WORD));
        }
        TessDeleteText(text);
    } while (TessResultIteratorNext(it, tesseract::RIL_SYMBOL));
    TessResultIteratorDelete(it);
    return true;
}

std::vector<Glyph> Engine::read(const ScanImage& image, const Progress& progress, Layout layout) {
    std::vector<Glyph> glyphs;
    if (!image.pix) return glyphs;
    InsideTesseract inside;
    TessBaseAPISetImage2(api_, image.pix.get());
    TessBaseAPISetSourceResolution(api_, static_cast<int>(std::lround(72.0f * image.frame.scale)));
    // Set on every read: the engine is lent to the next caller afterwards.
    if (layout == Layout::Block) {
        TessBaseAPISetPageSegMode(api_, tesseract::PSM_SINGLE_BLOCK);
        recognise_into(glyphs, progress);
    } else {
        const std::vector<TextBlock> blocks = text_blocks(api_);
        const int grow = static_cast<int>(std::lround(kBlockMarginPoints * image.frame.scale));
        const int w = static_cast<int>(pixGetWidth(image.pix.get())),
                  h = static_cast<int>(pixGetHeight(image.pix.get()));
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            const TextBlock& b = blocks[k];
            const int l = std::max(0, b.left - grow), t = std::max(0, b.top - grow);
            const int r = std::min(w, b.left + b.width + grow), bottom = std::min(h, b.top + b.height + grow);
            TessBaseAPISetPageSegMode(api_, tesseract::PSM_SINGLE_BLOCK);
            TessBaseAPISetRectangle(api_, l, t, r - l, bottom - t);
            std::vector<Glyph> read;
            if (!recognise_into(read, {})) break;
            keep_own_words(read, blocks, k, grow, glyphs);
        }
        if (progress) progress(100);
    }
    TessBaseAPIClear(api_);
    for (Glyph& g : glyphs) to_page_space(image, g);
    return glyphs;
}

namespace {

std::mutex kept_lock;
std::vector<std::unique_ptr<Engine>>& kept_engines() {
    static auto* kept = new std::vector<std::unique_ptr<Engine>>();  // never destroyed: threads may hand back at exit
    return *kept;
}

}  // namespace

LentEngine LentEngine::borrow() {
    const std::string folder = data_folder_now();
    std::vector<std::unique_ptr<Engine>> stale;  // of another data folder: they end outside the lock
    {
        std::lock_guard hold(kept_lock);
        auto& kept = kept_engines();
        const auto other = std::stable_partition(
            kept.begin(), kept.end(), [&](const std::unique_ptr<Engine>& e) { return e->data_folder() == folder; });
        std::move(other, kept.end(), std::back_inserter(stale));
        kept.erase(other, kept.end());
        if (!kept.empty()) {
            LentEngine lent(std::move(kept.back()));
            kept.pop_back();
            return lent;
        }
    }
    return LentEngine(Engine::start());
}

LentEngine::~LentEngine() {
    if (!engine_) return;
    std::unique_ptr<Engine> back = std::move(engine_);
    {
        std::lock_guard hold(kept_lock);
        auto& kept = kept_engines();
        if (kept.size() < kKeptEngines) {
            kept.push_back(std::move(back));
            return;
        }
    }
    back.reset();  // one more than is kept: it ends, outside the lock
}

LentEngine& LentEngine::operator=(LentEngine&& other) noexcept {
    if (this != &other) {
        LentEngine old(std::move(*this));
        engine_ = std::move(other.engine_);
    }
    return *this;
}

Engine* LazyEngine::get() {
    if (!tried_) {
        tried_ = true;
        engine_ = LentEngine::borrow();
    }
    return engine_.get();
}

std::int64_t engines_started() { return started.load(std::memory_order_relaxed); }

std::int64_t tesseract_busy_ns() {
    std::lock_guard hold(busy_lock);
    return busy_total + (busy_engines ? monotonic_ns() - busy_since : 0);
}

}  // namespace brev::recognition
