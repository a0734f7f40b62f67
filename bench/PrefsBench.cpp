// Cost of one preference write to the file (WAL, synchronous=NORMAL) next to an in-memory write, so the
// price of durability per best-score save is known. Not a test: numbers depend on the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/Prefs.h"

namespace {

std::string TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "crowd-prefs-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

void BM_DurableSetInt(benchmark::State& state) {
    const std::string dir = TempDir();
    engine::Prefs::Open(dir);
    int i = 0;
    for (auto _ : state) engine::Prefs::SetInt("best_score", ++i);  // a changed value always writes
    engine::Prefs::Close();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DurableSetInt)->Unit(benchmark::kMicrosecond);

void BM_InMemorySetInt(benchmark::State& state) {
    engine::Prefs::OpenInMemory();
    int i = 0;
    for (auto _ : state) engine::Prefs::SetInt("best_score", ++i);
    engine::Prefs::Close();
}
BENCHMARK(BM_InMemorySetInt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
