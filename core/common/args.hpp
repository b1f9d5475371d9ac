#pragma once
// Typed readers for command arguments. Each reader takes the JSON value of one
// key and gives the value or a complaint naming what was found and what was
// expected; the dispatcher wraps the complaint in the argument error.
// Record types add their own `ArgReader` specialisation beside the record.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "common/json_text.hpp"

namespace brev {

// "invalid type: <found>, expected <what>"
std::string invalid_type(const Json& found, const std::string& expected);

template <class T>
struct ArgReader;  // static Expected<T, std::string> read(const Json&); optional `absent()`.

// An argument handed over untouched, for bodies with readers of their own.
struct RawJson {
    Json value;
};

template <>
struct ArgReader<std::string> {
    static Expected<std::string, std::string> read(const Json& v) {
        if (!v.is_string()) return fail(invalid_type(v, "a string"));
        return v.get<std::string>();
    }
};

template <>
struct ArgReader<double> {
    static Expected<double, std::string> read(const Json& v) {
        if (!v.is_number()) return fail(invalid_type(v, "f64"));
        return v.get<double>();
    }
};

template <>
struct ArgReader<float> {
    static Expected<float, std::string> read(const Json& v) {
        if (!v.is_number()) return fail(invalid_type(v, "f32"));
        if (v.is_number_integer()) {
            if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
            return static_cast<float>(v.get<std::int64_t>());
        }
        return static_cast<float>(v.get<double>());
    }
};

template <>
struct ArgReader<std::int32_t> {
    static Expected<std::int32_t, std::string> read(const Json& v) {
        if (!v.is_number_integer()) return fail(invalid_type(v, "i32"));
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                return fail("invalid value: integer `" + std::to_string(u) + "`, expected i32");
            return static_cast<std::int32_t>(u);
        }
        const auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
            return fail("invalid value: integer `" + std::to_string(i) + "`, expected i32");
        return static_cast<std::int32_t>(i);
    }
};

template <>
struct ArgReader<std::uint32_t> {
    static Expected<std::uint32_t, std::string> read(const Json& v) {
        if (!v.is_number_integer()) return fail(invalid_type(v, "u32"));
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > std::numeric_limits<std::uint32_t>::max())
                return fail("invalid value: integer `" + std::to_string(u) + "`, expected u32");
            return static_cast<std::uint32_t>(u);
        }
        const auto i = v.get<std::int64_t>();
        if (i < 0 || i > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
            return fail("invalid value: integer `" + std::to_string(i) + "`, expected u32");
        return static_cast<std::uint32_t>(i);
    }
};

template <>
struct ArgReader<bool> {
    static Expected<bool, std::string> read(const Json& v) {
        if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
        return v.get<bool>();
    }
};

template <class T>
struct ArgReader<std::vector<T>> {
    static Expected<std::vector<T>, std::string> read(const Json& v) {
        if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            BREV_TRY(r, ArgReader<T>::read(e));
            out.push_back(std::move(*r));
        }
        return out;
    }
};

// A JSON object read as a map; member order is kept.
template <class T>
struct ArgReader<std::vector<std::pair<std::string, T>>> {
    static Expected<std::vector<std::pair<std::string, T>>, std::string> read(const Json& v) {
        if (!v.is_object()) return fail(invalid_type(v, "a map"));
        std::vector<std::pair<std::string, T>> out;
        out.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) {
            BREV_TRY(r, ArgReader<T>::read(it.value()));
            out.emplace_back(it.key(), std::move(*r));
        }
        return out;
    }
};

// Null or an absent key give nothing.
template <class T>
struct ArgReader<std::optional<T>> {
    static std::optional<T> absent() { return std::nullopt; }
    static Expected<std::optional<T>, std::string> read(const Json& v) {
        if (v.is_null()) return std::optional<T>{};
        BREV_TRY(r, ArgReader<T>::read(v));
        return std::optional<T>(std::move(*r));
    }
};

template <>
struct ArgReader<RawJson> {
    static Expected<RawJson, std::string> read(const Json& v) { return RawJson{v}; }
};

}  // namespace brev
