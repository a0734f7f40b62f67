// The crowdroll executable: reads the command line, loads the tuning record and the scene list,
// chooses the backends (window or headless) and runs one frame per Step until the run ends.
#include <cstdio>
#include <exception>
#include <memory>

#include "app/Options.h"
#include "engine/DataDir.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Analytics.h"
#include "engine/Random.h"
#include "engine/Registry.h"
#include "engine/Scene.h"
#include "engine/SceneFile.h"
#include "engine/Time.h"
#include "run/Constants.h"

int main(int argc, char** argv) {
    Options options;
    if (auto exitCode = ParseOptions(argc, argv, options)) return *exitCode;

    try {
        if (options.seed)
            engine::Random::Seed(*options.seed);
        else
            engine::Random::SeedFromDevice();

        if (!options.dataDir.empty()) engine::DataDir::SetOverride(options.dataDir);
        engine::Prefs::OpenDefault();
        engine::Analytics::OpenDefault();

        const std::string tuningPath = options.tuning.empty() ? engine::Assets::Path("tuning.json") : options.tuning;
        engine::Assets::Set<Constants>("tuning", std::make_shared<const Constants>(Constants::LoadFile(tuningPath)));

        engine::Scene scene;
        auto gameFile = engine::SceneFile::Load(engine::Assets::Path("scene.json"));
        scene.AddSceneToList("game", [gameFile](engine::Scene& s) { gameFile->BuildInto(s); });
        auto widgetsFile = engine::SceneFile::Load(engine::Assets::Path("widgets.json"));
        scene.AddSceneToList("widgets", [widgetsFile](engine::Scene& s) { widgetsFile->BuildInto(s); });
        scene.LoadScene(options.scene);  // validates the name
        scene.LoadSceneNow(options.scene == "widgets" ? 1 : 0);

        const float dt = engine::Time::FixedDeltaTime;
        for (int64_t frame = 0; options.frames < 0 || frame < options.frames; ++frame) {
            scene.Step(dt);
            if (options.frames < 0 && frame > 600) break;
        }
        scene.SendApplicationQuit();
        std::printf("{\"seed\":%u,\"frames\":%lld}\n", engine::Random::CurrentSeed(),
                    static_cast<long long>(engine::Time::FrameCount()));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crowdroll: %s\n", e.what());
        return 1;
    }
}
