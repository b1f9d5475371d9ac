/*
 * Fills the start-up record with the identity strings, the main window, the embedded files and an
 * icon drawn in code. The entry page is served once as a trial, so a missing or damaged page
 * throws here rather than showing up later in a window. The files are passed on as a span, so the
 * table must outlive the context.
 */
#include "shell/app_context.hpp"

#include <algorithm>
#include <stdexcept>

#include "runtime/app_paths.hpp"

namespace brev::shell {
namespace {

std::vector<unsigned char> default_icon() {
    // A rounded square in the product colour with a light bar: enough for a
    // task switcher.
    std::vector<unsigned char> rgba(32 * 32 * 4, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Distance to the inner square 4..27, zero inside it. Pixel (0,0) gives 16 + 16 = 32,
            // over 16, and stays transparent; (0,4) gives 16 and is drawn.
            const int dx = std::max({0, 4 - x, x - 27}), dy = std::max({0, 4 - y, y - 27});
            if (dx * dx + dy * dy > 16) continue;
            unsigned char* p = &rgba[(y * 32 + x) * 4];
            const bool bar = x >= 9 && x <= 13 && y >= 7 && y <= 24;
            p[0] = bar ? 240 : 37;
            p[1] = bar ? 244 : 99;
            p[2] = bar ? 255 : 235;
            p[3] = 255;
        }
    return rgba;
}

}  // namespace

AppContext generate_context(std::span<const EmbeddedAsset> assets) {
    AppContext c;
    c.identifier = kAppIdentifier;
    c.product_name = "Brevantile";
    c.version = "0.1.0";
    c.assets = assets;
    const ServedAsset entry = serve_interface_path(assets, "/index.html");
    if (entry.status != 200 || entry.mime != "text/html")
        throw std::runtime_error("the embedded interface has no entry page");
#ifdef BREVANTILE_DEV_SERVER
    const std::string main_url = "http://127.0.0.1:1420/";
#else
    const std::string main_url = "index.html";
#endif
    c.windows.push_back(WindowConfig{"main", main_url, "Brevantile", 1280, 800, false, true});
    c.default_icon_rgba = default_icon();
    return c;
}

}  // namespace brev::shell
