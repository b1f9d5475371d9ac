/*
 * Tests the last steps before an estimate reaches the report: turning the data into the JSON
 * inputs, and writing amounts and numbers as text. The input tests start from the sample estimate,
 * change a few members and compare the exact key lists, so a key that is added, lost or moved
 * fails them. The format tests run tables of values against the expected strings.
 */
#include <gtest/gtest.h>

#include "estimate_engine/estimate_inputs.hpp"
#include "estimate_engine/estimate_request_reader.hpp"
#include "estimate_engine/report_format.hpp"
#include "support/estimate_fixture.hpp"

namespace brev::estimate {
namespace {

// Keeps the order in which the object iterates. The expected lists are not alphabetical, so they
// hold only while `Json` preserves insertion order.
std::vector<std::string> keys(const Json& dict) {
    std::vector<std::string> out;
    for (auto it = dict.begin(); it != dict.end(); ++it) out.push_back(it.key());
    return out;
}

// Returns a fresh copy on each call, so a test may change its data without touching another's.
EstimateData sample() {
    auto r = ArgReader<EstimateData>::read(testing::sample_estimate());
    EXPECT_TRUE(r);
    return *r;
}

using Keys = std::vector<std::string>;

TEST(EstimateInputs, KeysInOrderWithOptionalMembersOnlyWhenGiven) {
    EstimateData data = sample();
    data.job.date_display = "";  // empty texts are not passed
    data.job.valid_for = "";
    // Only the first item gets a display quantity and only the second loses its unit, so the two
    // key lists below differ in exactly those members.
    data.items[0].quantity_display = "2 SF";
    data.items[1].unit = std::nullopt;

    const Json inputs = estimate_inputs(data, std::nullopt);
    EXPECT_EQ(keys(inputs), (Keys{"company", "job", "items", "totals", "labels"}));
    EXPECT_EQ(keys(inputs["company"]), (Keys{"name", "address", "city", "state", "zip", "phone", "taxPercent"}));
    EXPECT_EQ(keys(inputs["job"]), (Keys{"estimateNumber", "date", "clientName", "clientCompany", "clientAddress",
                                         "clientCity", "clientState", "clientZip", "description", "notes"}));
    EXPECT_EQ(keys(inputs["items"][0]),
              (Keys{"description", "quantity", "quantityDisplay", "price", "total", "group", "unit"}));
    EXPECT_EQ(keys(inputs["items"][1]), (Keys{"description", "quantity", "price", "total", "group"}));
    EXPECT_EQ(keys(inputs["totals"]), (Keys{"itemsSubtotal", "adjustments", "tax", "grandTotal"}));
    EXPECT_EQ(keys(inputs["labels"]), (Keys{"subtotal", "adjustments", "tax", "total", "notes", "estimate", "project",
                                            "client", "generatedBy"}));
    EXPECT_TRUE(inputs["items"][0]["quantity"].is_number_float());
}

TEST(EstimateInputs, LogoFileOnlyWithAResolvedLogoAndTheUnusedFieldsNeverPassed) {
    EstimateData data = sample();
    data.company.tax_percent = std::nullopt;
    // The path and width are set, yet neither may show up in the company keys: a logo counts only
    // once it is passed as the second argument.
    data.company.logo_path = "/somewhere/logo.png";
    data.company.logo_width = 120;
    data.job.client_phone = "555";
    data.job.include_tax = true;

    const Json without = estimate_inputs(data, std::nullopt);
    EXPECT_EQ(keys(without["company"]), (Keys{"name", "address", "city", "state", "zip", "phone"}));
    EXPECT_FALSE(without["job"].contains("clientPhone"));
    EXPECT_FALSE(without["job"].contains("includeTax"));

    // Same data, now with a resolved name. The value comes from the argument and not from
    // `logo_path`, and the key goes last.
    const Json with = estimate_inputs(data, std::string(kLogoFileName));
    EXPECT_EQ(with["company"]["logoFile"], "company-logo.png");
    EXPECT_EQ(keys(with["company"]).back(), "logoFile");
}

TEST(ReportFormat, MoneyRoundsToCentsAndGroupsThousands) {
    // Rounding comes before sign and grouping: -0.004 becomes zero and loses its minus, and
    // 999.999 carries over to 1,000.00 and gains a comma. The minus is U+2212 and stands after the
    // dollar sign; the escape takes exactly four digits, so the 123 after it is text.
    const std::pair<double, const char*> cases[] = {
        {1234567.5, "$1,234,567.50"}, {0.004, "$0.00"},      {-0.004, "$0.00"},      {-123, "$\u2212123.00"},
        {-1234.5, "$\u22121,234.50"}, {1234, "$1,234.00"},   {999.999, "$1,000.00"}, {0.1, "$0.10"},
        {100000, "$100,000.00"},      {12.345678, "$12.35"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_money(value), text) << value;
}

TEST(ReportFormat, NumbersInShortestFormNeverExponential) {
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1234.5"}, {1234, "1234"}, {-0.25, "\u22120.25"}, {1e21, "1000000000000000000000"},
        {0.0001, "0.0001"}, {0, "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
    // Two places turn 8.2549 into 825.49 hundredths, rounded to 825, and the shortest form then
    // prints 8.25 with no stray digits.
    EXPECT_EQ(format_number(round_to(8.2549, 2)), "8.25");
}

}  // namespace
}  // namespace brev::estimate
