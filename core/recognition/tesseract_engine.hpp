#pragma once
// Tesseract for English (language data from TESSDATA_PREFIX or the package's
// default folder). An engine is used by one thread at a time and never
// shared between threads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

    // How the image is laid out: one block of lines (a page cleaned for
    // reading), or its blocks found as the tesseract command finds them
    // (columns and cells apart) and each read as one block of lines: the
    // command's own reading of a block drops small marks such as decimal
    // points as noise (a framed area).
    enum class Layout { Block, FoundBlocks };

    // The glyphs of the image in reading order, boxes in page points; none
    // when nothing was read or recognition failed.
    std::vector<Glyph> read(const ScanImage& image, const Progress& progress = {}, Layout layout = Layout::Block);

    // The language data folder it started with: TESSDATA_PREFIX then, or
    // empty for the package's default.
    const std::string& data_folder() const { return data_folder_; }

private:
    Engine(tesseract::TessBaseAPI* api, std::string data_folder) : api_(api), data_folder_(std::move(data_folder)) {}
    // Recognises what SetImage (and SetRectangle) gave, appending its glyphs.
    bool recognise_into(std::vector<Glyph>& glyphs, const Progress& progress);
    tesseract::TessBaseAPI* api_;
    std::string data_folder_;
};

// Idle engines beyond this end when handed back: each holds the language
// model, tens of megabytes, and more than a few are rarely busy at once.
inline constexpr std::size_t kKeptEngines = 4;

// A started engine lent from the engines kept between calls, so that reading
// a small area does not load the language data each time. It is its
// borrower's alone until handed back, on destruction; kKeptEngines wait idle
// at most, the rest end. Only an engine of the data folder that
// TESSDATA_PREFIX names now is lent again.
class LentEngine {
public:
    // Empty when no engine was kept and Tesseract cannot start.
    static LentEngine borrow();
    LentEngine() = default;
    ~LentEngine();
    LentEngine(LentEngine&& other) noexcept = default;
    LentEngine& operator=(LentEngine&& other) noexcept;
    LentEngine(const LentEngine&) = delete;
    LentEngine& operator=(const LentEngine&) = delete;

    Engine* get() const { return engine_.get(); }
    explicit operator bool() const { return engine_ != nullptr; }
    Engine& operator*() const { return *engine_; }
    Engine* operator->() const { return engine_.get(); }

private:
    explicit LentEngine(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
    std::unique_ptr<Engine> engine_;
};

// An engine borrowed when first asked for, so that a search that meets no
// scanned page never takes one; shared by the pages of one search.
class LazyEngine {
public:
    // Null when Tesseract cannot start; it is not tried again.
    Engine* get();

private:
    LentEngine engine_;
    bool tried_ = false;
};

// How many engines the process has started, so that tests and benchmarks
// can tell that kept engines are lent again.
std::int64_t engines_started();

// Nanoseconds of wall time during which at least one engine of the process
// was inside Tesseract (start-up and recognition), so that benchmarks can
// tell its share even while other work runs beside it.
std::int64_t tesseract_busy_ns();

}  // namespace brev::recognition
