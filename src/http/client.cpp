#include "http/client.hpp"

#include "http/redirect.hpp"
#include "log/log.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>

namespace brask::http {
namespace {

// Idle request handles kept per client; each keeps its open connections.
constexpr std::size_t kIdleHandles = 8;

// Redirects that one request follows; one more fails it.
constexpr int kMaxRedirects = 10;

// The receive buffer of a request, the most a body chunk handed on can hold. Large
// pieces halve the calls and writes of a big download against libcurl's 16 KiB;
// the command-line tool uses about as much.
constexpr long kReceiveBuffer = 128 * 1024;

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Room for `more` bytes: the buffer grows by half again, never past the limit,
// so a body near the limit is not left with up to twice its size reserved.
void make_room(std::string& body, std::size_t more, std::size_t limit) {
    const std::size_t need = body.size() + more;
    if (need <= body.capacity()) return;
    body.reserve(std::min(std::max(need, body.capacity() + body.capacity() / 2), limit));
}

// Content-Length: digits (a leading "+" allowed) that fit 64 bits.
std::optional<std::uint64_t> parse_length(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    std::uint64_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
}

// The length of the body that a head announces: its first valid Content-Length,
// unless the body comes in chunks.
std::optional<std::uint64_t> announced_length(const Headers& headers) {
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : headers) {
        if (name == "content-length" && !length) length = parse_length(value);
        if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) return std::nullopt;
    }
    return length;
}

Status global_init() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    return {};
}

ErrorKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return ErrorKind::invalid_url;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return ErrorKind::resolve;
        case CURLE_COULDNT_CONNECT: return ErrorKind::connect;
        case CURLE_OPERATION_TIMEDOUT: return ErrorKind::timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return ErrorKind::tls;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return ErrorKind::transfer;
        default: return ErrorKind::other;
    }
}

// What a failing handler threw, in a few words.
std::string describe_exception(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown exception";
    }
}

// A short reason for the one-line text of a body failure.
std::string short_reason(ErrorKind kind, CURLcode code) {
    switch (kind) {
        case ErrorKind::timeout: return "operation timed out";
        case ErrorKind::aborted: return "stopped by the receiver";
        default:
            if (code == CURLE_PARTIAL_FILE) return "connection closed before the whole body arrived";
            if (code == CURLE_RECV_ERROR) return "connection lost";
            return curl_easy_strerror(code);
    }
}

