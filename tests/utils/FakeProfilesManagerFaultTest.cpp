// Portrait downloads under network faults: a refused connection, a reset mid-body, a slow drip
// that never trips a per-read wait but outlasts the total time-out, an endless body and bytes
// that are no HTTP. Each must end in one logged error and no portrait, in bounded frames,
// release its transfer, and leave the heap where it was when repeated.
#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <thread>

#include "FaultyHttpServer.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/UI.h"
#include "utils/FakeProfilesManager.h"

#if defined(__SANITIZE_ADDRESS__)
#define CROWD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CROWD_ASAN 1
#endif
#endif
#ifdef CROWD_ASAN
// From the sanitizer runtime (GCC ships no header for it): bytes the program holds right now.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using testing_support::FaultyHttpServer;
using Fault = FaultyHttpServer::Fault;

size_t HeapInUse() {
#ifdef CROWD_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

struct FaultCase {
    const char* name;
    bool refused;  // no server at all
    Fault fault;
    const char* logPart;  // in the one error line
};

constexpr int kTimeoutMs = 250;
constexpr int kCapBytes = 64 * 1024;

class PortraitFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    // One download from a fresh manager; returns the frames it took.
    int DownloadOnce(const std::string& baseUrl, std::string& errorLine) {
        engine::Scene scene;
        FakeProfilesManager& manager = scene.CreateNode("profiles").AddComponent<FakeProfilesManager>();
        manager.PortraitBaseUrl = baseUrl;
        manager.ConnectTimeoutMs = kTimeoutMs;
        manager.DownloadTimeoutMs = kTimeoutMs;
        manager.MaxPortraitBytes = kCapBytes;
        manager.Init();
        engine::Node& widgetNode = scene.CreateNode("portrait");
        widgetNode.AddComponent<engine::UIRect>();
        engine::UIImage& widget = widgetNode.AddComponent<engine::UIImage>();

        engine::LogCapture log;
        const auto profile = manager.GenerateProfile(&widget);
        int frames = 0;
        // 2 ms of real time a frame: a hang shows as running out of this budget (3 s).
        for (; frames < 1500 && scene.RoutineCount() > 0; ++frames) {
            scene.Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(scene.RoutineCount(), 0u) << "the download never ended";
        EXPECT_EQ(engine::HttpRequest::InFlight(), 0) << "the transfer was not released";
        EXPECT_EQ(profile->image, nullptr);
        EXPECT_EQ(widget.GetSprite(), nullptr);
        EXPECT_EQ(log.Lines().size(), 1u);
        errorLine.clear();
        for (const auto& line : log.Lines())
            if (line.level == engine::LogLevel::ERROR) errorLine = line.text;
        return frames;
    }
};

TEST_P(PortraitFaults, EndInOneLoggedErrorWithoutHangOrGrowth) {
    const FaultCase& c = GetParam();
    std::unique_ptr<FaultyHttpServer> server;
    if (!c.refused) server = std::make_unique<FaultyHttpServer>(c.fault);
    const std::string url = c.refused ? FaultyHttpServer::RefusingUrl() : server->BaseUrl();

    // The first rounds fill whatever caches curl and the engine keep; later ones must not add.
    std::string error;
    size_t heapAfterWarmUp = 0;
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        DownloadOnce(url, error);
        EXPECT_NE(error.find(c.logPart), std::string::npos) << "round " << round << ": " << error;
        // Whatever the server sent, the error stays one line without terminal escapes.
        for (char ch : error) ASSERT_FALSE(static_cast<unsigned char>(ch) < 0x20) << c.name << ": " << error;
        if (round == 1) heapAfterWarmUp = HeapInUse();
    }
    const size_t heapAtEnd = HeapInUse();
    EXPECT_LT(heapAtEnd, heapAfterWarmUp + 64 * 1024)
        << "heap grew by " << (heapAtEnd - heapAfterWarmUp) << " bytes over " << kRounds - 2 << " faulty downloads";
    if (server) {
        EXPECT_EQ(server->Connections(), kRounds);
        // The cap cut the endless body short instead of reading the gigabyte.
        if (c.fault == Fault::ENDLESS_BODY || c.fault == Fault::ENDLESS_ERROR_PAGE) {
            EXPECT_LT(server->BodyBytesSent(), int64_t{kRounds} * 16 * 1024 * 1024);
        }
        RecordProperty("body_bytes_sent", std::to_string(server->BodyBytesSent()));
    }
    RecordProperty("last_error", error);
    RecordProperty("heap_growth", std::to_string(static_cast<long long>(heapAtEnd) - static_cast<long long>(heapAfterWarmUp)));
}

INSTANTIATE_TEST_SUITE_P(
    FakeProfilesManager, PortraitFaults,
    ::testing::Values(FaultCase{"refused", true, Fault::GARBAGE, "onnect"},
                      FaultCase{"reset_mid_body", false, Fault::RESET_MID_BODY, "reset"},
                      FaultCase{"slow_drip", false, Fault::SLOW_DRIP, "timed out"},
                      FaultCase{"endless_body", false, Fault::ENDLESS_BODY, "exceeds the limit"},
                      FaultCase{"garbage", false, Fault::GARBAGE, "HTTP"},
                      FaultCase{"endless_error_page", false, Fault::ENDLESS_ERROR_PAGE,
                                "The requested URL returned error: 500: <p>down\\x0a[error] forged line\\x1b[2J\\x0d</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
