/*
 * Lays out a flow of blocks, breaks it into pages and writes them as a PDF. Blocks work in two
 * steps: measure stores the geometry for a given width, and draw and solid_bands read it back, so
 * measure must come first. Document::paginate measures the flow and records placements, each a
 * slice of one item at a place on a page. export_pdf and glyph_counts walk those placements, which
 * point into the flow, so paginate has to run after the last add.
 */
#include "estimate_engine/layout.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <utility>

namespace brev::estimate::layout {
namespace {

// Tolerance for comparing sums of heights, so that rounding neither pushes a block that just fits
// to a new page nor makes touching bands overlap.
constexpr double kEpsilon = 1e-6;
// The footer hangs into the bottom margin by this share of the margin.
constexpr double kFooterDescent = 0.3;

// cairo is C code, so an exception from append must not pass through it. It becomes a status
// instead, which export_pdf reports.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

}  // namespace

Diagnostic error(std::string message, std::string hint) {
    Diagnostic d;
    d.severity = Diagnostic::Severity::Error;
    d.message = std::move(message);
    if (!hint.empty()) d.hints.push_back(std::move(hint));
    return d;
}

// ---- rule, stack, grid, side rule box, image

double Rule::measure(LayoutContext&, double width) {
    width_ = width;
    return thickness_;
}

void Rule::draw(PageCanvas& canvas, double x, double y) const {
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_set_source_rgb(cr, color_.r, color_.g, color_.b);
    cairo_set_line_width(cr, thickness_);
    // A stroke is centred on its path; half the thickness down, it fills exactly y to y +
    // thickness.
    cairo_move_to(cr, x, y + thickness_ / 2);
    cairo_line_to(cr, x + width_, y + thickness_ / 2);
    cairo_stroke(cr);
    cairo_restore(cr);
}

Stack& Stack::add(BlockPtr block) {
    children_.push_back(std::move(block));
    return *this;
}

// heights_[i] belongs to children_[i], and draw and solid_bands index it by child, so a child
// added later needs a new measure.
double Stack::measure(LayoutContext& ctx, double width) {
    heights_.clear();
    for (auto& c : children_) heights_.push_back(c->measure(ctx, width));
    return std::accumulate(heights_.begin(), heights_.end(), 0.0);
}

void Stack::draw(PageCanvas& canvas, double x, double y) const {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        children_[i]->draw(canvas, x, y);
        y += heights_[i];
    }
}

void Stack::collect_spans(SpanLists& lists) const {
    for (const auto& c : children_) c->collect_spans(lists);
}

void Stack::count_glyphs(GlyphCounts& counts) const {
    for (const auto& c : children_) c->count_glyphs(counts);
}

void Stack::solid_bands(Bands& out, double top, double) const {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        children_[i]->solid_bands(out, top, heights_[i]);
        top += heights_[i];
    }
}

long Stack::rule_count() const {
    long n = 0;
    for (const auto& c : children_) n += c->rule_count();
    return n;
}

Grid::Grid(std::vector<double> fractions, double gutter) : fractions_(std::move(fractions)), gutter_(gutter) {}

Grid& Grid::cell(BlockPtr content, VAlign valign) {
    cells_.push_back(std::move(content));
    valigns_.push_back(valign);
    return *this;
}

// Auto columns take their natural width first, left to right, each capped by what is left; the
// others share the rest. With width 100, gutter 10 and fractions 0, 1, 3, a first cell of natural
// width 20 leaves 100 - 20 - 20 = 60, so the widths are 20, 15, 45 and xs_ is 0, 30, 55.
double Grid::measure(LayoutContext& ctx, double width) {
    // A cell without a fraction, or a fraction without a cell, gets no column.
    const std::size_t n = std::min(cells_.size(), fractions_.size());
    double available = std::max(0.0, width - gutter_ * (n > 0 ? n - 1 : 0));
    std::vector<double> widths(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (fractions_[i] != kAuto) continue;
        widths[i] = std::min(available, cells_[i]->natural_width(ctx));
        available -= widths[i];
    }
    const double total = std::accumulate(fractions_.begin(), fractions_.begin() + n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        if (fractions_[i] != kAuto) widths[i] = total > 0 ? available * fractions_[i] / total : 0;

    xs_.assign(n, 0);
    heights_.assign(n, 0);
    height_ = 0;
    double x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = widths[i];
        xs_[i] = x;
        heights_[i] = cells_[i]->measure(ctx, w);
        height_ = std::max(height_, heights_[i]);
        x += w + gutter_;
    }
    return height_;
}