// libcurl's callbacks are C: no exception may leave them. A debug line that cannot
// be written is dropped.
int log_curl_text(CURL*, curl_infotype type, char* data, size_t size, void*) noexcept {
    try {
        std::string_view text = trim(std::string_view(data, size));
        if (text.empty()) return 0;
        if (type == CURLINFO_TEXT) {
            log::write(log::Level::Debug, log::kHttpClient, text);
        } else if (type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT) {
            if (log::enabled(log::Level::Trace, log::kHttpClient))
                log::write(log::Level::Trace, log::kHttpClient,
                           std::string(type == CURLINFO_HEADER_IN ? "< " : "> ") + std::string(text));
        }
    } catch (...) {
    }
    return 0;
}

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* file) noexcept {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    if (SSL_CTX_load_verify_locations(ctx, static_cast<const char*>(file), nullptr) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
    auto key = lower(name);
    for (const auto& [n, v] : headers)
        if (n == key) return v;
    return std::nullopt;
}

// What all copies of one client share: options, the share handle (DNS cache and
// TLS sessions) and idle request handles with their open connections.
// Connections are not put into the share handle: libcurl does not support a
// shared connection cache used by concurrent threads.
struct HttpClient::Shared {
    ClientOptions options;
    std::string extra_ca;  // options.extra_ca_file as text, kept for the TLS callback
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex idle_mutex;
    std::vector<CURL*> idle;

    ~Shared() {
        for (CURL* handle : idle) curl_easy_cleanup(handle);
        if (share) curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
        static_cast<Shared*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) noexcept {
        static_cast<Shared*>(self)->locks[data].unlock();
    }

    CURL* take_handle() {
        {
            std::lock_guard guard(idle_mutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                curl_easy_reset(handle);  // keeps its connections
                return handle;
            }
        }
        return curl_easy_init();
    }

    void give_back(CURL* handle) {
        {
            std::lock_guard guard(idle_mutex);
            if (idle.size() < kIdleHandles) {
                idle.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }
};

namespace {

// A redirect the request does not follow, and why.
struct RedirectFailure {
    ErrorKind kind;
    std::string cause;
};

// The state of one request while libcurl runs it, one answer after the other when
// redirects lead on. Its callbacks let no exception out: a failure inside ends the
// transfer and is kept for the error.
struct Transfer {
    CURL* handle = nullptr;
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    bool head_only = false;   // a HEAD request: no answer brings a body
    bool https_only = false;  // every address the request goes to must be https

    // The answer being received.
    int status = 0;
    Headers headers;

    std::optional<ResponseHead> head;  // set once the final answer's head is complete
    bool stopped_at_head = false;
    bool aborted_in_body = false;
    std::exception_ptr failure;                   // what a callback threw
    std::optional<std::string> redirect;          // where the answer just received leads on
    std::optional<RedirectFailure> unfollowed;    // a redirect that ended the request

    // The read time-out: how long the answer may go without sending anything.
    std::optional<std::chrono::seconds> read_timeout;
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
    bool read_timed_out = false;

    // Called by libcurl about once a second, and whenever data moves.
    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
        auto& t = *static_cast<Transfer*>(self);
        if (!t.read_timeout || std::chrono::steady_clock::now() - t.last_data < *t.read_timeout) return 0;
        t.read_timed_out = true;
        return 1;
    }

    // Any other answer than `size * count` ends the transfer.
    static size_t on_header(char* data, size_t size, size_t count, void* self) noexcept {
        auto& t = *static_cast<Transfer*>(self);
        try {
            return t.take_header_line(std::string_view(data, size * count));
        } catch (...) {
            t.failure = std::current_exception();
            return 0;
        }
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) noexcept {
        auto& t = *static_cast<Transfer*>(self);
        try {
            return t.take_body(std::string_view(data, size * count));
        } catch (...) {
            t.failure = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
    }

    size_t take_header_line(std::string_view data) {
        last_data = std::chrono::steady_clock::now();
        std::string_view line = trim(data);
        if (line.starts_with("HTTP/")) {
            // A new answer begins (after an interim answer).
            headers.clear();
            status = 0;
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                auto code = line.substr(space + 1, 3);
                std::from_chars(code.data(), code.data() + code.size(), status);
            }
        } else if (line.empty()) {
            // An interim answer (1xx) goes on, as do trailers after a head taken.
            if (head || redirect || status < 200) return data.size();
            if (auto location = redirect_location()) return take_redirect(*location) ? data.size() : 0;
            return complete_head() ? data.size() : 0;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
        }
        return data.size();
    }

    size_t take_body(std::string_view data) {
        last_data = std::chrono::steady_clock::now();
        // Only the final answer's body is read.
        if (!head) return CURL_WRITEFUNC_ERROR;
        if (!on_chunk || !*on_chunk || data.empty()) return data.size();
        if (!(*on_chunk)(data)) {
            aborted_in_body = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return data.size();
    }

    // Where a redirect leads, taken as libcurl takes it: the first Location with a
    // value. A 304 moves nothing, and a 3xx that names no target is the final answer.
    std::optional<std::string> redirect_location() const {
        if (status < 300 || status > 399 || status == 304) return std::nullopt;
        for (const auto& [name, value] : headers)
            if (name == "location" && !value.empty()) return value;
        return std::nullopt;
    }

    // Keeps the target of the redirect whose head just ended, to be asked next.
    // False ends the transfer: the target may not or cannot be followed, or the
    // redirect announces a body, which is never read (its connection closes).
    bool take_redirect(const std::string& location) {
        char* current = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current);
        auto target = redirect_target(current ? current : "", location);
        if (https_only && (!target || scheme_of(*target) != "https")) {
            unfollowed = RedirectFailure{ErrorKind::refused_redirect,
                                         "refused to follow a redirect away from https to " + target.value_or(location)};
            return false;
        }
        if (!target) {
            unfollowed = RedirectFailure{ErrorKind::invalid_url,
                                         "cannot follow a redirect to " + location + ": " + target.error()};
            return false;
        }
        redirect = std::move(*target);
        return head_only || announced_length(headers) == 0;
    }

    // False when the caller wants no body.
    bool complete_head() {
        ResponseHead h;
        h.status = status;
        h.content_length = announced_length(headers);
        h.headers = std::move(headers);
        head = std::move(h);
        if (on_head && *on_head && !(*on_head)(*head)) {
            stopped_at_head = true;
            return false;
        }
        return true;
    }
};

Error make_error(CURL* handle, CURLcode code, const Transfer& transfer, std::string_view url, const char* detail) {
    const std::string sending = "error sending request for url (" + std::string(url) + ")";
    if (transfer.unfollowed)
        return Error{.kind = transfer.unfollowed->kind, .text = sending, .causes = {transfer.unfollowed->cause}};
    Error error;
    error.after_head = transfer.head.has_value();
    error.kind = transfer.aborted_in_body || transfer.failure ? ErrorKind::aborted
                 : transfer.read_timed_out                    ? ErrorKind::timeout
                                                              : kind_of(code);
    const std::string reason =
        transfer.failure ? "the handler of the answer failed" : short_reason(error.kind, code);
    error.text = error.after_head ? "error reading response body: " + reason : sending;
    std::string described = transfer.failure          ? describe_exception(transfer.failure)
                            : transfer.read_timed_out ? short_reason(ErrorKind::timeout, code)
                            : detail[0]               ? std::string(trim(detail))
                                                      : curl_easy_strerror(code);
    if (transfer.failure && !error.after_head) error.causes.push_back(reason);
    error.causes.push_back(described);
    // The system's own cause of a failed connect or receive (handles that failed
    // are never reused, so the value belongs to this request).
    long os_error = 0;
    bool system_failure = error.kind == ErrorKind::connect || error.kind == ErrorKind::transfer;
    if (system_failure && curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error != 0) {
        error.causes.push_back(std::system_category().message(static_cast<int>(os_error)) + " (os error " +
                               std::to_string(os_error) + ")");
    }
    return error;
}

}  // namespace

Result<HttpClient> HttpClient::create(ClientOptions options) {
    if (auto ready = global_init(); !ready) return fail(ready.error());
    auto shared = std::make_shared<Shared>();
    shared->options = std::move(options);
    shared->extra_ca = shared->options.extra_ca_file.string();
    shared->share = curl_share_init();
    if (!shared->share) return fail("could not create the connection share");
    curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
    for (auto option : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (auto code = curl_share_setopt(shared->share, CURLSHOPT_SHARE, option); code != CURLSHE_OK)
            return fail(curl_share_strerror(code));
    }
    return HttpClient(std::move(shared));
}

const ClientOptions& HttpClient::options() const { return shared_->options; }

namespace {

enum class Method { get, head };

// Runs the request on `handle` and follows each redirect to the address it names.
// libcurl follows none itself, so that every address is checked before it is asked
// and no redirect's body is read. The total time-out covers the whole chain.
CURLcode run_following_redirects(CURL* handle, Transfer& transfer, std::string address, const ClientOptions& options,
                                 char* detail) {
    const auto start = std::chrono::steady_clock::now();
    for (int followed = 0;; ++followed) {
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        if (options.total_timeout) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *options.total_timeout - (std::chrono::steady_clock::now() - start));
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, left.count())));
        }
        detail[0] = '\0';
        const CURLcode code = curl_easy_perform(handle);
        if (!transfer.redirect) return code;
        if (followed == kMaxRedirects) {
            transfer.unfollowed = RedirectFailure{
                ErrorKind::transfer, "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed"};
            return code;
        }
        address = std::move(*transfer.redirect);
        transfer.redirect.reset();
        log::write(log::Level::Debug, log::kHttpClient, "following a redirect to " + address);
    }
}

