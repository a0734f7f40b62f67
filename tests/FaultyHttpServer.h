// A loopback HTTP server that misbehaves on purpose, for network-fault tests: it resets the
// connection mid-body, drips the body a byte at a time, streams a body without end, or answers
// with bytes that are no HTTP at all, or sends an error page without end. One background thread (tests only). Every connection
// gets the same fault; the thread stops with the object.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_support {

class FaultyHttpServer {
public:
    enum class Fault {
        RESET_MID_BODY,  // announces 20000 bytes, sends 1000 holding newlines and escapes, then a TCP reset
        SLOW_DRIP,       // announces 1000 bytes, sends one every dripMs
        ENDLESS_BODY,    // announces 1 GiB and keeps sending until the client leaves
        GARBAGE,         // 4 KiB of random bytes instead of a response, then close
        ENDLESS_ERROR_PAGE,  // a 500 whose page, with newlines and escapes, streams without length or end
    };

    explicit FaultyHttpServer(Fault fault, int dripMs = 20) : _fault(fault), _dripMs(dripMs) {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_listen < 0) throw std::runtime_error("socket");
        int yes = 1;
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(_listen, 16) != 0)
            throw std::runtime_error("bind/listen");
        socklen_t len = sizeof addr;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        _thread = std::thread([this] { Serve(); });
    }
    ~FaultyHttpServer() {
        _stop = true;
        _thread.join();
        ::close(_listen);
    }

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_port) + "/"; }
    int Connections() const { return _connections; }
    // Bytes of body sent over all connections.
    int64_t BodyBytesSent() const { return _bodySent; }

    // An address on which nothing listens: the port was bound and released, so a connection
    // is refused at once.
    static std::string RefusingUrl() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    }

private:
    void Serve() {
        while (!_stop) {
            pollfd p{_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0) continue;
            ++_connections;
            ReadRequest(fd);
            Misbehave(fd);
            ::close(fd);
        }
    }

    static void ReadRequest(int fd) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<size_t>(n));
        }
    }

    // False once the client is gone.
    bool Send(int fd, const std::string& data, bool body) {
        size_t sent = 0;
        while (sent < data.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0 || _stop) return false;
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
            if (body) _bodySent += n;
        }
        return true;
    }

    static std::string Head(const std::string& length) {
        return "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + length +
               "\r\nConnection: close\r\n\r\n";
    }

    void Misbehave(int fd) {
        switch (_fault) {
            case Fault::RESET_MID_BODY: {
                std::string body;
                while (body.size() < 1000) body += "\xd8\n[error] forged line\x1b[2J\r";
                body.resize(1000);
                if (!Send(fd, Head("20000"), false) || !Send(fd, body, true)) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                linger hard{1, 0};  // close with RST instead of FIN
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                return;
            }
            case Fault::SLOW_DRIP: {
                if (!Send(fd, Head("1000"), false)) return;
                for (int i = 0; i < 1000 && !_stop; ++i) {
                    if (!Send(fd, "x", true)) return;
                    // Wait in steps so a client that leaves is noticed between bytes.
                    for (int t = 0; t < _dripMs && !_stop; t += 5) {
                        pollfd p{fd, POLLIN, 0};
                        if (::poll(&p, 1, 5) > 0) {
                            char c;
                            if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) return;  // the client closed
                        }
                    }
                }
                return;
            }
            case Fault::ENDLESS_BODY: {
                if (!Send(fd, Head("1073741824"), false)) return;
                static const std::string chunk(64 * 1024, 'y');  // once, as for the error page
                while (!_stop && Send(fd, chunk, true)) {
                }
                return;
            }
            case Fault::ENDLESS_ERROR_PAGE: {
                if (!Send(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n",
                          false))
                    return;
                // Built once: a page allocated per connection would count as the client's heap growth.
                static const std::string chunk = [] {
                    std::string page;
                    while (page.size() < 64 * 1024) page += "<p>down\n[error] forged line\x1b[2J\r</p>";
                    return page;
                }();
                while (!_stop && Send(fd, chunk, true)) {
                }
                return;
            }
            case Fault::GARBAGE: {
                std::mt19937 rng(1234);
                std::string junk(4096, '\0');
                for (char& c : junk) c = static_cast<char>(rng() & 0xff);
                Send(fd, junk, false);
                return;
            }
        }
    }

    Fault _fault;
    int _dripMs;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<int> _connections{0};
    std::atomic<int64_t> _bodySent{0};
    std::thread _thread;
};

}  // namespace testing_support
