/*
 * Makes the embedded fonts usable by Pango without installing them. Each font is copied into an
 * in-memory file, whose path is added to a private fontconfig configuration. That configuration is
 * built once and shared by the process, while each calling thread gets a font map of its own
 * attached to it.
 */
#include "estimate_engine/estimate_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "assets/fonts/embedded_fonts.h"
#include "common/files.hpp"

namespace brev::estimate {
namespace {

// fontconfig, FreeType and HarfBuzz all open fonts by path, so each embedded
// font becomes an anonymous in-memory file reachable through /proc; nothing is
// written to disk and nothing is left behind.
Expected<std::string, std::string> memory_file_path(const brev_embedded_font& font) {
    const int fd = ::memfd_create(font.file_name, MFD_CLOEXEC);
    if (fd < 0) return fail(std::string("memfd_create: ") + errno_text(errno));
    const auto* p = font.begin;
    while (p < font.end) {
        // A write may take only part of the data, so the loop advances by what was written and
        // tries again with the rest.
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(font.end - p));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero sets no errno, so EIO stands in for the cause.
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(std::string("writing ") + font.file_name + ": " + errno_text(err));
        }
        p += n;
    }
    // The descriptor stays open for the life of the process: the fonts do too.
    return "/proc/self/fd/" + std::to_string(fd);
}

Expected<FcConfig*, std::string> build_config() {
    FcConfig* config = FcConfigCreate();
    if (!config) return fail(std::string("FcConfigCreate failed"));
    std::size_t count = 0;
    const brev_embedded_font* fonts = brev_embedded_fonts(&count);
    for (std::size_t i = 0; i < count; ++i) {
        auto path = memory_file_path(fonts[i]);
        if (!path) {
            // Until it is returned, the configuration belongs to this function, so both failure
            // paths must destroy it.
            FcConfigDestroy(config);
            return fail(std::move(path).error());
        }
        if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path->c_str()))) {
            FcConfigDestroy(config);
            return fail(std::string("fontconfig refused ") + fonts[i].file_name);
        }
    }
    return config;
}

struct ThreadFontMap {
    PangoFontMap* map = nullptr;
    ~ThreadFontMap() {
        if (map) g_object_unref(map);
    }
};

}  // namespace

Expected<FcConfig*, std::string> load_estimate_fonts() {
    // The outcome is stored whether good or bad: after a failure, later calls return the same
    // error and do not try again.
    static const Expected<FcConfig*, std::string> config = build_config();
    return config;
}

Expected<PangoFontMap*, std::string> thread_font_map() {
    thread_local ThreadFontMap holder;
    // Only a finished map is stored, so a thread whose earlier call failed goes through the steps
    // below again.
    if (holder.map) return holder.map;
    BREV_TRY(config, load_estimate_fonts());
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) return fail(std::string("Pango has no FreeType font map"));
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), *config);
    // The holder keeps the one reference and drops it when the thread ends. Callers must not unref
    // the map or use it beyond the thread's life.
    holder.map = map;
    return map;
}

}  // namespace brev::estimate
