#include "app/Application.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

#include "engine/Analytics.h"
#include "engine/Audio.h"
#include "engine/DataDir.h"
#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Tween.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Time.h"
#ifdef __EMSCRIPTEN__
#include "engine/web/CanvasDisplay.h"
#include "engine/web/WebPlatform.h"
#else
#include "engine/gl/OffscreenDisplay.h"
#include "engine/glfw/GlfwDisplay.h"
#include "engine/openal/OpenALDevice.h"
#endif
#include "run/Constants.h"
#include "run/GameManager.h"
#include "run/RunStats.h"
#include "run/Settings.h"
#include "crowd/Player.h"
#include "run/UIManager.h"

namespace {
bool HaveDisplay() {
#ifdef __EMSCRIPTEN__
    return true;  // the page's canvas
#else
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
#endif
}
}  // namespace

Application::Application(Options options) : _o(std::move(options)) {}
Application::~Application() = default;

void Application::Init() {
    if (!_o.headless && !HaveDisplay()) {
        std::fprintf(stderr, "crowdroll: no display found; playing headless with --autoplay\n");
        _o.headless = true;
        if (_o.replay.empty()) _o.autoplay = true;
    }
    if (_o.seed)
        engine::Random::Seed(*_o.seed);
    else
        engine::Random::SeedFromDevice();

    // The display first: its shaders compile in the driver (the browser's GPU process) while the
    // stored values and the assets load.
    std::string error;
    if (!_o.headless) {
#ifdef __EMSCRIPTEN__
        _display = engine::web::OpenCanvas("#canvas", &error);
        if (!_display) throw std::runtime_error(error);
#else
        engine::DisplaySettings settings;
        _display = engine::glfw::OpenWindow(settings, &error);
#endif
        if (!_display) {
            std::fprintf(stderr, "crowdroll: cannot open a window (%s); playing headless with --autoplay\n",
                         error.c_str());
            _o.headless = true;
            if (_o.replay.empty()) _o.autoplay = true;
        }
    }
    if (_o.headless && !_o.screenshot.empty()) {
#ifdef __EMSCRIPTEN__
        throw std::runtime_error("the page renders only to its canvas");
#else
        _display = engine::gl::OpenOffscreen(540, 960, &error);
        if (!_display) throw std::runtime_error("cannot render offscreen for --screenshot: " + error);
#endif
    }
#ifdef __EMSCRIPTEN__
    engine::web::Mark("crowd-gl");
#endif
    if (!_o.deferStores) OpenStores();

    const std::string tuningPath = _o.tuning.empty() ? engine::Assets::Path("tuning.json") : _o.tuning;
    auto tuning = std::make_shared<const Constants>(Constants::LoadFile(tuningPath));
    // Twice the time the crowd needs to roll the course and its balls the finish stretch, then the
    // end of the run, plus a minute: the shipped course's runs take under a third of it. Tuning
    // ranges keep the speeds at 0.5 or more; the clamp only keeps the count an integer.
    const double runSeconds = 2.0 * tuning->MapZSize / tuning->BaseSpeed +
                              2.0 * tuning->FinalBallOffset / tuning->FinalBallSpeed +
                              tuning->HoleAnimDuration + tuning->GameOverDisplayDelay + 60.0;
    _frameCap = static_cast<int64_t>(std::min(std::max(runSeconds, 60.0) / engine::Time::FixedDeltaTime, 1e15));
    engine::Assets::Set<Constants>("tuning", tuning);

    _scene = std::make_unique<engine::Scene>();
    // The scene played first is built right below: its node list is checked by that build rather
    // than by a second one on a scratch batch at load.
    const auto check = [this](const char* name) {
        return _o.scene == name ? engine::SceneFile::Check::NodesOnFirstBuild : engine::SceneFile::Check::All;
    };
    auto gameFile = engine::SceneFile::Load(engine::Assets::Path("scene.json"), check("game"));
    engine::AddToSceneList(*_scene, "game", gameFile);
    // The widget demo is a second entry of the list, when its file ships.
    const std::string widgetsPath = engine::Assets::Path("widgets.json");
    if (std::filesystem::exists(widgetsPath)) {
        auto widgetsFile = engine::SceneFile::Load(widgetsPath, check("widgets"));
        engine::AddToSceneList(*_scene, "widgets", widgetsFile);
    }

#ifndef __EMSCRIPTEN__
    // A person hears the game; headless runs stay silent (and need no sound card).
    if (!_o.headless) engine::Audio::SetDevice(engine::openal::OpenDevice());
#endif
    if (_display) {
        _display->Attach(*_scene);
        // Headless frames are drawn only when one is written out.
        if (_o.headless) _scene->SetRenderEnabled(false);
    }

#ifdef __EMSCRIPTEN__
    engine::web::Mark("crowd-assets");
#endif
    if (!_o.replay.empty()) engine::Input::Play(std::make_shared<engine::PointerTrace>(engine::PointerTrace::Load(_o.replay)));
    if (!_o.record.empty()) {
        _recording = std::make_unique<engine::PointerTrace>();
        engine::Input::Record(_recording.get());
    }

    if (_o.runs > 1) {
        // Soak runs report what outlived each scene: after the old content is gone, nothing
        // of it may remain.
        _scene->SetBetweenScenesHook([this](engine::Scene& s) {
            const engine::PhysicsWorld* physics = s.Find<engine::PhysicsWorld>();
            long rssPages = 0, sizePages = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld %ld", &sizePages, &rssPages) != 2) rssPages = 0;
                std::fclose(f);
            }
            std::fprintf(stderr,
                         "soak {\"run\":%d,\"nodes\":%zu,\"components\":%zu,\"tweens\":%zu,\"routines\":%zu,"
                         "\"invokes\":%zu,\"bodies\":%zu,\"colliders\":%zu,\"rss_kb\":%ld}\n",
                         _runsEnded, s.NodeCount(), s.ComponentCount(), s.GetTweens().Count(), s.RoutineCount(),
                         s.InvokeCount(), physics ? physics->BodyCount() : 0, physics ? physics->ColliderCount() : 0,
                         rssPages * (sysconf(_SC_PAGESIZE) / 1024));
        });
    }
    const int index = _scene->SceneIndex(_o.scene);
    if (index < 0) throw UsageError("--scene: no scene named '" + _o.scene + "'");
    _scene->LoadSceneNow(index);
    _scene->StartPending();
    _loadCountAtRunStart = _scene->LoadCount();

    if (_o.autoplay) {
        Autopilot::Settings s;
        s.screenWidth = static_cast<float>(_display ? _display->Width() : 540);
        s.screenHeight = static_cast<float>(_display ? _display->Height() : 960);
        s.mapXSize = tuning->MapXSize;
        s.controlMoveCoeff = tuning->ControlMoveCoeff;
        s.forwardSpeed = tuning->BaseSpeed;
        _pilot = std::make_unique<Autopilot>(s);
    }
}

