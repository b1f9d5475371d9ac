#pragma once
// A small page-layout layer over Pango and Cairo's PDF surface: a flow of
// blocks (paragraphs of styled spans, spacing, rules, fractional grids, boxes
// with a side rule, fitted images, tables with a repeated header row) broken
// into pages with a background and a footer, then written as PDF.
//
// Text is only ever set as plain text with attributes, never parsed as
// markup, so nothing a user types can change the layout.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoGlyphItem PangoGlyphItem;
typedef struct _GSList GSList;

namespace brev::estimate::layout {

struct Diagnostic {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    std::string message;
    std::vector<std::string> hints;
};
using Diagnostics = std::vector<Diagnostic>;

Diagnostic error(std::string message, std::string hint = {});

struct Rgb {
    double r = 0, g = 0, b = 0;
};
constexpr Rgb hex(unsigned v) { return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0}; }

enum class Align { Left, Center, Right };
enum class VAlign { Top, Middle };

struct TextStyle {
    std::string family = "Inter";
    double size = 9;  // points
    int weight = 400;
    Rgb color{};
};

// One piece of inline content: text, a filled rounded square sitting on the
// baseline (a "pill"), or blank horizontal space.
struct Span {
    enum class Kind { Text, Pill, Space };
    Kind kind = Kind::Text;
    std::string text;
    TextStyle style;
    double width = 0;   // pill side or space width
    double radius = 0;  // pill corner radius
    Rgb fill{};

    static Span words(std::string text, TextStyle style);
    static Span pill(double side, double radius, Rgb fill);
    static Span space(double width);
};

struct ShapedLine;

// Some spans laid out on one unwrapped line, their size in Pango units.
struct NaturalLayout {
    // Plain left-to-right text: its one line, shaped as Pango would.
    std::shared_ptr<const ShapedLine> line;
    // Anything else: Pango's layout; one reference, the holder's.
    PangoLayout* layout = nullptr;
    int width = 0, height = 0;
    // The layout is one left-to-right line: where it fits, a narrower width
    // only moves it by its alignment.
    bool single_line = false;
};

// Pango objects of one compilation; never shared between threads. Equal
// spans are laid out once per compilation.
class LayoutContext {
public:
    static Expected<LayoutContext, std::string> create();
    LayoutContext(LayoutContext&&) noexcept;
    LayoutContext& operator=(LayoutContext&&) = delete;
    ~LayoutContext();
    PangoContext* pango() const { return context_; }

    // Lays out the spans of many paragraphs at once: Pango itemizes them,
    // then their items are shaped on several threads.
    void lay_out(const std::vector<const std::vector<Span>*>& many);
    // The spans laid out on one line per paragraph; equal spans share one layout.
    NaturalLayout natural_layout(const std::vector<Span>& spans);
    // A new layout of the spans, for Pango to lay out at a width.
    PangoLayout* new_layout(const std::vector<Span>& spans);

private:
    struct Cache;
    explicit LayoutContext(PangoContext* c);
    void lay_out_with_pango(NaturalLayout& natural, const std::vector<Span>& spans);
    PangoContext* context_;
    std::unique_ptr<Cache> cache_;
};

// A stretch of a block's height, from its top, that a page break must not
// cut: a line of text, an image.
struct Band {
    double top = 0, bottom = 0;
};
using Bands = std::vector<Band>;

// Where the blocks of one page draw. Shapes go to Cairo at once; glyphs are
// gathered by font and colour and shown when the page ends, so the PDF sets a
// font and a colour once per group rather than at every run. Text never
// overlaps a page's shapes, so drawing it last changes nothing visible.
class PageCanvas {
public:
    explicit PageCanvas(cairo_t* cr);
    ~PageCanvas();
    PageCanvas(const PageCanvas&) = delete;
    PageCanvas& operator=(const PageCanvas&) = delete;
    cairo_t* cr() const { return cr_; }

    // The layout with its top left corner `dx` Pango units right of (x, y),
    // where Pango's renderer would draw it.
    void draw_layout(PangoLayout* layout, double x, double y, int dx = 0);
    void draw_line(const ShapedLine& line, double x, double y, int dx = 0);
    // Shows the gathered text; due before the page is shown.
    void show_text();
    // Only lines of text wholly between top and bottom are drawn until the
    // window is cleared: the part of a block that a page holds.
    void set_window(double top, double bottom);
    void clear_window();

private:
    struct Group;
    Group& group_of(const PangoGlyphItem* run);
    void gather_runs(GSList* runs, const char* text, double x, int line_x, double baseline);
    bool shows(double top, double bottom) const;
    cairo_t* cr_;
    std::vector<Group> groups_;
    std::optional<Band> window_;
};

using SpanLists = std::vector<const std::vector<Span>*>;

