// The recording page: built as start-up builds it (its form, the store read
// and written back, the record published; goal: at most 10 ms), and an OK
// with a folder of its own (the folder checked by a written probe file, every
// key stored, the record published and announced; goal: at most 2 ms).

#include "bench_application.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "settings/recording/settings_record_ui.h"

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QTemporaryDir>

namespace {

void BM_BuildRecordPage(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    const dj::audio::RecordSettings saved = dj::app_settings::instance().recordSettings.value();
    for (auto _ : state) {
        dj::audio::settings_record_ui page;
        benchmark::DoNotOptimize(&page);
    }
    dj::app_settings::instance().recordSettings.set(saved);
    dj::settings_manager::save_and_close();
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_BuildRecordPage)->Unit(benchmark::kMillisecond);

void BM_RecordPageOk(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    const dj::audio::RecordSettings saved = dj::app_settings::instance().recordSettings.value();
    {
        dj::audio::settings_record_ui page;
        page.findChild<QLineEdit *>(QStringLiteral("directoryEdit"))->setText(home.filePath(QStringLiteral("Sets")));
        for (auto _ : state) {
            if (!page.check_settings())
                state.SkipWithError("the folder was refused");
            page.save_settings();
        }
    }
    dj::app_settings::instance().recordSettings.set(saved);
    dj::settings_manager::save_and_close();
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_RecordPageOk)->Unit(benchmark::kMicrosecond);

} // namespace
