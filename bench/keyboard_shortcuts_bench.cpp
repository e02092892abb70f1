// A keyboard file of 1,000 shortcuts read into the shortcut list and turned
// into the main window's shortcuts, as a start or an Apply does (goal: at most
// 20 ms).

#include "bench_application.h"
#include "midi/keyboard_files.h"
#include "tests/view/skin_harness.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

constexpr int kEntries = 1000;

// Function keys, letters and digits under six sets of modifiers; with more
// entries than such keys, many keys carry several bindings, as the bindings
// of several decks on one key do.
QList<dj::KeyboardShortcut> thousandShortcuts()
{
    static const int modifiers[] = {0, Qt::SHIFT, Qt::CTRL, Qt::ALT, Qt::CTRL | Qt::SHIFT, Qt::CTRL | Qt::ALT};
    QList<dj::KeyboardShortcut> list;
    for (int i = 0; i < kEntries; ++i) {
        dj::KeyboardShortcut shortcut;
        shortcut.action = dj::UIActionEnum(1 + i % (dj::UI_ACTION_COUNT - 1));
        shortcut.channel = i % 5;
        shortcut.value = dj::control_value::fromString(i % 3 == 0 ? QStringLiteral("1 temporary") : QStringLiteral("+1"));
        const int slot = i % 10 == 9 ? i - 1 : i;
        const int key = slot % 3 == 0 ? Qt::Key_F1 + slot % 35 : slot % 3 == 1 ? Qt::Key_A + slot % 26 : Qt::Key_0 + slot % 10;
        shortcut.key = QKeySequence(key | modifiers[(slot / 35) % 6]);
        list.append(shortcut);
    }
    return list;
}

void BM_KeyboardFile1000ReadAndWindowShortcuts(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    const QString path = home.filePath(QStringLiteral("keyboard.xml"));
    if (!dj::write_keyboard_file(thousandShortcuts(), path)) {
        state.SkipWithError("the keyboard file could not be written");
        return;
    }
    dj::test::SkinHarness harness;
    dj::app_settings &settings = dj::app_settings::instance();
    for (auto _ : state) {
        QList<dj::KeyboardShortcut> list;
        dj::read_keyboard_file(list, path);
        settings.keyboardShortcuts.set(std::move(list));
        harness.hub.app_settings_changed(SETTINGS_KEYBOARD);
    }
    state.counters["window_shortcuts"] = double(harness.hub.keyboard_shortcuts().size());
    settings.keyboardShortcuts.set({});
}
BENCHMARK(BM_KeyboardFile1000ReadAndWindowShortcuts)->Unit(benchmark::kMillisecond);

} // namespace
