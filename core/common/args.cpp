/*
 * Words the complaint for an argument of the wrong JSON type.
 */
#include "common/args.hpp"

namespace brev {

std::string invalid_type(const Json& found, const std::string& expected) {
    return "invalid type: " + describe_json_value(found) + ", expected " + expected;
}

}  // namespace brev
