#pragma once
// Recognition of scanned pages on a thread of its own, so that the next page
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

#include "common/expected.hpp"
#include "recognition/reading.hpp"
#include "recognition/scan_image.hpp"

namespace brev::recognition {

class PageRecognizer {
public:
    PageRecognizer();
    // Stops after the page being read; images not yet read are dropped.
    ~PageRecognizer();
    PageRecognizer(const PageRecognizer&) = delete;
    PageRecognizer& operator=(const PageRecognizer&) = delete;

    // Queues a page's prepared image, waiting while another is still queued,
    // so at most three images live at once (queued, being read, being
    // prepared). False, with the image dropped, once recognition has failed.
    bool read(std::size_t page, ScanImage image);

    // Waits for every queued page; the pages by page index (empty where none
    // was read, and as long as the last page queued), or why recognition
    // failed.
    Expected<std::vector<PageReading>, std::string> finish();

private:
    struct Job {
        std::size_t page;
        ScanImage image;
    };
    void run();
    std::optional<Job> next_job();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> queued_;
    bool closing_ = false;   // no more pages come: read what is queued, then end
    bool stopping_ = false;  // end after the page being read
    std::optional<std::string> failure_;
    std::vector<PageReading> pages_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace brev::recognition
