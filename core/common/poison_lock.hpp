/*
 * Wraps a value with the mutex that protects it, so that the value is reached only through a
 * guard. Taking the lock checks the poison flag and answers either a guard or nothing; the guard's
 * destructor sets the flag if needed and then unlocks. PoisonMutex has one exclusive guard,
 * PoisonSharedMutex a writing and a reading one. A guard points into its lock, so the lock must
 * outlive it and must not move.
 */
#pragma once
// Locks that own their data and remember a failure: a guard that is destroyed
// while an exception unwinds through an exclusive hold poisons the lock for
// good, so later takers can answer "Failed to acquire state lock" instead of
// reading half-changed state.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace brev {

template <class T>
class PoisonMutex {
public:
    class Guard {
    public:
        // Empties the source, so that only one guard unlocks. The exception count moves along, as
        // it belongs to the moment the lock was taken.
        Guard(Guard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), unwinding_(o.unwinding_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (!owner_) return;
            // Compares with the count at locking time, so a guard used inside a destructor during
            // an unrelated unwinding doesn't poison: 1 then and 1 now is no new failure. The flag
            // is set before unlocking, so the next taker sees it.
            if (std::uncaught_exceptions() > unwinding_) owner_->poisoned_.store(true);
            owner_->mutex_.unlock();
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex* o) : owner_(o), unwinding_(std::uncaught_exceptions()) {}
        PoisonMutex* owner_;
        int unwinding_;
    };

    template <class... A>
    explicit PoisonMutex(A&&... a) : value_(std::forward<A>(a)...) {}

    // Nothing when the lock is poisoned (it is taken and let go at once).
    std::optional<Guard> lock() {
        mutex_.lock();
        // Checked only once the mutex is held, since the previous holder may poison it while this
        // thread waits.
        if (poisoned_.load()) {
            mutex_.unlock();
            return std::nullopt;
        }
        return Guard(this);
    }
    // Reads without locking, so the answer may be outdated at once; only lock() settles it.
    bool poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

// The same scheme for many readers or one writer; only writers can poison.
template <class T>
class PoisonSharedMutex {
public:
    class WriteGuard {
    public:
        WriteGuard(WriteGuard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), unwinding_(o.unwinding_) {}
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        WriteGuard& operator=(WriteGuard&&) = delete;
        ~WriteGuard() {
            if (!owner_) return;
            if (std::uncaught_exceptions() > unwinding_) owner_->poisoned_.store(true);
            owner_->mutex_.unlock();
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonSharedMutex;
        explicit WriteGuard(PoisonSharedMutex* o) : owner_(o), unwinding_(std::uncaught_exceptions()) {}
        PoisonSharedMutex* owner_;
        int unwinding_;
    };

    // Gives const access only and keeps no exception count: a reader that fails leaves nothing
    // half-changed.
    class ReadGuard {
    public:
        ReadGuard(ReadGuard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        ReadGuard& operator=(ReadGuard&&) = delete;
        ~ReadGuard() {
            if (owner_) owner_->mutex_.unlock_shared();
        }
        const T& operator*() const { return owner_->value_; }
        const T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonSharedMutex;
        explicit ReadGuard(PoisonSharedMutex* o) : owner_(o) {}
        PoisonSharedMutex* owner_;
    };

    template <class... A>
    explicit PoisonSharedMutex(A&&... a) : value_(std::forward<A>(a)...) {}

    std::optional<WriteGuard> write() {
        mutex_.lock();
        if (poisoned_.load()) {
            mutex_.unlock();
            return std::nullopt;
        }
        return WriteGuard(this);
    }
    // Readers are turned away from a poisoned value as well, and the shared hold is released
    // first.
    std::optional<ReadGuard> read() {
        mutex_.lock_shared();
        if (poisoned_.load()) {
            mutex_.unlock_shared();
            return std::nullopt;
        }
        return ReadGuard(this);
    }
    bool poisoned() const { return poisoned_.load(); }

private:
    std::shared_mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

}  // namespace brev