void Grid::draw(PageCanvas& canvas, double x, double y) const {
    for (std::size_t i = 0; i < xs_.size(); ++i) {
        const double dy = valigns_[i] == VAlign::Middle ? (height_ - heights_[i]) / 2 : 0;
        cells_[i]->draw(canvas, x + xs_[i], y + dy);
    }
}

void Grid::collect_spans(SpanLists& lists) const {
    for (const auto& c : cells_) c->collect_spans(lists);
}

void Grid::count_glyphs(GlyphCounts& counts) const {
    for (const auto& c : cells_) c->count_glyphs(counts);
}

// The offset must equal the one in draw, or page breaks would be sought away from the lines really
// drawn. Cells stand side by side, so their bands may overlap.
void Grid::solid_bands(Bands& out, double top, double) const {
    for (std::size_t i = 0; i < xs_.size(); ++i) {
        const double dy = valigns_[i] == VAlign::Middle ? (height_ - heights_[i]) / 2 : 0;
        cells_[i]->solid_bands(out, top + dy, heights_[i]);
    }
}

long Grid::rule_count() const {
    long n = 0;
    for (const auto& c : cells_) n += c->rule_count();
    return n;
}

SideRuleBox::SideRuleBox(BlockPtr content, double thickness, Rgb color, double inset)
    : content_(std::move(content)), thickness_(thickness), color_(color), inset_(inset) {}

double SideRuleBox::measure(LayoutContext& ctx, double width) {
    height_ = content_->measure(ctx, std::max(0.0, width - inset_));
    return height_;
}

void SideRuleBox::draw(PageCanvas& canvas, double x, double y) const {
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_set_source_rgb(cr, color_.r, color_.g, color_.b);
    cairo_set_line_width(cr, thickness_);
    cairo_move_to(cr, x + thickness_ / 2, y);
    cairo_line_to(cr, x + thickness_ / 2, y + height_);
    cairo_stroke(cr);
    cairo_restore(cr);
    content_->draw(canvas, x + inset_, y);
}

Image::Image(cairo_surface_t* surface, double box_width, double box_height)
    : surface_(cairo_surface_reference(surface)), box_width_(box_width), box_height_(box_height) {}

Image::~Image() { cairo_surface_destroy(surface_); }

// The tightest of three limits sets the scale: a 200 x 100 image in a 100 x 80 box at width 60
// gives min(0.5, 0.8, 0.3) = 0.3 and height 30. A small image is enlarged by the same rule.
double Image::measure(LayoutContext&, double width) {
    const double w = cairo_image_surface_get_width(surface_);
    const double h = cairo_image_surface_get_height(surface_);
    if (w <= 0 || h <= 0) return 0;
    scale_ = std::min({box_width_ / w, box_height_ / h, width / w});
    return h * scale_;
}

void Image::draw(PageCanvas& canvas, double x, double y) const {
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    // Moving before scaling keeps x and y in page units; the other way round they would be scaled
    // too.
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale_, scale_);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

// ---- table

Table::Table(Style style) : style_(std::move(style)) {}

Table::Row Table::make_row(std::vector<std::vector<Span>> cells) const {
    Row row;
    // Missing cells are added empty and surplus ones dropped, so a row has one cell for each
    // column; measure_row and draw_row rely on this when they index the column arrays.
    cells.resize(style_.fractions.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Align align = i < style_.aligns.size() ? style_.aligns[i] : Align::Left;
        row.cells.push_back(std::make_unique<Paragraph>(std::move(cells[i]), align));
    }
    return row;
}

void Table::set_header(std::vector<std::vector<Span>> cells) { header_ = make_row(std::move(cells)); }

void Table::add_row(std::vector<std::vector<Span>> cells) { rows_.push_back(make_row(std::move(cells))); }

// Needs col_w_ filled in first. The tallest cell plus both vertical insets sets the height, so a
// header that was never set still takes 2 * inset_y.
double Table::measure_row(LayoutContext& ctx, Row& row) {
    double h = 0;
    for (std::size_t i = 0; i < row.cells.size(); ++i)
        h = std::max(h, row.cells[i]->measure(ctx, std::max(0.0, col_w_[i] - 2 * style_.inset_x)));
    row.height = h + 2 * style_.inset_y;
    return row.height;
}

