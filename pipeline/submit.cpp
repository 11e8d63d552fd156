// Inventory submission: the payload, one HTTP(S) POST through libcurl, and the answer.
#include "pipeline/submit.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/version.h"
#include "common/error.h"
#include "common/utf8.h"
#include "pipeline/submit_detail.h"
#include "platform/process.h"
#include "platform/proxy.h"

namespace inventory {
namespace submit_detail {
namespace {

constexpr std::string_view PROGRESS_MESSAGE = "Đang gửi dữ liệu về server...";
constexpr std::string_view CONNECTION_MESSAGE = "Không kết nối được server: ";
constexpr std::string_view HTTP_STATUS_MESSAGE = "Server trả lỗi HTTP ";

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

constexpr std::string_view SETUP_MESSAGE = "Không chuẩn bị được kết nối HTTP: ";

[[noreturn]] void fail_setup(std::string_view reason) {
    throw Error(std::string(SETUP_MESSAGE) + std::string(reason));
}
[[noreturn]] void fail_setup(CURLcode code) { fail_setup(curl_easy_strerror(code)); }

// curl_global_init must run once before any handle exists; the window starts submissions on
// worker threads, and a function-local static is the one initialisation they all wait for.
void ensure_curl_initialised() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) fail_setup(init);
}

// The option's value type must be the one libcurl reads for it (long, curl_off_t, a pointer).
template <typename T>
void set_option(CURL* handle, CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK) fail_setup(code);
}

template <typename T>
T get_info(CURL* handle, CURLINFO info) {
    T value{};
    const CURLcode code = curl_easy_getinfo(handle, info, &value);
    if (code != CURLE_OK) {
        throw Error(std::string("Không đọc được thông tin về lần gửi: ") +
                    curl_easy_strerror(code));
    }
    return value;
}

void append_header(HeaderList& list, const std::string& line) {
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) throw std::bad_alloc();
    if (!list) list.reset(head);  // later lines are linked in behind the same head
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme as RFC 3986 writes it (a letter, then letters, digits, "+", "-", "."), lower-cased.
std::optional<std::string> url_scheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(url[0])) {
        return std::nullopt;
    }
    std::string scheme;
    for (const char c : url.substr(0, colon)) {
        const bool allowed =
            is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed) return std::nullopt;
        scheme.push_back(ascii_lower(c));
    }
    return scheme;
}

// The authority of a URL ("//" up to the path, query or fragment), or none without "//".
// libcurl is lenient about the slashes after the scheme and would take "https:/api.php" (from
// a base URL of only "https://") to name the host "api.php"; here it names none.
std::optional<std::string_view> url_authority(std::string_view url) {
    const std::string_view rest = url.substr(url.find(':') + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    return rest.substr(2, rest.find_first_of("/?#", 2) - 2);
}

// The header line that sends the key unchanged. curl drops a header whose value is blank
// unless it is written as "Name;".
std::string api_key_header(const std::string& api_key) {
    if (api_key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        // A line break would end the header early and let the rest pose as headers of its own.
        throw Error(
            "Không gửi được API key trong tiêu đề HTTP: key chứa ký tự xuống dòng hoặc ký tự "
            "NUL.");
    }
    if (api_key.find_first_not_of(" \t\v\f") == std::string::npos) return "X-API-Key;";
    return "X-API-Key: " + api_key;
}

// libcurl's own words for this failure: the detail it wrote for it (which names the host,
// the certificate problem, the limit), else the description of the code.
std::string describe(CURLcode code, const char* detail) {
    return detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

using Clock = std::chrono::steady_clock;

// The wait limit, measured here rather than by libcurl's low-speed rule: that rule averages
// the rate over the limit, so it cuts a slow but live answer (a byte every few seconds)
// and gives up on a silent one only some seconds after the limit.
struct Silence {
    std::chrono::milliseconds limit;
    bool connected = false;  // before that, the connect limit applies
    curl_off_t sent = 0;
    Clock::time_point last_moved{};
    bool exceeded = false;

    void moved() { last_moved = Clock::now(); }
};

// Called once the connection (with its TLS handshake) stands, before the request goes out.
int on_connected(void* user, char* /*ip*/, char* /*local_ip*/, int /*remote_port*/,
                 int /*local_port*/) {
    auto* silence = static_cast<Silence*>(user);
    silence->connected = true;
    silence->moved();
    return CURL_PREREQFUNC_OK;
}

// True once no data has moved for the limit since the connection stood.
bool exceeded(Silence& silence) {
    if (!silence.connected || Clock::now() - silence.last_moved < silence.limit) return false;
    silence.exceeded = true;
    return true;
}

// libcurl calls this whenever the transfer advances: sending counts as data moving.
int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
                curl_off_t ulnow) {
    auto* silence = static_cast<Silence*>(user);
    if (silence->connected && ulnow != silence->sent) {
        silence->sent = ulnow;
        silence->moved();
    }
    return exceeded(*silence) ? 1 : 0;
}

struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};

