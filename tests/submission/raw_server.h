// Test fixture: a loopback TCP server that records the raw request and answers or misbehaves.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace inventory::test {

// Serves one connection at a time on 127.0.0.1 and a free port until destroyed.
class RawServer {
public:
    enum class Mode {
        Reply,              // read the whole request, send `reply`, close
        EarlyReply,         // read the headers only, send `reply`, then drain what comes, close
        CloseAfterRequest,  // read the whole request, close without a byte
        Silent,             // read the whole request, never answer
        NeverRead,          // accept, never read a byte (a stalled peer, a hanging handshake)
    };

    explicit RawServer(Mode mode, std::string reply = {});
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& scheme = "http") const;
    int connections() const { return connections_; }
    // The first request as received: request line, headers and the body its Content-Length
    // names (only the header block with EarlyReply).
    std::string request() const;

private:
    void serve();
    void handle(int fd);
    std::string read_request(int fd, bool headers_only);
    void send_reply(int fd);
    void wait_for_stop() const;

    Mode mode_;
    std::string reply_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

}  // namespace inventory::test
