// Fake profiles: the random draws happen in a fixed order (gender, then the identifier step)
// so a seeded run produces the same opponents.
#include "utils/FakeProfilesManager.h"


#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Time.h"
#include "utils/BotNames.h"

namespace {

// Creates opponent profiles and fills in their portraits on later frames. GenerateProfile draws a
// profile, builds its portrait address and starts a routine; the routine sends the request, waits
// for it frame by frame and passes it to OnImageDownloaded. Successive profiles share
// _profileIndex, which starts at 0 until Init draws another value.
const engine::ComponentType<FakeProfilesManager> kType =
    engine::ComponentType<FakeProfilesManager>("FakeProfilesManager")
        .Field("PortraitBaseUrl", &FakeProfilesManager::PortraitBaseUrl)
        .Field("ConnectTimeoutMs", &FakeProfilesManager::ConnectTimeoutMs)
        .Field("DownloadTimeoutMs", &FakeProfilesManager::DownloadTimeoutMs)
        .Field("MaxPortraitBytes", &FakeProfilesManager::MaxPortraitBytes)
        .Field("MaxPortraitSide", &FakeProfilesManager::MaxPortraitSide)
        .Method("Init", &FakeProfilesManager::Init);

// Several downloads share one transfer engine; it advances once per frame, whichever
// routine gets there first.
void PollOncePerFrame() {
    // One static serves all the routines: with three downloads waiting in the same frame, only the
    // first call reaches Poll.
    static int64_t lastFrame = -1;
    if (engine::Time::FrameCount() == lastFrame) return;
    lastFrame = engine::Time::FrameCount();
    engine::HttpRequest::Poll();
}

// Error bodies can be whole web pages or binary; the log keeps their start, made safe for one line.
constexpr size_t kLoggedBodyBytes = 512;

}  // namespace

void FakeProfilesManager::Awake() { Instance = this; }

void FakeProfilesManager::Init() { _profileIndex = engine::Random::Range(1, 100); }

std::shared_ptr<PlayerProfile> FakeProfilesManager::GetRandomProfile() {
    auto profile = std::make_shared<PlayerProfile>();
    profile->ID = _profileIndex;
    profile->gender = engine::Random::Range(0, 2);
    // The list is read as two blocks of 100, chosen by gender: gender 1 with ID 37 takes entry
    // 137. IDs stay below 100 so that the blocks do not overlap, and GetName throws if the list is
    // too short.
    profile->pseudo = BotNames::GetName(profile->gender * 100 + profile->ID);
    // The modulo keeps the next ID in 0 to 99: 98 advanced by 4 becomes 2.
    _profileIndex = (_profileIndex + engine::Random::Range(1, 5)) % 100;
    return profile;
}

std::string FakeProfilesManager::PortraitUrl(const PlayerProfile& profile) const {
    return PortraitBaseUrl + "api/portraits/med/" + (profile.gender == 0 ? "women" : "men") + "/" +
           std::to_string(profile.ID) + ".jpg";
}

std::shared_ptr<PlayerProfile> FakeProfilesManager::GenerateProfile(engine::Ref<engine::UIImage> image) {
    auto profile = GetRandomProfile();
    DownloadImage(PortraitUrl(*profile), profile, std::move(image));
    return profile;
}

void FakeProfilesManager::DownloadImage(const std::string& url, std::shared_ptr<PlayerProfile> profile,
                                        engine::Ref<engine::UIImage> image) {
    // The callback holds its own copy of image, because it can run frames after this call has
    // returned.
    StartCoroutine(ImageRequest(url, std::move(profile),
                                [this, image](engine::HttpRequest& request, PlayerProfile& p) {
                                    OnImageDownloaded(request, p, image);
                                }));
}

engine::HttpLimits FakeProfilesManager::Limits() const {
    engine::HttpLimits limits;
    limits.connectTimeoutMs = ConnectTimeoutMs;
    limits.totalTimeoutMs = DownloadTimeoutMs;
    limits.maxBodyBytes = MaxPortraitBytes;
    limits.maxImageSide = MaxPortraitSide;
    return limits;
}

// The parameters are taken by value so that the coroutine keeps them across its suspensions;
// references could outlive the caller's objects.
engine::Routine FakeProfilesManager::ImageRequest(std::string url, std::shared_ptr<PlayerProfile> profile,
                                                  Callback callback) {
    const std::unique_ptr<engine::HttpRequest> request =
        engine::HttpRequest::Get(url, engine::HttpRequest::BodyKind::IMAGE, Limits());
    request->Send();
    while (true) {
        PollOncePerFrame();
        if (request->IsDone()) break;
        co_await engine::NextFrame{};
    }
    // Failed requests arrive here too, so a callback has to check the result before it uses the
    // body.
    callback(*request, *profile);
}

void FakeProfilesManager::OnImageDownloaded(engine::HttpRequest& request, PlayerProfile& profile,
                                            const engine::Ref<engine::UIImage>& image) {
    // On failure the profile keeps its name and ID and simply gets no portrait.
    if (request.Result() != engine::HttpResult::SUCCESS) {
        engine::Log::Error(request.Error() + ": " + engine::Log::Quoted(request.Text(), kLoggedBodyBytes));
        return;
    }
    // The whole picture, pivot at its centre.
    profile.image = engine::Sprite::FromImage(*request.DecodedImage());
    if (image) image->SetSprite(profile.image);
}
