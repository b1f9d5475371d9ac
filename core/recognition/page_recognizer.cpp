/*
 * Hands page images from the caller's thread to a worker, which stores each reading at its page
 * index. One mutex guards the state they share, and one condition variable signals both ways: a
 * job or closing to the worker, a free queue or a failure to the caller. The read() calls come
 * first, then finish(), which joins the worker and moves the pages out.
 */
#include "recognition/page_recognizer.hpp"

#include <exception>

namespace brev::recognition {

PageRecognizer::PageRecognizer() : thread_([this] { run(); }) {}

PageRecognizer::~PageRecognizer() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool PageRecognizer::read(std::size_t page, ScanImage image) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return queued_.empty() || failure_; });
    if (failure_) return false;
    // Grown before the job is queued, so the worker can index pages_ directly: page 4 queued first
    // makes five slots.
    if (page >= pages_.size()) pages_.resize(page + 1);
    queued_.push_back({page, std::move(image)});
    changed_.notify_all();
    return true;
}

Expected<std::vector<PageReading>, std::string> PageRecognizer::finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (failure_) return fail(*failure_);
    return std::move(pages_);
}

std::optional<PageRecognizer::Job> PageRecognizer::next_job() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return !queued_.empty() || closing_; });
    // closing_ alone still hands out a queued job; stopping_ drops it.
    if (queued_.empty() || stopping_) return std::nullopt;
    Job job = std::move(queued_.front());
    queued_.pop_front();
    changed_.notify_all();
    return job;
}

void PageRecognizer::run() {
    try {
        const LentEngine engine = LentEngine::borrow();
        if (!engine) {
            std::lock_guard<std::mutex> hold(lock_);
            failure_ = "Tesseract could not start with language eng (no language data found through TESSDATA_PREFIX)";
        }
        changed_.notify_all();
        while (engine) {
            auto job = next_job();
            if (!job) break;
            PageReading read = page_reading(engine->read(job->image));
            job->image.pix.reset();
            // read() may be resizing pages_ at this moment, so storing needs the lock; recognition
            // itself runs without it.
            std::lock_guard<std::mutex> hold(lock_);
            pages_[job->page] = std::move(read);
        }
    } catch (const std::exception& e) {
        // An exception leaving the thread's function would end the program, so it becomes failure_
        // instead.
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = std::string("recognition failed: ") + e.what();
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = "recognition failed";
    }
    changed_.notify_all();
}

}  // namespace brev::recognition