// The transfer, driven here rather than by curl_easy_perform, whose idle waits of up to a
// second would let a silence run on for up to a second past the limit: each wait here
// ends when the limit would be reached.
CURLcode perform(CURL* handle, Silence& silence) {
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) fail_setup("curl_multi_init");
    CURLMcode state = curl_multi_add_handle(multi.get(), handle);
    if (state != CURLM_OK) fail_setup(curl_multi_strerror(state));
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        state = curl_multi_perform(multi.get(), &running);
        if (state != CURLM_OK) break;
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        if (exceeded(silence)) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        auto wait = std::chrono::milliseconds(1000);
        if (silence.connected) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                silence.limit - (Clock::now() - silence.last_moved));
            wait = std::clamp(left, std::chrono::milliseconds(1), wait);
        }
        state = curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
        if (state != CURLM_OK) break;
    }
    curl_multi_remove_handle(multi.get(), handle);
    if (state != CURLM_OK) fail_setup(curl_multi_strerror(state));
    return result;
}

struct Answer {
    std::string body;
    std::exception_ptr failure;  // an exception must not cross libcurl's C frames
    Silence* silence = nullptr;
};

// Header bytes count as answer data moving as much as body bytes do.
std::size_t receive_header(char* /*data*/, std::size_t size, std::size_t count, void* user) {
    static_cast<Answer*>(user)->silence->moved();
    return size * count;
}

std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    answer->silence->moved();
    try {
        answer->body.append(data, size * count);
        return size * count;
    } catch (...) {
        answer->failure = std::current_exception();
        return 0;  // anything short of the whole chunk makes libcurl stop with a write error
    }
}

