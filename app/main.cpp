// The crowdroll executable: options, then one Application frame at a time until the run ends.
#include <cstdio>
#include <exception>

#include "app/Application.h"
#include "app/Options.h"

int main(int argc, char** argv) {
    Options options;
    if (auto exitCode = ParseOptions(argc, argv, options)) return *exitCode;
    try {
        Application app(options);
        app.Init();
        while (app.Step()) {
        }
        return app.Finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crowdroll: %s\n", e.what());
        return 1;
    }
}