// Fractions 1 and 3 at width 200 give columns 50 and 150 wide, starting at 0 and 50. row_tops_ and
// body_height_ count from below the header, because the header is drawn anew in each part.
double Table::measure(LayoutContext& ctx, double width) {
    width_ = width;
    const double total = std::accumulate(style_.fractions.begin(), style_.fractions.end(), 0.0);
    col_x_.clear();
    col_w_.clear();
    double x = 0;
    for (double f : style_.fractions) {
        const double w = total > 0 ? width * f / total : 0;
        col_x_.push_back(x);
        col_w_.push_back(w);
        x += w;
    }
    const double header = measure_row(ctx, header_);
    row_tops_.clear();
    body_height_ = 0;
    for (auto& row : rows_) {
        row_tops_.push_back(body_height_);
        body_height_ += measure_row(ctx, row);
    }
    return header + body_height_;
}

double Table::draw_row(PageCanvas& canvas, double x, double y, const Row& row, bool ruled) const {
    for (std::size_t i = 0; i < row.cells.size(); ++i)
        row.cells[i]->draw(canvas, x + col_x_[i] + style_.inset_x, y + style_.inset_y);
    if (ruled) {
        cairo_t* cr = canvas.cr();
        const double line_y = y + row.height - style_.line_width / 2;
        cairo_save(cr);
        cairo_set_source_rgb(cr, style_.line_color.r, style_.line_color.g, style_.line_color.b);
        cairo_set_line_width(cr, style_.line_width);
        cairo_move_to(cr, x, line_y);
        cairo_line_to(cr, x + width_, line_y);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    return row.height;
}

// A row no higher than tall is one band and moves whole. A taller one gives the lines of its cells
// instead, shifted by inset_y as in draw_row, so a break has to miss the lines of all columns at
// once.
Bands Table::body_bands(double tall) const {
    Bands bands;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const Row& row = rows_[r];
        const double top = row_tops_[r];
        if (row.height <= tall) {
            bands.push_back({top, top + row.height});
            continue;
        }
        for (const auto& cell : row.cells) cell->solid_bands(bands, top + style_.inset_y, 0);
    }
    return bands;
}

namespace {

// Rows wholly inside [from, to), give or take the rounding of their sums.
bool whole_inside(double top, double bottom, double from, double to) {
    return top >= from - kEpsilon && bottom <= to + kEpsilon;
}

}  // namespace

// Visits the rows that overlap from..to, in order. Whole rows are stacked at y; a cut row is
// placed relative to the window, so its top may lie above it. With from 700 and to 1000, a row
// from 100 to 900 is reported at window_top - 600, and the next, from 900 to 1000, at window_top +
// 200. row_tops_ never falls, so the first row at or past to ends the walk.
template <typename F>
double Table::walk_body(double y, double from, double to, F&& f) const {
    const double window_top = y;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const double top = row_tops_[i], bottom = top + rows_[i].height;
        if (bottom <= from + kEpsilon) continue;
        if (top >= to - kEpsilon) break;
        if (whole_inside(top, bottom, from, to)) {
            f(i, y, true);
            y += rows_[i].height;
        } else {
            f(i, window_top + (top - from), false);
            y = window_top + (bottom - from);
        }
    }
    return y;
}

// Runs the same walk as draw_body with nothing to do per row, so the y it gives agrees with what
// is drawn.
double Table::body_end(double y, double from, double to) const {
    return walk_body(y + header_.height, from, to, [](std::size_t, double, bool) {});
}

void Table::draw_body(PageCanvas& canvas, double x, double y, double from, double to) const {
    y += draw_row(canvas, x, y, header_, false);
    const double window_top = y;
    walk_body(y, from, to, [&](std::size_t i, double row_y, bool whole) {
        if (whole) {
            draw_row(canvas, x, row_y, rows_[i], true);
            return;
        }
        // A row taller than a page: the lines of it that this page holds.
        cairo_t* cr = canvas.cr();
        // The clip holds back shapes, such as the row's bottom line on pages where the row goes
        // on. Glyphs are shown only at the end of the page, after this clip is gone, so set_window
        // filters them by line instead.
        cairo_save(cr);
        cairo_rectangle(cr, x, window_top, width_, to - from);
        cairo_clip(cr);
        canvas.set_window(window_top, window_top + (to - from));
        draw_row(canvas, x, row_y, rows_[i], true);
        canvas.clear_window();
        cairo_restore(cr);
    });
}

