// Counters of the run in progress, for the executable's end-of-run summary. The game bumps them
// where the events happen; nothing in the game reads them back.
#pragma once

struct RunStats {
    int ballsCollected = 0;
    int ballsLost = 0;
    int ballsScored = 0;
    int formationSwitches = 0;
    int jumps = 0;

    static RunStats& Current() {
        static RunStats stats;
        return stats;
    }
    // A scene load starts a new run.
    static void Reset() { Current() = RunStats(); }
};
