#pragma once
// Paints the vector markups of one exported page into a transparent image,
// one pixel per interface pixel, encoded as PNG or as the compressed samples
// of a PDF image. Pure: it reads only the markups it is given.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"
#include "markup_state/markup_records.hpp"

namespace brev {

using ExportMarkup = markup::export_form::MarkupData;

// Largest side of one rendered image (the raster surface's own limit) and
// the most pixels one image may hold; larger regions are rendered in tiles.
constexpr std::uint32_t kMaxRasterSide = 32767;
constexpr std::uint64_t kMaxRasterPixels = std::uint64_t{1} << 26;

// Most pixels of one stamp image. Stamps are painted and compressed in
// bands, never held whole, so a whole large sheet fits in one image and no
// join between images runs through its translucent fills.
constexpr std::uint64_t kMaxStampPixels = std::uint64_t{1} << 28;

// Line widths and symbol sizes are drawn at most this large: twice the
// diagonal of the largest image (65535 pixels a side), so a larger value
// covers no pixel more, while the work of drawing it grows with the value.
constexpr double kMaxMarkupExtent = 2 * 1.5 * 65536;

// "#rrggbb" (any number of leading '#') as three channels 0..1; black unless
// exactly six bytes remain; a pair that is not hex reads as 0.
std::array<float, 3> parse_hex_color(std::string_view text);

// The markups painted in order into a width x height image whose pixel (0, 0)
// is the interface point (x0, y0). Fails with a text when the image is too
// large or cannot be made or encoded ("PNG encoding failed: ...").
Expected<std::vector<std::uint8_t>, std::string> render_page_markups_png(
    std::uint16_t width, std::uint16_t height, double x0, double y0, const std::vector<const ExportMarkup*>& markups);

// The markup image of a region as a PDF holds it, each plane compressed as
// one zlib stream: 8-bit straight RGB samples, each less the same component
// of the pixel to its left (TIFF predictor 2), and their 8-bit alpha.
struct MarkupStamp {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> alpha;
};

// Side of the square tiles an export's stamp is cut into: tiles without a
// visible pixel are not stamped unless they lie between inked ones.
constexpr int kStampTileSide = 256;

// An inked part of a region's image and its top-left pixel in the region.
struct MarkupStampTile {
    std::uint32_t col = 0, row = 0;
    MarkupStamp stamp;
};

// Renders the pixels of render_page_markups_png without the PNG round trip,
// painted and compressed in bands on worker threads. One stamper serves one
// export and keeps its working memory between pages; it is used by one
// thread at a time.
class MarkupStamper {
public:
    MarkupStamper();
    ~MarkupStamper();
    MarkupStamper(const MarkupStamper&) = delete;
    MarkupStamper& operator=(const MarkupStamper&) = delete;

    // Fails with the texts of render_page_markups_png.
    Expected<MarkupStamp, std::string> render(std::uint16_t width, std::uint16_t height, double x0, double y0,
                                              const std::vector<const ExportMarkup*>& markups);

    // The same pixels, only where tiles hold a visible pixel: the inked
    // tiles grouped into rectangles that do not touch, each one image, top
    // rows first. An image without ink gives no tile.
    Expected<std::vector<MarkupStampTile>, std::string> render_inked(std::uint16_t width, std::uint16_t height,
                                                                     double x0, double y0,
                                                                     const std::vector<const ExportMarkup*>& markups);

private:
    struct Workspace;
    std::unique_ptr<Workspace> workspace_;
};

// Numbers in diagnostic lines: the shortest text that reads back to the
// value, without a ".0" on whole values.
std::string log_number(double v);
std::string log_number(float v);

}  // namespace brev
