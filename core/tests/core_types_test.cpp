// Application error texts, passing failures on, poisonable locks, the LRU cache, the cache-size
// variable and the number and JSON text helpers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "common/app_error.hpp"
#include "common/json_text.hpp"
#include "common/lru_cache.hpp"
#include "common/poison_lock.hpp"
#include "doc_state/app_state.hpp"

namespace brev {
namespace {

// Each kind puts its own prefix before the detail, and file_locked and state_lock take none. An
// empty detail gets no special treatment: invalid_path("") keeps the space after the colon.
TEST(AppErrorText, EachKindDisplaysItsFixedText) {
    EXPECT_EQ(AppError::pdf_operation("x").display(), "PDF operation failed: x");
    EXPECT_EQ(AppError::file_not_found("/a").display(), "File not found: /a");
    EXPECT_EQ(AppError::file_locked().display(), "File is locked by another program. Please close it and try again.");
    EXPECT_EQ(AppError::invalid_path("").display(), "Invalid path: ");
    EXPECT_EQ(AppError::state_lock().display(), "Failed to acquire state lock");
    EXPECT_EQ(AppError::document_not_found("doc-7").display(), "Document not found: doc-7");
    EXPECT_EQ(AppError::validation("v").display(), "Validation error: v");
    EXPECT_EQ(AppError::internal("i").display(), "Internal error: i");
}

// The error text carries the n this call received, which lets the tests below tell which step of a
// chain failed. A negative odd n leaves remainder -1, so comparing with 0 refuses it too.
AppResult<int> half_of(int n) {
    if (n % 2 != 0) return fail(AppError::validation("odd " + std::to_string(n)));
    return n / 2;
}

AppResult<int> quarter_of(int n) {
    // On failure the macro returns the error from quarter_of at once, so half is dereferenced
    // below only when it holds a value. 12 gives 6, then 3.
    BREV_TRY(half, half_of(n));
    return half_of(*half);
}

AppResult<void> check_even(int n) {
    // The halved value is dropped and only the error passes on, here from an AppResult<int> into
    // an AppResult<void>.
    BREV_TRY_VOID(half_of(n));
    return {};
}

TEST(PassOn, TheFirstFailureReachesTheCallerUnchangedAndValuesFlowOn) {
    ASSERT_TRUE(quarter_of(12).ok());
    EXPECT_EQ(*quarter_of(12), 3);
    // 7 fails in the first halving. 6 passes it as 3 and fails in the second, so the next text
    // names 3 and not the 6 that was passed in.
    EXPECT_EQ(quarter_of(7).error().display(), "Validation error: odd 7");
    EXPECT_EQ(quarter_of(6).error().display(), "Validation error: odd 3");
    EXPECT_TRUE(check_even(4).ok());
    EXPECT_EQ(check_even(5).error().display(), "Validation error: odd 5");
}

TEST(PoisonLock, AThrowThroughAnExclusiveHoldPoisonsForGood) {
    PoisonSharedMutex<int> lock(1);
    // The temporary guard ends with this statement. Were it still held, the write() below would
    // wait for its own thread.
    EXPECT_TRUE(lock.read().has_value());
    try {
        // The guard has to be alive when the exception leaves the block, because its destructor,
        // run by the unwinding, is what poisons the lock.
        auto w = lock.write();
        **w = 2;
        throw std::runtime_error("fail inside");
    } catch (const std::runtime_error&) {
    }
    // Catching the exception does not clear the mark: later shared and exclusive requests both
    // come back empty.
    EXPECT_TRUE(lock.poisoned());
    EXPECT_FALSE(lock.read().has_value());
    EXPECT_FALSE(lock.write().has_value());
}

TEST(PoisonLock, AThrowThroughASharedHoldDoesNotPoison) {
    PoisonSharedMutex<int> lock(1);
    try {
        // Same shape as the exclusive case, but the guard that the exception passes through is a
        // shared one, and a writer still gets in afterwards.
        auto r = lock.read();
        throw std::runtime_error("reader failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(lock.poisoned());
    EXPECT_TRUE(lock.write().has_value());
}

TEST(PoisonLock, AGuardMadeDuringUnwindingIsNotPoisonedByThatUnwinding) {
    PoisonMutex<int> lock(0);
    // The guard here is created and released while an exception is already in flight. A guard that
    // merely asked whether some exception is active would poison the lock wrongly.
    struct TakesLockInDestructor {
        PoisonMutex<int>& l;
        ~TakesLockInDestructor() {
            auto g = l.lock();
            if (g) **g = 5;
        }
    };
    try {
        TakesLockInDestructor t{lock};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(lock.poisoned());
    // The 5 proves that the destructor did get the lock, so the check above is not passing merely
    // because no guard was ever made.
    EXPECT_EQ(**lock.lock(), 5);
}

TEST(PoisonLock, AThrowOnAnotherThreadPoisonsToo) {
    PoisonMutex<int> lock(0);
    std::thread t([&] {
        // The exception must be caught inside the thread function, since one that leaves it ends
        // the process through std::terminate.
        try {
            auto g = lock.lock();
            throw std::runtime_error("worker failed");
        } catch (const std::runtime_error&) {
        }
    });
    t.join();
    EXPECT_FALSE(lock.lock().has_value());
}

TEST(Lru, GetRefreshesContainsDoesNotPutReplacesWithoutGrowing) {
    // With room for two, each put of a new key into the full cache pushes out the entry used
    // longest ago.
    LruCache<std::string, int> cache(2);
    cache.put("a", 1);
    cache.put("b", 2);
    EXPECT_TRUE(cache.contains("a"));  // does not refresh "a"
    cache.put("c", 3);                 // evicts "a", the least recently used
    EXPECT_FALSE(cache.contains("a"));
    ASSERT_NE(cache.get("b"), nullptr);  // refreshes "b"
    cache.put("d", 4);                   // evicts "c"
    EXPECT_FALSE(cache.contains("c"));
    EXPECT_TRUE(cache.contains("b"));
    cache.put("b", 20);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(*cache.get("b"), 20);
    // Keys come out most recently used first: "b" was just replaced and read, while "d" has not
    // been touched since its put.
    EXPECT_EQ(cache.keys(), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(cache.pop("d"), 4);
    EXPECT_FALSE(cache.pop("d").has_value());
    EXPECT_EQ(cache.remove_if([](const std::string& k) { return k == "b"; }), 1u);
    EXPECT_EQ(cache.size(), 0u);
}

TEST(RgbaCacheSize, OnlyPlainPositiveDecimalsCount) {
    // The fallback is 8. Accepted text is one optional plus and then digits, read as decimal even
    // with leading zeros, so "0016" is 16. Zero falls back, and so does a number too large for
    // std::size_t, while the largest 64-bit value still counts.
    const std::pair<const char*, std::size_t> cases[] = {
        {nullptr, 8},
        {"", 8},
        {"abc", 8},
        {" 12", 8},
        {"12 ", 8},
        {"-3", 8},
        {"+", 8},
        {"-", 8},
        {"1.5", 8},
        {"0x10", 8},
        {"99999999999999999999", 8},
        {"0", 8},
        {"+0", 8},
        {"000", 8},
        {"16", 16},
        {"+16", 16},
        {"0016", 16},
        {"++16", 8},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {" 2", 8},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text ? text : "(unset)");
        EXPECT_EQ(parse_rgba_cache_capacity(text), expected);
    }
}

TEST(NumberText, ShortestRoundTripWithPointZeroOnWholeValues) {
    // Whole values get ".0" up to 1e15, and from 1e16 the exponent form is used without it. Among
    // small values 0.00001 is still written out but 1.5e-7 is not. Infinity has no JSON number and
    // becomes null.
    const std::pair<double, const char*> f64[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {612.0, "612.0"},
        {0.0, "0.0"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1.5e-7, "1.5e-7"},
        {0.00001, "0.00001"},
        {123456.789, "123456.789"},
        {1.0 / 0.0, "null"},
    };
    for (const auto& [v, text] : f64) EXPECT_EQ(format_f64(v), text);
    // The digits must be chosen at float precision: 0.1f widened to double would print as
    // 0.10000000149011612.
    EXPECT_EQ(format_f32(0.1f), "0.1");
    EXPECT_EQ(format_f32(16777216.0f), "16777216.0");
    EXPECT_EQ(to_json_text(json_f32(0.1f)), "0.1");
    EXPECT_EQ(to_json_text(json_f32(1.3f)), "1.3");
    // The double nearest to 2.345 lies slightly above it, so rounding to two places goes up.
    EXPECT_EQ(format_fixed(2.345, 2), "2.35");
    EXPECT_EQ(format_fixed(3, 3), "3.000");
}

TEST(JsonText, CompactInDeclaredOrderWithInvalidUtf8Replaced) {
    Json v = Json::object();
    // "z" is added before "a" and must stay first in the output, so the object keeps insertion
    // order instead of sorting its keys.
    v["z"] = 1;
    v["a"] = Json::array({1.5, nullptr, std::nan("")});
    v["s"] = std::string("q\"\\\n\x01\xff\xc3\xa4");
    EXPECT_EQ(to_json_text(v), "{\"z\":1,\"a\":[1.5,null,null],\"s\":\"q\\\"\\\\\\n\\u0001\xEF\xBF\xBD\xc3\xa4\"}");
}

}  // namespace
}  // namespace brev
