#pragma once
// Stop tokens for running work, by name: a job asks for a ticket under a key
// and checks its token between steps; cancelling the key, a newer job that
// replaces it, or close stops it.
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>

namespace brev {

class Cancels;

// A job's hold on its key; the key is let go when the ticket ends.
class CancelTicket {
public:
    CancelTicket(CancelTicket&& other) noexcept;
    CancelTicket& operator=(CancelTicket&&) = delete;
    ~CancelTicket();
    std::stop_token token() const { return source_.get_token(); }
    bool stopped() const { return source_.stop_requested(); }

private:
    friend class Cancels;
    CancelTicket(Cancels* owner, std::string key, std::uint64_t serial, std::stop_source source);
    Cancels* owner_;
    std::string key_;
    std::uint64_t serial_;
    std::stop_source source_;
};

class Cancels {
public:
    // A ticket under `key` for a request that arrived as number `arrival`,
    // stopped by cancel(key) or close. Several jobs may hold the same key.
    CancelTicket start(const std::string& key, std::uint64_t arrival);
    // A ticket under `key` for a request that arrived as number `arrival`:
    // it stops every job under `key` that arrived earlier with another
    // `value` (a search for an older query), and is itself stopped at once
    // when a later request with another value has already come. Jobs with the
    // same value go on side by side.
    CancelTicket replace(const std::string& key, const std::string& value, std::uint64_t arrival);
    // Stops every job under `key` that arrived before `arrival`, those still
    // queued included (they stop as they start); false when none runs yet.
    bool cancel(const std::string& key, std::uint64_t arrival);
    // Stops every job, and every job started afterwards.
    void cancel_all();

private:
    friend class CancelTicket;
    struct Running {
        std::string key;
        std::string value;
        std::uint64_t arrival;
        std::stop_source source;
    };
    struct Latest {
        std::uint64_t arrival = 0;
        std::string value;
    };
    void finish(std::uint64_t serial);

    std::mutex mutex_;
    bool closed_ = false;
    std::uint64_t next_ = 0;
    std::unordered_map<std::uint64_t, Running> running_;
    std::unordered_map<std::string, Latest> latest_;                   // by key, for replace
    std::unordered_map<std::string, std::uint64_t> cancelled_before_;  // by key
};

}  // namespace brev
