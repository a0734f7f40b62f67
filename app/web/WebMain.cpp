// The page's entry: options from the address's query, the IndexedDB data folder, then one
// Application frame per browser frame, none while the page is hidden. Also the state the
// browser test reads, and a timing mode that plays the pilot's run with nothing drawn as fast as
// it goes and reports the frames' mean time. Web build only; the desktop entry is app/main.cpp.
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
#include "engine/Render.h"
#include "engine/Scene.h"
#include "engine/web/CanvasDisplay.h"
#include "engine/web/WebPlatform.h"
#include "engine/Screen.h"
#include "engine/UI.h"
#include "run/GameManager.h"
#include "run/UIManager.h"

namespace {

constexpr const char* kDataDir = "/persist";
constexpr const char* kReplayFile = "/tmp/replay.trace";

std::unique_ptr<Application> s_app;
bool s_stopped = false;
std::string s_replayUrl;
int s_stepsPerFrame = 1;
Options s_options;
bool s_wasHidden = false;
// The IndexedDB folder's copy into MEMFS runs while the page builds its first frame; the
// stores open on the frame after both are done.
bool s_storageLoaded = false;
bool s_storesPending = false;
// The timing mode: frames stepped and their milliseconds, all and after the warm-up.
bool s_bench = false;
long long s_benchFrames = 0;
double s_benchMs = 0.0;
double s_steadyMs = 0.0;

void ShowStatus(const std::string& text) {
    EM_ASM({ if (Module.crowdStatus) Module.crowdStatus(UTF8ToString($0)); }, text.c_str());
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
    // bench=1: the desktop's --headless --autoplay --sim-time, the same run frame for frame.
    s_bench = QueryValue("bench") == "1";
    if (s_bench) {
        o.headless = true;
        o.autoplay = s_replayUrl.empty();
        o.simTime = true;
        s_stepsPerFrame = 1;
    }
    // ratio=R caps the canvas's pixels per CSS pixel (2 unless given); dynres=0 keeps the world
    // at the canvas's full resolution.
    const std::string ratio = QueryValue("ratio");
    const float maxRatio = ratio.empty() ? 2.0f : static_cast<float>(std::atof(ratio.c_str()));
    engine::web::SetCanvasOptions(maxRatio > 0.0f ? maxRatio : 2.0f, QueryValue("dynres") != "0");
    o.dataDir = kDataDir;
    return o;
}

// Steps for about 40 ms of each browser frame, so the page stays responsive while the run is
// timed as a whole.
bool BenchFrame() {
    const double start = emscripten_get_now();
    double steadyStart = s_benchFrames >= Options::SIM_WARMUP_FRAMES ? start : -1.0;
    bool more = true;
    while (more && emscripten_get_now() - start < 40.0) {
        more = s_app->Step();
        if (++s_benchFrames == Options::SIM_WARMUP_FRAMES) steadyStart = emscripten_get_now();
    }
    const double end = emscripten_get_now();
    s_benchMs += end - start;
    if (steadyStart >= 0.0) s_steadyMs += end - steadyStart;
    if (!more) {
        const long long steadyFrames =
            s_benchFrames > Options::SIM_WARMUP_FRAMES ? s_benchFrames - Options::SIM_WARMUP_FRAMES : 0;
        if (steadyFrames == 0) s_steadyMs = 0.0;
        std::fprintf(stderr,
                     "sim {\"frames\":%lld,\"ms\":%.3f,\"ms_per_frame\":%.5f,\"steady_frames\":%lld,"
                     "\"steady_ms\":%.3f}\n",
                     s_benchFrames, s_benchMs, s_benchFrames > 0 ? s_benchMs / static_cast<double>(s_benchFrames) : 0.0,
                     steadyFrames, s_steadyMs);
        EM_ASM({ Module.crowdSim = ({frames: $0, ms: $1, steadyFrames: $2, steadyMs: $3}); },
               static_cast<double>(s_benchFrames), s_benchMs, static_cast<double>(steadyFrames), s_steadyMs);
    }
    return more;
}

void Frame() {
    if (!s_app || s_stopped) return;
    // Hidden: the game stands still (browsers slow a hidden page's frames, some stop them) and
    // picks up where it was, one plain frame later.
    if (engine::web::PageHidden()) {
        s_wasHidden = true;
        return;
    }
    if (s_wasHidden) {
        s_wasHidden = false;
        s_app->RestartClock();
    }
    bool more = false;
    try {
        if (s_storesPending && s_storageLoaded && s_app->Frame() > 0) {
            s_storesPending = false;
            s_app->OpenStores();
        }
        if (s_bench) more = BenchFrame();
        for (int i = 0; i < s_stepsPerFrame && !s_bench; ++i) {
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
            Module.crowdStatus("");
            if (Module.onFirstFrame) Module.onFirstFrame();
        });
    if (!more) {
        s_stopped = true;
        s_app->Finish();
        emscripten_cancel_main_loop();
    }
}

void Start() {
    try {
        s_options.deferStores = s_storesPending;
        s_app = std::make_unique<Application>(s_options);
        s_app->Init();
        engine::web::Mark("crowd-init");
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
    glm::vec3 crowd(0.0f);
    if (gm && gm->Player()) crowd = gm->Player()->GetNode().Position();
    // Where the outer faces of the course's two edge kerbs fall across the camera's view
    // (0..1 is on screen), at the crowd's depth.
    float edgeL = -1.0f, edgeR = -1.0f;
    engine::Scene* scene = engine::Scene::Current();
    engine::Camera* camera = engine::Camera::Main();
    engine::Node* l = scene ? scene->Find("EdgeL") : nullptr;
    engine::Node* r = scene ? scene->Find("EdgeR") : nullptr;
    if (camera && l && r) {
        const float xl = l->Position().x - 0.5f * l->LocalScale().x, xr = r->Position().x + 0.5f * r->LocalScale().x;
        edgeL = camera->WorldToViewportPoint(glm::vec3(xl, crowd.y, crowd.z)).x;
        edgeR = camera->WorldToViewportPoint(glm::vec3(xr, crowd.y, crowd.z)).x;
    }
    // The HUD's own rectangle (the panels' parent) against the screen's safe area, in pixels.
    glm::vec4 hud(0.0f), safe = engine::Screen::SafeArea();
    if (UIManager* ui = UIManager::Instance.Get(); ui && ui->References.Home && ui->References.Home->Parent())
        if (auto* rect = ui->References.Home->Parent()->GetComponent<engine::UIRect>()) hud = rect->ScreenRect();
    char buf[640];
    std::snprintf(buf, sizeof buf,
                  "{\"state\":\"%s\",\"score\":%d,\"best\":%d,\"crowdX\":%.4f,\"crowdZ\":%.4f,\"frame\":%lld,"
                  "\"running\":%s,\"edgeL\":%.4f,\"edgeR\":%.4f,\"fov\":%.3f,\"camZ\":%.3f,\"aspect\":%.4f,"
                  "\"hud\":[%.1f,%.1f,%.1f,%.1f],\"safe\":[%.1f,%.1f,%.1f,%.1f]}",
                  state >= 0 && state < 4 ? states[state] : "NONE", gm ? gm->Score() : 0, gm ? gm->BestScore() : 0,
                  crowd.x, crowd.z, static_cast<long long>(s_app ? s_app->Frame() : 0),
                  s_app && !s_stopped ? "true" : "false", edgeL, edgeR, camera ? camera->FieldOfView() : 0.0f,
                  camera ? camera->GetNode().Position().z : 0.0f, camera ? camera->Aspect() : 0.0f, hud.x, hud.y, hud.z,
                  hud.w, safe.x, safe.y, safe.x + safe.z, safe.y + safe.w);
    json = buf;
    return json.c_str();
}

int main() {
    engine::web::Mark("crowd-main");
    s_options = ReadQuery();
    engine::web::InstallPlatformHooks();
    // The timed run keeps the stores' opening out of its frames: it starts once they are open.
    s_storesPending = !s_bench;
    engine::web::MountPersistentFolder(kDataDir, [](bool ok) {
        engine::web::Mark("crowd-storage");
        if (!ok) std::fprintf(stderr, "crowdroll: the best score will not outlive this page\n");
        s_storageLoaded = true;
        if (!s_storesPending) FetchReplayThenStart();
    });
    if (s_storesPending) FetchReplayThenStart();
    return 0;
}
