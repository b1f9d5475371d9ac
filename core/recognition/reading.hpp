#pragma once
// What recognition read, in the forms its users want: a page's text with its
// confidences and its characters (ingestion, search), or a region's text on
// one line (the region command).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_text.h"
#include "recognition/tesseract_engine.hpp"

namespace brev::recognition {

// Words separated by a space, a line feed after each line and another after
// each block.
std::string glyph_text(const std::vector<Glyph>& glyphs);

// The mean of Tesseract's word confidences (0 to 100), each word counted
// once; none when no word was read.
std::optional<float> mean_word_confidence(const std::vector<Glyph>& glyphs);

// The mean word confidence of every line of glyph_text, in the order of its
// line feeds; 0 for the empty line after a block.
std::vector<float> line_confidences(const std::vector<Glyph>& glyphs);

// The glyphs as page characters, with one space between the words of a line
// as the text layer has it, so that phrases can be searched.
std::vector<PageCharBox> page_chars_of(const std::vector<Glyph>& glyphs);

// The glyphs on one line: a space between words and between lines, none at
// either end.
std::string region_text(const std::vector<Glyph>& glyphs);

struct PageReading {
    std::string text;                 // glyph_text
    std::optional<float> confidence;  // mean word confidence; none when nothing was read
    std::vector<float> line_confidences;
    std::vector<PageCharBox> chars;
};

PageReading page_reading(const std::vector<Glyph>& glyphs);

// A whole scanned page cleaned as asked (in its own pixels) and read.
PageReading read_page(Engine& engine, GrayScan& scan, const Cleaning& cleaning, const Progress& progress = {});

// A framed area, cleaned, ruling lines removed, its blocks found as the
// tesseract command finds them and each read as one block, upright or, when
// it is tall and narrow and its text runs up or down the page, turned to
// read it; words that the area's edge cuts (and lines that its top or
// bottom edge cuts) and words of marks alone that Tesseract is unsure of
// are left out.
// The area's pixels are cleaned in place.
std::string read_region(Engine& engine, GrayScan& scan);

}  // namespace brev::recognition
