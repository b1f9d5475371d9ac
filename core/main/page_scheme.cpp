// Until the PDF engine serves pages, every request answers 404 with the
// scheme's CORS header.
#include "main/page_scheme.hpp"

namespace brev {

SchemeResponse handle_page_image_request(AppState&, const std::string&) {
    SchemeResponse r;
    r.status = 404;
    r.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return r;
}

}  // namespace brev
