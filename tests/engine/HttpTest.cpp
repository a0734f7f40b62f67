// The HTTP client against a local server: answers, error statuses, the body cap with and
// without a declared length, image decoding, and the total time-out.
#include "engine/Http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LocalHttpServer.h"

namespace {

using engine::HttpLimits;
using engine::HttpRequest;
using engine::HttpResult;
using testing_support::LocalHttpServer;

// Polls the way frames would, with a generous bound so a broken client fails instead of hanging.
void RunUntilDone(HttpRequest& request) {
    // At 5 ms a round, 3000 rounds give up after at least 15 seconds. The loop then returns
    // without reporting anything, so the caller has to check the request itself.
    for (int i = 0; i < 3000 && !request.IsDone(); ++i) {
        HttpRequest::Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class HttpTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the answers set and the paths recorded in
    // one test are not seen by the next. A request local to a test body is also destroyed before
    // the server.
    LocalHttpServer server;
};

TEST_F(HttpTest, TextBodyArrivesOnlyThroughPoll) {
    // Answers are registered with a leading slash, while requests append the bare name, because
    // BaseUrl() already ends in the slash.
    server.Set("/hello", {200, "text/plain", "hello there"});
    auto request = HttpRequest::Get(server.BaseUrl() + "hello");
    EXPECT_FALSE(request->IsDone());
    request->Send();
    // No Poll() has run since Send(), so the request must still count as in flight here, even if
    // the server has already answered.
    EXPECT_EQ(HttpRequest::InFlight(), 1);
    EXPECT_EQ(request->Result(), HttpResult::IN_PROGRESS);
    RunUntilDone(*request);
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Result(), HttpResult::SUCCESS);
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_EQ(request->Text(), "hello there");
    EXPECT_EQ(request->Error(), "");
    // The count drops when the transfer completes, although the request object is still alive.
    EXPECT_EQ(HttpRequest::InFlight(), 0);
}

TEST_F(HttpTest, FailuresAreClassified) {
    server.Set("/big", {200, "application/octet-stream", std::string(5000, 'x')});
    // The last flag leaves out the declared length, so the client can't refuse up front and has to
    // notice 50000 bytes passing the cap of 4096 while they arrive.
    server.Set("/big-unannounced", {200, "application/octet-stream", std::string(50000, 'x'), false, false});
    server.Set("/text-as-image", {200, "image/jpeg", "this is not a picture"});
    server.Set("/broken", {500, "text/plain", "boom"});
    server.Set("/jpeg", {200, "image/jpeg", testing_support::TestJpeg(16, 8)});
    server.Set("/wide-jpeg", {200, "image/jpeg", testing_support::TestJpeg(40, 8)});
    HttpLimits small;
    small.maxBodyBytes = 4096;
    // The side limit lies between the two test pictures: 16x8 fits within 32, 40x8 does not.
    small.maxImageSide = 32;
    struct Case {
        const char* path;
        HttpRequest::BodyKind kind;
        HttpResult result;
        long status;
        // Matched as a substring. The empty string is found in any text, so the successful case
        // makes no claim about the error.
        const char* errorPart;
    };
    // No answer is set for "missing", so its 404 is what the server gives for an unknown path. A
    // refused body still reports status 200: the status tells what the server said, the result
    // what became of the body.
    const Case cases[] = {
        {"missing", HttpRequest::BodyKind::RAW, HttpResult::PROTOCOL_ERROR, 404, "404"},
        {"broken", HttpRequest::BodyKind::RAW, HttpResult::PROTOCOL_ERROR, 500, "500"},
        {"big", HttpRequest::BodyKind::RAW, HttpResult::DATA_PROCESSING_ERROR, 200, "exceeds the limit of 4096"},
        {"big-unannounced", HttpRequest::BodyKind::RAW, HttpResult::DATA_PROCESSING_ERROR, 200, "exceeds the limit"},
        {"text-as-image", HttpRequest::BodyKind::IMAGE, HttpResult::DATA_PROCESSING_ERROR, 200, "not an image"},
        {"jpeg", HttpRequest::BodyKind::IMAGE, HttpResult::SUCCESS, 200, ""},
        {"wide-jpeg", HttpRequest::BodyKind::IMAGE, HttpResult::DATA_PROCESSING_ERROR, 200, "40x8 pixels is too large"},
    };
    for (const Case& c : cases) {
        auto request = HttpRequest::Get(server.BaseUrl() + c.path, c.kind, small);
        request->Send();
        RunUntilDone(*request);
        ASSERT_TRUE(request->IsDone()) << c.path;
        EXPECT_EQ(request->Result(), c.result) << c.path;
        EXPECT_EQ(request->ResponseCode(), c.status) << c.path;
        EXPECT_NE(request->Error().find(c.errorPart), std::string::npos) << c.path << ": " << request->Error();
        // Compares two truths, so it also fails when a picture is left behind by a refused body or
        // a RAW request.
        EXPECT_EQ(request->DecodedImage() != nullptr, c.result == HttpResult::SUCCESS && c.kind == HttpRequest::BodyKind::IMAGE);
    }
}

TEST_F(HttpTest, ErrorStatusKeepsTheStartOfItsPage) {
    // 100006 bytes in all. Cut at 4096, the text kept is "<html>" followed by 4090 times 'e'.
    std::string longPage = "<html>" + std::string(100000, 'e');
    server.Set("/missing", {404, "text/html", "<html>no such portrait</html>"});
    server.Set("/long", {500, "text/html", longPage, false, false});  // no length: read until the page is cut
    server.Set("/announced", {503, "text/html", std::string(5000, 'a')});  // over the cap: refused unread
    HttpLimits small;
    small.maxBodyBytes = 4096;
    struct Case {
        const char* path;
        long status;
        std::string text;
    };
    // The 29-byte page fits under the cap and is kept whole. The other two exceed it, yet stay
    // PROTOCOL_ERROR: an error status outranks the body limit, which would make a 200 answer a
    // DATA_PROCESSING_ERROR.
    const Case cases[] = {
        {"missing", 404, "<html>no such portrait</html>"},
        {"long", 500, longPage.substr(0, 4096)},
        {"announced", 503, ""},
    };
    for (const Case& c : cases) {
        // With IMAGE an error page must remain readable as text and must not be reported as a
        // picture that failed to decode.
        for (HttpRequest::BodyKind kind : {HttpRequest::BodyKind::RAW, HttpRequest::BodyKind::IMAGE}) {
            auto request = HttpRequest::Get(server.BaseUrl() + c.path, kind, small);
            request->Send();
            RunUntilDone(*request);
            ASSERT_TRUE(request->IsDone()) << c.path;
            EXPECT_EQ(request->Result(), HttpResult::PROTOCOL_ERROR) << c.path;
            EXPECT_EQ(request->ResponseCode(), c.status) << c.path;
            // Compared whole, so a message about the body limit mixed into the status error would
            // fail the test.
            EXPECT_EQ(request->Error(), "The requested URL returned error: " + std::to_string(c.status)) << c.path;
            EXPECT_EQ(request->Text(), c.text) << c.path;
            EXPECT_EQ(request->DecodedImage(), nullptr) << c.path;
        }
    }
}

TEST_F(HttpTest, RedirectLeavingHttpsIsRefusedAndSaysSo) {
    server.Set("/target", {200, "text/plain", "should not be fetched"});
    // The last field is the redirect's target. The relative one resolves against the server's own
    // address, so both cases must name the same full URL in the error.
    server.Set("/absolute", {302, "text/html", "", false, true, server.BaseUrl() + "target"});
    server.Set("/relative", {301, "text/html", "", false, true, "/target"});
    for (const char* path : {"absolute", "relative"}) {
        auto request = HttpRequest::Get(server.BaseUrl() + path);
        request->Send();
        RunUntilDone(*request);
        ASSERT_TRUE(request->IsDone()) << path;
        EXPECT_EQ(request->Result(), HttpResult::CONNECTION_ERROR) << path;
        EXPECT_EQ(request->Error(), "a redirect left HTTPS (to " + server.BaseUrl() +
                                        "target); only HTTPS redirects are followed")
            << path;
        EXPECT_TRUE(request->Data().empty()) << path;
    }
    // The error text alone would not show whether the target was fetched before being refused; the
    // server's own list of requests does.
    for (const std::string& requested : server.RequestedPaths()) EXPECT_NE(requested, "/target");
}

TEST_F(HttpTest, DecodedImageHasItsSize) {
    server.Set("/p.jpg", {200, "image/jpeg", testing_support::TestJpeg(24, 10)});
    auto request = HttpRequest::Get(server.BaseUrl() + "p.jpg", HttpRequest::BodyKind::IMAGE);
    request->Send();
    RunUntilDone(*request);
    const engine::Image* image = request->DecodedImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 24);
    EXPECT_EQ(image->height, 10);
    ASSERT_EQ(image->rgba.size(), 24u * 10u * 4u);
    // Four bytes a pixel: index 0 is the red of the first pixel, 23 * 4 = 92 the red of the last
    // one in the top row, and index 3 an alpha, opaque because JPEG stores none. JPEG is lossy, so
    // the colours are checked by loose bounds.
    EXPECT_LT(image->rgba[0], 40);                      // dark red at the left
    EXPECT_GT(image->rgba[(23) * 4], 200);              // bright red at the right
    EXPECT_EQ(image->rgba[3], 255);
}

