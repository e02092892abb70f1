// Installing the crash handler at start-up (goal: under 1 ms): the crashes
// folder, the unwinder's set-up, the main thread's alternate stack and the
// five signal actions.

#include "platform/crash_handler.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

void BM_InstallCrashHandler(benchmark::State &state)
{
    const QTemporaryDir data;
    const QString folder = data.filePath(QStringLiteral("crashes"));
    for (auto _ : state)
        benchmark::DoNotOptimize(dj::platform::installCrashHandler(folder));
}
BENCHMARK(BM_InstallCrashHandler)->Unit(benchmark::kMicrosecond);

} // namespace
