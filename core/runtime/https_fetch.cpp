#include "runtime/https_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace brev::https {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than a byte a second for a minute has stalled.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;

struct Transfer {
    CURL* curl;
    FetchSink& sink;
    bool started = false;
    std::optional<std::string> refusal;
};

Step start(Transfer& t) {
    t.started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return t.sink.started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    Step step = t.started ? Step() : start(t);
    if (step) step = t.sink.chunk(data, n);
    if (step) return n;
    t.refusal = step.error();
    return 0;  // any other count stops the transfer
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& t = *static_cast<Transfer*>(user);
    return t.sink.cancelled && t.sink.cancelled() ? 1 : 0;  // non-zero stops the transfer
}

bool global_init() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

}  // namespace

Step check_https_address(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    std::string head = url.substr(0, scheme.size());
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    if (head != scheme || url.size() == scheme.size() || url[scheme.size()] == '/')
        return fail("only https addresses are fetched, not \"" + url + "\"");
    return {};
}

Step fetch_https(const std::string& url, const FetchOptions& options, FetchSink& sink) {
    if (auto checked = check_https_address(url); !checked) return checked;
    if (!global_init()) return fail(std::string("cannot start libcurl"));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail(std::string("cannot start a transfer"));
    Transfer t{curl.get(), sink, false, std::nullopt};
    char detail[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The check above and libcurl's own: a redirect to another scheme fails too.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Brevantile-Updater");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());

    const CURLcode rc = curl_easy_perform(c);
    if (t.refusal) return fail(*t.refusal);
    if (rc == CURLE_ABORTED_BY_CALLBACK) return fail("cannot fetch " + url + ": the transfer was cancelled");
    if (rc != CURLE_OK) {
        std::string why = curl_easy_strerror(rc);
        if (detail[0] != '\0') why += std::string(": ") + detail;
        return fail("cannot fetch " + url + ": " + why);
    }
    return t.started ? Step() : start(t);  // an empty body
}

}  // namespace brev::https
