/*
 * Checks how JSON estimate requests become typed records, and the exact error text when they do
 * not. Most tests call the reader directly on a Json value, changing one part of the sample
 * estimate at a time. The later ones go through the command, where the reader's message gains a
 * prefix naming the argument and the command. Repeated keys are tested by sending raw text to the
 * command-line program, one request a line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "estimate_engine/estimate_request_reader.hpp"
#include "support/command_fixture.hpp"
#include "support/estimate_fixture.hpp"

namespace brev {
namespace {

using estimate::CompanyInfo;
using estimate::EstimateData;
using estimate::EstimateTotals;
using estimate::JobInfo;

// Returns the reader's message for a value that should be refused. If the read succeeds, the test
// is marked failed and the text is empty, so the caller's comparison fails as well instead of
// reading an absent error.
template <class T>
std::string read_error(const Json& v) {
    auto r = ArgReader<T>::read(v);
    EXPECT_FALSE(r.ok());
    return r ? std::string() : r.error();
}

TEST(EstimateRequest, ReadsTheObjectFormWithNestedRecords) {
    auto r = ArgReader<EstimateData>::read(testing::sample_estimate());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->company.name, "Northwind Builders");
    EXPECT_EQ(r->company.tax_percent, 8.25);
    EXPECT_FALSE(r->company.logo_path.has_value());
    EXPECT_EQ(r->job.description, "Kitchen remodel");
    EXPECT_FALSE(r->job.include_tax.has_value());
    ASSERT_EQ(r->items.size(), 3u);
    EXPECT_EQ(r->items[2].group, "Floors");
    EXPECT_DOUBLE_EQ(r->items[0].quantity, 2.0);  // sent as the integer 2
    EXPECT_DOUBLE_EQ(r->totals.grand_total, 4871.25);
}

TEST(EstimateRequest, ReadsTheArrayFormInDeclarationOrder) {
    // Values are matched by position alone: 100 is the subtotal, 15 the adjustments, 8.5 the tax
    // and 123.5 the grand total.
    auto totals = ArgReader<EstimateTotals>::read(Json::parse("[100, 15, 8.5, 123.5]"));
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->items_subtotal, 100);
    EXPECT_EQ(totals->adjustments, 15);
    EXPECT_EQ(totals->tax, 8.5);
    EXPECT_EQ(totals->grand_total, 123.5);

    // Optional fields are positions too; null stands for none.
    auto item = ArgReader<estimate::EstimateItem>::read(Json::parse(R"(["Tile", 3, null, 2.5, 7.5, "Floors", "SF"])"));
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->quantity, 3.0);
    EXPECT_FALSE(item->quantity_display.has_value());
    EXPECT_EQ(item->unit, "SF");
}

// Too few elements gives an error with the record's name and its full count, while too many gives
// a general one without the name.
TEST(EstimateRequest, ArrayLengthErrorsNameTheRecord) {
    EXPECT_EQ(read_error<EstimateTotals>(Json::parse("[100, 15, 8.5]")),
              "invalid length 3, expected struct EstimateTotals with 4 elements");
    EXPECT_EQ(read_error<EstimateTotals>(Json::parse("[1, 2, 3, 4, 5]")),
              "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(read_error<CompanyInfo>(Json::parse(R"(["a","b","c","d","e","f"])")),
              "invalid length 6, expected struct CompanyInfo with 12 elements");
}

TEST(EstimateRequest, RefusesWrongTypesAndMissingFields) {
    Json company = testing::sample_estimate()["company"];
    // A required field that is present but null is a type error; the erased key below is a missing
    // field. The two messages must stay distinct.
    company["phone"] = nullptr;
    EXPECT_EQ(read_error<CompanyInfo>(company), "invalid type: null, expected a string");

    Json job = testing::sample_estimate()["job"];
    job.erase("description");
    EXPECT_EQ(read_error<JobInfo>(job), "missing field `description`");

    EXPECT_EQ(read_error<EstimateData>(Json("text")), "invalid type: string \"text\", expected struct EstimateData");
    // Text is not converted to a number, even when it reads as one.
    EXPECT_EQ(
        read_error<EstimateTotals>(Json::parse(R"({"itemsSubtotal":"1","adjustments":0,"tax":0,"grandTotal":0})")),
        "invalid type: string \"1\", expected f64");

    Json data = testing::sample_estimate();
    data["items"] = Json::object();
    EXPECT_EQ(read_error<EstimateData>(data), "invalid type: map, expected a sequence");
}

TEST(EstimateRequest, LogoSizesAreUnsigned32BitIntegers) {
    Json company = testing::sample_estimate()["company"];
    company["logoWidth"] = 120;
    auto ok = ArgReader<CompanyInfo>::read(company);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->logo_width, 120u);

    // Whole numbers outside the range are an invalid value, a fraction is an invalid type.
    // 4294967296 is 2^32, one more than the largest u32.
    const std::pair<Json, std::string> refused[] = {
        {Json(-1), "invalid value: integer `-1`, expected u32"},
        {Json(4294967296ull), "invalid value: integer `4294967296`, expected u32"},
        {Json(120.5), "invalid type: floating point `120.5`, expected u32"},
    };
    for (const auto& [value, text] : refused) {
        company["logoWidth"] = value;
        EXPECT_EQ(read_error<CompanyInfo>(company), text) << value.dump();
    }
}

TEST(EstimateRequest, IgnoresUnknownKeysAndAcceptsAbsentOptionals) {
    Json data = testing::sample_estimate();
    data["extra"] = {1, 2};
    data["company"]["brandColour"] = "green";
    data["company"].erase("taxPercent");
    // This key belongs to the company record, so in the job it is unknown and its wrong type goes
    // unnoticed.
    data["job"]["taxPercent"] = "not a field here";
    // Null here and the erased key above both read as an empty optional.
    data["job"]["validFor"] = nullptr;
    data["items"] = Json::array();
    auto r = ArgReader<EstimateData>::read(data);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->company.tax_percent.has_value());
    EXPECT_FALSE(r->job.valid_for.has_value());
    EXPECT_TRUE(r->items.empty());
}

class EstimateRequestCommand : public testing::CommandFixture {};

TEST_F(EstimateRequestCommand, ReaderErrorsArriveAsTheArgumentErrorBeforeAnythingIsWritten) {
    Json data = testing::sample_estimate();
    // Three elements where four are needed, so the failure starts in a nested record and has to
    // travel up to the command's error.
    data["totals"] = Json::parse("[100, 15, 8.5]");
    const auto target = temp_ / "report.pdf";
    EXPECT_EQ(error("generate_typst_estimate", testing::estimate_args(data, target)),
              "invalid args `data` for command `generate_typst_estimate`: invalid length 3, expected struct "
              "EstimateTotals with 4 elements");
    EXPECT_FALSE(std::filesystem::exists(target));
}

// An estimate request sent as text with a field given twice is refused,
// naming the field, before anything is printed; a key of no field may repeat.
TEST(EstimateRequest, AFieldGivenTwiceInTheRequestTextIsRefused) {
    testing::TempDir dir;
    const std::string pdf = (dir / "estimate.pdf").string();
    Json args = testing::estimate_args(testing::sample_estimate(), dir / "estimate.pdf");
    // The repeats are spliced into the text, since setting a key on a Json value would replace the
    // first one.
    const std::string plain = to_json_text(args);
    // Each case: the request text with one key given twice, and the answer.
    auto twice = [&](const std::string& after, const std::string& extra) {
        // Works on a copy, so each case has just its own repeat. The addition goes right after the
        // first match: "company":{ is followed by "name":"Other", and then the sample's own
        // fields. The anchors depend on the exact spacing and key order of the printed text.
        std::string text = plain;
        const auto at = text.find(after);
        EXPECT_NE(at, std::string::npos) << after;
        return text.insert(at + after.size(), extra);
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {twice("\"company\":{", "\"name\":\"Other\","), "duplicate field `name`"},
        {twice("{\"description\":\"Paint\",", "\"total\":1,"), "duplicate field `total`"},
        {twice("\"totals\":{", "\"tax\":0,"), "duplicate field `tax`"},
        {twice("{\"data\":", "{}, \"data\":"), "duplicate field `data`"},
    };
    const auto input = dir / "lines.jsonl";
    {
        // The inner block closes the file, which flushes it before the program reads it.
        std::ofstream f(input);
        for (const auto& [text, _] : cases) f << "{\"cmd\":\"generate_typst_estimate\",\"args\":" << text << "}\n";
        f << "{\"cmd\":\"generate_typst_estimate\",\"args\":" << twice("\"company\":{", "\"motto\":1,\"motto\":2,")
          << "}\n";
    }
    const std::string out = testing::command_output(std::string(BREV_INVOKE_PATH) + " < " + input.string());
    std::vector<std::string> lines;
    // Splits the output at newlines. If the last line has none, end is npos, substr stops at the
    // end of the text and the loop finishes.
    for (std::size_t at = 0; at < out.size();) {
        const auto end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    // Each request must give one line of output. This stops the test before the loop below could
    // index past the lines received.
    ASSERT_EQ(lines.size(), cases.size() + 1) << out;
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i],
                  "{\"error\":\"invalid args `data` for command `generate_typst_estimate`: " + cases[i].second + "\"}");
    EXPECT_EQ(lines.back(),
              "{\"error\":\"invalid args `data` for command `generate_typst_estimate`: duplicate field `motto`\"}")
        << "a repeated key is refused wherever it is";
    // The requests share this one PDF path, so a single check covers them.
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace
}  // namespace brev
