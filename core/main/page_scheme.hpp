#pragma once
// The "brevantile" page-image scheme as a pure function of the state and the
// request address, so the shell and the harness serve it alike.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "doc_state/app_state.hpp"

namespace brev {

struct SchemeResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

SchemeResponse handle_page_image_request(AppState& state, const std::string& uri);

}  // namespace brev
