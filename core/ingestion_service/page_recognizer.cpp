/*
 * Runs Tesseract on a worker thread fed through a one-place queue. read hands over a raster, run
 * takes it with next_job and stores text and confidence under the page's index, and finish lets
 * the queue drain, joins the thread and returns the pages or the failure. One mutex guards the
 * shared state while the thread runs, and one condition variable announces every change to it.
 */
#include "ingestion_service/page_recognizer.hpp"

#include <cstdlib>
#include <exception>
#include <memory>

namespace brev::ingestion {
namespace {

struct EngineCloser {
    void operator()(OcrEngine* e) const { ocr_free_engine(e); }
};
struct RasterCloser {
    void operator()(OcrRaster* r) const { ocr_free_raster(r); }
};
struct GlyphsCloser {
    void operator()(OcrGlyph* g) const { std::free(g); }
};

}  // namespace

// A block break counts only on a glyph that also starts a line. Glyphs a, b (starts a word) and c
// (starts a line and a block) give "a b", an empty line, then "c" and two line feeds.
std::string glyph_text(const OcrGlyph* glyphs, std::int32_t count) {
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) {
        const OcrGlyph& g = glyphs[i];
        if (i > 0 && (g.starts & OCR_STARTS_LINE)) {
            text += '\n';
            if (g.starts & OCR_STARTS_BLOCK) text += '\n';
        } else if (i > 0 && (g.starts & OCR_STARTS_WORD)) {
            text += ' ';
        }
        text += g.utf8;
    }
    if (count > 0) text += "\n\n";
    return text;
}

// A word's confidence is read from its first glyph; the glyph at index 0 counts as a word start
// whatever its flags say.
std::optional<float> mean_word_confidence(const OcrGlyph* glyphs, std::int32_t count) {
    double sum = 0;
    std::int32_t words = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (i > 0 && !(glyphs[i].starts & OCR_STARTS_WORD)) continue;
        sum += glyphs[i].confidence;
        ++words;
    }
    if (words == 0) return std::nullopt;
    return static_cast<float>(sum / words);
}

PageRecognizer::PageRecognizer() : thread_([this] { run(); }) {}

PageRecognizer::~PageRecognizer() {
    {
        // The flags change under the lock so that the worker cannot miss them between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Jobs hold plain pointers, so whatever is left must be freed here; after the join no lock is
    // needed.
    for (const Job& job : queued_) ocr_free_raster(job.raster);
}

bool PageRecognizer::read(std::size_t page, OcrRaster* raster) {
    std::unique_ptr<OcrRaster, RasterCloser> owned(raster);
    std::unique_lock<std::mutex> hold(lock_);
    // Waiting on failure_ as well keeps the caller from blocking forever on a worker that has
    // ended.
    changed_.wait(hold, [&] { return queued_.empty() || failure_; });
    if (failure_) return false;
    // The slot must exist before the job is queued, because run assigns to it by index.
    if (page >= pages_.size()) pages_.resize(page + 1);
    queued_.push_back({page, owned.release()});
    changed_.notify_all();
    return true;
}

Expected<std::vector<RecognisedPage>, std::string> PageRecognizer::finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (failure_) return fail(*failure_);
    // The pages are moved out, so the result can be collected only once.
    return std::move(pages_);
}

std::optional<PageRecognizer::Job> PageRecognizer::next_job() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return !queued_.empty() || closing_; });
    // stopping_ wins over queued jobs, while closing_ alone ends the loop only when the queue is
    // empty.
    if (queued_.empty() || stopping_) return std::nullopt;
    const Job job = queued_.front();
    queued_.pop_front();
    // Wakes a read waiting for the free place, so the next raster can queue while this one is
    // recognised.
    changed_.notify_all();
    return job;
}

void PageRecognizer::run() {
    try {
        std::unique_ptr<OcrEngine, EngineCloser> engine(ocr_new_engine());
        if (!engine) {
            std::lock_guard<std::mutex> hold(lock_);
            failure_ = "Tesseract could not start with language eng (no language data found through TESSDATA_PREFIX)";
        }
        changed_.notify_all();
        while (engine) {
            const auto job = next_job();
            if (!job) break;
            std::unique_ptr<OcrRaster, RasterCloser> raster(job->raster);
            OcrGlyph* found = nullptr;
            const std::int32_t n = ocr_recognize_raster(engine.get(), raster.get(), &found);
            std::unique_ptr<OcrGlyph, GlyphsCloser> glyphs(found);
            // The pixels are no longer needed once the glyphs exist, so their memory is returned
            // early.
            raster.reset();
            RecognisedPage read{glyph_text(glyphs.get(), n), mean_word_confidence(glyphs.get(), n)};
            // read may be resizing pages_ at this moment, which would move its elements.
            std::lock_guard<std::mutex> hold(lock_);
            pages_[job->page] = std::move(read);
        }
    } catch (const std::exception& e) {
        // An exception leaving the thread function would end the whole process, so it becomes
        // failure_ instead.
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = std::string("recognition failed: ") + e.what();
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = "recognition failed";
    }
    changed_.notify_all();
}

}  // namespace brev::ingestion