void Application::OpenStores() {
    if (!_o.dataDir.empty()) engine::DataDir::SetOverride(_o.dataDir);
    std::string folderError;
    if (engine::DataDir::Usable(engine::DataDir::Path(), folderError)) {
        engine::Prefs::OpenDefault();
        engine::Analytics::OpenDefault();
    } else {
        // One line for the player; what is stored still shows (the best score above all), and the
        // game plays on with new values in memory.
        const bool read = engine::Prefs::OpenReadOnly(engine::DataDir::Path());
        engine::Log::Error("data folder '" + engine::DataDir::Path() + "' cannot be used (" + folderError + "): " +
                           (read ? "the stored values are read, and new scores and events are kept in memory"
                                 : "the best score and events are kept in memory") +
                           " for this session");
    }
#ifdef __EMSCRIPTEN__
    engine::web::Mark("crowd-prefs");
#endif
    // The scene read the store before it was open: it takes up what the store holds now.
    if (_scene && _o.deferStores) {
        if (GameManager* gm = GameManager::Instance.Get()) gm->ReadStoredBest();
        if (Settings* settings = _scene->FindObjectOfType<Settings>(true)) settings->ReadStored();
    }
}

bool Application::RunEnded() const {
    UIManager* ui = UIManager::Instance.Get();
    if (!ui) return false;
    engine::Node* panel = ui->References.GameOver.Get();
    return panel && panel->ActiveInHierarchy();
}

bool Application::Step() {
    if (_display && !_o.headless) {
        _display->PollEvents();
        if (_display->ShouldClose()) return false;
    }
    if (_pilot) {
        if (_restartTapFrames > 0) {
            _pilot->TapRestart(*_scene);
            --_restartTapFrames;
        } else {
            _pilot->Drive(*_scene, engine::Time::FrameCount() + 1);
        }
    }

    const bool shoot = !_o.screenshot.empty() && !_screenshotDone && _o.screenshotAt >= 0 &&
                       engine::Time::FrameCount() + 1 == _o.screenshotAt;
    if (_o.headless && _display) _scene->SetRenderEnabled(shoot);
    // A window runs on real time; headless runs (and fixed-step pages) step exactly 1/60 s so
    // they repeat.
    float dt = engine::Time::FixedDeltaTime;
    if (!_o.headless && !_o.fixedStep) {
        const auto now = std::chrono::steady_clock::now();
        if (_frame > 0 && !_clockRestart) dt = std::chrono::duration<float>(now - _lastTick).count();
        _clockRestart = false;
        _lastTick = now;
        dt = dt < 0.001f ? 0.001f : (dt > 0.1f ? 0.1f : dt);  // a stalled window must not jump the course
    }
    _scene->Step(dt);
    ++_frame;
    NoteCrowdAtFirstObstacle();
    if (shoot) WriteScreenshot();
    if (_display && !_o.headless) _display->Present();

    if (_scene->LoadCount() != _loadCountAtRunStart) {
        // A restart: the next game over ends the next run.
        _loadCountAtRunStart = _scene->LoadCount();
        _runStartFrame = _frame;
        _summaryPrinted = false;
        if (_pilot) _pilot->Forget();
    }
    if (RunEnded() && !_summaryPrinted) {
        PrintSummary();
        _summaryPrinted = true;
        ++_runsEnded;
        if (_o.headless && _runsEnded >= _o.runs) return false;
        if (_pilot && _runsEnded < _o.runs) _restartTapFrames = 2;
    }
    if (_o.frames > 0) return _frame < _o.frames;
    return !(_o.headless && HeadlessRunStalled());
}

