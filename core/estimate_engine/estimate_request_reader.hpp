/*
 * Fills the estimate records from JSON by way of tables that pair each key with a member. Every
 * record's reader hands its table to read_record, which accepts the object or the array form and
 * calls the ArgReader of each field's type. Nested records are read by the same route, so
 * EstimateData reaches the company, job and totals readers through its own table. The first
 * complaint ends the reading and is passed up as text.
 */
#pragma once
// Readers of the estimate records from the command's JSON argument. A record
// comes as an object (keys matched exactly, unknown keys skipped) or as an
// array of its fields in declaration order. Kept in the header so that the
// readers sit with the other argument readers of the command table.
#include <array>
#include <string>
#include <tuple>
#include <type_traits>

#include "common/args.hpp"
#include "estimate_engine/estimate_request.hpp"

namespace brev {

namespace estimate_reader {

// One row of a record's table: the JSON key and the member it fills. T must be the member's exact
// type, as it selects both the ArgReader and whether the key may be left out.
template <class R, class T>
struct Field {
    const char* name;
    T R::*member;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The argument serves only to deduce T, so the answer depends on the member's declared type and
// not on any value.
template <class R, class T>
constexpr bool is_optional(const Field<R, T>&) {
    return IsOptional<T>::value;
}

// Reads one field's value into the record; false with the complaint on failure.
template <class R, class T>
bool read_field(R& record, const Field<R, T>& field, const Json& value, std::string& error) {
    auto r = ArgReader<T>::read(value);
    if (!r) {
        // The inner complaint is passed on unchanged, so a company without its city reports
        // "missing field `city`" with no mention of the company.
        error = std::move(r).error();
        return false;
    }
    record.*(field.member) = std::move(*r);
    return true;
}

// Calls fn(field, index) for every field in declaration order.
template <class Tuple, class Fn>
void for_each_field(const Tuple& fields, Fn&& fn) {
    std::size_t i = 0;
    // The fold over the comma operator runs left to right, which ties each index to its place in
    // the table. It cannot stop early, so callbacks that are finished must skip the remaining
    // fields themselves.
    std::apply([&](const auto&... f) { (fn(f, i++), ...); }, fields);
}

// The table's types give both R and the field count at compile time. An array is matched by
// position and must be complete; an object is matched by key and then checked for missing fields.
// A record is returned only when every field that was read succeeded.
template <class R, class... T>
Expected<R, std::string> read_record(const Json& v, const char* record_name, const std::tuple<Field<R, T>...>& fields) {
    constexpr std::size_t count = sizeof...(T);
    // Value initialization leaves optional members empty, and they stay so when an object lacks
    // their keys.
    R record{};
    std::string error;
    if (v.is_array()) {
        // Optional fields count too: CompanyInfo has twelve, so an array of eleven is refused even
        // if the one left off is logoHeight. With both length checks passed, each index used below
        // is in range.
        if (v.size() < count)
            return fail("invalid length " + std::to_string(v.size()) + ", expected struct " + record_name + " with " +
                        std::to_string(count) + " elements");
        if (v.size() > count)
            return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
        for_each_field(fields, [&](const auto& f, std::size_t i) {
            // Once an error is set the remaining fields are skipped, so the first complaint in
            // declaration order is the one reported.
            if (error.empty()) read_field(record, f, v[i], error);
        });
        if (!error.empty()) return fail(std::move(error));
        return record;
    }
    if (!v.is_object()) return fail(invalid_type(v, std::string("struct ") + record_name));

    // Records by table position which keys were present, since a default value in the record
    // cannot tell "absent" from "given as 0" or as empty text.
    std::array<bool, count> given{};
    for (auto it = v.begin(); it != v.end(); ++it) {
        for_each_field(fields, [&](const auto& f, std::size_t i) {
            // A key that equals no name in the table falls through for every field, which is how
            // unknown keys are skipped. The comparison is case-sensitive, so "logopath" does not
            // fill logoPath.
            if (!error.empty() || it.key() != f.name) return;
            given[i] = true;
            read_field(record, f, it.value(), error);
        });
        if (!error.empty()) return fail(std::move(error));
    }
    std::string missing;
    for_each_field(fields, [&](const auto& f, std::size_t i) {
        // Keeps the first required field that was not given. For a CompanyInfo object holding just
        // name and city, that is address, although state, zip and phone are missing as well.
        if (missing.empty() && !given[i] && !is_optional(f)) missing = f.name;
    });
    if (!missing.empty()) return fail("missing field `" + missing + "`");
    return record;
}

}  // namespace estimate_reader

template <>
struct ArgReader<estimate::CompanyInfo> {
    static Expected<estimate::CompanyInfo, std::string> read(const Json& v) {
        using R = estimate::CompanyInfo;
        using estimate_reader::Field;
        // Built on the first call and shared by later ones. The order of the rows is the order of
        // the array form, so moving a row changes what such an array means.
        static const auto fields =
            std::make_tuple(Field<R, std::string>{"name", &R::name}, Field<R, std::string>{"address", &R::address},
                            Field<R, std::string>{"city", &R::city}, Field<R, std::string>{"state", &R::state},
                            Field<R, std::string>{"zip", &R::zip}, Field<R, std::string>{"phone", &R::phone},
                            Field<R, std::optional<double>>{"taxPercent", &R::tax_percent},
                            Field<R, std::optional<std::string>>{"logoPath", &R::logo_path},
                            Field<R, std::optional<std::string>>{"logoMimeType", &R::logo_mime_type},
                            Field<R, std::optional<std::string>>{"logoFileName", &R::logo_file_name},
                            Field<R, std::optional<std::uint32_t>>{"logoWidth", &R::logo_width},
                            Field<R, std::optional<std::uint32_t>>{"logoHeight", &R::logo_height});
        return estimate_reader::read_record(v, "CompanyInfo", fields);
    }
};

template <>
struct ArgReader<estimate::JobInfo> {
    static Expected<estimate::JobInfo, std::string> read(const Json& v) {
        using R = estimate::JobInfo;
        using estimate_reader::Field;
        using Text = std::string;
        using MaybeText = std::optional<std::string>;
        // Fifteen rows. The keys are camelCase and the members snake_case, so each pair is spelled
        // out; two text rows with swapped members would still compile and would mix up the
        // client's details.
        static const auto fields = std::make_tuple(
            Field<R, Text>{"estimateNumber", &R::estimate_number}, Field<R, Text>{"date", &R::date},
            Field<R, MaybeText>{"dateDisplay", &R::date_display}, Field<R, Text>{"clientName", &R::client_name},
            Field<R, Text>{"clientCompany", &R::client_company}, Field<R, Text>{"clientAddress", &R::client_address},
            Field<R, Text>{"clientCity", &R::client_city}, Field<R, Text>{"clientState", &R::client_state},
            Field<R, Text>{"clientZip", &R::client_zip}, Field<R, MaybeText>{"clientPhone", &R::client_phone},
            Field<R, Text>{"description", &R::description},
            Field<R, std::optional<bool>>{"includeTax", &R::include_tax},
            Field<R, std::optional<bool>>{"includeSubItems", &R::include_sub_items},
            Field<R, MaybeText>{"notes", &R::notes}, Field<R, MaybeText>{"validFor", &R::valid_for});
        return estimate_reader::read_record(v, "JobInfo", fields);
    }
};

template <>
struct ArgReader<estimate::EstimateItem> {
    static Expected<estimate::EstimateItem, std::string> read(const Json& v) {
        using R = estimate::EstimateItem;
        using estimate_reader::Field;
        // quantityDisplay and unit may be left out of an object; the other five are required, the
        // numbers included, even though their members default to 0.
        static const auto fields = std::make_tuple(
            Field<R, std::string>{"description", &R::description}, Field<R, double>{"quantity", &R::quantity},
            Field<R, std::optional<std::string>>{"quantityDisplay", &R::quantity_display},
            Field<R, double>{"price", &R::price}, Field<R, double>{"total", &R::total},
            Field<R, std::string>{"group", &R::group}, Field<R, std::optional<std::string>>{"unit", &R::unit});
        return estimate_reader::read_record(v, "EstimateItem", fields);
    }
};

template <>
struct ArgReader<estimate::EstimateTotals> {
    static Expected<estimate::EstimateTotals, std::string> read(const Json& v) {
        using R = estimate::EstimateTotals;
        using estimate_reader::Field;
        // All four amounts are required. In array form, [100, -10, 7.2, 97.2] gives a subtotal of
        // 100, adjustments of -10, tax of 7.2 and a grand total of 97.2, with no check that they
        // add up.
        static const auto fields = std::make_tuple(
            Field<R, double>{"itemsSubtotal", &R::items_subtotal}, Field<R, double>{"adjustments", &R::adjustments},
            Field<R, double>{"tax", &R::tax}, Field<R, double>{"grandTotal", &R::grand_total});
        return estimate_reader::read_record(v, "EstimateTotals", fields);
    }
};

template <>
struct ArgReader<estimate::EstimateData> {
    static Expected<estimate::EstimateData, std::string> read(const Json& v) {
        using R = estimate::EstimateData;
        using estimate_reader::Field;
        // All four parts must be present. Their types pick the readers specialized above, which
        // have to be declared before the use here would instantiate the general ArgReader for
        // them.
        static const auto fields = std::make_tuple(Field<R, estimate::CompanyInfo>{"company", &R::company},
                                                   Field<R, estimate::JobInfo>{"job", &R::job},
                                                   Field<R, std::vector<estimate::EstimateItem>>{"items", &R::items},
                                                   Field<R, estimate::EstimateTotals>{"totals", &R::totals});
        return estimate_reader::read_record(v, "EstimateData", fields);
    }
};

}  // namespace brev