std::expected<ResponseHead, Error> perform(HttpClient::Shared& shared, Method method, std::string_view url,
                                           const Headers& headers, const HeadHandler& on_head,
                                           const ChunkHandler& on_chunk) {
    CURL* handle = shared.take_handle();
    if (!handle) {
        return std::unexpected(Error{.kind = ErrorKind::other,
                                     .text = "error sending request for url (" + std::string(url) + ")",
                                     .causes = {"could not create a request handle"}});
    }
    const ClientOptions& options = shared.options;
    const std::string url_text(url);
    const bool https_only = options.stay_on_https && scheme_of(url) == "https";
    Transfer transfer{.handle = handle,
                      .on_head = &on_head,
                      .on_chunk = &on_chunk,
                      .head_only = method == Method::head,
                      .https_only = https_only,
                      .read_timeout = options.read_timeout};
    char detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_SHARE, shared.share);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    // A request kept on https is refused by libcurl too at any other address,
    // should one get by the check of its redirects.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, https_only ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, each one checked
    // Behind a proxy the tunnel's own "200 Connection established" is no answer.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (method == Method::head) {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    }
    if (options.connect_timeout) curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
    if (options.read_timeout) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (!options.user_agent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (!shared.extra_ca.empty()) {
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, shared.extra_ca.data());
    }

    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : headers) header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
    if (header_list) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list);

    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    if (log::enabled(log::Level::Debug, log::kHttpClient)) {
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &log_curl_text);
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    }

    const CURLcode code = run_following_redirects(handle, transfer, url_text, options, detail);
    std::expected<ResponseHead, Error> answer;
    if ((code == CURLE_OK || transfer.stopped_at_head) && transfer.head) {
        answer = std::move(*transfer.head);
    } else if (code != CURLE_OK || transfer.unfollowed) {
        answer = std::unexpected(make_error(handle, code, transfer, url_text, detail));
    } else {
        answer = std::unexpected(Error{.kind = ErrorKind::transfer,
                                       .text = "error sending request for url (" + url_text + ")",
                                       .causes = {"the server sent no complete response head"}});
    }

    curl_slist_free_all(header_list);
    if (code == CURLE_OK) {
        shared.give_back(handle);
    } else {
        curl_easy_cleanup(handle);  // with whatever state the failure left
    }
    return answer;
}

}  // namespace

