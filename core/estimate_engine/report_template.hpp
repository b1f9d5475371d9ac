#pragma once
// The estimate report's look: header grid, items table with group rows, notes
// and totals, laid out from the inputs dictionary. Every key read has a
// default, so a missing key never fails the report.
#include <functional>
#include <string>

#include "common/expected.hpp"
#include "common/json_text.hpp"
#include "estimate_engine/layout.hpp"

namespace brev::estimate {

// The bytes of a file the inputs name (the logo), or null when there is none.
using FileLookup = std::function<const std::string*(const std::string& name)>;

Expected<layout::Document, layout::Diagnostics> build_estimate_report(const Json& inputs, const FileLookup& files);

}  // namespace brev::estimate