void configure(CURL* handle, const SubmitOptions& options, const std::string& endpoint,
               const std::string& body, const curl_slist* headers, Answer& answer,
               char* error_buffer) {
    set_option(handle, CURLOPT_ERRORBUFFER, error_buffer);
    set_option(handle, CURLOPT_NOSIGNAL, 1L);  // signals are no way to time out on worker threads
    set_option(handle, CURLOPT_URL, endpoint.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    set_option(handle, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    set_option(handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    set_option(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A redirect would carry the key to an address nobody configured; 3xx is reported instead.
    set_option(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // check_address refuses them already; this keeps libcurl from ever sending them.
    set_option(handle, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    set_option(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    // The Windows certificate store is the system's trust store there. A revocation server
    // that cannot be reached (common behind TLS-inspecting proxies) does not fail the
    // submission; a certificate known to be revoked still does.
    set_option(handle, CURLOPT_SSL_OPTIONS,
               static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    // libcurl reads proxies from the environment only; the system's settings, where they
    // say more (Windows), are handed to it.
    if (const auto proxy = platform::system_proxy_for(endpoint)) {
        set_option(handle, CURLOPT_PROXY, proxy->c_str());
    }
    if (!options.ca_file.empty()) set_option(handle, CURLOPT_CAINFO, options.ca_file.c_str());

    // Connecting and the handshake have their own limit; afterwards a transfer that moves no
    // data for the limit (sending stalled, or no answer data arriving) ends. No overall limit.
    set_option(handle, CURLOPT_CONNECTTIMEOUT, options.wait_limit_seconds);
    set_option(handle, CURLOPT_PREREQFUNCTION, &on_connected);
    set_option(handle, CURLOPT_PREREQDATA, static_cast<void*>(answer.silence));
    set_option(handle, CURLOPT_NOPROGRESS, 0L);
    set_option(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    set_option(handle, CURLOPT_XFERINFODATA, static_cast<void*>(answer.silence));

    set_option(handle, CURLOPT_HTTPHEADER, headers);
    set_option(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set_option(handle, CURLOPT_POSTFIELDS, body.data());
    set_option(handle, CURLOPT_WRITEFUNCTION, &receive_body);
    set_option(handle, CURLOPT_WRITEDATA, static_cast<void*>(&answer));
    set_option(handle, CURLOPT_HEADERFUNCTION, &receive_header);
    set_option(handle, CURLOPT_HEADERDATA, static_cast<void*>(&answer));
}

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

// What makes a request impossible to form, found before anything is announced or opened.
void check_address(const std::string& endpoint) {
    const std::optional<std::string> scheme = url_scheme(endpoint);
    if (!scheme) {
        throw Error(
            "Địa chỉ server không có giao thức nên không tạo được yêu cầu; địa chỉ phải bắt "
            "đầu bằng http:// hoặc https://.");
    }
    if (*scheme != "http" && *scheme != "https") {
        throw Error("Địa chỉ server dùng giao thức \"" + *scheme +
                    "\", chương trình không hỗ trợ; địa chỉ phải bắt đầu bằng http:// hoặc "
                    "https://.");
    }
    const std::optional<std::string_view> authority = url_authority(endpoint);
    if (authority && authority->find('@') != std::string_view::npos) {
        // libcurl would send them as an Authorization header; the key is the only credential.
        throw Error(
            "Địa chỉ server chứa tên đăng nhập hoặc mật khẩu; chương trình không gửi chúng, "
            "hãy ghi địa chỉ server không kèm chúng.");
    }
    // An address libcurl cannot parse (an unclosed IPv6 bracket, a space) is no failure to
    // connect: it fails with libcurl's description of the fault. An address without a host
    // is left to the connection step, which reports it as one.
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) throw std::bad_alloc();
    const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0);
    if (parsed != CURLUE_OK && parsed != CURLUE_NO_HOST) throw Error(curl_url_strerror(parsed));
}

HeaderList request_headers(const std::string& api_key) {
    HeaderList headers;
    append_header(headers, "Content-Type: application/json; charset=utf-8");
    append_header(headers, api_key_header(api_key));
    append_header(headers, "User-Agent: VOREN-Inventory-Client/" + std::string(APP_VERSION));
    append_header(headers, "Accept-Encoding: identity");
    append_header(headers, "Connection: close");
    append_header(headers, "Accept:");  // curl's default "Accept: */*" is not part of the request
    append_header(headers, "Expect:");  // the body goes out at once, without waiting for 100
    return headers;
}

}  // namespace

std::string endpoint_for(std::string_view server_url) {
    const std::size_t end = server_url.find_last_not_of('/');
    std::string endpoint(server_url.substr(0, end == std::string_view::npos ? 0 : end + 1));
    endpoint += "/api.php";
    return endpoint;
}

json::Value post_inventory_with(const SubmitOptions& options, const std::string& server_url,
                                const std::string& api_key, const std::string& unit_name,
                                const std::string& department, const std::string& machine_user,
                                const json::Value& inventory, const LogFn& log) {
    const std::string body = payload_text(unit_name, department, machine_user, inventory);
    return post_payload_with(options, server_url, api_key, body, log);
}

json::Value post_payload_with(const SubmitOptions& options, const std::string& server_url,
                              const std::string& api_key, const std::string& body,
                              const LogFn& log) {
    const std::string endpoint = endpoint_for(server_url);
    check_address(endpoint);
    const HeaderList headers = request_headers(api_key);
    ensure_curl_initialised();
    Easy handle(curl_easy_init());
    if (!handle) fail_setup("curl_easy_init");
    Silence silence{std::chrono::seconds(options.wait_limit_seconds)};
    Answer answer;
    answer.silence = &silence;
    char error_buffer[CURL_ERROR_SIZE] = {};
    configure(handle.get(), options, endpoint, body, headers.get(), answer, error_buffer);

    log(std::string(PROGRESS_MESSAGE));

    const std::optional<std::string_view> authority = url_authority(endpoint);
    if (!authority || authority->empty()) {
        const std::string reason = curl_url_strerror(CURLUE_NO_HOST);
        throw ConnectionError(std::string(CONNECTION_MESSAGE) + reason, reason);
    }
    const CURLcode code = perform(handle.get(), silence);
    if (answer.failure) std::rethrow_exception(answer.failure);
    const long status = get_info<long>(handle.get(), CURLINFO_RESPONSE_CODE);
    const auto uploaded = get_info<curl_off_t>(handle.get(), CURLINFO_SIZE_UPLOAD_T);
    handle.reset();  // the connection is closed in every outcome, before the answer is read

    // Body bytes are written only after the headers, so all of them written means the
    // whole request went out; whatever fails after that is no failure to connect.
    const bool request_sent = uploaded >= static_cast<curl_off_t>(body.size());
    const bool success_status = status >= 200 && status <= 299;
    // A server may refuse while the body is still going out; its status comes first.
    const bool refused = !success_status && (code == CURLE_OK || (status >= 200 && !request_sent));
    if (refused) {
        std::string text = utf8::decode_lossy(answer.body);
        std::string message =
            std::string(HTTP_STATUS_MESSAGE) + std::to_string(status) + ": " + text;
        throw HttpStatusError(message, status, std::move(text));
    }
    if (code != CURLE_OK) {
        if (!request_sent) {
            const std::string reason = silence.exceeded ? "Quá " +
                                                              platform::duration_text(silence.limit) +
                                                              " không gửi được dữ liệu lên server."
                                                        : describe(code, error_buffer);
            throw ConnectionError(std::string(CONNECTION_MESSAGE) + reason, reason);
        }
        if (silence.exceeded) {
            throw Error("Quá " + platform::duration_text(silence.limit) +
                        " không nhận được dữ liệu từ server.");
        }
        throw Error(describe(code, error_buffer));
    }
    return json::parse(utf8::decode_lossy(answer.body));
}

}  // namespace submit_detail

std::string payload_text(const std::string& unit_name, const std::string& department,
                         const std::string& machine_user, const json::Value& inventory) {
    if (!inventory.is_object()) {
        throw Error("Dữ liệu kiểm kê không phải là một đối tượng JSON nên không gửi được.");
    }
    const json::Value* collected_at = inventory.find("CollectedAt");
    json::Object head;
    head.push_back({"unitName", unit_name});
    head.push_back({"department", department});
    head.push_back({"machineUser", machine_user});
    head.push_back({"clientVersion", std::string(APP_VERSION)});
    head.push_back({"clientCollectedAt", collected_at ? *collected_at : json::Value("")});
    // The document is written in place rather than copied into the payload object first:
    // it may be megabytes, and the text is the same either way.
    const std::string document = json::write_compact(inventory);
    std::string text = json::write_compact(json::Value(std::move(head)));
    text.pop_back();  // the closing brace; "inventory" comes last
    text.reserve(text.size() + document.size() + 16);
    text += ", \"inventory\": ";
    text += document;
    text += '}';
    return text;
}

json::Value post_inventory(const std::string& server_url, const std::string& api_key,
                           const std::string& unit_name, const std::string& department,
                           const std::string& machine_user, const json::Value& inventory,
                           const LogFn& log) {
    return submit_detail::post_inventory_with(submit_detail::SubmitOptions{}, server_url, api_key,
                                              unit_name, department, machine_user, inventory, log);
}

json::Value post_payload(const std::string& server_url, const std::string& api_key,
                         const std::string& body, const LogFn& log) {
    return submit_detail::post_payload_with(submit_detail::SubmitOptions{}, server_url, api_key,
                                            body, log);
}

}  // namespace inventory