std::expected<ResponseHead, Error> HttpClient::get(std::string_view url, const Headers& headers,
                                                   const HeadHandler& on_head, const ChunkHandler& on_chunk) const {
    return perform(*shared_, Method::get, url, headers, on_head, on_chunk);
}

std::expected<ResponseHead, Error> HttpClient::head(std::string_view url, const Headers& headers) const {
    return perform(*shared_, Method::head, url, headers, {}, {});
}

std::expected<Response, Error> HttpClient::get_all(std::string_view url, std::uint64_t max_body,
                                                   const Headers& headers) const {
    const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(max_body, SIZE_MAX));
    std::string body;
    bool too_large = false;
    const auto on_head = [&](const ResponseHead& h) {
        if (!h.success()) return false;
        if (h.content_length && *h.content_length > limit) {
            too_large = true;
            return false;
        }
        if (h.content_length) body.reserve(static_cast<std::size_t>(*h.content_length));
        return true;
    };
    const auto on_chunk = [&](std::string_view chunk) {
        if (chunk.size() > limit - body.size()) {
            too_large = true;
            return false;
        }
        make_room(body, chunk.size(), limit);
        body.append(chunk);
        return true;
    };
    auto head = get(url, headers, on_head, on_chunk);
    if (too_large) return std::unexpected(body_too_large(limit));
    if (!head) return std::unexpected(std::move(head.error()));
    return Response{std::move(*head), std::move(body)};
}

}  // namespace brask::http
