// How the delivery checker scales: whole lists of 25,000 to 100,000 lines and
// single lines of 256 KB to 1 MB, checked and printed. Time per line and per
// byte stay flat when the check is linear.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "CheckDelivery.h"
#include "ReportText.h"
#include "SystemPlatform.h"

namespace fs = std::filesystem;
using namespace upd;
using namespace upd::lstcheck;

namespace {

constexpr int kPoolFiles = 1000;

// One delivery folder with a pool of small files, made once and removed at exit.
struct BenchDelivery {
    fs::path folder = fs::temp_directory_path() / "kestrova-lstcheck-bench";
    BenchDelivery() {
        fs::create_directories(folder / "files");
        for (int i = 0; i < kPoolFiles; ++i) {
            std::ofstream(folder / "files" / fs::path("f").concat(std::to_string(i) + ".bin"), std::ios::binary)
                << "0123456789";
        }
    }
    ~BenchDelivery() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

BenchDelivery& Delivery() {
    static BenchDelivery delivery;
    return delivery;
}

void Check(benchmark::State& state, const std::string& listName, std::int64_t items) {
    const auto system = MakeSystemPlatform();
    CheckOptions options;
    options.folder = Delivery().folder.wstring();
    options.listName = std::wstring(listName.begin(), listName.end());
    options.ownEnvironment = false;
    options.environment = {{L"ORDNER", L"files"}};
    std::size_t findings = 0;
    for (auto _ : state) {
        const CheckOutcome outcome = CheckDelivery(*system, options);
        const std::wstring text = ReportText(outcome.report, options.folder);
        findings = outcome.report.findings.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["findings"] = static_cast<double>(findings);
}

// Every kind of line: files (each of the pool listed again and again, so most
// are found twice), missing files, references, actions of all kinds, about text.
void LongList(benchmark::State& state) {
    const auto lines = state.range(0);
    const std::string name = std::to_string(lines) + "L.LST";
    std::ofstream out(Delivery().folder / name, std::ios::binary);
    out << "[FILES]\r\n";
    for (std::int64_t i = 0; i < lines - 4; ++i) {
        switch (i % 8) {
            case 0: out << "%ORDNER%\\f" << (i % kPoolFiles) << ".bin\r\n"; break;
            case 1: out << "files\\fehlt" << i << ".bin\r\n"; break;
            case 2: out << "[ACTIONS]\r\n"; break;
            case 3: out << "RUN setup" << i << ".exe;Schritt " << i << "\r\n"; break;
            case 4: out << "MSG Hinweis %NICHT_GESETZT% " << i << "\r\n"; break;
            case 5: out << "[ABOUT]\r\n"; break;
            case 6: out << "Zeile " << i << " mit 100%% und f\xFCr\r\n"; break;
            default: out << "[FILES]\r\n"; break;
        }
    }
    out.close();
    Check(state, name, lines);
}
BENCHMARK(LongList)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One line of references and text under [ABOUT], of the given number of bytes.
void LongLine(benchmark::State& state) {
    const auto bytes = state.range(0);
    const std::string name = std::to_string(bytes) + "Z.LST";
    std::string line;
    while (static_cast<std::int64_t>(line.size()) < bytes) line += "%ORDNER% 100%% %NICHT_GESETZT% Text ";
    line.resize(static_cast<std::size_t>(bytes));
    std::ofstream(Delivery().folder / name, std::ios::binary)
        << "[FILES]\r\nfiles\\f1.bin\r\n[ABOUT]\r\n" << line << "\r\n";
    Check(state, name, bytes);
}
BENCHMARK(LongLine)->Arg(256 << 10)->Arg(512 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
