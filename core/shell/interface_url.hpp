#pragma once
// The addresses of the interface's pages.
#include <string>

namespace brev::shell {

// Full address of an interface path ("index.html", "/?mode=viewer").
std::string interface_url(const std::string& path_or_url);

// The page's address with "restarted=1" in its query, which tells the
// interface that its view was started again after its process died.
std::string restarted_url(const char* page_uri);

}  // namespace brev::shell