// Glyphs shown, by the font that shows them as Pango names it ("Inter Bold 9px").
using GlyphCounts = std::map<std::string, long>;

class Block {
public:
    virtual ~Block() = default;
    // Lays the block out at `width` and gives its height.
    virtual double measure(LayoutContext& ctx, double width) = 0;
    // Draws the block as last measured, its top left corner at (x, y).
    virtual void draw(PageCanvas& canvas, double x, double y) const = 0;
    // The width the block takes when nothing wraps.
    virtual double natural_width(LayoutContext&) { return 0; }
    // Adds the spans of its paragraphs, to be laid out together.
    virtual void collect_spans(SpanLists&) const {}
    virtual void count_glyphs(GlyphCounts&) const {}
    virtual long rule_count() const { return 0; }
    // Adds the stretches a page break must not cut, as last measured, the
    // block's top at `top`. A block that names none stays whole.
    virtual void solid_bands(Bands& out, double top, double height) const { out.push_back({top, top + height}); }
};
using BlockPtr = std::unique_ptr<Block>;

// Spans on lines of a width. Blank space that opens a paragraph is its indent.
class Paragraph final : public Block {
public:
    explicit Paragraph(std::vector<Span> spans, Align align = Align::Left, double indent = 0);
    ~Paragraph() override;
    Paragraph(const Paragraph&) = delete;
    Paragraph& operator=(const Paragraph&) = delete;
    double measure(LayoutContext& ctx, double width) override;
    void draw(PageCanvas& canvas, double x, double y) const override;
    double natural_width(LayoutContext& ctx) override;
    void collect_spans(SpanLists& lists) const override;
    void count_glyphs(GlyphCounts& counts) const override;
    void solid_bands(Bands& out, double top, double height) const override;

private:
    void build(LayoutContext& ctx);
    std::vector<Span> spans_;
    Align align_;
    double indent_;
    NaturalLayout natural_;
    // Only when Pango must lay the text out at the measured width.
    PangoLayout* wrapped_ = nullptr;
    int line_offset_ = 0;  // Pango units the natural line moves right to align
};

// Vertical space; dropped where a page begins.
class Spacer final : public Block {
public:
    explicit Spacer(double height) : height_(height) {}
    double measure(LayoutContext&, double) override { return height_; }
    void draw(PageCanvas&, double, double) const override {}
    void solid_bands(Bands&, double, double) const override {}

private:
    double height_;
};

// A horizontal line across the whole width.
class Rule final : public Block {
public:
    Rule(double thickness, Rgb color) : thickness_(thickness), color_(color) {}
    double measure(LayoutContext&, double width) override;
    void draw(PageCanvas& canvas, double x, double y) const override;
    long rule_count() const override { return 1; }

private:
    double thickness_;
    Rgb color_;
    double width_ = 0;
};

// Blocks one under the other.
class Stack final : public Block {
public:
    Stack& add(BlockPtr block);
    double measure(LayoutContext& ctx, double width) override;
    void draw(PageCanvas& canvas, double x, double y) const override;
    void collect_spans(SpanLists& lists) const override;
    void count_glyphs(GlyphCounts& counts) const override;
    long rule_count() const override;
    void solid_bands(Bands& out, double top, double height) const override;

private:
    std::vector<BlockPtr> children_;
    std::vector<double> heights_;
};

// One row of cells with a gutter between them. A column of fraction `kAuto`
// is as wide as its content; the others share the rest by their fractions.
class Grid final : public Block {
public:
    static constexpr double kAuto = 0;
    Grid(std::vector<double> fractions, double gutter);
    Grid& cell(BlockPtr content, VAlign valign = VAlign::Top);
    double measure(LayoutContext& ctx, double width) override;
    void draw(PageCanvas& canvas, double x, double y) const override;
    void collect_spans(SpanLists& lists) const override;
    void count_glyphs(GlyphCounts& counts) const override;
    long rule_count() const override;
    void solid_bands(Bands& out, double top, double height) const override;

private:
    std::vector<double> fractions_;
    double gutter_;
    std::vector<BlockPtr> cells_;
    std::vector<VAlign> valigns_;
    std::vector<double> xs_, heights_;
    double height_ = 0;
};

// A block inset from the left with a rule along its left side.
class SideRuleBox final : public Block {
public:
    SideRuleBox(BlockPtr content, double thickness, Rgb color, double inset);
    double measure(LayoutContext& ctx, double width) override;
    void draw(PageCanvas& canvas, double x, double y) const override;
    void collect_spans(SpanLists& lists) const override { content_->collect_spans(lists); }
    void count_glyphs(GlyphCounts& counts) const override { content_->count_glyphs(counts); }
    long rule_count() const override { return content_->rule_count() + 1; }
    void solid_bands(Bands& out, double top, double) const override { content_->solid_bands(out, top, height_); }

private:
    BlockPtr content_;
    double thickness_;
    Rgb color_;
    double inset_;
    double height_ = 0;
};

