#pragma once
// A generated page drawn the way CAD programs write sheets: the drawing in
// its own units under one scaling transform, blocks placed by transforms of
// their own, layers of colour and line weight, thousands of short polylines
// (ducts with square bends, pipes, leaders with arrowheads), dashed lines,
// hatching and symbols clipped to their outlines, words at every angle and a
// few pictures. Each seed gives another page of the same kinds.
#include <filesystem>

namespace brev::testing {

struct CadPageOptions {
    float width = 1700, height = 1150;  // points
    int polylines = 4000;
    int hatches = 16;
    int clipped_groups = 40;
    int words = 500;
    int images = 6;
};

// Writes a one-page PDF; throws std::runtime_error when MuPDF fails.
void write_cad_page_pdf(const std::filesystem::path& path, unsigned seed, const CadPageOptions& options = {});

}  // namespace brev::testing
