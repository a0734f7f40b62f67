// A tiny HTTP/1.1 server on 127.0.0.1 for download tests: fixed answers by path, served from
// one background thread (tests only; the engine itself has no threads). Each connection gets
// one answer and is closed, except on "hang" routes, which accept and never reply.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image_write.h>

namespace testing_support {

// Listens on a port picked by the system and answers requests from a table of routes that Set()
// fills, keyed by path with its leading slash. The background thread takes one connection at a
// time, reads the request up to its blank line, logs the path, copies the matching route and sends
// it, or a 404 when there is none. The route table and the path log are shared with the calling
// thread, so one mutex guards both.
class LocalHttpServer {
public:
    // The first three fields must keep this order, because the 404 fallback in Handle() fills them
    // by position.
    struct Route {
        int status = 200;
        std::string contentType = "application/octet-stream";
        std::string body;
        bool hang = false;          // accept, read the request, never answer
        bool sendLength = true;     // false: no Content-Length, body until close
        std::string location = "";  // sent as a Location header when not empty (redirects)
    };

    LocalHttpServer() {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_listen < 0) throw std::runtime_error("socket");
        int yes = 1;
        ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 asks the system for a free port, so several servers can run side by side;
        // getsockname() then reads back the number.
        addr.sin_port = 0;
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(_listen, 16) != 0)
            throw std::runtime_error("bind/listen");
        socklen_t len = sizeof addr;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        // Started last, when the socket already listens and _port is final. A client connecting
        // before the first accept waits in the listen queue.
        _thread = std::thread([this] { Serve(); });
    }

    ~LocalHttpServer() {
        _stop = true;
        // The join must come before the loop below: the server thread adds to _held without a
        // lock.
        _thread.join();
        for (int fd : _held) ::close(fd);
        ::close(_listen);
    }

    void Set(const std::string& path, Route route) {
        std::lock_guard<std::mutex> lock(_mutex);
        _routes[path] = std::move(route);
    }

    // "http://127.0.0.1:PORT/"
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(_port) + "/"; }

    std::vector<std::string> RequestedPaths() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requested;
    }

private:
    void Serve() {
        while (!_stop) {
            pollfd p{_listen, POLLIN, 0};
            // The 20 ms limit lets the loop notice _stop even when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0) continue;
            Handle(fd);
        }
    }

    void Handle(int fd) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            // A client silent for a second ends the read, and what has arrived is still handled;
            // without a complete request line the path is empty.
            if (::poll(&p, 1, 1000) <= 0) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        const size_t start = request.find(' ');
        const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        // For "GET /a.jpg HTTP/1.1" the spaces are at 3 and 10, so this takes 6 characters from
        // index 4: "/a.jpg".
        const std::string path = end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
        Route route;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Logged before the look-up, so unknown and hanging paths are listed too, in the order
            // they were handled.
            _requested.push_back(path);
            const auto it = _routes.find(path);
            if (it != _routes.end()) {
                // Copied so the lock is not held while sending: a slow client does not block
                // Set(), and a new route does not alter an answer under way.
                route = it->second;
                found = true;
            }
        }
        if (!found) route = Route{404, "text/html", "<html>Not Found</html>"};
        if (route.hang) {
            _held.push_back(fd);
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + Reason(route.status) + "\r\n";
        head += "Content-Type: " + route.contentType + "\r\n";
        // Without this header the client knows the body has ended only when the connection closes.
        if (route.sendLength) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
        if (!route.location.empty()) head += "Location: " + route.location + "\r\n";
        head += "Connection: close\r\n\r\n";
        SendAll(fd, head);
        SendAll(fd, route.body);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    static const char* Reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default: return "Status";
        }
    }

    static void SendAll(int fd, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error return instead of a SIGPIPE that would end the
            // process.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;  // the client gave up (a size cap, for instance)
            sent += static_cast<size_t>(n);
        }
    }

    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::vector<int> _held;
    mutable std::mutex _mutex;
    std::map<std::string, Route> _routes;
    std::vector<std::string> _requested;
};

// A small JPEG of a horizontal gradient, as a portrait service would send one.
inline std::string TestJpeg(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            // Red runs from 0 to 255 across the width: at width 5, x = 2 gives 255 * 2 / 4 = 127.
            // A width of 1 divides by 1, not zero.
            p[0] = static_cast<unsigned char>(255 * x / (width > 1 ? width - 1 : 1));
            p[1] = 128;
            p[2] = static_cast<unsigned char>(255 * y / (height > 1 ? height - 1 : 1));
        }
    std::string out;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            // The encoder hands over its output in pieces, so each one is appended.
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
        },
        &out, width, height, 3, pixels.data(), 90);
    return out;
}

}  // namespace testing_support