void Table::draw(PageCanvas& canvas, double x, double y) const { draw_body(canvas, x, y, 0, body_height_); }

void Table::collect_spans(SpanLists& lists) const {
    for (const auto& c : header_.cells) c->collect_spans(lists);
    for (const auto& row : rows_)
        for (const auto& c : row.cells) c->collect_spans(lists);
}

// The header counts in each part because it is drawn there again. A row counts only where it
// begins, so one split over three pages is counted once.
void Table::count_body_glyphs(GlyphCounts& counts, double from, double to) const {
    for (const auto& c : header_.cells) c->count_glyphs(counts);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (row_tops_[i] >= from - kEpsilon && row_tops_[i] < to - kEpsilon)
            for (const auto& c : rows_[i].cells) c->count_glyphs(counts);
}

void Table::count_glyphs(GlyphCounts& counts) const { count_body_glyphs(counts, 0, body_height_); }

// ---- document

Document::Document(PageSetup setup, std::unique_ptr<Paragraph> footer) : setup_(setup), footer_(std::move(footer)) {}

Document& Document::add(BlockPtr block) {
    FlowItem item;
    // Asked before the move below, which empties block.
    item.spacer = dynamic_cast<Spacer*>(block.get()) != nullptr;
    item.block = std::move(block);
    flow_.push_back(std::move(item));
    return *this;
}

Document& Document::add_table(std::unique_ptr<Table> table) {
    FlowItem item;
    item.table = table.get();
    item.block = std::move(table);
    flow_.push_back(std::move(item));
    return *this;
}

namespace {

// The lowest place in (from, limit] that no band straddles: the limit
// itself, or the top of a band. `from` when there is none.
double cut_at(const Bands& bands, double from, double limit) {
    auto cuts_nothing = [&](double y) {
        return std::none_of(bands.begin(), bands.end(),
                            [&](const Band& b) { return b.top < y - kEpsilon && y + kEpsilon < b.bottom; });
    };
    if (cuts_nothing(limit)) return limit;
    // Tops of bands are the only candidates left. With lines at 10 to 22 and, in the next column,
    // 16 to 28, a limit of 20 cuts both and 16 cuts the first, so the answer is 10.
    double best = from;
    for (const Band& b : bands)
        if (b.top > best + kEpsilon && b.top <= limit + kEpsilon && cuts_nothing(b.top)) best = b.top;
    return best;
}

}  // namespace

// Parts of [0, height) from y on, each under a head of `head` (a table's
// header) and ending where no band is cut, a new page after each but the last.
void Document::place_in_parts(const FlowItem& item, double height, const Bands& bands, double head, double& y) {
    const double top = setup_.margin;
    const double bottom = setup_.height - setup_.margin;
    double from = 0;
    while (from < height - kEpsilon) {
        // With bottom at 740, y at 640 and a head of 20, this page takes 80 more of the item.
        const double limit = from + (bottom - y - head);
        double to = limit >= height - kEpsilon ? height : cut_at(bands, from, limit);
        // No clean cut lies on this page. If the page is already in use, the same part is tried
        // again from the top of a new one; only with y at top is a band cut.
        if (to <= from + kEpsilon) {
            if (y > top) {
                pages_.emplace_back();
                y = top;
                continue;
            }
            to = limit;  // a single band taller than a page: cut where the page ends
        }
        pages_.back().push_back({&item, y, from, to, from <= 0 && to >= height});
        y = item.table ? item.table->body_end(y, from, to) : y + (to - from);
        from = to;
        // After the last part y stays below it, so the next item follows on the same page.
        if (from < height - kEpsilon) {
            pages_.emplace_back();
            y = top;
        }
    }
}

