#pragma once
// The application context: what the shell reads at start-up.
#include <span>
#include <string>
#include <vector>

#include "shell/asset_table.hpp"

namespace brev::shell {

struct WindowConfig {
    std::string label;
    std::string url;  // a path of the interface origin, or an absolute address on it
    std::string title;
    int width = 800;
    int height = 600;
    bool decorated = true;
    bool transparent = false;
};

// What the shell reads at start-up: identity, the configured window, the
// interface's files and the default window icon.
struct AppContext {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::vector<WindowConfig> windows;
    std::span<const EmbeddedAsset> assets;
    std::vector<unsigned char> default_icon_rgba;  // 32 x 32
};

// Builds the context from the embedded table; throws when the table has no
// usable entry page.
AppContext generate_context(std::span<const EmbeddedAsset> assets);

}  // namespace brev::shell
