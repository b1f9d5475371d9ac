/*
 * Builds the error text for a JSON value of the wrong type, showing scalars with their content but
 * arrays and objects by kind alone.
 */
#include "commands/args.hpp"

namespace brev {

std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        // Read apart from signed integers, since a value above the int64 maximum would come out
        // negative there.
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + format_f64(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + json_quote(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

// For null and an expected "a string" this gives: invalid type: null, expected a string.
std::string invalid_type(const Json& found, const std::string& expected) {
    return "invalid type: " + describe_json_value(found) + ", expected " + expected;
}

}  // namespace brev
