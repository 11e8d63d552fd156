// Test servers on 127.0.0.1 and a free port: a well-behaved HTTP server, a raw one that
// misbehaves on purpose, and a port on which nothing listens.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace inventory::test {

// A port on which nothing listens: taken from the system, then given back.
int closed_port();

// A well-behaved HTTP server (cpp-httplib, plain or TLS) whose routes are set up before it
// is handed over; it runs on its own thread until destroyed.
class HttpServer {
public:
    explicit HttpServer(std::unique_ptr<httplib::Server> server);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& scheme = "http") const;

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
};


// A raw TCP server that records the first request and answers or misbehaves as told,
// serving one connection at a time until destroyed.
class RawServer {
public:
    enum class Mode {
        Reply,              // read the whole request, send `reply`, close
        EarlyReply,         // read the headers only, send `reply`, then drain what comes, close
        CloseAfterRequest,  // read the whole request, close without a byte
        Silent,             // read the whole request, never answer
        NeverRead,          // accept, never read a byte (a stalled peer, a hanging handshake)
        Trickle,            // read the whole request, send `reply` up to the end of its header
                            // block at once, then one byte per `gap`, close
        ReplyThenSilent,    // read the whole request, send `reply`, then nothing, never close
    };

    explicit RawServer(Mode mode, std::string reply = {},
                       std::chrono::milliseconds gap = std::chrono::milliseconds(0));
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& scheme = "http") const;
    int connections() const { return connections_; }
    // The first request as received: request line, headers and the body its Content-Length
    // names (only the header block with EarlyReply).
    std::string request() const;
    // When the last byte of the reply went out (the epoch before any has).
    std::chrono::steady_clock::time_point last_sent() const;

private:
    void serve();
    void handle(int fd);
    std::string read_request(int fd, bool headers_only);
    void send_all(int fd);
    void send_reply(int fd);
    void wait_for_stop() const;

    Mode mode_;
    std::string reply_;
    std::chrono::milliseconds gap_;
    std::chrono::steady_clock::time_point last_sent_{};
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

}  // namespace inventory::test
