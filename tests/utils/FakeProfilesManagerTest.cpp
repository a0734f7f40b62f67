// Fake profiles: the order of the random draws, the portrait address, and portrait downloads
// against a local server driven frame by frame through a real scene.
#include "utils/FakeProfilesManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LocalHttpServer.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Scene.h"
#include "utils/BotNames.h"

namespace {

using testing_support::LocalHttpServer;

// Runs FakeProfilesManager as a component in a real scene, with its portraits served by a local
// HTTP server. Downloads are scene routines, so a test starts one, steps frames through StepUntil
// until no routine is left, and then looks at the profile, the widget, the log and the number of
// open requests. The random draws decide which portrait address is requested, so tests either
// register every address or seed the generator before Init.
class FakeProfilesTest : public ::testing::Test {
protected:
    FakeProfilesTest() : manager(scene.CreateNode("profiles").AddComponent<FakeProfilesManager>()) {
        manager.PortraitBaseUrl = server.BaseUrl();
    }

    // Frames with a little real time between them, so the server thread can answer.
    template <class Done>
    void StepUntil(Done done) {
        // The limit of 3000 frames at 2 ms or more each gives up after about 6 s at the earliest.
        // Running out is not reported here, so callers have to check the outcome themselves.
        for (int i = 0; i < 3000 && !done(); ++i) {
            scene.Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The order of these members matters: manager is a reference into scene and must be
    // initialised after it, and on destruction the scene goes before the server its requests talk
    // to.
    LocalHttpServer server;
    engine::Scene scene;
    FakeProfilesManager& manager;
};

// Init has not been called here, so adding the component must be enough to set Instance.
TEST_F(FakeProfilesTest, PublishesItselfOnCreation) { EXPECT_EQ(FakeProfilesManager::Instance.Get(), &manager); }

// Makes the expected draws first, then seeds again and lets the manager repeat them. The first
// profile takes an identifier from 1 to 99 and a gender, the second a step from 1 to 4 and a
// gender. Reordering the draws in the manager would break these expectations.
TEST_F(FakeProfilesTest, DrawsComeInOrderAndIdentifiersStep1To4) {
    engine::Random::Seed(4242);
    const int first = engine::Random::Range(1, 100);
    const int gender = engine::Random::Range(0, 2);
    const int step = engine::Random::Range(1, 5);
    const int secondGender = engine::Random::Range(0, 2);

    engine::Random::Seed(4242);
    manager.Init();
    const auto a = manager.GetRandomProfile();
    const auto b = manager.GetRandomProfile();
    EXPECT_EQ(a->ID, first);
    EXPECT_EQ(a->gender, gender);
    // Each gender has its own block of 100 names: gender 1 with identifier 42 uses entry 142.
    EXPECT_EQ(a->pseudo, BotNames::GetName(gender * 100 + first));
    // Identifiers wrap at 100, so 98 with a step of 4 becomes 2.
    EXPECT_EQ(b->ID, (first + step) % 100);
    EXPECT_EQ(b->gender, secondGender);
    EXPECT_EQ(a->image, nullptr);

    // The first identifier is at least 1, so 0 can only come from wrapping. 2000 steps averaging
    // 2.5 go round about 50 times, which gives ample chances to land on it.
    bool sawZero = false, sawPlayer = false;
    int previous = b->ID;
    for (int i = 0; i < 2000; ++i) {
        const auto p = manager.GetRandomProfile();
        // Adding 100 keeps the difference positive across the wrap: from 98 to 2 it is (2 - 98 +
        // 100) % 100 = 4.
        const int gap = (p->ID - previous + 100) % 100;
        EXPECT_GE(gap, 1);
        EXPECT_LE(gap, 4);
        EXPECT_GE(p->ID, 0);
        EXPECT_LE(p->ID, 99);
        EXPECT_EQ(p->pseudo, BotNames::GetName(p->gender * 100 + p->ID));
        sawZero |= p->ID == 0;
        if (p->ID == 0 && p->gender == 0) {
            EXPECT_EQ(p->pseudo, "Player");
            sawPlayer = true;
        }
        previous = p->ID;
    }
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawPlayer);
}

TEST_F(FakeProfilesTest, PortraitAddress) {
    PlayerProfile woman;
    woman.ID = 42;
    woman.gender = 0;
    PlayerProfile man;
    man.ID = 7;
    man.gender = 1;
    // The base address ends in a slash and the path is appended without another one.
    manager.PortraitBaseUrl = "https://portraits.example/";
    EXPECT_EQ(manager.PortraitUrl(woman), "https://portraits.example/api/portraits/med/women/42.jpg");
    EXPECT_EQ(manager.PortraitUrl(man), "https://portraits.example/api/portraits/med/men/7.jpg");
    // The fixture replaced the address on its own manager, so a fresh one shows the default. rfind
    // from position 0 can only match at the very start.
    EXPECT_EQ(FakeProfilesManager().PortraitBaseUrl.rfind("https://", 0), 0u);
}

// One server answer and the outcome it must lead to: a portrait, or a single error line containing
// logPart.
struct DownloadCase {
    const char* name;
    LocalHttpServer::Route route;
    bool portrait;
    const char* logPart;  // what the single error line must contain
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base next to the fixture's.
class PortraitDownloads : public FakeProfilesTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(PortraitDownloads, EndsWithPortraitOrOneLoggedError) {
    const DownloadCase& c = GetParam();
    // The oversized bodies are 100 KiB, well over this cap, and 400 ms lets the silent case time
    // out long before StepUntil gives up.
    manager.MaxPortraitBytes = 64 * 1024;
    manager.DownloadTimeoutMs = 400;
    engine::Random::Seed(9);
    manager.Init();
    // Every portrait address answers the same way.
    for (const char* folder : {"women", "men"})
        for (int id = 0; id < 100; ++id)
            if (std::string(c.name) != "missing")
                server.Set(std::string("/api/portraits/med/") + folder + "/" + std::to_string(id) + ".jpg", c.route);

