// Failure types: every failure carries the complete message the user is shown.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace inventory {

// A failure whose what() is the complete, user-facing message.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server answered with a final status outside 200..299.
class HttpStatusError : public Error {
public:
    HttpStatusError(const std::string& message, long status, std::string body)
        : Error(message), status_(status), body_(std::move(body)) {}
    long status() const noexcept { return status_; }
    const std::string& body() const noexcept { return body_; }

private:
    long status_;
    std::string body_;
};

// No connection could be made, or the request could not be sent.
// Keeps the HTTP client's own description of the cause.
class ConnectionError : public Error {
public:
    ConnectionError(const std::string& message, std::string cause)
        : Error(message), cause_(std::move(cause)) {}
    const std::string& cause() const noexcept { return cause_; }

private:
    std::string cause_;
};

}  // namespace inventory
