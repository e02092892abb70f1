// Copying a 256 MB file within the temporary folder, the source in the page
// cache, the copy removed after each run:
// - BM_CopyFile256MB: the program's copyFile on the GUI thread, as the track
//   menu's copy runs it (with its progress window, offscreen);
// - BM_Cp256MB: the system's cp on the same file, for comparison;
// - BM_CpAndSync256MB: cp followed by "sync --data" on the copy: the program's
//   copy is written to disk before it takes the target's place (a move removes
//   its source only then), which cp alone does not wait for.
// Each reports bytes per second; the goal is the first within 10 % of cp.

#include "bench_application.h"
#include "common/file_operations.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kFileBytes = qint64(256) << 20;

// The source file, written once for both benchmarks.
class Source
{
public:
    Source()
    {
        dj::bench::ensureBenchApplication(m_home);
        QFile file(path());
        if (!file.open(QIODevice::WriteOnly))
            return;
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + 7);
        for (qint64 written = 0; written < kFileBytes; written += block.size())
            file.write(block);
        m_ready = file.flush();
    }
    bool ready() const { return m_ready; }
    QString path() const { return m_dir.filePath(QStringLiteral("source.bin")); }
    QString target() const { return m_dir.filePath(QStringLiteral("copy.bin")); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_dir;
    bool m_ready = false;
};

const Source &source()
{
    static const Source file;
    return file;
}

template<typename Copy>
void runCopies(benchmark::State &state, Copy copy)
{
    const Source &file = source();
    if (!file.ready()) {
        state.SkipWithError("the source file could not be written");
        return;
    }
    QFile::remove(file.target());
    for (auto _ : state) {
        if (!copy(file.path(), file.target())) {
            state.SkipWithError("the copy failed");
            return;
        }
        state.PauseTiming();
        QFile::remove(file.target());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_CopyFile256MB(benchmark::State &state)
{
    runCopies(state, [](const QString &from, const QString &to) { return dj::common::copyFile(from, to); });
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void BM_Cp256MB(benchmark::State &state)
{
    runCopies(state, [](const QString &from, const QString &to) { return run(QStringLiteral("cp"), {from, to}); });
}

void BM_CpAndSync256MB(benchmark::State &state)
{
    runCopies(state, [](const QString &from, const QString &to) {
        return run(QStringLiteral("cp"), {from, to}) && run(QStringLiteral("sync"), {QStringLiteral("--data"), to});
    });
}

} // namespace

BENCHMARK(BM_CopyFile256MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_Cp256MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_CpAndSync256MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