TEST_F(HttpTest, SilentServerEndsByTimeOut) {
    server.Set("/silent", {200, "", "", true});
    HttpLimits quick;
    // Far below the 15 seconds RunUntilDone() waits, so a finished request was ended by the
    // client's own time-out and not by the loop giving up.
    quick.totalTimeoutMs = 300;
    auto request = HttpRequest::Get(server.BaseUrl() + "silent", HttpRequest::BodyKind::IMAGE, quick);
    request->Send();
    RunUntilDone(*request);
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Result(), HttpResult::CONNECTION_ERROR);
    EXPECT_NE(request->Error().find("timed out"), std::string::npos) << request->Error();
}

TEST_F(HttpTest, RefusedAndUnsupportedAddressesFail) {
    // One address where nothing is expected to listen, and two schemes other than HTTP. All three
    // must fail through the usual Send() and Poll() path, and the empty Data() shows that the file
    // URL delivered no file content.
    for (const char* url : {"http://127.0.0.1:1/x", "ftp://127.0.0.1/x", "file:///etc/hostname"}) {
        auto request = HttpRequest::Get(url);
        request->Send();
        RunUntilDone(*request);
        ASSERT_TRUE(request->IsDone()) << url;
        EXPECT_EQ(request->Result(), HttpResult::CONNECTION_ERROR) << url;
        EXPECT_FALSE(request->Error().empty()) << url;
        EXPECT_TRUE(request->Data().empty()) << url;
    }
}

TEST_F(HttpTest, DestroyingARequestInFlightAbortsIt) {
    server.Set("/silent", {200, "", "", true});
    {
        // The server holds back its answer, so the request is still unfinished when the inner
        // scope ends and destroys it. The destructor has to take it out of the shared count.
        auto request = HttpRequest::Get(server.BaseUrl() + "silent");
        request->Send();
        HttpRequest::Poll();
        EXPECT_EQ(HttpRequest::InFlight(), 1);
    }
    EXPECT_EQ(HttpRequest::InFlight(), 0);
    HttpRequest::Poll();  // nothing left that points at the destroyed request
}

}  // namespace
