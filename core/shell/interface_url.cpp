/*
 * Builds full page addresses and marks a restarted page's address, keeping the query ahead of the
 * fragment.
 */
#include "shell/interface_url.hpp"

#include "shell/permissions.hpp"

namespace brev::shell {

std::string interface_url(const std::string& path_or_url) {
    if (is_interface_origin(path_or_url)) return path_or_url;
    std::string path = path_or_url;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return std::string(kInterfaceOrigin) + path;
}

std::string restarted_url(const char* page_uri) {
    std::string url = page_uri && is_interface_origin(page_uri) ? page_uri : interface_url("index.html");
    const std::size_t hash = url.find('#');
    std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
    // Without a fragment, hash is npos and the address keeps its full length.
    url.resize(std::min(hash, url.size()));
    const std::size_t query = url.find('?');
    if (query != std::string::npos) {
        // The added ampersands make only a whole parameter match, so "xrestarted=1" does not
        // count.
        const std::string q = "&" + url.substr(query + 1) + "&";
        if (q.find("&restarted=1&") != std::string::npos) return url + fragment;
    }
    // "/a?m=1#x" becomes "/a?m=1&restarted=1#x".
    url += query == std::string::npos ? "?" : (url.back() == '?' || url.back() == '&' ? "" : "&");
    return url + "restarted=1" + fragment;
}

}  // namespace brev::shell
