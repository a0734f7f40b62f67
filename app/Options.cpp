/*
 * Turns the command line into an Options in three passes: CLI11 fills the flags and plain strings,
 * the counts are then read from text and range-checked, and last come the options that exclude
 * each other and a trial opening of the output files. Options not given keep the defaults of the
 * struct. The first mistake ends the parse with a message on stderr.
 */
#include "app/Options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <CLI/CLI.hpp>

namespace {

// CLI11 takes "" for 0 and lets some numbers past the type's range through; counts are read here.
bool ReadWhole(const std::string& text, long long min, long long max, long long& out) {
    // strtoll would skip leading spaces and take a plus sign, so the first character is checked
    // here. A lone "-" gets past this, but then no digits are converted and the end check refuses
    // it.
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
    // strtoll never clears errno. On overflow it returns the nearest limit, so 9223372036854775808
    // would pass as the INT64_MAX that --frames allows; only errno tells them apart.
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size() && out >= min && out <= max;
}

bool ReadOption(const char* name, const std::string& text, long long min, long long max, long long& out) {
    if (ReadWhole(text, min, max, out)) return true;
    std::fprintf(stderr, "crowdroll: %s: must be a whole number from %lld to %lld, got '%s'\n", name, min, max,
                 text.c_str());
    return false;
}

// Opens the file for writing as the run's end will, so a missing folder or a lack of permission is
// told now, not after the whole run. The file is not truncated, and removed if the check made it.
bool CheckWritable(const char* name, const std::string& path) {
    // Asked before the open, since O_CREAT leaves a file there either way.
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "crowdroll: %s: cannot write '%s': %s\n", name, path.c_str(), std::strerror(errno));
        return false;
    }
    ::close(fd);
    if (!existed) ::unlink(path.c_str());
    return true;
}

}  // namespace

// An empty result means go on. A result holding 0 still means leave, as after --help, so callers
// test whether there is a value, not what it is. On an error, o may be partly filled.
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
    CLI::App app{"Crowd Roll: steer a crowd of balls down a generated course."};
    app.add_flag("--headless", o.headless,
                 "Run without a window at a fixed 1/60 s step; without --frames, a run that has not ended "
                 "within twice the time its course takes, plus a minute, is stopped and exits 1");
    app.add_flag("--autoplay", o.autoplay, "Let the pilot play, through the same pointer input as a person");
    // Kept as text so that ReadWhole, not CLI11, judges them.
    std::string seed, frames, at, runs;
    app.add_option("--seed", seed, "Seed of the shared random generator");
    app.add_option("--frames", frames, "Stop after this many frames");
    app.add_option("--record", o.record, "Write the pointer trace of the run to FILE");
    app.add_option("--replay", o.replay, "Play back a pointer trace from FILE")->check(CLI::ExistingFile);
    app.add_option("--screenshot", o.screenshot, "Write a frame to FILE as PNG");
    app.add_option("--at", at, "Frame to write with --screenshot (default: the last)");
    app.add_option("--tuning", o.tuning, "Tuning record to load instead of assets/tuning.json")->check(CLI::ExistingFile);
    app.add_option("--data-dir", o.dataDir, "Folder of the preference store and events.jsonl");
    app.add_option("--scene", o.scene, "Scene of the scene list to start with (game, widgets)");
    app.add_option("--runs", runs, "Headless: play this many runs, restarting from the game-over screen");
    app.add_flag("--sim-time", o.simTime, "Print the frames' mean time to stderr when done (sim {...})");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 has a code of its own for each kind of mistake; a usage error is 2 here, as below.
        return app.exit(e) == 0 ? 0 : USAGE_ERROR;
    }
    long long n = 0;
    // Tests that the option was given, not that its text is non-empty, so --seed "" is refused
    // instead of passing for no seed.
    if (app.count("--seed")) {
        // The upper bound is the largest uint32_t, so the cast below loses nothing.
        if (!ReadOption("--seed", seed, 0, 4294967295LL, n)) return USAGE_ERROR;
        o.seed = static_cast<uint32_t>(n);
    }
    if (app.count("--frames")) {
        if (!ReadOption("--frames", frames, 1, INT64_MAX, n)) return USAGE_ERROR;
        o.frames = n;
    }
    if (app.count("--runs")) {
        if (!ReadOption("--runs", runs, 1, 1000000, n)) return USAGE_ERROR;
        o.runs = static_cast<int>(n);
    }
    if (app.count("--at")) {
        if (!ReadOption("--at", at, 0, INT64_MAX, n)) return USAGE_ERROR;
        o.screenshotAt = n;
    }
    // --runs 1 equals the default and may accompany a replay.
    if (o.runs > 1 && !o.replay.empty()) {
        std::fprintf(stderr, "crowdroll: --runs: a replayed trace holds one run\n");
        return USAGE_ERROR;
    }
    if (!o.record.empty() && !o.replay.empty()) {
        std::fprintf(stderr, "crowdroll: --record and --replay cannot be used together\n");
        return USAGE_ERROR;
    }
    if (o.autoplay && !o.replay.empty()) {
        std::fprintf(stderr, "crowdroll: --autoplay and --replay cannot be used together\n");
        return USAGE_ERROR;
    }
    // Last, so a command line refused above never touches the disk.
    if (!o.screenshot.empty() && !CheckWritable("--screenshot", o.screenshot)) return USAGE_ERROR;
    if (!o.record.empty() && !CheckWritable("--record", o.record)) return USAGE_ERROR;
    return std::nullopt;
}
