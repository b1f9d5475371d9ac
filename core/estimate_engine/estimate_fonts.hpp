#pragma once
// The report fonts: the embedded files behind a fontconfig configuration that
// holds nothing else, so no system font is ever found or used.
#include <string>

#include "common/expected.hpp"

typedef struct _FcConfig FcConfig;
typedef struct _PangoFontMap PangoFontMap;

namespace brev::estimate {

// The configuration holding the embedded fonts, built once per process
// (concurrent first callers wait for one construction); fails with the cause.
Expected<FcConfig*, std::string> load_estimate_fonts();

// A font map over those fonts for the calling thread only: Pango font maps
// are not thread-safe, so two compilations never share one. Owned by the
// thread; fails like load_estimate_fonts.
Expected<PangoFontMap*, std::string> thread_font_map();

}  // namespace brev::estimate
