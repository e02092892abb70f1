/*
 * Sends made-up drag and drop events to a dropzone_view in a shown window, then checks whether
 * each was accepted and which action came out. Payloads come from factory functions, so a table
 * can list them and each case builds its own data when it runs. A drop is always preceded by an
 * entry with data the zone takes, which puts the payload under test before the drop handling
 * itself. The fixture builds the window and records what the zone sends in one shared list, which
 * has to be cleared before a further count.
 */
#include "common/drag_and_drop.h"
#include "common/ui_actions.h"
#include "tests/support/log_capture.h"
#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"
#include "view/dropzones/dropzone_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace dj::view {
namespace {

// The text comes back as the text of the load, and the bytes stored under the format come back as
// its extra value.
const QString kQobuzText = QStringLiteral("UNIQUE_QOBUZ_TRACK_LOAD");
const QString kQobuzFormat = QStringLiteral("QUAVEX/QOBUZ_DRAG_DROP_INFO");

using MimeFactory = std::function<QMimeData *()>;

// The factory holds its own copy of the paths, so it may outlive the list it was given. Whoever
// calls it owns the QMimeData it returns; the tests put it in a unique_ptr.
MimeFactory files(const QStringList &paths)
{
    return [paths] {
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mime->setUrls(urls);
        return mime;
    };
}

// The source is the deck the drag started from. It decides whether a drop counts as coming back to
// its own deck.
MimeFactory payload(int source, const QString &text)
{
    return [source, text] { return common::createDragAndDropMime(source, text); };
}

// Puts bytes under the program's own format as they stand, for payloads whose parts do not fit
// together. The factory keeps only the pointer, so the hex text must outlive it, as a literal
// does.
MimeFactory rawPayload(const char *hex)
{
    return [hex] {
        auto *mime = new QMimeData;
        mime->setData(QLatin1String(common::dragAndDropMimeType), QByteArray::fromHex(hex));
        return mime;
    };
}

MimeFactory qobuz()
{
    return [] {
        auto *mime = new QMimeData;
        mime->setText(kQobuzText);
        mime->setData(kQobuzFormat, QByteArrayLiteral("qobuz track"));
        return mime;
    };
}

// The marker travels as plain text beside the URLs, and the locators are wrapped as file URLs
// although they name no file. An empty list gives a marker with no track.
MimeFactory streamed(const QString &marker, const QStringList &locators)
{
    return [marker, locators] {
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString &locator : locators)
            urls.append(QUrl::fromLocalFile(locator));
        mime->setUrls(urls);
        mime->setText(marker);
        return mime;
    };
}

// What a drop should send.
struct Expected
{
    UIActionEnum action;
    int channel;
    ControlValueKind kind;
    double number;
    QString text;
    QVariant extra;
    // Only the Qobuz load is expected to set this, so the other rows leave it out.
    bool temporary = false;
};

// Works for entry, move and drop alike, since the three events take the same arguments. The
// position is in the target's own coordinates, and the event does not take over the mime data, so
// one object can serve several deliveries.
template<typename Event>
bool deliver(QWidget *target, QPoint at, const QMimeData *mime)
{
    Event event(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Qt hands a drop only to the widget that took the drag's entry. The drag
// enters target with data every zone takes, and the drop brings mime, as a
// drop does whose data the zone would not have let in.
bool drop(QWidget *target, QPoint at, const QMimeData *mime)
{
    // Whether this entry is accepted is not returned; the caller learns only the answer to the
    // drop.
    const std::unique_ptr<QMimeData> entering(common::createDragAndDropMime(9, QString()));
    deliver<QDragEnterEvent>(target, at, entering.get());
    return deliver<QDropEvent>(target, at, mime);
}

class DropZone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char *name : {"track.mp3", "second.flac", "notes.txt"}) {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // All three files hold the same bytes, so only the suffix sets notes.txt apart from
            // the tracks.
            file.write("audio");
        }
        // A folder whose name ends like a track, to show that the suffix alone does not get an
        // item in.
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.mp3")));

        window.resize(400, 300);
        // Widgets of the panel that exist before the zone, one of them an effect switch.
        onTop = new QLabel(QStringLiteral("title"), &window);
        onTop->setGeometry(10, 10, 80, 20);
        effectSwitch = new button_view(&window, QStringLiteral("deck/play;1;toggle_effect;0;;;;;;;;"));
        effectSwitch->setGeometry(10, 40, 41, 22);
        // Channel 1 holds until a test calls set_deck, and the file loads in the table expect the
        // 7 as their number. The zone spans x from 0 to 199, which covers the title and the effect
        // switch but not the mixer label at 250.
        zone = new dropzone_view(&window, QStringLiteral("1;7"));
        zone->setGeometry(0, 0, 200, 300);
        beside = new QLabel(QStringLiteral("mixer"), &window);
        beside->setGeometry(250, 10, 80, 20);
        zone->connect_to_view(&harness.hub);
        // What the zone sends, before the hub's checks of loads.
        actions.record(zone, &dropzone_view::do_action);
        window.show();
    }

    QString path(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order, so the window and the zone in it go before the
    // recorder and the hub they are connected to.
    QTemporaryDir folder;
    test::SkinHarness harness;
    test::HubActions actions;
    QWidget window;
    QLabel *onTop = nullptr;
    button_view *effectSwitch = nullptr;
    dropzone_view *zone = nullptr;
    QLabel *beside = nullptr;
};

