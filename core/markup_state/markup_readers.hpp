/*
 * Turns parsed JSON into record structs through one table-driven routine: an ArgReader
 * specialisation lists its fields once, and read_record walks that table for both the object and
 * the array spelling. Table rows hold function pointers that hand each value to the reader of the
 * member's own type, so a record inside another record comes back through read_record. The first
 * failure ends the read, and its text is returned instead of a partly filled record.
 */
#pragma once
// Readers of the markup records from parsed JSON. A record is accepted as an
// object (declared keys matched exactly, others skipped unread) or as an
// array holding its fields in declaration order, exactly as many as it has.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/args.hpp"
#include "markup_state/markup_records.hpp"

namespace brev {
namespace markup_reading {

// One row of a record's table. Its position is the field's index in the array form, so reordering
// rows changes which arrays are accepted, while the object form looks only at the key.
template <class R>
struct Field {
    const char* key;
    Expected<void, std::string> (*read)(const Json& value, R& out);
};

// The member is a template argument, so each instantiation is a plain function with the signature
// Field::read needs. The member is assigned only after the value has been read successfully.
template <class T, class R, T R::*Member>
Expected<void, std::string> read_into(const Json& value, R& out) {
    BREV_TRY(r, ArgReader<T>::read(value));
    out.*Member = std::move(*r);
    return {};
}

template <class R, std::size_t N>
Expected<R, std::string> read_record(const Json& v, const char* name, const Field<R> (&fields)[N]) {
    R out{};
    if (v.is_array()) {
        // No field may be left out in array form: [3] for a two-field point gives "invalid length
        // 1, expected struct Point with 2 elements".
        if (v.size() != N)
            return fail("invalid length " + std::to_string(v.size()) + ", expected " + name + " with " +
                        std::to_string(N) + " elements");
        for (std::size_t i = 0; i < N; ++i) {
            BREV_TRY(r, fields[i].read(v[i], out));
        }
        return out;
    }
    if (!v.is_object()) return fail(invalid_type(v, name));
    bool seen[N] = {};
    // Values are read in the order the object yields them and absences are checked afterwards, so
    // a bad y is reported before a missing x. A key holding null counts as present if its reader
    // accepts null, as the one for properties does.
    for (auto it = v.begin(); it != v.end(); ++it) {
        for (std::size_t i = 0; i < N; ++i) {
            if (it.key() != fields[i].key) continue;
            BREV_TRY(r, fields[i].read(it.value(), out));
            seen[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < N; ++i)
        if (!seen[i]) return fail(std::string("missing field `") + fields[i].key + "`");
    return out;
}

// Depth of the deepest array or object nesting (a scalar is 0), walked
// without recursion so that a hostile value cannot exhaust the stack; stops
// counting once `limit` is passed.
inline std::size_t nesting_depth(const Json& root, std::size_t limit) {
    // Each pair is a node and the number of containers around it. For [[1]] the root raises
    // deepest to 1, the inner array to 2, and the scalar adds nothing; an empty array still counts
    // as 1.
    std::vector<std::pair<const Json*, std::size_t>> pending{{&root, 0}};
    std::size_t deepest = 0;
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        const std::size_t inner = depth + 1;
        if (inner > deepest) deepest = inner;
        // Checked before the children are queued, so a result past the limit is exactly limit + 1
        // and the rest of the tree stays unvisited.
        if (deepest > limit) return deepest;
        for (const auto& child : *node) pending.emplace_back(&child, inner);
    }
    return deepest;
}

// Depth is measured before the assignment, so a value over the limit is never copied: 512 levels
// pass, 513 fail.
template <class R>
Expected<void, std::string> read_properties(const Json& value, R& out) {
    if (nesting_depth(value, markup::kMaxPropertiesDepth) > markup::kMaxPropertiesDepth)
        return fail("properties nested deeper than " + std::to_string(markup::kMaxPropertiesDepth) + " levels");
    out.properties = value;
    return {};
}

}  // namespace markup_reading

template <>
struct ArgReader<markup::Point> {
    static Expected<markup::Point, std::string> read(const Json& v) {
        using P = markup::Point;
        static constexpr markup_reading::Field<P> fields[] = {
            {"x", &markup_reading::read_into<double, P, &P::x>},
            {"y", &markup_reading::read_into<double, P, &P::y>},
        };
        return markup_reading::read_record(v, "struct Point", fields);
    }
};

template <>
struct ArgReader<markup::MarkupData> {
    static Expected<markup::MarkupData, std::string> read(const Json& v) {
        using M = markup::MarkupData;
        using Paths = std::vector<std::vector<markup::Point>>;
        static constexpr markup_reading::Field<M> fields[] = {
            {"id", &markup_reading::read_into<std::string, M, &M::id>},
            {"type", &markup_reading::read_into<std::string, M, &M::type>},
            {"paths", &markup_reading::read_into<Paths, M, &M::paths>},
            {"properties", &markup_reading::read_properties<M>},
            {"pageId", &markup_reading::read_into<std::string, M, &M::page_id>},
        };
        return markup_reading::read_record(v, "struct MarkupData", fields);
    }
};

template <>
struct ArgReader<markup::export_form::Point> {
    static Expected<markup::export_form::Point, std::string> read(const Json& v) {
        using P = markup::export_form::Point;
        static constexpr markup_reading::Field<P> fields[] = {
            {"x", &markup_reading::read_into<float, P, &P::x>},
            {"y", &markup_reading::read_into<float, P, &P::y>},
        };
        return markup_reading::read_record(v, "struct Point", fields);
    }
};

// An object that also carries pageId is accepted, as unknown keys are skipped, but the
// five-element array of the stored form fails the length check against four fields.
template <>
struct ArgReader<markup::export_form::MarkupData> {
    static Expected<markup::export_form::MarkupData, std::string> read(const Json& v) {
        using M = markup::export_form::MarkupData;
        using Paths = std::vector<std::vector<markup::export_form::Point>>;
        static constexpr markup_reading::Field<M> fields[] = {
            {"id", &markup_reading::read_into<std::string, M, &M::id>},
            {"type", &markup_reading::read_into<std::string, M, &M::type>},
            {"paths", &markup_reading::read_into<Paths, M, &M::paths>},
            {"properties", &markup_reading::read_properties<M>},
        };
        return markup_reading::read_record(v, "struct MarkupData", fields);
    }
};

template <>
struct ArgReader<markup::export_form::Size> {
    static Expected<markup::export_form::Size, std::string> read(const Json& v) {
        using S = markup::export_form::Size;
        static constexpr markup_reading::Field<S> fields[] = {
            {"width", &markup_reading::read_into<float, S, &S::width>},
            {"height", &markup_reading::read_into<float, S, &S::height>},
        };
        return markup_reading::read_record(v, "struct Size", fields);
    }
};

template <>
struct ArgReader<markup::export_form::LegendItem> {
    static Expected<markup::export_form::LegendItem, std::string> read(const Json& v) {
        using L = markup::export_form::LegendItem;
        static constexpr markup_reading::Field<L> fields[] = {
            {"name", &markup_reading::read_into<std::string, L, &L::name>},
            {"color", &markup_reading::read_into<std::string, L, &L::color>},
            {"quantity", &markup_reading::read_into<std::string, L, &L::quantity>},
        };
        return markup_reading::read_record(v, "struct LegendItem", fields);
    }
};

// Position and size are read by the Point and Size specialisations above, which must be declared
// before this table uses them.
template <>
struct ArgReader<markup::export_form::LegendData> {
    static Expected<markup::export_form::LegendData, std::string> read(const Json& v) {
        using L = markup::export_form::LegendData;
        using Items = std::vector<markup::export_form::LegendItem>;
        static constexpr markup_reading::Field<L> fields[] = {
            {"items", &markup_reading::read_into<Items, L, &L::items>},
            {"position", &markup_reading::read_into<markup::export_form::Point, L, &L::position>},
            {"size", &markup_reading::read_into<markup::export_form::Size, L, &L::size>},
        };
        return markup_reading::read_record(v, "struct LegendData", fields);
    }
};

}  // namespace brev
