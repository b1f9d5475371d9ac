/*
 * Fetches an https address with libcurl and hands the body to the caller's sink piece by piece.
 * fetch_https checks the address, sets up one handle and blocks in curl_easy_perform, which calls
 * on_body and on_progress on the same thread with the shared Transfer. The sink hears started
 * once, before the first chunk or after an empty body, and an error from it ends the fetch with
 * its own text. Nothing here clears the flag set by cancel_all_fetches, so later fetches fail as
 * well.
 */
#include "runtime/https_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace brev::https {
namespace {

constexpr std::chrono::seconds kConnectTimeout{30};
constexpr long kMaxRedirects = 5;

std::atomic<bool> g_all_cancelled{false};

// A positive whole number of seconds from the environment, else nothing.
std::optional<std::chrono::seconds> seconds_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "30s", "abc", "0" and "-5" all count as not set.
    if (*end != '\0' || value <= 0) return std::nullopt;
    return std::chrono::seconds(value);
}

std::chrono::seconds lowered(std::chrono::seconds value, const char* variable) {
    const auto bound = seconds_from_environment(variable);
    // The environment can only shorten a bound: 600 s with the variable at 60 gives 60, with 900
    // it stays 600.
    return bound ? std::min(value, *bound) : value;
}

// What the libcurl callbacks reach through their user pointer; it must live until
// curl_easy_perform returns.
struct Transfer {
    CURL* curl;
    FetchSink& sink;
    bool started = false;
    std::optional<std::string> refusal;
};

Step start(Transfer& t) {
    // Set before the sink is asked, so it is not asked twice even when it refuses.
    t.started = true;
    // libcurl gives -1 when the host names no length, which the sink sees as no value.
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return t.sink.started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                      : std::nullopt);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The sink is started only when body bytes arrive, because by then the headers, and with them
    // the length, are known.
    Step step = t.started ? Step() : start(t);
    if (step) step = t.sink.chunk(data, n);
    if (step) return n;
    // Kept because libcurl itself would report only a general write error.
    t.refusal = step.error();
    return 0;  // any other count stops the transfer
}

bool is_cancelled(const FetchSink& sink) { return g_all_cancelled.load() || (sink.cancelled && sink.cancelled()); }

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return is_cancelled(static_cast<Transfer*>(user)->sink) ? 1 : 0;  // non-zero stops the transfer
}

// A timeout names the bound it met: the lowest speed, as libcurl says, or
// the deadline. libcurl's own clock may end the transfer a little before
// ours reads the deadline, hence the slack.
std::string timeout_text(std::chrono::steady_clock::duration took, const FetchBounds& bounds, const char* detail) {
    // libcurl has one code for all its timeouts, so only the text in the error buffer tells a
    // stall from the rest.
    if (std::string_view(detail).rfind("Operation too slow", 0) == 0)
        return "the host sent less than " + std::to_string(kLowestSpeedBytes) + " bytes a second for " +
               std::to_string(bounds.stall.count()) + " s";
    // With a deadline of 60 s, a transfer ended after 59.8 s is put down to the deadline, one
    // ended after 59.7 s is not.
    if (took + std::chrono::milliseconds(250) >= bounds.deadline)
        return "the host did not send its whole answer within " + std::to_string(bounds.deadline.count()) + " s";
    // What remains is a timeout short of the deadline, such as the one for connecting.
    return std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
           (detail[0] != '\0' ? std::string(": ") + detail : "");
}

struct UrlHandle {
    CURLU* h = curl_url();
    ~UrlHandle() { curl_url_cleanup(h); }
};

bool global_init() {
    // The static runs the set-up once, even with several threads fetching at the same time, and
    // remembers a failure for the life of the process.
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

FetchBounds fetch_bounds(const FetchOptions& options) {
    return FetchBounds{lowered(options.deadline, "BREVANTILE_FETCH_DEADLINE_SECONDS"),
                       lowered(kStallTime, "BREVANTILE_FETCH_STALL_SECONDS")};
}

Expected<std::string, std::string> with_query(const std::string& url, const std::string& name,
                                              const std::string& value) {
    UrlHandle u;
    if (u.h == nullptr) return fail(std::string("cannot start libcurl's address parser"));
    if (const CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
        return fail("\"" + url + "\" is not an address: " + curl_url_strerror(rc));
    const std::string pair = name + "=" + value;
    // libcurl joins the pair to an existing query with "&" and encodes it except for its first
    // "=", so q and "a&b" become q=a%26b. The name must therefore hold no "=" of its own.
    if (const CURLUcode rc = curl_url_set(u.h, CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE);
        rc != CURLUE_OK)
        return fail("cannot add a query to \"" + url + "\": " + curl_url_strerror(rc));
    char* out = nullptr;
    if (const CURLUcode rc = curl_url_get(u.h, CURLUPART_URL, &out, 0); rc != CURLUE_OK)
        return fail("cannot write the address \"" + url + "\": " + curl_url_strerror(rc));
    // The text belongs to libcurl and is copied before it is freed.
    std::string built(out);
    curl_free(out);
    return built;
}

void cancel_all_fetches() { g_all_cancelled = true; }

Step fetch_https(const std::string& url, const FetchOptions& options, FetchSink& sink) {
    if (auto checked = check_https_address(url); !checked) return checked;
    // The progress callback would stop this fetch as well, but only after a connection had been
    // attempted.
    if (g_all_cancelled.load()) return fail("cannot fetch " + url + ": the transfer was cancelled");
    const FetchBounds bounds = fetch_bounds(options);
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
    // A status of 400 or above fails the fetch; otherwise the host's error page would reach the
    // sink as if it were the file.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which would disturb the other threads of
    // the process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // With a deadline of 10 s the connection gets 10 s, not the usual 30.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min(kConnectTimeout, bounds.deadline).count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(bounds.deadline.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowestSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(bounds.stall.count()));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to name the host being contacted.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Brevantile-Updater");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // The progress callback is off by default. Without this line on_progress would not run and a
    // transfer could not be cancelled.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());

    const auto began = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(c);
    // Looked at before the code from libcurl, which for a refusal would be a write error that
    // hides the sink's reason.
    if (t.refusal) return fail(*t.refusal);
    if (rc == CURLE_ABORTED_BY_CALLBACK) return fail("cannot fetch " + url + ": the transfer was cancelled");
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return fail("cannot fetch " + url + ": " +
                    timeout_text(std::chrono::steady_clock::now() - began, bounds, detail));
    if (rc != CURLE_OK) {
        std::string why = curl_easy_strerror(rc);
        if (detail[0] != '\0') why += std::string(": ") + detail;
        return fail("cannot fetch " + url + ": " + why);
    }
    // The sink may still refuse here, and that becomes the result.
    return t.started ? Step() : start(t);  // an empty body
}

}  // namespace brev::https
