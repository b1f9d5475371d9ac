/*
 * Keeps a registry of running jobs, each holding a stop source that shares its state with the
 * job's ticket. start and replace enter a job under a fresh serial, and the ticket's destructor
 * takes it out again through finish. Tickets point back at their registry, so it must outlive
 * them. Who stops whom is decided by arrival numbers, not by the order in which calls reach the
 * mutex.
 */
#include "runtime/cancels.hpp"

#include <algorithm>
#include <utility>

namespace brev {

CancelTicket::CancelTicket(Cancels* owner, std::string key, std::uint64_t serial, std::stop_source source)
    : owner_(owner), key_(std::move(key)), serial_(serial), source_(std::move(source)) {}

CancelTicket::CancelTicket(CancelTicket&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      key_(std::move(other.key_)),
      serial_(other.serial_),
      source_(other.source_) {}

CancelTicket::~CancelTicket() {
    if (owner_ != nullptr) owner_->finish(serial_);
}

CancelTicket Cancels::start(const std::string& key, std::uint64_t arrival) {
    std::lock_guard lock(mutex_);
    std::stop_source source;
    if (closed_) source.request_stop();
    // Catches a job cancelled while still queued: after a cancel with arrival 7, job 5 starts
    // stopped, while job 7 runs.
    if (auto it = cancelled_before_.find(key); it != cancelled_before_.end() && arrival < it->second)
        source.request_stop();
    const std::uint64_t serial = next_++;
    running_.emplace(serial, Running{key, std::string(), arrival, source});
    return CancelTicket(this, key, serial, source);
}

CancelTicket Cancels::replace(const std::string& key, const std::string& value, std::uint64_t arrival) {
    std::lock_guard lock(mutex_);
    std::stop_source source;
    if (closed_) source.request_stop();
    Latest& latest = latest_[key];
    // After arrival 5 with "ab", a late arrival 3 with "a" is stopped at once, but with "ab" it
    // runs.
    if (arrival >= latest.arrival) {
        latest = Latest{arrival, value};
        for (auto& [serial, job] : running_)
            if (job.key == key && job.value != value && job.arrival < arrival) job.source.request_stop();
    } else if (latest.value != value) {
        source.request_stop();
    }
    const std::uint64_t serial = next_++;
    running_.emplace(serial, Running{key, value, arrival, source});
    return CancelTicket(this, key, serial, source);
}

bool Cancels::cancel(const std::string& key, std::uint64_t arrival) {
    std::lock_guard lock(mutex_);
    std::uint64_t& before = cancelled_before_[key];
    before = std::max(before, arrival);
    bool any = false;
    for (auto& [serial, job] : running_)
        if (job.key == key && job.arrival < arrival) {
            job.source.request_stop();
            any = true;
        }
    return any;
}

void Cancels::cancel_all() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [serial, job] : running_) job.source.request_stop();
}

void Cancels::finish(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    running_.erase(serial);
}

}  // namespace brev