// A decoded image scaled to fit a box, aspect kept, at the box's left.
class Image final : public Block {
public:
    // Takes a reference to `surface`.
    Image(cairo_surface_t* surface, double box_width, double box_height);
    ~Image() override;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    double measure(LayoutContext&, double width) override;
    void draw(PageCanvas& canvas, double x, double y) const override;

private:
    cairo_surface_t* surface_;
    double box_width_, box_height_;
    double scale_ = 1;
};

// A table of inline cells: fractional column widths, cell insets, a header
// row without lines that repeats on every page the table reaches, and a
// bottom line under every other row. Pages break between rows; a row taller
// than a page breaks between the lines of its cells.
class Table final : public Block {
public:
    struct Style {
        std::vector<double> fractions;
        std::vector<Align> aligns;
        double inset_x = 0, inset_y = 0;
        double line_width = 0;
        Rgb line_color{};
    };
    explicit Table(Style style);
    void set_header(std::vector<std::vector<Span>> cells);
    void add_row(std::vector<std::vector<Span>> cells);

    double measure(LayoutContext& ctx, double width) override;
    void draw(PageCanvas& canvas, double x, double y) const override;
    void collect_spans(SpanLists& lists) const override;
    void count_glyphs(GlyphCounts& counts) const override;
    long rule_count() const override { return static_cast<long>(rows_.size()); }

    std::size_t row_count() const { return rows_.size(); }
    double header_height() const { return header_.height; }
    // The rows' height under the header, as last measured.
    double body_height() const { return body_height_; }
    // What a break of the rows must not cut: whole rows, and the lines of
    // the cells of rows taller than `tall`.
    Bands body_bands(double tall) const;
    // The header with its top at y, then the rows between `from` and `to`
    // from the top of the rows.
    void draw_body(PageCanvas& canvas, double x, double y, double from, double to) const;
    // The glyphs of the header and of the rows that begin between from and to.
    void count_body_glyphs(GlyphCounts& counts, double from, double to) const;
    // Where the part of the rows between from and to ends, its header's top at y.
    double body_end(double y, double from, double to) const;

private:
    struct Row {
        std::vector<std::unique_ptr<Paragraph>> cells;
        double height = 0;
    };
    Row make_row(std::vector<std::vector<Span>> cells) const;
    double measure_row(LayoutContext& ctx, Row& row);
    double draw_row(PageCanvas& canvas, double x, double y, const Row& row, bool ruled) const;
    // Calls f(row, its y, whether it is whole) for the rows between from and
    // to, the first at y; answers the y under the last.
    template <typename F>
    double walk_body(double y, double from, double to, F&& f) const;

    Style style_;
    Row header_;
    std::vector<Row> rows_;
    std::vector<double> row_tops_;  // from the top of the rows
    std::vector<double> col_x_, col_w_;
    double width_ = 0;
    double body_height_ = 0;
};

struct PageSetup {
    double width = 612, height = 792;  // US Letter
    double margin = 39.6;              // 0.55 in
    Rgb background{1, 1, 1};
};

// A flow of blocks with the footer drawn on every page. A block that does not
// fit goes whole to the next page when a page holds it; tables, and blocks
// taller than a page, flow over the pages, broken where no band is cut.
class Document {
public:
    Document(PageSetup setup, std::unique_ptr<Paragraph> footer);
    Document(Document&&) = default;
    Document& add(BlockPtr block);
    Document& add_table(std::unique_ptr<Table> table);

    // Breaks the flow into pages.
    Expected<std::size_t, Diagnostics> paginate(LayoutContext& ctx);
    // The PDF of the paginated document; no creation date is written.
    Expected<std::string, Diagnostics> export_pdf() const;

    std::size_t page_count() const { return pages_.size(); }
    GlyphCounts glyph_counts() const;
    long rule_count() const;

private:
    struct FlowItem {
        BlockPtr block;
        Table* table = nullptr;  // the block, when it is a table
        bool spacer = false;
    };
    // The part of an item between from and to (from the top of a table's
    // rows, or of the block), its top at y.
    struct Placement {
        const FlowItem* item;
        double y;
        double from = 0, to = 0;
        bool whole = true;
    };
    using Page = std::vector<Placement>;

    void place_in_parts(const FlowItem& item, double height, const Bands& bands, double head, double& y);
    void draw_placement(PageCanvas& canvas, const Placement& p) const;

    PageSetup setup_;
    std::unique_ptr<Paragraph> footer_;
    double footer_height_ = 0;
    std::vector<FlowItem> flow_;
    std::vector<Page> pages_;
};

}  // namespace brev::estimate::layout
