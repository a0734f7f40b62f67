#!/usr/bin/env python3
"""Turns the JSON of bench_GameBench into the table of BENCHMARKS.md: each case's median beside
the baseline of the same size from the same run, the ratio, per-ball cost and allocations."""
import json
import re
import sys

SHAPES = {"0": "FLAG", "1": "FLAT"}


def load(path):
    with open(path) as f:
        data = json.load(f)
    cases = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = re.sub(r"/iterations:\d+", "", b["name"])
        parts = name.split("/")
        args = dict(p.split(":", 1) for p in parts[1:] if ":" in p)
        # Cases named by size alone (course/5000) take it as their "n".
        args.update(("n", p) for p in parts[1:] if ":" not in p and p.isdigit())
        cases[(parts[0], tuple(sorted(args.items())))] = (args, b)
    return data.get("context", {}), cases


def fmt_time(ns):
    if ns is None:
        return "-"
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.1f us" % (ns / 1e3)
    return "%.0f ns" % ns


def main():
    context, cases = load(sys.argv[1])

    def get(bench, **args):
        key = (bench, tuple(sorted((k, str(v)) for k, v in args.items())))
        return cases.get(key, (None, None))[1]

    rows = []

    def row(what, ours, base=None, per=None, note=""):
        med = ours["median_ns"] if ours else None
        bmed = base["median_ns"] if base else None
        ratio = "%.1fx" % (med / bmed) if med and bmed else "-"
        allocs = "%.3g" % ours["allocs"] if ours else "-"
        rows.append([what, fmt_time(med), fmt_time(bmed), ratio, fmt_time(med / per) if med and per else "-",
                     allocs, note])

    for shape in ("0", "1"):
        for n in (10, 100, 1000, 5000, 20000):
            ours = get("BM_FrameGame", balls=n, shape=shape, swarm=1)
            if ours:
                row("frame GAME %s %d balls" % (SHAPES[shape], n), ours, get("BM_BareFollowers", balls=n), n)
    for shape in ("0", "1"):
        for n in (5000, 20000):
            ours = get("BM_FrameGame", balls=n, shape=shape, swarm=0)
            if ours:
                row("frame GAME %s %d balls, crowd in Bullet's world" % (SHAPES[shape], n), ours,
                    get("BM_BareFollowers", balls=n), n)
    for shape in ("0", "1"):
        for n in (10, 100, 1000, 5000, 20000):
            ours = get("BM_FrameFinal", balls=n, shape=shape)
            if ours:
                row("frame final %s %d balls" % (SHAPES[shape], n), ours, get("BM_BareFollowers", balls=n), n)
    for shape in ("0", "1"):
        for n in (10, 100, 1000, 5000, 20000):
            ours = get("BM_CrowdMove", balls=n, shape=shape)
            if ours:
                row("crowd move alone %s %d balls" % (SHAPES[shape], n), ours, get("BM_BareFollowers", balls=n), n)
    # Where the 5,000-ball GAME frame goes, against the same baseline.
    for shape in ("0", "1"):
        ours = get("BM_FrameGameOutsidePhysics", balls=5000, shape=shape)
        if ours:
            row("frame GAME %s 5000, crowd outside physics" % SHAPES[shape], ours,
                get("BM_BareFollowers", balls=5000), 5000)
    for split, what in (("0", "Bullet's broadphase"), ("1", "split broadphase")):
        ours = get("BM_BulletCrowdAlone", balls=5000, split=split)
        if ours:
            row("Bullet alone, 5000 moved kinematic triggers, %s" % what, ours, get("BM_BareFollowers", balls=5000), 5000)
    for z in (1, 10):
        ours = get("BM_CourseGeneration", zscale=z)
        if ours:
            row("course generation, MapZSize x%d" % z, ours)
    for pct in (10, 50, 99):
        ours = get("BM_PoolGetNext", inuse_pct=pct)
        if ours:
            row("ObjectPool.GetNext, %d%% of 10,000 in use" % pct, ours, note="+ return")
    for n in (1000, 10000, 64000):
        ours = get("BM_Tweens", tweens=n)
        if ours:
            row("tweens update, %d running" % n, ours, get("BM_BareTweens", tweens=n), n)
    for shape in ("0", "1"):
        for n in (10, 100, 1000, 5000, 20000):
            ours = get("BM_OffscreenFrame", balls=n, shape=shape)
            if ours:
                # The bare draw is timed in the same iterations, alternating with the engine's.
                row("offscreen 540x960 %s %d balls" % (SHAPES[shape], n), ours,
                    {"median_ns": ours["bare_median_ns"]}, n, "%d draws" % ours.get("draws", 0))

    # The frames a player feels: the distribution of each case's frames.
    felt = []
    for bench, what in (("course", "course %s balls"), ("course_bullet", "course %s balls, crowd in Bullet's world"),
                        ("switch", "formation switch %s balls"), ("die", "%s balls die at once")):
        for n in ("100", "1000", "5000", "20000"):
            b = get(bench, n=n)
            if not b:
                continue
            if bench.startswith("course"):
                note = "%d frames, %d lost, %d scored, grow max %.2f ms" % (
                    b["frames"], b["balls_lost"], b.get("balls_scored", 0), b["grow_max_ms"])
            elif bench == "switch":
                note = "next frame %.2f ms, %.3g allocs/ball" % (b["next_frame_median_ms"], b["allocs_per_ball"])
            else:
                note = "%d killed; death %.2f ms, re-layout %.2f ms" % (
                    b["balls_killed"], b["death_frame_median_ms"], b["relayout_frame_median_ms"])
            felt.append([what % n, "%.3f ms" % b["median_ms"], "%.3f ms" % b["p99_ms"], "%.3f ms" % b["max_ms"],
                         "%d" % b["over_4ms"], "%d" % b["over_8ms"], "%.3g" % b["allocs_per_frame"], note])

    # Ordinary autoplay runs, edge to edge: every frame from home to the next run's lead-in, with
    # the worst frame of each edge of the run and the slowest frames by phase.
    runs = []
    for seed in range(1, 100):
        b = get("autoplay", seed=seed)
        if not b:
            continue
        edges = "game-over %.2f ms, restart %.2f ms, next run's first %.2f ms, payout %.2f ms" % (
            b["gameover_max_ms"], b["restart_max_ms"], b["next_first_max_ms"], b["final_max_ms"])
        runs.append(["autoplay seed %d" % seed, "%.3f ms" % b["median_ms"], "%.3f ms" % b["p99_ms"],
                     "%.3f ms" % b["max_ms"], "%d" % b["over_1ms"], "%.3g" % b["allocs_per_frame"],
                     "%.3g" % b["game_allocs_per_frame"], "%.3g" % b["final_allocs_per_frame"], edges,
                     b.get("label", "").replace("slowest: ", "")])

    def table(head, rows):
        widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
        line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in rows:
            print(line(r))

    print("Machine: %s, %s CPUs at %s MHz, library build %s" % (
        context.get("host_name", "?"), context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"),
        context.get("library_build_type", "?")))
    print()
    if felt:
        table(["case", "median", "p99", "max", ">4 ms", ">8 ms", "allocs/frame", "note"], felt)
        print()
    if runs:
        table(["case", "median", "p99", "max", ">1 ms", "allocs/frame", "game allocs", "payout allocs",
               "edges of the run (worst frame)", "slowest frames"], runs)
        print()
    if rows:
        table(["case", "median", "baseline", "ratio", "per item", "allocs/iter", "note"], rows)


if __name__ == "__main__":
    main()
