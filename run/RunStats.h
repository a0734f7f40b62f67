// Counters of the run in progress, for the executable's end-of-run summary. The game bumps them
// where the events happen; nothing in the game reads them back.
#pragma once

struct RunStats {
    int ballsCollected = 0;
    int ballsLost = 0;
    int ballsScored = 0;
    int formationSwitches = 0;
    int jumps = 0;
    int courseBalls = 0;    // loose balls laid on the course before the run starts
    int maxCrowd = 1;       // largest crowd of the run (it starts as one ball)
    int crowdAtFinal = 0;   // crowd when its first ball reached the final ramp; 0 if none did
    int crowdAtFirstObstacle = -1;  // crowd arriving at the first course element; -1 before

    static RunStats& Current() {
        static RunStats stats;
        return stats;
    }
    // A scene load starts a new run.
    static void Reset() { Current() = RunStats(); }
};