TEST_F(DropZone, EachPayloadLoadsIntoTheZonesDeckOrCellOrIsRefused)
{
    const QString track = path("track.mp3");
    const QString missing = path("missing.mp3");
    const QString locator = QStringLiteral("BEATPORT://track/12345");
    // Being taken and sending something are separate answers: a file dropped on channel 10000 is
    // accepted, yet nothing goes out. For a deck's payload on a sampler cell the roles turn round:
    // from deck 1 onto 1002, the action's channel is 1 and its number is 1002.
    const struct
    {
        const char *name;
        MimeFactory mime;
        int channel;
        bool taken;
        std::optional<Expected> sent;
    } cases[] = {
        {"file on a deck", files({track}), 1, true, Expected{UI_LOAD, 1, CV_STRING, 7, track, {}}},
        {"file on the default channel", files({track}), 0, true, Expected{UI_LOAD, 0, CV_STRING, 7, track, {}}},
        {"only the first of several files", files({track, path("second.flac")}), 2, true,
         Expected{UI_LOAD, 2, CV_STRING, 7, track, {}}},
        {"file on a sampler cell", files({track}), 2001, true,
         Expected{UI_SAMPLE_LOAD, 2001, CV_STRING, 7, track, QVariant(track)}},
        {"file beyond the sampler cells", files({track}), 10000, true, std::nullopt},
        {"missing file", files({missing}), 1, true,
         Expected{UI_BROWSER_ERROR, 1, CV_AUTO, 0, QStringLiteral("File %1 does not exist. Please relocate.").arg(missing),
                  {}}},
        {"unsupported suffix", files({path("notes.txt")}), 1, false, std::nullopt},
        {"folder with an audio suffix", files({path("folder.mp3")}), 1, false, std::nullopt},
        {"own payload on its own deck", payload(1, track), 1, true, std::nullopt},
        {"own loop payload on another deck", payload(1, QStringLiteral("")), 2, true,
         Expected{UI_LOAD, 2, CV_STRING, 7, QStringLiteral(""), {}}},
        {"own payload on channel 1000", payload(1, track), 1000, true, std::nullopt},
        {"own payload on a sampler cell", payload(1, track), 1002, true, Expected{UI_DRAG2SAMPLE, 1, CV_AUTO, 1002, {}, {}}},
        {"own payload beyond the sampler cells", payload(1, track), 10000, true, std::nullopt},
        {"payload cut short", rawPayload("0000000100000010004100"), 2, false, std::nullopt},
        {"payload with bytes past its text", rawPayload("00000001000000020041000000"), 2, false, std::nullopt},
        {"payload without its text", rawPayload("00000001"), 2, false, std::nullopt},
        {"Qobuz track on a deck", qobuz(), 2, true,
         Expected{UI_LOAD, 2, CV_AUTO, 0, kQobuzText, QVariant(QByteArrayLiteral("qobuz track")), true}},
        {"Qobuz track on channel 5", qobuz(), 5, true, std::nullopt},
        {"streamed track on a deck", streamed(QStringLiteral("BEATPORT://"), {locator}), 3, true,
         Expected{UI_LOAD, 3, CV_STRING, 7, locator, {}}},
        {"streamed track on a sampler cell", streamed(QStringLiteral("BEATPORT://"), {locator}), 1001, true,
         std::nullopt},
        {"streamed marker without a track", streamed(QStringLiteral("TIDAL://"), {}), 1, true, std::nullopt},
        {"streamed marker over a local file", streamed(QStringLiteral("TIDAL://"), {path("notes.txt")}), 1, false,
         std::nullopt},
        {"nothing the zone knows", [] {
             // Plain words without a known marker, format or URL, so the zone has nothing to
             // recognise.
             auto *mime = new QMimeData;
             mime->setText(QStringLiteral("some words"));
             return mime;
         },
         1, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One zone serves all the cases; giving it the case's channel makes it a deck or a sampler
        // cell.
        zone->set_deck(c.channel);
        actions.sent.clear();
        std::unique_ptr<QMimeData> mime(c.mime());
        EXPECT_EQ(drop(zone, QPoint(50, 50), mime.get()), c.taken);
        // Without an expected action the list must be empty, and the case ends here because there
        // is no first entry to read.
        if (!c.sent) {
            EXPECT_TRUE(actions.sent.empty());
            continue;
        }
        ASSERT_EQ(actions.sent.size(), 1u);
        const test::HubAction &sent = actions.sent[0];
        EXPECT_EQ(sent.action, c.sent->action);
        EXPECT_EQ(sent.channel, c.sent->channel);
        EXPECT_EQ(sent.value.kind, c.sent->kind);
        EXPECT_EQ(sent.value.value, c.sent->number);
        EXPECT_EQ(sent.value.text, c.sent->text);
        EXPECT_EQ(sent.value.extra, c.sent->extra);
        EXPECT_EQ(sent.value.temporary, c.sent->temporary);
    }
}

TEST_F(DropZone, AForgedPayloadIsRefusedWithALogLine)
{
    // The capture starts before the drop, and the entry's payload is well formed, so the single
    // line expected belongs to the refused drop.
    test::LogCapture log;
    std::unique_ptr<QMimeData> mime(rawPayload("000000017ffffffe0041")());
    EXPECT_FALSE(drop(zone, QPoint(50, 50), mime.get()));
    EXPECT_TRUE(actions.sent.empty());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Dropzone: refused a drag payload")).size(), 1);
}

TEST_F(DropZone, DragsOverTheWidgetsOfItsPanelAreTheZones)
{
    EXPECT_EQ(zone->property("dropzone"), QVariant(0));
    // A plain label does not accept drops by itself, so the zone must have turned this on. The
    // effect switch lies inside the zone as well but is left alone.
    EXPECT_TRUE(onTop->acceptDrops());
    EXPECT_FALSE(effectSwitch->acceptDrops());

    std::unique_ptr<QMimeData> track(files({path("track.mp3")})());
    std::unique_ptr<QMimeData> text(files({path("notes.txt")})());
    // Position 5,5 in the label is 15,15 in the window, well inside the zone, so the zone judges
    // the drag by its own rules: the track may enter and the text file may not.
    EXPECT_TRUE(deliver<QDragEnterEvent>(onTop, QPoint(5, 5), track.get()));
    EXPECT_FALSE(deliver<QDragEnterEvent>(onTop, QPoint(5, 5), text.get()));
    EXPECT_TRUE(deliver<QDragMoveEvent>(onTop, QPoint(5, 5), track.get()));

    EXPECT_TRUE(drop(onTop, QPoint(5, 5), track.get()));
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].action, UI_LOAD);
    EXPECT_EQ(actions.sent[0].channel, 1);

    // A widget outside the zone keeps its drags.
    actions.sent.clear();
    // The label starts at x 250, past the zone's right edge at 200, so neither the entry nor the
    // drop is taken.
    EXPECT_FALSE(drop(beside, QPoint(5, 5), track.get()));
    EXPECT_TRUE(actions.sent.empty());

    // Of two zones over the same place, the one made last takes the drop.
    auto *later = new dropzone_view(&window, QStringLiteral("2;0"));
    // At 120 wide this zone still covers the title label, which ends at x 90, so both zones lie
    // under the drop.
    later->setGeometry(0, 0, 120, 300);
    later->connect_to_view(&harness.hub);
    actions.record(later, &dropzone_view::do_action);
    // A child added after its window was shown stays hidden until shown itself, and a hidden zone
    // would not take the file.
    later->show();
    EXPECT_TRUE(drop(onTop, QPoint(5, 5), track.get()));
    // Both zones record into the same list, so a size of one also shows that the earlier zone
    // stayed silent.
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].channel, 2);
    // Removed so that the checks below meet the first zone alone.
    delete later;

    // A hidden zone takes no file, but a Qobuz track's drag may enter it.
    zone->hide();
    actions.sent.clear();
    EXPECT_FALSE(drop(onTop, QPoint(5, 5), track.get()));
    EXPECT_TRUE(actions.sent.empty());
    std::unique_ptr<QMimeData> streamedTrack(qobuz()());
    // Only the entry is checked here; no drop follows it.
    EXPECT_TRUE(deliver<QDragEnterEvent>(onTop, QPoint(5, 5), streamedTrack.get()));
}

} // namespace
} // namespace dj::view
