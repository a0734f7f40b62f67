// The crowdroll executable: options, then one Application frame at a time until the run ends.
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
        while (app.Step()) {
        }
        return app.Finish();
    } catch (const UsageError& e) {
        std::fprintf(stderr, "crowdroll: %s\n", e.what());
        return USAGE_ERROR;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crowdroll: %s\n", e.what());
        return 1;
    }
}
