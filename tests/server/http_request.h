// Test helper: one HTTP request to the reference server with libcurl, and what came back.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <strings.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace inventory::test {

// Holds what one request brought back; status stays 0 when no response arrived, and an absent
// header reads as an empty string.
struct Answer {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case, the last of each

    std::string header(const std::string& lower_name) const
    {
        auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Body callback for libcurl: appends each chunk to the string given as write data and returns the
// full byte count, since any other count makes libcurl abort the transfer.
inline size_t append_answer_body(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Header callback for libcurl, called once per header line; the status line and the closing blank
// line have no colon and are skipped.
inline size_t read_answer_header(char* data, size_t size, size_t count, void* out)
{
    std::string line(data, size * count);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Names are lowered so lookups ignore case; for example "Content-Type" is stored as
        // "content-type".
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        // Leading spaces go, then the trailing CR/LF; with "Allow:  POST\r\n" the value becomes
        // "POST". A repeated name, or a header seen again in a later response of the same
        // transfer, overwrites the earlier value.
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n") + 1);
        static_cast<Answer*>(out)->headers[name] = value;
    }
    return size * count;
}

struct Request {
    std::string method = "POST";
    std::string body{};
    std::vector<std::string> headers{};    // each "Name: value"
    std::optional<std::string> basic_auth{};  // "user:password"
};

// Runs the request synchronously and returns even when it fails; a transport error is recorded as
// a non-fatal test failure, so the test goes on with whatever status and body arrived.
inline Answer perform(const std::string& url, const Request& request)
{
    Answer answer;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    // An empty "Expect:" header stops libcurl from sending Expect: 100-continue for larger bodies,
    // so the body goes out at once.
    headers = curl_slist_append(headers, "Expect:");
    for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // A GET sends no body; any other method sends the body with an explicit size, and anything
    // other than POST is sent as a custom method with that body.
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.basic_auth) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERPWD, request.basic_auth->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_answer_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, read_answer_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    CURLcode rc = curl_easy_perform(curl);
    // Read even after a failure, so a request that got no answer reports status 0.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) ADD_FAILURE() << "request failed: " << curl_easy_strerror(rc);
    return answer;
}

// A submission as the client makes it, unless the key header says otherwise.
inline Answer submit(const std::string& url, const std::string& body,
                     std::optional<std::string> key_header, const std::string& method = "POST")
{
    // Sends JSON headers as the client does; a given key header is one whole "Name: value" line
    // added after them.
    Request request{.method = method, .body = body,
                    .headers = {"Content-Type: application/json; charset=utf-8",
                                "User-Agent: VOREN-Inventory-Client/0.3.0"}};
    if (key_header) request.headers.push_back(*key_header);
    return perform(url, request);
}

// The id of a {"id": n} answer, or -1.
inline long long answer_id(const Answer& answer)
{
    // Only an exact compact body matches: {"id":42} gives 42, while {"id": 42} or any extra field
    // gives -1.
    static const std::regex shape(R"(^\{"id":([0-9]+)\}$)");
    std::smatch m;
    return std::regex_match(answer.body, m, shape) ? std::stoll(m[1]) : -1;
}

}  // namespace inventory::test
