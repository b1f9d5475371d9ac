#pragma once
// Tesseract for English (language data from TESSDATA_PREFIX or the package's
// default folder). An engine is used by one thread at a time and never
// shared between threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "recognition/scan_image.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace brev::recognition {

enum : std::int32_t { kStartsWord = 1, kStartsLine = 2, kStartsBlock = 4 };

// One recognised character; the box is in page points.
struct Glyph {
    char utf8[8] = {};  // one code point and a NUL
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int32_t starts = 0;  // kStarts* of the word, line and block this glyph opens
    float confidence = 0;     // Tesseract's confidence in the glyph's word, 0 to 100
};

// Told how far a recognition has come, 0 to 100; it runs on the reading thread.
using Progress = std::function<void(int percent)>;

class Engine {
public:
    // Null when Tesseract cannot start (no language data, for one).
    static std::unique_ptr<Engine> start();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The glyphs of the image in reading order, boxes in page points; none
    // when nothing was read or recognition failed.
    std::vector<Glyph> read(const ScanImage& image, const Progress& progress = {});

private:
    explicit Engine(tesseract::TessBaseAPI* api) : api_(api) {}
    tesseract::TessBaseAPI* api_;
};

// An engine made when first asked for, so that a search that meets no scanned
// page never loads the language data; shared by the pages of one search.
class LazyEngine {
public:
    // Null when Tesseract cannot start; it is not tried again.
    Engine* get();

private:
    std::unique_ptr<Engine> engine_;
    bool tried_ = false;
};

// Nanoseconds of wall time during which at least one engine of the process
// was inside Tesseract (start-up and recognition), so that benchmarks can
// tell its share even while other work runs beside it.
std::int64_t tesseract_busy_ns();

}  // namespace brev::recognition
