#pragma once
// Recognition of rendered pages on a thread of its own, so that the next page
// is rendered and cleaned while Tesseract reads this one. The thread makes,
// uses and ends its own engine; nothing else ever touches it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_ocr.h"
#include "common/expected.hpp"

namespace brev::ingestion {

// Words separated by a space, a line feed after each line and another after
// each block.
std::string glyph_text(const OcrGlyph* glyphs, std::int32_t count);

// The mean of Tesseract's word confidences (0 to 100), each word counted
// once; none when no word was read.
std::optional<float> mean_word_confidence(const OcrGlyph* glyphs, std::int32_t count);

// What recognition read on one page.
struct RecognisedPage {
    std::string text;
    std::optional<float> confidence;  // mean word confidence; none when nothing was read
};

class PageRecognizer {
public:
    PageRecognizer();
    // Stops after the page being read; rasters not yet read are dropped.
    ~PageRecognizer();
    PageRecognizer(const PageRecognizer&) = delete;
    PageRecognizer& operator=(const PageRecognizer&) = delete;

    // Takes the raster over and queues it, waiting while another is still
    // queued, so at most three rasters live at once (queued, being read, being
    // rendered). False, with the raster dropped, once recognition has failed.
    bool read(std::size_t page, OcrRaster* raster);

    // Waits for every queued page; the pages by page index (empty where none
    // was read, and as long as the last page queued), or why recognition
    // failed.
    Expected<std::vector<RecognisedPage>, std::string> finish();

private:
    struct Job {
        std::size_t page;
        OcrRaster* raster;
    };
    void run();
    std::optional<Job> next_job();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> queued_;
    bool closing_ = false;   // no more pages come: read what is queued, then end
    bool stopping_ = false;  // end after the page being read
    std::optional<std::string> failure_;
    std::vector<RecognisedPage> pages_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace brev::ingestion