// Without --frames a headless run must still stop: nobody can close its window, and a run that
// waits for a press that never comes, or for a game-over screen that never shows, would spin for
// ever.
bool Application::HeadlessRunStalled() {
    char line[256];
    if (_frame - _runStartFrame >= _frameCap) {
        std::snprintf(line, sizeof line,
                      "crowdroll: the run did not end: stopped after %lld frames, the limit of a headless run "
                      "without --frames, in state %s",
                      static_cast<long long>(_frame - _runStartFrame), StateName());
        _unended = line;
        return true;
    }
    if (_o.replay.empty() || engine::Input::Playing()) return false;
    if (_traceEndFrame < 0) _traceEndFrame = engine::Time::FrameCount();
    // Once it has started, a run goes on by itself to its end; one still at home never will.
    GameManager* gm = GameManager::Instance.Get();
    const bool home = !gm || gm->State() == STATES::HOME;
    if (home && engine::Time::FrameCount() - _traceEndFrame >= Options::TRACE_GRACE_FRAMES) {
        std::snprintf(line, sizeof line,
                      "crowdroll: the run did not end: the trace ended at frame %lld and the run was still in "
                      "state %s %lld frames later",
                      static_cast<long long>(_traceEndFrame), StateName(),
                      static_cast<long long>(engine::Time::FrameCount() - _traceEndFrame));
        _unended = line;
        return true;
    }
    return false;
}

const char* Application::StateName() const {
    GameManager* gm = GameManager::Instance.Get();
    if (!gm) return "(no run in this scene)";
    const char* states[] = {"HOME", "GAME", "ENDROUND", "GAMEOVER"};
    const int state = static_cast<int>(gm->State());
    return state >= 0 && state < 4 ? states[state] : "(unknown)";
}

// The crowd as it arrives at the course's first element: what the start gave it to meet it with.
void Application::NoteCrowdAtFirstObstacle() {
    RunStats& stats = RunStats::Current();
    GameManager* gm = GameManager::Instance.Get();
    if (stats.crowdAtFirstObstacle >= 0 || !gm || gm->State() == STATES::HOME || !gm->Player()) return;
    if (gm->Player()->GetNode().Position().z >= GameManager::Constants->ObstacleSpawnGapInit - 1.5f)
        stats.crowdAtFirstObstacle = gm->Player()->Count();
}

bool Application::WriteScreenshot() {
    _screenshotDone = true;
    std::string error;
    if (!_display->WritePng(_o.screenshot, &error)) {
        std::fprintf(stderr, "crowdroll: %s\n", error.c_str());
        _failed = true;
        return false;
    }
    return true;
}

void Application::PrintSummary() const {
    GameManager* gm = GameManager::Instance.Get();
    const char* states[] = {"HOME", "GAME", "ENDROUND", "GAMEOVER"};
    const int state = gm ? static_cast<int>(gm->State()) : 0;
    const RunStats& stats = RunStats::Current();
    std::printf(
        "{\"seed\":%u,\"frames\":%lld,\"state\":\"%s\",\"score\":%d,\"best_score\":%d,\"balls_collected\":%d,"
        "\"balls_lost\":%d,\"balls_scored\":%d,\"formation_switches\":%d,\"jumps\":%d,\"course_balls\":%d,"
        "\"max_crowd\":%d,\"crowd_at_final\":%d,\"crowd_at_first_obstacle\":%d}\n",
        engine::Random::CurrentSeed(), static_cast<long long>(engine::Time::FrameCount()),
        states[state >= 0 && state < 4 ? state : 0], gm ? gm->Score() : 0, gm ? gm->BestScore() : 0,
        stats.ballsCollected, stats.ballsLost, stats.ballsScored, stats.formationSwitches, stats.jumps,
        stats.courseBalls, stats.maxCrowd, stats.crowdAtFinal, stats.crowdAtFirstObstacle);
    std::fflush(stdout);
}

int Application::Finish() {
    if (!_o.screenshot.empty() && !_screenshotDone && _display) {
        // No frame given (or not reached): write the last one.
        _scene->SetRenderEnabled(true);
        _scene->Step(0.0f);
        WriteScreenshot();
    }
    if (!_summaryPrinted && _o.scene == "game") PrintSummary();
    if (_recording) {
        engine::Input::Record(nullptr);
        std::string error;
        if (!_recording->Save(_o.record, error)) {
            std::fprintf(stderr, "crowdroll: cannot write the trace: %s\n", error.c_str());
            return 1;
        }
    }
    if (_scene) _scene->SendApplicationQuit();
    if (_display && _scene) _display->Detach(*_scene);
    if (!_unended.empty()) {
        std::fprintf(stderr, "%s\n", _unended.c_str());
        return 1;
    }
    return _failed ? 1 : 0;
}
