// The page's entry: options from the address's query, the IndexedDB data folder, then one
// Application frame per browser frame. Also the state the browser test reads. Web build only;
// the desktop entry is app/main.cpp.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/Options.h"
#include "crowd/Player.h"
#include "engine/Node.h"
#include "engine/Scene.h"
#include "engine/web/WebPlatform.h"
#include "run/GameManager.h"

namespace {

constexpr const char* kDataDir = "/persist";
constexpr const char* kReplayFile = "/tmp/replay.trace";

std::unique_ptr<Application> s_app;
bool s_stopped = false;
std::string s_replayUrl;
int s_stepsPerFrame = 1;
Options s_options;

void ShowStatus(const std::string& text) {
    EM_ASM({ if (Module.setStatus) Module.setStatus(UTF8ToString($0)); }, text.c_str());
}

std::string QueryValue(const char* name) {
    char* value = reinterpret_cast<char*>(EM_ASM_INT(
        {
            var v = new URLSearchParams(location.search).get(UTF8ToString($0));
            if (v === null) return 0;
            var n = lengthBytesUTF8(v) + 1;
            var p = _malloc(n);
            stringToUTF8(v, p, n);
            return p;
        },
        name));
    if (!value) return {};
    std::string s(value);
    std::free(value);
    return s;
}

// ?seed=N&autoplay=1&fixed=1&replay=URL&frames=N: the desktop's options, read the same way.
// steps=K (with fixed=1) runs K frames a browser frame and draws the last, so tests play a
// whole run quickly.
Options ReadQuery() {
    Options o;
    const std::string seed = QueryValue("seed");
    if (!seed.empty()) o.seed = static_cast<uint32_t>(std::strtoul(seed.c_str(), nullptr, 10));
    o.autoplay = QueryValue("autoplay") == "1";
    o.fixedStep = QueryValue("fixed") == "1";
    const std::string frames = QueryValue("frames");
    if (!frames.empty() && std::atoll(frames.c_str()) > 0) o.frames = std::atoll(frames.c_str());
    s_replayUrl = QueryValue("replay");
    const int steps = std::atoi(QueryValue("steps").c_str());
    if (o.fixedStep && steps > 1) s_stepsPerFrame = steps < 64 ? steps : 64;
    if (!s_replayUrl.empty()) o.autoplay = false;
    o.dataDir = kDataDir;
    return o;
}

void Frame() {
    if (!s_app || s_stopped) return;
    bool more = false;
    try {
        for (int i = 0; i < s_stepsPerFrame; ++i) {
            s_app->GetScene().SetRenderEnabled(i == s_stepsPerFrame - 1);
            more = s_app->Step();
            if (!more) break;
        }
    } catch (const std::exception& e) {
        ShowStatus(std::string("Error: ") + e.what());
        std::fprintf(stderr, "crowdroll: %s\n", e.what());
        more = false;
    }
    if (s_app->Frame() == s_stepsPerFrame)
        EM_ASM({
            Module.crowdFirstFrame = performance.now();
            Module.setStatus("");
        });
    if (!more) {
        s_stopped = true;
        s_app->Finish();
        emscripten_cancel_main_loop();
    }
}

void Start() {
    try {
        s_app = std::make_unique<Application>(s_options);
        s_app->Init();
    } catch (const std::exception& e) {
        ShowStatus(std::string("Error: ") + e.what());
        std::fprintf(stderr, "crowdroll: %s\n", e.what());
        return;
    }
    emscripten_set_main_loop(Frame, 0, false);
}

void FetchReplayThenStart() {
    if (s_replayUrl.empty()) return Start();
    emscripten_async_wget(
        s_replayUrl.c_str(), kReplayFile,
        [](const char* file) {
            s_options.replay = file;
            Start();
        },
        [](const char*) { ShowStatus("Error: no trace at " + s_replayUrl); });
}

}  // namespace

// The run as the browser test reads it, as JSON.
extern "C" EMSCRIPTEN_KEEPALIVE const char* CrowdStateJson() {
    static std::string json;
    const char* states[] = {"HOME", "GAME", "ENDROUND", "GAMEOVER"};
    GameManager* gm = GameManager::Instance.Get();
    const int state = gm ? static_cast<int>(gm->State()) : -1;
    float crowdX = 0.0f;
    if (gm && gm->Player()) crowdX = gm->Player()->GetNode().Position().x;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"state\":\"%s\",\"score\":%d,\"best\":%d,\"crowdX\":%.4f,\"frame\":%lld,\"running\":%s}",
                  state >= 0 && state < 4 ? states[state] : "NONE", gm ? gm->Score() : 0, gm ? gm->BestScore() : 0,
                  crowdX, static_cast<long long>(s_app ? s_app->Frame() : 0), s_app && !s_stopped ? "true" : "false");
    json = buf;
    return json.c_str();
}

int main() {
    s_options = ReadQuery();
    engine::web::InstallPlatformHooks();
    engine::web::MountPersistentFolder(kDataDir, [](bool ok) {
        if (!ok) std::fprintf(stderr, "crowdroll: the best score will not outlive this page\n");
        FetchReplayThenStart();
    });
    return 0;
}
