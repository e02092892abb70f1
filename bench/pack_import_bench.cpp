// Importing a sample pack of 64 samples, 200 MiB of 16-bit audio, packed once
// by the program's own export (7-Zip, BZip2) in the temporary folder, each
// run into a fresh folder that is removed afterwards:
// - BM_ImportPack200MB: the import's extractPackArchive;
// - BM_BsdtarPack200MB: the system's bsdtar on the same archive;
// - BM_WritePack200MB: writing the same files from memory, the disk's own
//   speed for them.
// Each reports the unpacked bytes per second; the goal is the first at least
// half of the third.

#include "bench_application.h"
#include "dbase/sample_pack_archive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kSamples = 64;
constexpr qint64 kSampleBytes = (qint64(200) << 20) / kSamples;
constexpr qint64 kPackBytes = kSampleBytes * kSamples;

// A sample's bytes: a tone with noise, as little compressible as recorded sound.
QByteArray sampleData(int index)
{
    QByteArray data(int(kSampleBytes), '\0');
    auto *frames = reinterpret_cast<qint16 *>(data.data());
    quint32 noise = 12345u + quint32(index);
    for (qint64 i = 0; i < kSampleBytes / 2; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double tone = std::sin(double(i) * (0.01 + index * 0.001)) * 12000.0;
        frames[i] = qint16(tone + double(qint32(noise >> 16) - 32768) / 4.0);
    }
    return data;
}

class Pack
{
public:
    Pack()
    {
        dj::bench::ensureBenchApplication(m_home);
        QVector<dj::dbase::PackArchiveEntry> entries;
        for (int i = 0; i < kSamples; ++i) {
            const QString name = QStringLiteral("sample%1.wav").arg(i);
            const QString path = m_dir.filePath(name);
            m_samples.append(sampleData(i));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(m_samples.last()) != kSampleBytes)
                return;
            entries.append({QFile::encodeName(path), name.toUtf8(), kSampleBytes});
        }
        dj::dbase::ArchiveProgress none;
        m_ready = dj::dbase::createPackArchive(none, archive().toStdWString().c_str(), entries, kPackBytes);
        for (int i = 0; i < kSamples; ++i)
            QFile::remove(m_dir.filePath(QStringLiteral("sample%1.wav").arg(i)));
    }
    bool ready() const { return m_ready; }
    QString archive() const { return m_dir.filePath(QStringLiteral("Pack.djz")); }
    QString target() const { return m_dir.filePath(QStringLiteral("samples/Pack/")); }
    const QVector<QByteArray> &samples() const { return m_samples; }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_dir;
    QVector<QByteArray> m_samples;
    bool m_ready = false;
};

const Pack &pack()
{
    static const Pack made;
    return made;
}

template<typename Unpack>
void runImports(benchmark::State &state, Unpack unpack)
{
    const Pack &files = pack();
    if (!files.ready()) {
        state.SkipWithError("the pack could not be written");
        return;
    }
    QDir(files.target()).removeRecursively();
    for (auto _ : state) {
        QDir().mkpath(files.target());
        if (!unpack(files)) {
            state.SkipWithError("the unpacking failed");
            return;
        }
        state.PauseTiming();
        QDir(files.target()).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kPackBytes);
}

void BM_ImportPack200MB(benchmark::State &state)
{
    runImports(state, [](const Pack &files) {
        dj::dbase::ArchiveProgress none;
        return dj::dbase::extractPackArchive(none, files.archive().toStdWString().c_str(),
                                             files.target().toStdWString().c_str(), QFileInfo(files.archive()).size());
    });
}

void BM_BsdtarPack200MB(benchmark::State &state)
{
    runImports(state, [](const Pack &files) {
        QProcess process;
        process.start(QStringLiteral("bsdtar"),
                      {QStringLiteral("-xf"), files.archive(), QStringLiteral("-C"), files.target()});
        return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    });
}

void BM_WritePack200MB(benchmark::State &state)
{
    runImports(state, [](const Pack &files) {
        for (int i = 0; i < kSamples; ++i) {
            QFile file(files.target() + QStringLiteral("sample%1.wav").arg(i));
            if (!file.open(QIODevice::WriteOnly) || file.write(files.samples().at(i)) != kSampleBytes)
                return false;
        }
        return true;
    });
}

} // namespace

BENCHMARK(BM_ImportPack200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BsdtarPack200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WritePack200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
