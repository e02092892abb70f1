// The sampler deck and its cells, offscreen: the page count decides which
// cells show, the engine's reports and snapshots light, pulse and fill the
// cells, and drops onto the deck send the actions their kind asks for.

#include "common/drag_and_drop.h"
#include "tests/support/temp_home.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"
#include "view/deck/deck_sampler.h"
#include "view/deck/performance_sampler_cell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

using dj::view::performance_deck_samplers;
using dj::view::performance_sampler_cell;

namespace {

// Plays the engine and the user around one sampler deck, then reads its cells and the actions it
// sends. A cell's display comes from three reports that work together: the length of a sample by
// its name, the slot record with samples and playing state, and the position snapshot with active
// cell, progress and beat phase. Drops and pad clicks go the other way and end in a list of sent
// actions. A slot's channel is the deck times 1000 plus the slot, so this deck's slots are 3001 to
// 3004.
constexpr int kDeck = 3;

// One action as the signal delivered it, kept for checking after the event is over.
struct Sent
{
    dj::UIActionEnum action;
    int channel;
    dj::control_value value;
};

// Deck 3's sampler deck with its slots, connected to a hub and shown,
// recording what it sends.
struct Deck
{
    Deck()
    {
        widget.setLayout(new QHBoxLayout);
        widget.create_slots();
        widget.connect_to_view(&harness.hub);
        // Connected before the deck is shown and before a test touches it, so nothing a test
        // causes is missed.
        QObject::connect(&widget, &performance_deck_samplers::do_action,
                         [this](dj::UIActionEnum action, int channel, dj::control_value value) {
                             sent.push_back({action, channel, value});
                         });
        widget.resize(640, 240);
        widget.show();
        // Lets the pending layout run, so the cells have their final places before middleOf maps
        // them.
        QApplication::processEvents();
    }

    // Where a cell's middle lies in the deck.
    QPoint middleOf(int slot, int cell) const
    {
        // Slots and cells count from 1 here, while the engine's reports count cells from 0.
        const performance_sampler_cell *target = widget.cell(slot, cell);
        return target->mapTo(&widget, target->rect().center());
    }

