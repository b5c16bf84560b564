// How the update list reader scales: time per FILES entry for lists of real
// files, and a long line full of percent references.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/posix/PosixPlatform.h"
#include "state/UpdateState.h"
#include "updatelist/PercentExpansion.h"
#include "updatelist/UpdateListReader.h"

namespace fs = std::filesystem;
using namespace upd;

namespace {

constexpr int kMaxFiles = 32767;

// One delivery folder with kMaxFiles small files, made once.
const fs::path& Delivery() {
    static const fs::path folder = [] {
        fs::path dir = fs::temp_directory_path() / "kestrova-list-bench";
        fs::create_directories(dir / "files");
        for (int i = 0; i < kMaxFiles; ++i) {
            const fs::path file = dir / "files" / ("f" + std::to_string(i) + ".bin");
            if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << "0123456789";
        }
        return dir;
    }();
    return folder;
}

void WriteList(const fs::path& list, int entries) {
    std::ofstream out(list, std::ios::binary);
    out << "[FILES]\r\n";
    for (int i = 0; i < entries; ++i) out << "files\\f" << i << ".bin\r\n";
    out << "[ACTIONS]\r\nRUN echo\r\n";
}

void BM_ReadListOfFiles(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const fs::path list = Delivery() / ("Update" + std::to_string(entries) + ".LST");
    WriteList(list, entries);
    posix::PosixPlatform platform((Delivery() / ("Update" + std::to_string(entries) + ".exe")).wstring());
    for (auto _ : state) {
        UpdateState updateState;
        ReadUpdateList(platform, updateState);
        if (updateState.FileCount != entries) state.SkipWithError("entries were dropped");
        benchmark::DoNotOptimize(updateState.TotalBytes);
    }
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["time_per_entry"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * entries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadListOfFiles)->Arg(1000)->Arg(8000)->Arg(kMaxFiles)->Unit(benchmark::kMillisecond);

void BM_ExpandLongLine(benchmark::State& state) {
    // 32,000 characters: references, literal percent signs and "$" names mixed.
    std::wstring line;
    while (line.size() < 32000) line += L"%HOME%x%%y%$KEEP%z";
    line.resize(32000);
    const EnvLookup lookup = [](const std::wstring& name) { return name == L"HOME" ? L"/home/user" : L""; };
    for (auto _ : state) benchmark::DoNotOptimize(ExpandPercentReferences(line, lookup));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size() * sizeof(wchar_t)));
}
BENCHMARK(BM_ExpandLongLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