    engine::LogCapture log;
    engine::Node& widgetNode = scene.CreateNode("portrait");
    widgetNode.AddComponent<engine::UIRect>();
    engine::UIImage& widget = widgetNode.AddComponent<engine::UIImage>();
    const auto profile = manager.GenerateProfile(&widget);
    EXPECT_EQ(profile->image, nullptr);  // returned before the portrait arrives
    // The request is already open although no frame has been stepped since GenerateProfile.
    EXPECT_EQ(engine::HttpRequest::InFlight(), 1);
    StepUntil([&] { return scene.RoutineCount() == 0; });
    ASSERT_EQ(scene.RoutineCount(), 0u);
    EXPECT_EQ(engine::HttpRequest::InFlight(), 0);  // released

    if (c.portrait) {
        ASSERT_NE(profile->image, nullptr);
        EXPECT_EQ(profile->image->PixelSize(), glm::vec2(20, 30));
        EXPECT_EQ(widget.GetSprite(), profile->image);
        EXPECT_EQ(log.Count("error"), 0);
        EXPECT_TRUE(log.Lines().empty());
    } else {
        EXPECT_EQ(profile->image, nullptr);
        EXPECT_EQ(widget.GetSprite(), nullptr);
        // Counts every level, so a failure may not add warnings or a second error.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].level, engine::LogLevel::ERROR);
        EXPECT_NE(log.Lines()[0].text.find(c.logPart), std::string::npos) << log.Lines()[0].text;
        EXPECT_NE(log.Lines()[0].text.find(": "), std::string::npos);
    }
    const std::string expectedPath = std::string("/api/portraits/med/") + (profile->gender == 0 ? "women" : "men") +
                                     "/" + std::to_string(profile->ID) + ".jpg";
    // Comparing the whole list also rules out a retry after a failed download.
    EXPECT_EQ(server.RequestedPaths(), std::vector<std::string>{expectedPath});
}

// "missing" registers no address and so gets the server's 404. The 1100x20 picture is refused for
// its side length, not for its size in bytes.
INSTANTIATE_TEST_SUITE_P(
    FakeProfilesManager, PortraitDownloads,
    ::testing::Values(
        DownloadCase{"jpeg", {200, "image/jpeg", testing_support::TestJpeg(20, 30)}, true, ""},
        DownloadCase{"missing", {}, false, "The requested URL returned error: 404: <html>Not Found</html>"},
        DownloadCase{"oversized", {200, "image/jpeg", std::string(100 * 1024, 'x')}, false, "exceeds the limit"},
        DownloadCase{"oversized_unannounced", {200, "image/jpeg", std::string(100 * 1024, 'x'), false, false}, false,
                     "exceeds the limit"},
        DownloadCase{"too_many_pixels", {200, "image/jpeg", testing_support::TestJpeg(1100, 20)}, false,
                     "image of 1100x20 pixels is too large (at most 1024 a side)"},
        DownloadCase{"not_an_image", {200, "image/jpeg", "<html>maintenance</html>"}, false,
                     "not an image (unknown image type): <html>maintenance</html>"},
        DownloadCase{"silent", {200, "", "", true}, false, "timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts four downloads before the first frame, so they are pending together. The generator is not
// seeded here, so every address must have an answer, and no widget is passed, so only the profiles
// can receive the portraits.
TEST_F(FakeProfilesTest, SeveralDownloadsFinishIndependently) {
    const std::string jpeg = testing_support::TestJpeg(8, 8);
    for (const char* folder : {"women", "men"})
        for (int id = 0; id < 100; ++id)
            server.Set(std::string("/api/portraits/med/") + folder + "/" + std::to_string(id) + ".jpg",
                       {200, "image/jpeg", jpeg});
    manager.Init();
    std::vector<std::shared_ptr<PlayerProfile>> profiles;
    for (int i = 0; i < 4; ++i) profiles.push_back(manager.GenerateProfile());
    StepUntil([&] { return scene.RoutineCount() == 0; });
    for (const auto& p : profiles) EXPECT_NE(p->image, nullptr) << p->ID;
}

TEST_F(FakeProfilesTest, DestroyedWidgetIsSkippedButTheProfileGetsItsPortrait) {
    server.Set("/api/portraits/med/women/3.jpg", {200, "image/jpeg", testing_support::TestJpeg(6, 6)});
    server.Set("/api/portraits/med/men/3.jpg", {200, "image/jpeg", testing_support::TestJpeg(6, 6)});
    // Identifier 3 whatever the gender: find a seed whose first draw gives it.
    uint32_t seed = 0;
    for (;; ++seed) {
        engine::Random::Seed(seed);
        if (engine::Random::Range(1, 100) == 3) break;
    }
    // The search used up the draw that gave 3; seeding again makes it the next one, ready for the
    // manager.
    engine::Random::Seed(seed);
    manager.Init();
    engine::Node& widgetNode = scene.CreateNode("portrait");
    widgetNode.AddComponent<engine::UIRect>();
    // A Ref turns false once its component is destroyed, which the check below relies on; a plain
    // pointer would dangle.
    engine::Ref<engine::UIImage> widget = &widgetNode.AddComponent<engine::UIImage>();
    const auto profile = manager.GenerateProfile(widget);
    ASSERT_EQ(profile->ID, 3);
    // The widget goes while its download is still pending, as no frame has run since the request
    // was made.
    scene.Destroy(widgetNode);
    StepUntil([&] { return scene.RoutineCount() == 0; });
    EXPECT_FALSE(widget);
    ASSERT_NE(profile->image, nullptr);
    EXPECT_EQ(profile->image->PixelSize(), glm::vec2(6, 6));
}

// The route stays silent, so the request is still open when the manager's node is destroyed. The
// transfer must then be released without the callback running and without a portrait.
TEST_F(FakeProfilesTest, DestroyedManagerReleasesItsDownloads) {
    server.Set("/api/portraits/med/women/5.jpg", {200, "", "", true});
    auto profile = std::make_shared<PlayerProfile>();
    profile->ID = 5;
    bool called = false;
    manager.StartCoroutine(manager.ImageRequest(manager.PortraitUrl(*profile), profile,
                                                [&called](engine::HttpRequest&, PlayerProfile&) { called = true; }));
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(engine::HttpRequest::InFlight(), 1);
    scene.Destroy(manager.GetNode());
    scene.Step(1.0f / 60.0f);
    EXPECT_EQ(engine::HttpRequest::InFlight(), 0);
    EXPECT_FALSE(called);
    EXPECT_EQ(profile->image, nullptr);
}

// The download itself succeeds and the exception comes from the callback. It must end the routine
// and reach the log, and the request must be released on that path as well.
TEST_F(FakeProfilesTest, FailingCallbackStillReleasesTheRequest) {
    server.Set("/x.jpg", {200, "image/jpeg", testing_support::TestJpeg(4, 4)});
    engine::LogCapture log;
    manager.StartCoroutine(manager.ImageRequest(server.BaseUrl() + "x.jpg", std::make_shared<PlayerProfile>(),
                                                [](engine::HttpRequest&, PlayerProfile&) {
                                                    throw std::runtime_error("callback broke");
                                                }));
    StepUntil([&] { return scene.RoutineCount() == 0; });
    EXPECT_EQ(engine::HttpRequest::InFlight(), 0);
    EXPECT_TRUE(log.Contains("callback broke"));
}

}  // namespace
