#pragma once
// A small result type: a value or an error, never an exception across modules.
#include <optional>
#include <utility>
#include <variant>

namespace brev {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Expected(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Expected<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> u) : e_(E(std::move(u.error))) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const& { return *e_; }
    E&& error() && { return std::move(*e_); }

private:
    std::optional<E> e_;
};

}  // namespace brev

// Passes a failure on unchanged. BREV_TRY declares `var` holding the result of
// `expr`, which past this line holds a value; BREV_TRY_VOID is for results
// whose value the caller does not need. Blocks that add context to the error
// stay written out.
#define BREV_TRY(var, expr) \
    auto var = (expr);      \
    if (!var) return ::brev::fail(std::move(var).error())
#define BREV_TRY_VOID(expr)                                                                            \
    do {                                                                                               \
        if (auto brev_tried = (expr); !brev_tried) return ::brev::fail(std::move(brev_tried).error()); \
    } while (0)