// All text, the footer's included, is gathered and laid out in one call before any block is
// measured. Items are then placed downwards with y as the pen. Empty pages at the end, such as one
// opened by a last spacer, are dropped, but one page always remains.
Expected<std::size_t, Diagnostics> Document::paginate(LayoutContext& ctx) {
    const double top = setup_.margin;
    const double bottom = setup_.height - setup_.margin;
    const double width = setup_.width - 2 * setup_.margin;
    const double room = bottom - top;
    SpanLists spans;
    if (footer_) footer_->collect_spans(spans);
    for (const FlowItem& item : flow_) item.block->collect_spans(spans);
    ctx.lay_out(spans);
    footer_height_ = footer_ ? footer_->measure(ctx, width) : 0;

    pages_.assign(1, Page{});
    double y = top;
    auto fits = [&](double h) { return y + h <= bottom + kEpsilon; };
    auto next_page = [&] {
        pages_.emplace_back();
        y = top;
    };

    for (const FlowItem& item : flow_) {
        const double height = item.block->measure(ctx, width);
        if (item.spacer) {
            if (y == top) continue;  // spacing never opens a page
            if (!fits(height)) {
                next_page();
                continue;
            }
            y += height;
            continue;
        }
        // The tall limit leaves out the header, which takes up room on each page. A table without
        // rows is placed further down as a plain block that shows just its header.
        if (item.table && item.table->row_count() > 0) {
            const Table& t = *item.table;
            place_in_parts(item, t.body_height(), t.body_bands(room - t.header_height()), t.header_height(), y);
            continue;
        }
        // A block that a fresh page can hold moves there whole; a taller one starts right here and
        // uses the space left.
        if (!fits(height) && y > top && height <= room + kEpsilon) next_page();
        if (fits(height)) {
            pages_.back().push_back({&item, y, 0, height, true});
            y += height;
            continue;
        }
        // Taller than a page: it flows on, broken between its lines.
        Bands bands;
        item.block->solid_bands(bands, 0, height);
        place_in_parts(item, height, bands, 0, y);
    }
    while (pages_.size() > 1 && pages_.back().empty()) pages_.pop_back();
    return pages_.size();
}

void Document::draw_placement(PageCanvas& canvas, const Placement& p) const {
    // The same test as in paginate, since from and to count from below the header only for tables
    // with rows.
    if (p.item->table && p.item->table->row_count() > 0) {
        p.item->table->draw_body(canvas, setup_.margin, p.y, p.from, p.to);
        return;
    }
    if (p.whole) {
        p.item->block->draw(canvas, setup_.margin, p.y);
        return;
    }
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_rectangle(cr, 0, p.y, setup_.width, p.to - p.from);
    cairo_clip(cr);
    canvas.set_window(p.y, p.y + (p.to - p.from));
    // The whole block is drawn, shifted up by from: with y 40 and from 700 its top lands at -660
    // and the wanted part at 40. Clip and window hide the rest.
    p.item->block->draw(canvas, setup_.margin, p.y - p.from);
    canvas.clear_window();
    cairo_restore(cr);
}

Expected<std::string, Diagnostics> Document::export_pdf() const {
    std::string out;
    // out must outlive the surface, as cairo appends to it up to and including
    // cairo_surface_finish.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &out, setup_.width, setup_.height);
    // Equal estimates give equal files: no creation date.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "");
    cairo_t* cr = cairo_create(surface);
    const double footer_y = setup_.height - setup_.margin + kFooterDescent * setup_.margin;
    PageCanvas canvas(cr);
    for (const Page& page : pages_) {
        cairo_set_source_rgb(cr, setup_.background.r, setup_.background.g, setup_.background.b);
        cairo_paint(cr);
        for (const Placement& p : page) draw_placement(canvas, p);
        if (footer_) footer_->draw(canvas, setup_.margin, footer_y);
        // The gathered glyphs belong to this page, so they must go out before cairo_show_page ends
        // it.
        canvas.show_text();
        cairo_show_page(cr);
    }
    // Read before the context is destroyed. Finishing writes the rest of the file and can fail on
    // its own, so the surface is asked afterwards, unless an earlier error is already known.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(Diagnostics{error(std::string("cairo: ") + cairo_status_to_string(status))});
    return out;
}

GlyphCounts Document::glyph_counts() const {
    GlyphCounts counts;
    for (const Page& page : pages_) {
        for (const Placement& p : page) {
            // A part of a plain block counts only if it starts at 0, so a block spread over pages
            // is counted once, in full; the footer counts on each page.
            if (p.item->table && p.item->table->row_count() > 0)
                p.item->table->count_body_glyphs(counts, p.from, p.to);
            else if (p.from <= 0)
                p.item->block->count_glyphs(counts);
        }
        if (footer_) footer_->count_glyphs(counts);
    }
    return counts;
}

// Counts over the flow rather than the pages, so a block split over pages counts once.
long Document::rule_count() const {
    long n = 0;
    for (const auto& item : flow_) n += item.block->rule_count();
    return n;
}

}  // namespace brev::estimate::layout
