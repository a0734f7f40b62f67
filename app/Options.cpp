#include "app/Options.h"

#include <CLI/CLI.hpp>

std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
    CLI::App app{"Crowd Roll: steer a crowd of balls down a generated course."};
    app.add_flag("--headless", o.headless, "Run without a window at a fixed 1/60 s step");
    app.add_flag("--autoplay", o.autoplay, "Let the pilot play, through the same pointer input as a person");
    uint32_t seed = 0;
    auto* seedOpt = app.add_option("--seed", seed, "Seed of the shared random generator");
    app.add_option("--frames", o.frames, "Stop after this many frames");
    app.add_option("--record", o.record, "Write the pointer trace of the run to FILE");
    app.add_option("--replay", o.replay, "Play back a pointer trace from FILE")->check(CLI::ExistingFile);
    app.add_option("--screenshot", o.screenshot, "Write a frame to FILE as PNG");
    app.add_option("--at", o.screenshotAt, "Frame to write with --screenshot (default: the last)");
    app.add_option("--tuning", o.tuning, "Tuning record to load instead of assets/tuning.json")->check(CLI::ExistingFile);
    app.add_option("--data-dir", o.dataDir, "Folder of the preference store and events.jsonl");
    app.add_option("--scene", o.scene, "Scene of the scene list to start with (game, widgets)");
    app.add_option("--runs", o.runs, "Headless: play this many runs, restarting from the game-over screen");
    app.add_flag("--sim-time", o.simTime, "Print the frames' mean time to stderr when done (sim {...})");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (*seedOpt) o.seed = seed;
    if (app.count("--frames") && o.frames <= 0) {
        std::fprintf(stderr, "crowdroll: --frames: must be a positive number of frames, got %lld\n",
                     static_cast<long long>(o.frames));
        return 2;
    }
    if (app.count("--runs") && o.runs < 1) {
        std::fprintf(stderr, "crowdroll: --runs: must be at least 1, got %d\n", o.runs);
        return 2;
    }
    if (o.runs > 1 && !o.replay.empty()) {
        std::fprintf(stderr, "crowdroll: --runs: a replayed trace holds one run\n");
        return 2;
    }
    if (app.count("--at") && o.screenshotAt < 0) {
        std::fprintf(stderr, "crowdroll: --at: must be a frame number >= 0, got %lld\n",
                     static_cast<long long>(o.screenshotAt));
        return 2;
    }
    if (!o.record.empty() && !o.replay.empty()) {
        std::fprintf(stderr, "crowdroll: --record and --replay cannot be used together\n");
        return 2;
    }
    if (o.autoplay && !o.replay.empty()) {
        std::fprintf(stderr, "crowdroll: --autoplay and --replay cannot be used together\n");
        return 2;
    }
    return std::nullopt;
}