    // Takes ownership of mime and keeps it until both events are delivered. The enter has to come
    // first: Qt hands a drop to the widget that took the enter, so a refused drag never becomes a
    // drop.
    void drop(QMimeData *mime, const QPoint &at)
    {
        const std::unique_ptr<QMimeData> owned(mime);
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &enter);
        QDropEvent event(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    dj::test::SkinHarness harness;
    // Declared after the harness, so it is destroyed before the hub it is connected to.
    performance_deck_samplers widget{kDeck, nullptr};
    std::vector<Sent> sent;
};

// Builds one slot's record. currentCell counts from 0, and -1 stands for none. The colours are the
// same whatever is loaded: red and lime for the first two cells, no name for the others.
dj::SamplerSlotInfo slotRecord(int slot, const QStringList &samples, int currentCell, bool playing)
{
    dj::SamplerSlotInfo record;
    record.slot = slot;
    record.samples = samples;
    record.currentCell = currentCell;
    record.playing = playing;
    record.cellNames = QStringList{QStringLiteral("red"), QStringLiteral("lime"), QString(), QString()};
    record.cellValues = {0, 1, 0, 0};
    // The text is the file name, so /samples/kick.wav gives kick.wav. An empty path adds an empty
    // text, which keeps texts and samples at the same index.
    for (const QString &path : samples)
        record.cellTexts.append(path.isEmpty() ? QString() : path.section(QLatin1Char('/'), -1));
    return record;
}

// Puts first in slot 1's place and reports the other three slots as empty and idle, as a report
// covers all four.
void reportSlots(performance_deck_samplers &deck, const dj::SamplerSlotInfo &first)
{
    dj::AUDIODeckSamplersInfo info;
    info.samplerSlots = {first, slotRecord(2, {}, -1, false), slotRecord(3, {}, -1, false), slotRecord(4, {}, -1, false)};
    deck.received_audio_property_changed(dj::AUDIO_DECK_SAMPLERS, kDeck, QVariant::fromValue(info));
}

void reportSnapshot(performance_deck_samplers &deck, int activeCell, double position, double phase)
{
    dj::AudioSongPos positions;
    // Each deck has four entries, one for each slot, so slot 1 of deck 3 is entry (3 - 1) * 4 = 8.
    const int entry = (kDeck - 1) * 4;
    positions.samplerPositions[entry] = activeCell;
    positions.samplerProgress[entry] = position;
    positions.samplerBeatPhases[entry] = phase;
    // Channel 1 is not this deck's number; the deck has to find its share by the entry.
    deck.received_audio_position_changed(dj::AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(positions));
}

} // namespace

TEST(SamplerDeck, ThePageCountDecidesWhichCellsShow)
{
    Deck deck;
    // The rows agree with 4 / pages cells to a page, rounded down: two pages hold two cells each,
    // three pages hold one, which leaves cell 4 off all three.
    const struct
    {
        int pages;
        int current;
        std::vector<bool> shown; // cells 1-4
    } cases[] = {
        {1, 0, {true, true, true, true}},
        {2, 0, {true, true, false, false}},
        {2, 1, {false, false, true, true}},
        {3, 2, {false, false, true, false}},
        {4, 3, {false, false, false, true}},
        {0, 0, {true, true, true, true}},  // taken as one page
        {9, 1, {false, true, false, false}}, // taken as four
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, page " << c.current);
        // The same deck goes through all the rows, so a call must also bring back cells that an
        // earlier row hid.
        deck.widget.set_pages(c.current, c.pages);
        EXPECT_EQ(deck.widget.page_count(), std::clamp(c.pages, 1, 4));
        for (int slot = 1; slot <= 4; ++slot) {
            for (int cell = 1; cell <= 4; ++cell)
                EXPECT_EQ(deck.widget.cell(slot, cell)->isVisibleTo(&deck.widget), c.shown[size_t(cell - 1)])
                    << "slot " << slot << " cell " << cell;
        }
    }
}

TEST(SamplerDeck, CellsShowWhatTheEngineReports)
{
    Deck deck;
    const QString kick = QStringLiteral("/samples/kick.wav");
    const QString snare = QStringLiteral("/samples/snare.wav");
    dj::AUDIOLength length;
    length.length = 10.0;
    length.name = snare;
    // The length comes on the slot's channel, 3 * 1000 + 1, and is matched to the cell by the
    // sample's name. Without it a position could not be turned into a share of the bar.
    deck.widget.received_audio_property_changed(dj::AUDIO_LENGTH, 3001, QVariant::fromValue(length));
    performance_sampler_cell *first = deck.widget.cell(1, 1);
    performance_sampler_cell *second = deck.widget.cell(1, 2);
    // The bar spans the cell's width less 3 pixels, so position 5 of 10 fills half of that.
    const int textWidth = second->width() - 3;

    // The steps follow one start and stop. A slot that plays while the snapshot names no active
    // cell is waiting: its cell is lit and pulses with the phase. Once the snapshot names the
    // cell, the pulse gives way to the bar.
    const struct
    {
        const char *name;
        // Counted from 0 as in the engine's reports, so 1 is the second cell, the snare.
        int reportedCell;
        bool playing;
        int activeCell;
        double position;
        double phase;
        bool secondLit;
        double secondPulse;
        int progressWidth; // -1: no progress bar
    } steps[] = {
        {"loaded and idle", 1, false, -1, 0.0, -1.0, false, -1.0, -1},
        {"waiting for its start pulses with the beat", 1, true, -1, 0.0, 0.25, true, 0.25, -1},
        {"playing fills the bar", 1, true, 1, 5.0, -1.0, true, -1.0, textWidth / 2},
        {"stopped again", 1, false, -1, 0.0, -1.0, false, -1.0, -1},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        reportSlots(deck.widget, slotRecord(1, {kick, snare, QString(), QString()}, step.reportedCell, step.playing));
        reportSnapshot(deck.widget, step.activeCell, step.position, step.phase);
        EXPECT_EQ(second->is_lit(), step.secondLit);
        EXPECT_EQ(second->pulse(), step.secondPulse);
        // An invalid rectangle means that there is no bar; it becomes -1 to fit the table.
        EXPECT_EQ(second->progress_rect().isValid() ? second->progress_rect().width() : -1, step.progressWidth);
        // The first cell has a sample too, but must stay dark while its neighbour waits or plays.
        EXPECT_FALSE(first->is_lit());
    }
    EXPECT_EQ(first->title(), QStringLiteral("kick.wav"));
    EXPECT_EQ(second->title(), QStringLiteral("snare.wav"));
    EXPECT_TRUE(deck.widget.cell(1, 3)->title().isEmpty());
}

// The display tick sleeps while nothing changes. A cell the engine lights or
// fills wakes it, so the playing cell shows whatever else moves; once the cell
// stands still again the tick goes back to sleep.
TEST(SamplerDeck, ACellThatChangesWakesTheSleepingDisplayTick)
{
    Deck deck;
    const QList<QTimer *> timers = deck.harness.hub.findChildren<QTimer *>();
    // The display tick is found as the hub's single timer; a second one would make this lookup
    // ambiguous.
    ASSERT_EQ(timers.size(), 1);
    QTimer *tick = timers.front();
    const auto tickUntilAsleep = [&] {
        // Bounded, so a tick that never comes to rest fails the test instead of hanging it.
        for (int i = 0; i < 200 && tick->isActive(); ++i)
            deck.harness.tick();
        return !tick->isActive();
    };
    const QString kick = QStringLiteral("/samples/kick.wav");
    dj::AUDIOLength length;
    length.length = 10.0;
    length.name = kick;
    deck.widget.received_audio_property_changed(dj::AUDIO_LENGTH, 3001, QVariant::fromValue(length));
    reportSlots(deck.widget, slotRecord(1, {kick, QString(), QString(), QString()}, 0, false));
    reportSnapshot(deck.widget, -1, 0.0, -1.0);
    // The idle state is reported and drawn to the end first, so the first step meets a sleeping
    // tick.
    ASSERT_TRUE(tickUntilAsleep());

    performance_sampler_cell *cell = deck.widget.cell(1, 1);
    // Every step changes something that shows: the light, the phase from 0.25 to 0.5, or the
    // position from 1 to 5 of 10. Each starts with the tick asleep, because the step before ended
    // that way.
    const struct
    {
        const char *name;
        bool playing;
        int activeCell;
        double position, phase;
    } steps[] = {
        {"waiting for its start", true, -1, 0.0, 0.25},
        {"the next beat", true, -1, 0.0, 0.5},
        {"playing", true, 0, 1.0, -1.0},
        {"further on", true, 0, 5.0, -1.0},
        {"stopped", false, -1, 0.0, -1.0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        reportSlots(deck.widget, slotRecord(1, {kick, QString(), QString(), QString()}, 0, step.playing));
        reportSnapshot(deck.widget, step.activeCell, step.position, step.phase);
        // No tick has run since the reports, so it is the reports themselves that woke it.
        EXPECT_TRUE(tick->isActive());
        EXPECT_EQ(cell->is_lit(), step.playing);
        // The same report on every tick after it changes nothing: the tick sleeps.
        for (int i = 0; i < 200 && tick->isActive(); ++i) {
            // Equal values are sent again before each tick, as a report that merely arrives must
            // not keep the tick awake.
            reportSlots(deck.widget, slotRecord(1, {kick, QString(), QString(), QString()}, 0, step.playing));
            reportSnapshot(deck.widget, step.activeCell, step.position, step.phase);
            deck.harness.tick();
        }
        EXPECT_FALSE(tick->isActive());
    }
}

TEST(SamplerDeck, TheCellStripShowsTheCellsState)
{
    QWidget parent;
    performance_sampler_cell cell(&parent);
    // 203 pixels less the 3 that the bar leaves free give 200, which makes the widths below easy
    // to follow.
    cell.resize(203, 30);
    parent.show();
    QApplication::processEvents();
    // The cases run in order on one cell and build on each other: the red set in the second holds
    // to the end. While waiting, the strip's brightness agrees with the larger of pulse and 1 -
    // pulse: 0.75 at 0.25, 0.5 at 0.5 and 0.9 at 0.9.
    const struct
    {
        const char *name;
        std::function<void(performance_sampler_cell &)> set;
        QColor strip;
    } cases[] = {
        {"empty and idle", [](performance_sampler_cell &) {}, QColor(33, 33, 33)},
        {"loaded red, idle: half",
         [](performance_sampler_cell &c) {
             c.set_color_name(QStringLiteral("red"));
             c.set_title(QStringLiteral("kick"));
         },
         QColor::fromRgbF(0.5, 0.0, 0.0)},
        {"waiting at pulse 0.25", [](performance_sampler_cell &c) { c.set_pulse(0.25); }, QColor::fromRgbF(0.75, 0, 0)},
        {"waiting at pulse 0.5", [](performance_sampler_cell &c) { c.set_pulse(0.5); }, QColor::fromRgbF(0.5, 0, 0)},
        {"waiting at pulse 0.9", [](performance_sampler_cell &c) { c.set_pulse(0.9); }, QColor::fromRgbF(0.9, 0, 0)},
        {"playing: full",
         [](performance_sampler_cell &c) {
             // Takes off the pulse of 0.9 that the case before left, so the cell no longer counts
             // as waiting.
             c.set_pulse(-1.0);
             c.set_position(5.0, 10.0, false);
         },
         QColor(255, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.set(cell);
        // Compared as 8-bit colours, since fromRgbF keeps finer channel values that would not
        // equal those of an integer colour.
        EXPECT_EQ(cell.strip_color().rgb(), c.strip.rgb());
    }
    EXPECT_EQ(cell.progress_rect().width(), 100);
    cell.set_position(9.99, 10.0, false);
    // 9.99 of 10 is 199.8 of the 200 pixels, and the part pixel is dropped.
    EXPECT_EQ(cell.progress_rect().width(), 199);
}

TEST(SamplerDeck, DropsSendWhatTheirKindAsks)
{
    dj::test::TempHome home;
    // A drag is taken only when its first file exists.
    QStringList audio;
    for (const char *name : {"one.wav", "two.mp3", "three.flac", "notes.txt", "pack.djs"}) {
        audio.append(home.path(QLatin1String(name)));
        QFile made(audio.back());
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // The pack was made last, so taking it off leaves three audio files and, at index 3, the text
    // file.
    const QString pack = audio.takeLast();
    // This path is never created, which is what its case needs.
    const QString missingPack = home.path(QStringLiteral("gone.djs"));
    // The caller owns the result; Deck::drop takes it over and deletes it.
    const auto urls = [](const QStringList &paths) {
        auto *mime = new QMimeData;
        QList<QUrl> list;
        for (const QString &path : paths)
            list.append(QUrl::fromLocalFile(path));
        mime->setUrls(list);
        return mime;
    };
    const QPoint outside(3, 3); // on the first volume strip
    const struct
    {
        const char *name;
        // A function and not a ready object, because each drop uses up its mime data.
        std::function<QMimeData *()> mime;
        int slot, cell; // 0: outside every cell
        std::vector<std::pair<dj::UIActionEnum, int>> sent;
        // May be null, and is called only when something was sent, as the checks read the last
        // action.
        std::function<void(const std::vector<Sent> &)> check;
    } cases[] = {
        {"three audio files on cell 2 of slot 3",
         [&] { return urls(audio.mid(0, 3)); }, 3, 2,
         {{dj::UI_SAMPLE_LOAD, 3003}, {dj::UI_SAMPLE_LOAD, 3003}, {dj::UI_SAMPLE_LOAD, 3003}},
         [](const std::vector<Sent> &s) {
             // For a file, the value is the cell counted from 1 and extra holds the path. The last
             // of the three actions carries the third file, so the files go out in the order of
             // the list.
             EXPECT_EQ(s.back().value.value, 2.0);
             EXPECT_TRUE(s.back().value.extra.toString().endsWith(QStringLiteral("/three.flac")));
             EXPECT_TRUE(s.back().value.pressed);
         }},
        {"an audio file and a text file both go", [&] { return urls({audio[0], audio[3]}); }, 1, 1,
         {{dj::UI_SAMPLE_LOAD, 3001}, {dj::UI_SAMPLE_LOAD, 3001}}, nullptr},
        {"a sample pack between cells loads the deck and ends the list",
         [&] { return urls({pack, audio[0]}); }, 0, 0, {{dj::UI_LOAD, kDeck}},
         [&](const std::vector<Sent> &s) { EXPECT_EQ(s.back().value.text, pack); }},
        {"a missing sample pack is named", [&] { return urls({audio[0], missingPack}); }, 0, 0,
         {{dj::UI_BROWSER_ERROR, kDeck}},
         [&](const std::vector<Sent> &s) {
             // The drag is taken because the file listed first exists; the pack missing behind it
             // is then reported by its full path.
             EXPECT_EQ(s.back().value.text, QStringLiteral("File %1 does not exist. Please relocate.").arg(missingPack));
         }},
        {"a file outside every cell is skipped", [&] { return urls({audio[0]}); }, 0, 0, {}, nullptr},
        {"deck 2's heading on cell 4 of slot 2", [] { return dj::common::createDragAndDropMime(2, "/music/t.flac"); },
         2, 4, {{dj::UI_DRAG2SAMPLE, 2}},
         [](const std::vector<Sent> &s) {
             // For a deck's heading, the channel is the deck it comes from, the value is the
             // target slot's channel, 3 * 1000 + 2, and extra is the cell counted from 0, so cell
             // 4 gives 3.
             EXPECT_EQ(s.back().value.value, 3002.0);
             EXPECT_EQ(s.back().value.extra.toInt(), 3);
         }},
        {"a heading outside every cell", [] { return dj::common::createDragAndDropMime(2, "/music/t.flac"); }, 0, 0,
         {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new deck for each case, so the list of sent actions starts empty.
        Deck deck;
        deck.drop(c.mime(), c.slot > 0 ? deck.middleOf(c.slot, c.cell) : outside);
        std::vector<std::pair<dj::UIActionEnum, int>> sent;
        for (const Sent &s : deck.sent)
            sent.emplace_back(s.action, s.channel);
        // Compares the whole list in order, so an action too many fails as well as a missing one.
        EXPECT_EQ(sent, c.sent);
        if (c.check && !deck.sent.empty())
            c.check(deck.sent);
    }
}

TEST(SamplerDeck, PadsPlayTheirCellOnTheSlotsChannel)
{
    Deck deck;
    for (int slot = 1; slot <= 4; ++slot) {
        for (int cell = 1; cell <= 4; ++cell) {
            const dj::view::ButtonAction &action =
                deck.widget.play_pad(slot, cell)->button_action(dj::view::button_view::DefinitionAction);
            EXPECT_EQ(action.action, dj::UI_SAMPLE_LOAD_PLAY);
            EXPECT_EQ(action.channel, kDeck * 1000 + slot);
            EXPECT_EQ(action.value.value, double(cell));
            EXPECT_EQ(deck.widget.play_pad(slot, cell)->button_action(dj::view::button_view::DoubleClickAction).action,
                      dj::UI_SAMPLE_STOP);
        }
    }
    // Changing the deck must readdress the pads that already exist: slot 2 moves from channel 3002
    // to 4 * 1000 + 2.
    deck.widget.set_deck(4);
    EXPECT_EQ(deck.widget.play_pad(2, 1)->button_action(dj::view::button_view::DefinitionAction).channel, 4002);
}

// Pressing the pad plays its cell, a double click stops the slot, the right
// button asks to edit the cell's sample; each on the slot's channel with the cell.
TEST(SamplerDeck, PadClicksSendTheirOwnActions)
{
    const struct
    {
        const char *name;
        std::function<void(QWidget *)> click;
        dj::UIActionEnum action;
    } cases[] = {
        {"left press", [](QWidget *pad) { QTest::mousePress(pad, Qt::LeftButton); }, dj::UI_SAMPLE_LOAD_PLAY},
        {"left double click", [](QWidget *pad) { QTest::mouseDClick(pad, Qt::LeftButton); }, dj::UI_SAMPLE_STOP},
        {"right press", [](QWidget *pad) { QTest::mousePress(pad, Qt::RightButton); }, dj::UI_SAMPLE_EDIT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Sent> sentByPad; // outlives the pad, which lets go of its press when it goes
        Deck deck;
        dj::view::button_view *pad = deck.widget.play_pad(2, 3);
        // Listens to the pad itself, so what is checked is what the pad sends, before the deck has
        // a part in it.
        QObject::connect(pad, &dj::view::button_view::do_action,
                         [&](dj::UIActionEnum action, int channel, dj::control_value value) {
                             sentByPad.push_back({action, channel, value});
                         });
        c.click(pad);
        ASSERT_FALSE(sentByPad.empty());
        // The last action is the one that counts; earlier ones from the same click, if there are
        // any, are let by.
        const Sent &sent = sentByPad.back();
        EXPECT_EQ(sent.action, c.action);
        EXPECT_EQ(sent.channel, kDeck * 1000 + 2);
        EXPECT_EQ(sent.value.kind, dj::CV_SET);
        EXPECT_EQ(sent.value.value, 3.0);
        EXPECT_TRUE(sent.value.pressed);
    }
}

// A drop on another window that lies over the sampler deck is that window's.
TEST(SamplerDeck, AWindowOverTheDeckKeepsItsDrops)
{
    Deck deck;
    QWidget over;
    over.setAcceptDrops(true);
    // Covers exactly the deck's area on the screen, so the drop point lies over both.
    over.setGeometry(QRect(deck.widget.mapToGlobal(QPoint()), deck.widget.size()));
    over.show();
    QApplication::processEvents();
    const std::unique_ptr<QMimeData> mime(dj::common::createDragAndDropMime(2, "/music/t.flac"));
    // The middle of cell 4 in slot 2, where the same heading dropped on the deck itself would send
    // UI_DRAG2SAMPLE.
    const QPoint at = over.mapFromGlobal(deck.widget.mapToGlobal(deck.middleOf(2, 4)));
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&over, &enter);
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&over, &drop);
    // Lying under the point is not enough: the deck must not act on a drop that was delivered to
    // another window.
    EXPECT_TRUE(deck.sent.empty());
}
