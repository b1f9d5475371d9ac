#pragma once
// Which page of a window a call came from. A reload starts a new page and a
// close ends the window; answers to an ended page are dropped, not sent.
// Read and changed on the main thread only.
#include <cstdint>
#include <memory>

namespace brev::shell {

struct PageLife {
    std::uint64_t page = 0;  // counts the loads of the window
    bool closed = false;
};

class PageTicket {
public:
    explicit PageTicket(std::shared_ptr<const PageLife> life) : life_(std::move(life)), page_(life_->page) {}
    bool current() const { return !life_->closed && life_->page == page_; }

private:
    std::shared_ptr<const PageLife> life_;
    std::uint64_t page_;
};

}  // namespace brev::shell
