// The crowdroll executable: options, then one Application frame at a time until the run ends.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>

#include "app/Application.h"
#include "app/Options.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG, which every writer handles
    // (the stores fall back to memory), instead of the signal ending the game on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    Options options;
    if (auto exitCode = ParseOptions(argc, argv, options)) return *exitCode;
    try {
        Application app(options);
        app.Init();
        const auto start = std::chrono::steady_clock::now();
        auto steadyStart = start;
        while (app.Step())
            if (app.Frame() == Options::SIM_WARMUP_FRAMES) steadyStart = std::chrono::steady_clock::now();
        const auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        const long long steadyFrames = std::max<long long>(0, app.Frame() - Options::SIM_WARMUP_FRAMES);
        const double steadyMs = steadyFrames > 0 ? std::chrono::duration<double, std::milli>(end - steadyStart).count() : 0.0;
        const int code = app.Finish();
        // The same line as the page's (app/web), so the two can be compared.
        if (options.simTime)
            std::fprintf(stderr,
                         "sim {\"frames\":%lld,\"ms\":%.3f,\"ms_per_frame\":%.5f,\"steady_frames\":%lld,"
                         "\"steady_ms\":%.3f}\n",
                         static_cast<long long>(app.Frame()), ms, app.Frame() > 0 ? ms / app.Frame() : 0.0,
                         steadyFrames, steadyMs);
        return code;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "crowdroll: %s\n", e.what());
        return USAGE_ERROR;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crowdroll: %s\n", e.what());
        return 1;
    }
}
