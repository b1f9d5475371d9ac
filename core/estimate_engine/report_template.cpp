/*
 * Builds the estimate document from the JSON inputs: a header grid, the table of items by group,
 * then notes beside totals. Small readers fetch each value and fall back to a default when a key
 * is missing or has the wrong type, so incomplete inputs still give a report. Their results pass
 * through helpers that make paragraphs, captions and boxes, which the section builders hand over
 * to the document from top to bottom. A logo that is named but cannot be used ends the build with
 * diagnostics.
 */
#include "estimate_engine/report_template.hpp"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "estimate_engine/report_format.hpp"
#include "estimate_engine/report_image.hpp"

namespace brev::estimate {
namespace {

using namespace layout;

constexpr Rgb kGreen = hex(0x07533f);
constexpr Rgb kCream = hex(0xfffaf0);
constexpr Rgb kLine = hex(0xe4ddd0);
constexpr Rgb kMuted = hex(0x7c817b);
constexpr Rgb kOrange = hex(0xe87533);
constexpr Rgb kBlue = hex(0x2563ff);
constexpr Rgb kText = hex(0x22322f);
constexpr Rgb kItemTotal = hex(0x333333);

constexpr const char* kSerif = "DejaVu Serif";
constexpr int kMedium = 500;
constexpr int kBold = 700;

constexpr double kPill = 7;
constexpr double kPillRadius = 1.5;

// The defaults are the body face at regular weight, so callers name a weight or family just where
// they depart from it.
TextStyle style(double size, Rgb color, int weight = 400, const char* family = "Inter") {
    TextStyle s;
    s.family = family;
    s.size = size;
    s.weight = weight;
    s.color = color;
    return s;
}

const TextStyle kBody = style(9, kText);
const TextStyle kGreenBold = style(9, kGreen, kBold);
const TextStyle kSmallMuted = style(8, kMuted);
const TextStyle kCaption = style(8, kMuted, kBold);

// ---- reading the inputs with defaults

const Json& dict_at(const Json& dict, const char* key) {
    // Static, so that the returned reference stays valid after the call. A missing key, a value of
    // another type and a parent that is no object all lead here, which lets callers chain lookups
    // without checks. Otherwise the reference points into the caller's JSON, which must outlive
    // it.
    static const Json empty = Json::object();
    if (!dict.is_object()) return empty;
    auto it = dict.find(key);
    return it != dict.end() && it->is_object() ? *it : empty;
}

const Json& list_at(const Json& dict, const char* key) {
    static const Json empty = Json::array();
    if (!dict.is_object()) return empty;
    auto it = dict.find(key);
    return it != dict.end() && it->is_array() ? *it : empty;
}

// The fallback stands in for a missing or non-string value, not for an empty string: a label set
// to "" stays empty. Callers that want empty treated as missing test for it themselves, as
// group_items does.
std::string text_at(const Json& dict, const char* key, const std::string& fallback = {}) {
    if (!dict.is_object()) return fallback;
    auto it = dict.find(key);
    return it != dict.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A number written as a string counts as missing, so "12" gives the fallback and not 12.
double number_at(const Json& dict, const char* key, double fallback = 0) {
    if (!dict.is_object()) return fallback;
    auto it = dict.find(key);
    return it != dict.end() && it->is_number() ? it->get<double>() : fallback;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// ---- building blocks

std::unique_ptr<Paragraph> para(std::vector<Span> spans, Align align = Align::Left) {
    return std::make_unique<Paragraph>(std::move(spans), align);
}

std::unique_ptr<Paragraph> para(std::string text, const TextStyle& s, Align align = Align::Left) {
    return para(std::vector<Span>{Span::words(std::move(text), s)}, align);
}

BlockPtr space(double h) { return std::make_unique<Spacer>(h); }

BlockPtr rule() { return std::make_unique<Rule>(0.7, kLine); }

Span pill() { return Span::pill(kPill, kPillRadius, kGreen); }

// Pads to at least two digits and cuts nothing off: 7 gives 07, 12 gives 12 and 100 gives 100.
std::string two_digits(std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Title, then the first non-blank line in bold and every further one small.
BlockPtr info_block(const std::string& title, const std::vector<std::string>& lines) {
    auto stack = std::make_unique<Stack>();
    stack->add(para(title, style(7, kMuted, kBold)));
    stack->add(space(5));
    // Tracks the first line shown, not the first in the list: with an empty client name, the
    // company moves up and takes the bold style. Skipped lines leave no gap either, since the
    // spacing is added just before a further line.
    bool first = true;
    for (const auto& line : lines) {
        if (blank(line)) continue;
        if (!first) stack->add(space(2));
        stack->add(para(line, first ? style(9, kText, kBold) : kSmallMuted));
        first = false;
    }
    return std::make_unique<SideRuleBox>(std::move(stack), 0.7, kLine, 12);
}

// Looks up a caption with its default text. It holds a reference, so the dictionary must live as
// long as the Labels; dict_at returns either a part of the inputs or its static empty object, and
// both do.
struct Labels {
    const Json& dict;
    std::string operator()(const char* key, const char* fallback) const { return text_at(dict, key, fallback); }
};

Expected<BlockPtr, Diagnostics> logo_block(const std::string& name, const FileLookup& files) {
    // An empty lookup function would throw when called, so it is treated like a lookup that finds
    // nothing.
    const std::string* bytes = files ? files(name) : nullptr;
    if (!bytes) return fail(Diagnostics{error("file not found (searched at " + name + ")")});
    auto surface = decode_report_image(*bytes);
    if (!surface)
        return fail(Diagnostics{error("failed to decode image " + name + ": " + surface.error(),
                                      "import the company logo again as a PNG or JPEG image")});
    auto image = std::make_unique<Image>(*surface, 82, 38);
    // The surface from decode_report_image belongs to its caller, so this function gives up its
    // reference once the Image has been built.
    cairo_surface_destroy(*surface);
    return BlockPtr(std::move(image));
}

// City, state and ZIP on one line.
std::string city_line(const Json& job) {
    std::string line = text_at(job, "clientCity");
    // A separator is added together with its part, so a missing part leaves no stray punctuation:
    // Austin, TX and 78701 give "Austin, TX 78701", and without the state "Austin 78701". With
    // nothing set the line is empty and info_block drops it.
    auto append = [&](const char* key, const char* separator) {
        const std::string part = text_at(job, key);
        if (!part.empty()) line += separator + part;
    };
    append("clientState", ", ");
    append("clientZip", " ");
    return line;
}

Expected<BlockPtr, Diagnostics> header(const Json& inputs, const Labels& label, const FileLookup& files) {
    const Json& company = dict_at(inputs, "company");
    const Json& job = dict_at(inputs, "job");
    const std::string logo_file = text_at(company, "logoFile");

    auto title = std::make_unique<Stack>();
    // No logo file named is a normal case: the column then starts with the title, set larger at 32
    // instead of 24. A name that is given must lead to a usable image, or the diagnostics go back
    // to the caller.
    if (!logo_file.empty()) {
        BREV_TRY(logo, logo_block(logo_file, files));
        title->add(std::move(*logo));
        title->add(space(5));
    }
    title->add(para(label("estimate", "Estimate"), style(logo_file.empty() ? 32 : 24, kText, 400, kSerif)));
    title->add(space(6));
    title->add(para("#" + text_at(job, "estimateNumber"), kGreenBold));
    title->add(space(2));
    title->add(para("\u25CF " + text_at(job, "validFor", "Valid for 30 days"), style(8, kOrange, kBold)));

    auto project = info_block(label("project", "PROJECT"),
                              {text_at(job, "description", "Project"),
                               text_at(job, "dateDisplay", text_at(job, "date")), text_at(company, "name")});

    auto client = info_block(label("client", "CLIENT"), {text_at(job, "clientName"), text_at(job, "clientCompany"),
                                                         text_at(job, "clientAddress"), city_line(job)});

    auto grid = std::make_unique<Grid>(std::vector<double>{1.1, 1, 1}, 22);
    grid->cell(std::move(title)).cell(std::move(project)).cell(std::move(client));
    return BlockPtr(std::move(grid));
}

struct Group {
    std::string title;
    std::vector<std::size_t> items;  // indices in the list of items
    // Added up from the items' own totals, with a missing total counting as 0; the figures under
    // the inputs' "totals" play no part in it.
    double sum = 0;
};

// Groups in the order they first occur; an empty group is "Items".
std::vector<Group> group_items(const Json& items) {
    std::vector<Group> groups;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Json& item = items[i];
        std::string title = text_at(item, "group", "Items");
        // The fallback above covers a missing group; this covers one that is present but empty, so
        // both land in the same "Items" group.
        if (title.empty()) title = "Items";
        // Items of one group need not be neighbours: titles A, B, A give group A with indices 0
        // and 2, then group B with index 1. Titles must match exactly, including case and spaces.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.title == title; });
        // The insertion may move the vector's elements, so the iterator it returns is taken over
        // for the two updates below.
        if (it == groups.end()) it = groups.insert(groups.end(), Group{title, {}, 0});
        it->items.push_back(i);
        it->sum += number_at(item, "total");
    }
    return groups;
}

std::unique_ptr<Table> items_table(const Json& inputs) {
    Table::Style ts;
    // Six columns, and the alignments, the header and every row below supply six entries in the
    // same order. A change to the columns has to be made in all of these places.
    ts.fractions = {0.6, 3.0, 0.9, 0.7, 1, 1};
    ts.aligns = {Align::Left, Align::Left, Align::Right, Align::Right, Align::Right, Align::Right};
    ts.inset_x = 4;
    ts.inset_y = 6;
    ts.line_width = 0.45;
    ts.line_color = kLine;
    auto table = std::make_unique<Table>(ts);

    const TextStyle head = style(7, kMuted, kBold);
    std::vector<std::vector<Span>> header;
    for (const char* h : {"#", "Description", "Quantity", "Unit", "Unit Price", "Total"})
        header.push_back({Span::words(h, head)});
    table->set_header(std::move(header));

    const Json& items = list_at(inputs, "items");
    const auto groups = group_items(items);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        // The group's heading row. The empty cells hold the places of quantity, unit and unit
        // price, so that the sum lands in the Total column.
        table->add_row({{pill(), Span::space(4), Span::words(two_digits(g + 1), kGreenBold)},
                        {Span::words(group.title, kGreenBold)},
                        {},
                        {},
                        {},
                        {Span::words(format_money(group.sum), kGreenBold)}});
        for (std::size_t j = 0; j < group.items.size(); ++j) {
            // Leads from the position within the group back to the item in the input list; the
            // numbering shown uses j, so it restarts at 1 in each group, as in 2.1 for the second
            // group's first item.
            const std::size_t index = group.items[j];
            const Json& item = items[index];
            std::string quantity = text_at(item, "quantityDisplay");
            // A ready-made display text wins; otherwise the number is cut to two decimals without
            // padding, so 2.50 shows as 2.5 and 3.14159 as 3.14. The row's total is read from the
            // item, not worked out from this quantity and the price.
            if (quantity.empty()) quantity = format_number(round_to(number_at(item, "quantity"), 2));
            table->add_row({{Span::space(8),
                             Span::words(std::to_string(g + 1) + "." + std::to_string(j + 1), style(8, kGreen, kBold))},
                            {Span::words(text_at(item, "description"), kSmallMuted)},
                            {Span::words(quantity, kSmallMuted)},
                            {Span::words(text_at(item, "unit", "EA"), kSmallMuted)},
                            {Span::words(format_money(number_at(item, "price")), kSmallMuted)},
                            {Span::words(format_money(number_at(item, "total")), style(8, kItemTotal, kMedium))}});
        }
    }
    return table;
}

BlockPtr caption_row(std::string caption, std::string amount) {
    auto row = std::make_unique<Grid>(std::vector<double>{1, Grid::kAuto}, 8);
    row->cell(para(std::move(caption), kCaption)).cell(para(std::move(amount), style(9, kText, kBold), Align::Right));
    return row;
}

BlockPtr notes_and_totals(const Json& inputs, const Labels& label) {
    const Json& company = dict_at(inputs, "company");
    const Json& job = dict_at(inputs, "job");
    const Json& totals = dict_at(inputs, "totals");

    auto notes = std::make_unique<Stack>();
    notes->add(para({pill(), Span::space(3), Span::words(label("notes", "Notes"), kGreenBold)}));
    notes->add(space(5));
    notes->add(para(text_at(job, "notes",
                            "Thank you for the opportunity to provide this estimate. We look forward to working "
                            "with you on this project."),
                    kSmallMuted));

    auto sums = std::make_unique<Stack>();
    const double tax = number_at(totals, "tax");
    // Below half a cent the tax would print as $0.00, so a tax of 0.004 leaves out both the
    // subtotal and the tax row, and the grand total stands alone.
    if (tax > 0.005) {
        // Adjustments are part of the subtotal and have no row of their own: 1000 with adjustments
        // of -50 shows $950.00.
        const double subtotal = number_at(totals, "itemsSubtotal") + number_at(totals, "adjustments");
        const double percent = number_at(company, "taxPercent");
        std::string caption = label("tax", "Tax");
        // The rate is added to the caption just when it is known: 8.25 gives "Tax (8.25%)", while
        // a missing or zero rate leaves the caption bare.
        if (percent > 0) caption += " (" + format_number(round_to(percent, 2)) + "%)";
        sums->add(caption_row(label("subtotal", "Subtotal"), format_money(subtotal)));
        sums->add(space(8));
        sums->add(caption_row(std::move(caption), format_money(tax)));
    }
    sums->add(space(8));
    sums->add(rule());
    sums->add(space(8));
    auto total = std::make_unique<Grid>(std::vector<double>{1, Grid::kAuto}, 8);
    // The grand total is shown as the inputs give it, not added up from the rows above. Both cells
    // are centred vertically because their type sizes differ.
    total->cell(para(label("total", "Total"), style(18, kText, 400, kSerif)), VAlign::Middle)
        .cell(para(format_money(number_at(totals, "grandTotal")), style(22, kBlue, kBold), Align::Right),
              VAlign::Middle);
    sums->add(std::move(total));

    auto grid = std::make_unique<Grid>(std::vector<double>{1, 1}, 30);
    grid->cell(std::move(notes)).cell(std::move(sums));
    return grid;
}

}  // namespace

Expected<Document, Diagnostics> build_estimate_report(const Json& inputs, const FileLookup& files) {
    // Shared by the footer, the header and the totals. It refers into the inputs, which stay alive
    // for the whole call.
    const Labels label{dict_at(inputs, "labels")};
    PageSetup page;
    page.background = kCream;
    Document doc(page, para(label("generatedBy", "Generated by Brevantile"), style(7, kMuted), Align::Center));

    // The header is the one section that can fail, and it comes first, so a bad logo ends the
    // build before the item table is made.
    BREV_TRY(top, header(inputs, label, files));
    doc.add(std::move(*top));
    doc.add(space(14)).add(rule()).add(space(6));
    doc.add_table(items_table(inputs));
    doc.add(space(20));
    // One grid row: the notes and the totals always share a page.
    doc.add(notes_and_totals(inputs, label));
    return doc;
}

}  // namespace brev::estimate
