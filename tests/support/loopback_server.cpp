// Test servers on 127.0.0.1: a well-behaved HTTP server, a misbehaving raw one, a closed port.
#include "loopback_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace inventory::test {

namespace {

// Each polling loop wakes at least this often to check stopping_, which bounds how long the
// destructor waits for join.
constexpr int POLL_MS = 20;
// A request that has not arrived whole by then never will; the test fails on its own.
constexpr auto READ_DEADLINE = std::chrono::seconds(20);

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The Content-Length named in a header block, or 0.
std::size_t content_length(std::string_view head) {
    // The pattern begins with CRLF, so only a header at the start of a line matches and never the
    // request line; at + 17 skips the 17 characters of "\r\ncontent-length:", and stoul skips the
    // blanks after the colon. For example, "\r\nContent-Length: 12" gives 12, and a value that is
    // not a number makes stoul throw.
    const std::string lowered = lower(head);
    const std::size_t at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(lowered.substr(at + 17));
}

}  // namespace

// Binding to port 0 lets the system choose a free port, which getsockname reads back; closing the
// socket frees the port, so nothing listens on it unless another process takes it in between.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot find a free port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// The port is bound before the thread starts, so port() and url() are valid as soon as the
// constructor returns.
HttpServer::HttpServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    // The thread does nothing but run the accept loop; the destructor's stop() makes
    // listen_after_bind return so that join can finish.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a server that already runs.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
    server_->stop();
    thread_.join();
}

std::string HttpServer::url(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
}

RawServer::RawServer(Mode mode, std::string reply, std::chrono::milliseconds gap)
    : mode_(mode), reply_(std::move(reply)), gap_(gap) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // the system picks a free port
    socklen_t length = sizeof address;
    // The bind uses port 0, so the system picks the port, and getsockname reads it back into
    // address; a backlog of 8 lets connections queue while one is being handled.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts only after every member serve() reads has been set.
    thread_ = std::thread([this] { serve(); });
}

// stopping_ is set first because every loop in serve, handle, read_request, send_all and
// wait_for_stop checks it; Trickle checks it only once per gap_. The listening socket is closed
// after join because serve polls it until the end.
RawServer::~RawServer() {
    stopping_ = true;
    thread_.join();
    ::close(listen_fd_);
}

std::string RawServer::url(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
}

std::string RawServer::request() const {
    std::lock_guard lock(mutex_);
    return request_;
}

std::chrono::steady_clock::time_point RawServer::last_sent() const {
    std::lock_guard lock(mutex_);
    return last_sent_;
}

// Connections are handled one after another, so a mode that waits for stop (Silent, NeverRead,
// ReplyThenSilent) leaves every later connection queued and unaccepted; connections_ counts only
// accepted ones.
void RawServer::serve() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // A poll with a timeout, rather than a blocking accept, lets the loop notice stopping_.
        if (::poll(&p, 1, POLL_MS) <= 0) continue;
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        ++connections_;
        handle(fd);
        ::close(fd);
    }
}

void RawServer::handle(int fd) {
    // NeverRead never calls recv, so the client's data piles up unread until the server is
    // destroyed.
    if (mode_ == Mode::NeverRead) {
        wait_for_stop();
        return;
    }
    std::string received = read_request(fd, mode_ == Mode::EarlyReply);
    {
        std::lock_guard lock(mutex_);
        // Only the first non-empty request is kept; requests on later connections leave it
        // unchanged.
        if (request_.empty()) request_ = std::move(received);
    }
    switch (mode_) {
        case Mode::Reply: send_reply(fd); return;
        case Mode::EarlyReply: {
            send_reply(fd);
            // Closing with unread data would reset the connection and lose the answer.
            char buffer[65536];
            while (!stopping_) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, POLL_MS) <= 0) continue;
                if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
            }
            return;
        }
        case Mode::Silent: wait_for_stop(); return;
        case Mode::Trickle: {
            // The header block goes out in one send and every byte after it goes out alone; a
            // reply without a blank line has sent = 0, so all of it trickles. For "HTTP/1.1 200
            // OK\r\n\r\nab", 19 bytes go at once, then "a" and "b" each after one gap_.
            const std::size_t head = reply_.find("\r\n\r\n");
            std::size_t sent = head == std::string::npos ? 0 : head + 4;
            if (::send(fd, reply_.data(), sent, MSG_NOSIGNAL) != static_cast<ssize_t>(sent)) break;
            for (; sent < reply_.size() && !stopping_; ++sent) {
                std::this_thread::sleep_for(gap_);
                if (::send(fd, reply_.data() + sent, 1, MSG_NOSIGNAL) != 1) break;
                std::lock_guard lock(mutex_);
                // The time is updated after each byte, so once the loop ends it marks the last
                // byte that went out.
                last_sent_ = std::chrono::steady_clock::now();
            }
            ::shutdown(fd, SHUT_WR);
            return;
        }
        case Mode::ReplyThenSilent:
            send_all(fd);
            wait_for_stop();
            return;
        // Returning without sending lets serve() close the socket, so the client sees the
        // connection end with no reply.
        case Mode::CloseAfterRequest:
        case Mode::NeverRead: return;
    }
}

// A loop is needed because send may take only part of the buffer; MSG_NOSIGNAL turns a vanished
// peer into an error return instead of SIGPIPE. The time is recorded even when sending stopped
// early.
void RawServer::send_all(int fd) {
    std::string_view rest = reply_;
    while (!rest.empty() && !stopping_) {
        const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    std::lock_guard lock(mutex_);
    last_sent_ = std::chrono::steady_clock::now();
}

// Shutting down only the write side marks the end of the reply while the socket stays open for
// reading; serve() closes it.
void RawServer::send_reply(int fd) {
    send_all(fd);
    ::shutdown(fd, SHUT_WR);
}

// Reading stops once wanted bytes have arrived, or on the peer's close, stop or the deadline;
// whatever has arrived by then is returned. For a blank line ending at offset 100 and a
// Content-Length of 5, wanted = 100 + 4 + 5 = 109.
std::string RawServer::read_request(int fd, bool headers_only) {
    std::string data;
    std::size_t wanted = std::string::npos;  // known once the header block is complete
    const auto deadline = std::chrono::steady_clock::now() + READ_DEADLINE;
    char buffer[65536];
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
        if (wanted != std::string::npos && data.size() >= wanted) {
            // With headers_only, bytes of the body that arrived in the same recv are cut off here,
            // so request() holds only the header block.
            if (headers_only) data.resize(wanted);  // the rest is drained unread
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, POLL_MS) <= 0) continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
        if (wanted == std::string::npos) {
            const std::size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                // The text passed runs up to the CRLF of the last header, so a Content-Length in
                // the last header line is found and body bytes are never searched.
                wanted = end + 4 + (headers_only ? 0 : content_length(data.substr(0, end + 2)));
            }
        }
    }
    return data;
}

void RawServer::wait_for_stop() const {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
}

}  // namespace inventory::test
