// The engine's HTTP client: GET requests that advance only when Poll runs (once a frame),
// never blocking and never starting a thread of ours. No backend types in this header.
// Transfers are always bounded: TLS verified, connect and total time-outs, a body size cap.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Image.h"

namespace engine {

struct HttpLimits {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    int64_t maxBodyBytes = 2 * 1024 * 1024;
    // Largest width or height of an IMAGE body, read from its header before it is decoded.
    int maxImageSide = kMaxImageSide;
};

enum class HttpResult {
    IN_PROGRESS = 0,
    SUCCESS = 1,
    CONNECTION_ERROR = 2,       // no answer, time-out, TLS failure, refused, bad address
    PROTOCOL_ERROR = 3,         // the server answered with an error status
    DATA_PROCESSING_ERROR = 4,  // the body was too large or did not decode as asked
};

class HttpRequest {
public:
    enum class BodyKind { RAW, IMAGE };

    // Nothing is sent before Send.
    static std::unique_ptr<HttpRequest> Get(const std::string& url, BodyKind kind = BodyKind::RAW,
                                            HttpLimits limits = {});
    // Destroying a request in flight aborts it.
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void Send();
    bool IsDone() const;
    HttpResult Result() const;
    // A readable reason when the request failed, empty on success.
    const std::string& Error() const;
    long ResponseCode() const;
    const std::string& Url() const;
    // The received body as bytes and as text; for an error status, the start of the error page.
    const std::vector<uint8_t>& Data() const;
    std::string Text() const;
    // The decoded picture of a successful IMAGE request.
    const Image* DecodedImage() const;

    // Advances every transfer in flight and completes the finished ones.
    static void Poll();
    static int InFlight();

    struct Impl;

private:
    explicit HttpRequest(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

}  // namespace engine
