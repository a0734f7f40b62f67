// Makes fake opponent profiles with names from BotNames and portraits downloaded from a public
// random-portrait service. A profile is returned at once; its portrait arrives frames later.
// Downloads run as this component's routines, so they end with it. No network code here
// beyond the engine's HTTP client.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Http.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/UI.h"
#include "utils/PlayerProfile.h"

class FakeProfilesManager : public engine::Component {
public:
    // Set when the component is created; a second one simply takes over.
    static inline engine::Ref<FakeProfilesManager> Instance;

    // Everything before "api/portraits/med/". Plain http is accepted for local tests only
    // by authoring it; the default is the service over TLS.
    std::string PortraitBaseUrl = "https://randomuser.me/";
    int ConnectTimeoutMs = 10000;
    int DownloadTimeoutMs = 30000;
    int MaxPortraitBytes = 2 * 1024 * 1024;
    // A portrait is shown small; a picture wider or taller than this is refused from its header,
    // before decoding (a 1 MB JPEG can hold 8192 x 8192 pixels, 256 MB once decoded).
    int MaxPortraitSide = 1024;

    using Callback = std::function<void(engine::HttpRequest&, PlayerProfile&)>;

    void Awake() override;

    // Picks the first identifier, in [1, 99].
    void Init();
    // A profile without portrait; its identifier advances the next one by 1 to 4, modulo 100.
    std::shared_ptr<PlayerProfile> GetRandomProfile();
    // A profile whose portrait is being downloaded; the portrait is also shown in image when it
    // arrives, unless the widget is gone by then. image may be null.
    std::shared_ptr<PlayerProfile> GenerateProfile(engine::Ref<engine::UIImage> image = nullptr);
    std::string PortraitUrl(const PlayerProfile& profile) const;
    void DownloadImage(const std::string& url, std::shared_ptr<PlayerProfile> profile,
                       engine::Ref<engine::UIImage> image);
    // One download: waits frame by frame, then hands the finished request to the callback.
    // The request is released when the routine ends, is stopped, or the callback throws.
    engine::Routine ImageRequest(std::string url, std::shared_ptr<PlayerProfile> profile, Callback callback);

private:
    void OnImageDownloaded(engine::HttpRequest& request, PlayerProfile& profile,
                           const engine::Ref<engine::UIImage>& image);
    engine::HttpLimits Limits() const;

    int _profileIndex = 0;
};
