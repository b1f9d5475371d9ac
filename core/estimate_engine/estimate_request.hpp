/*
 * Plain records that carry one estimate from the JSON argument to the report, with no checks or
 * arithmetic of their own. EstimateData gathers the others, and the readers in
 * estimate_request_reader.hpp list the same members in the same order, so a member added here is
 * not filled until it is listed there too.
 */
#pragma once
// The priced estimate as the interface sends it. Every amount arrives
// computed; the core only reads these records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brev::estimate {

struct CompanyInfo {
    std::string name;
    std::string address;
    std::string city;
    std::string state;
    std::string zip;
    std::string phone;
    std::optional<double> tax_percent;
    // resolve_estimate_logo reads only this logo field; the size limit is applied to the file
    // itself.
    std::optional<std::string> logo_path;
    std::optional<std::string> logo_mime_type;
    std::optional<std::string> logo_file_name;
    std::optional<std::uint32_t> logo_width;
    std::optional<std::uint32_t> logo_height;
};

struct JobInfo {
    std::string estimate_number;
    std::string date;
    std::optional<std::string> date_display;
    std::string client_name;
    std::string client_company;
    std::string client_address;
    std::string client_city;
    std::string client_state;
    std::string client_zip;
    std::optional<std::string> client_phone;
    std::string description;
    std::optional<bool> include_tax;
    std::optional<bool> include_sub_items;
    std::optional<std::string> notes;
    std::optional<std::string> valid_for;
};

struct EstimateItem {
    std::string description;
    double quantity = 0;
    std::optional<std::string> quantity_display;
    double price = 0;
    // Arrives on its own and is not compared with quantity times price when read.
    double total = 0;
    std::string group;
    std::optional<std::string> unit;
};

struct EstimateTotals {
    double items_subtotal = 0;
    double adjustments = 0;
    double tax = 0;
    double grand_total = 0;
};

struct EstimateData {
    CompanyInfo company;
    JobInfo job;
    std::vector<EstimateItem> items;
    EstimateTotals totals;
};

}  // namespace brev::estimate
