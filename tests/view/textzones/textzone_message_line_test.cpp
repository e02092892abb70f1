/*
 * Drives a textzone_view through a test harness and checks which message it shows, at what
 * importance, and how it signals an alert. Errors, engine properties and user actions go in
 * through the harness and its hub; the results are read back as shown text, drawn text, level,
 * timer state and background colour. A lower level is more important, and 4096 is the idle level a
 * line returns to. Tests call the zone's timeout slots directly instead of waiting for its timers,
 * and call grab() before they read the drawn text. Each scenario builds its own zone, so no level,
 * timer or held alert carries over.
 */
#include "tests/view/skin_harness.h"
#include "tests/view/textzone_fixtures.h"
#include "view/textzones/textzone_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace {

using dj::view::textzone_view;

// The main window's alert zone, wired to a hub.
struct AlertLine
{
    // The default arguments give the listening alert zone. Other tests pass another definition, or
    // listen = false, to check what such a zone ignores.
    explicit AlertLine(const QString &definition = dj::test::kAlertZone, bool listen = true)
        : zone(nullptr, definition, listen)
    {
        zone.resize(300, 15);
        zone.connect_to_view(&harness.hub);
    }
    // The channel goes in twice, as the harness argument and inside the error record. UIDJError
    // takes code, text, level, channel, which is not the order of the parameters here.
    void error(dj::DJErrorEnum error, int code, int level, const QString &text, int channel = 0)
    {
        harness.error(error, channel, dj::UIDJError{code, text, level, channel});
    }
    // Only the text of the value is filled in, and the second argument is fixed at 0, so this
    // suits actions that are told by their text alone.
    void action(dj::UIActionEnum action, const QString &text)
    {
        dj::control_value value;
        value.text = text;
        harness.hub.receive_action(action, 0, value);
    }
    // The timer is found by object name among the zone's children, so the string must match the
    // name the zone gives it. findChild returns null when nothing matches, and the result is used
    // at once.
    bool alertTimerActive() const { return zone.findChild<QTimer *>(QStringLiteral("alertTimer"))->isActive(); }
    // Tells that the timer runs, not that the colour alternates: a level 20 output error can have
    // it running and still stay red.
    bool blinking() const { return zone.findChild<QTimer *>(QStringLiteral("blinkTimer"))->isActive(); }
    // Qt paints this colour behind the widget only while autoFillBackground is on, so tests for a
    // visible red check both.
    QColor background() const { return zone.palette().color(QPalette::Window); }
    // Lets the event loop run for a while, display ticks included.
    void idle(int ms)
    {
        // Measured in real time. processEvents returns as soon as nothing is pending, so the loop
        // spins and ticks many times rather than once per 20 ms. Real timers of the zone can fire
        // in here too.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            harness.tick();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    // Must stay above zone: members are built in this order and destroyed in reverse, so the hub
    // exists before the zone connects to it and outlives the zone.
    dj::test::SkinHarness harness;
    textzone_view zone;
};

// Reported with value 1 in these tests, to end a running status.
constexpr auto kStatusEnd = dj::AUDIOEnum(106);
// The value is the number of tags left: 12 gives "Reading Tags...12 remaining." and 0 ends the
// status.
constexpr auto kTagsToRead = dj::AUDIOEnum(107);
// The idle text as the zone stores it. The drawn form is upper case, so comparisons with
// drawnText() cannot use this constant.
const QString kReady = QStringLiteral("Ready...");

} // namespace

TEST(MessageLine, StartsReadyAtIdleLevel)
{
    AlertLine line;
    EXPECT_EQ(line.zone.shownText(), kReady);
    EXPECT_EQ(line.zone.alertLevel(), 4096);
    // Forces a paint without showing the widget, so that there is a drawn text to read.
    line.zone.grab();
    EXPECT_EQ(line.zone.drawnText(), QStringLiteral("READY..."));
}

// Covers the ranking between a shown error and a new one. Most kinds in the table replace a
// message of equal or higher level number, while output and beat grid errors need a strictly lower
// number.
TEST(MessageLine, ErrorsReplaceTheShownMessageByPriority)
{
    struct Case
    {
        const char *name;
        int firstError; // -1: the line is idle
        int firstLevel;
        int error;
        int code;
        int level;
        // Whether the second error's text ends up on the line.
        bool taken;
        // State after both errors. In a row where the second is refused, this is what the first
        // one left behind, or false on an idle line.
        bool alertTimer;
        bool blink;
    };
    // With 50 on the line, error 5 at 50 is taken but error 0 at 50 is refused; error 0 at 20 is
    // taken and must also stop the expiry timer that the first error started. The last row is
    // refused on an idle line although 1 is below 4096, so there the kind of error decides and not
    // the level.
    const Case cases[] = {
        {"sample load on an idle line", -1, 0, 5, 5, 50, true, true, false},
        {"equal level replaces (5)", 5, 50, 5, 5, 50, true, true, false},
        {"equal level replaces (12)", 12, 50, 12, 1, 50, true, true, false},
        {"equal level replaces (6)", 6, 50, 6, 1, 50, true, true, false},
        {"automix message", -1, 0, 10, 2, 20, true, true, false},
        {"a higher level never replaces a lower one", 5, 40, 6, 1, 60, false, true, false},
        {"output errors need a strictly lower level", 5, 50, 0, 3, 50, false, true, false},
        {"output error with a lower level blinks and stays", 5, 50, 0, 3, 20, true, false, true},
        {"output error of level 15 blinks and expires", -1, 0, 0, 3, 15, true, true, true},
        {"beat grid error blinks and expires", -1, 0, 1, 1, 30, true, true, true},
        {"beat grid errors need a strictly lower level", 1, 30, 1, 1, 30, false, true, true},
        {"recording error stays", -1, 0, 7, 7, 30, true, false, false},
        {"track error stays at an equal level", 8, 30, 8, 8, 30, true, false, false},
        {"output status is not shown", -1, 0, 9, 1, 1, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlertLine line;
        // Follows the line step by step: the idle text, then "first" if there was one, then
        // "second" if it was taken. A refused error therefore has to leave the earlier text
        // untouched.
        QString expected = kReady;
        if (c.firstError >= 0) {
            line.error(dj::DJErrorEnum(c.firstError), 1, c.firstLevel, QStringLiteral("first"));
            expected = QStringLiteral("first");
        }
        line.error(dj::DJErrorEnum(c.error), c.code, c.level, QStringLiteral("second"));
        if (c.taken)
            expected = QStringLiteral("second");
        EXPECT_EQ(line.zone.shownText(), expected);
        EXPECT_EQ(line.alertTimerActive(), c.alertTimer);
        EXPECT_EQ(line.blinking(), c.blink);
    }
}

// Expiry must undo everything the alert set: text, level and background. The level matters most,
// because a leftover 50 would keep out later messages of less weight.
TEST(MessageLine, AnExpiredMessageFallsBackToReady)
{
    AlertLine line;
    line.error(dj::DJ_ERROR_SAMPLE_LOAD, 5, 50, QStringLiteral("Sample too long"));
    EXPECT_EQ(line.zone.alertLevel(), 50);
    // The red of this error is checked after a display tick. The output error in the next test is
    // expected to be red without one.
    line.harness.tick();
    EXPECT_TRUE(line.zone.autoFillBackground());
    EXPECT_EQ(line.background(), QColor(Qt::red));
    line.zone.alert_time_timedout();
    EXPECT_EQ(line.zone.shownText(), kReady);
    EXPECT_EQ(line.zone.alertLevel(), 4096);
    EXPECT_FALSE(line.zone.autoFillBackground());
    // 4000 is weaker than every other error level used here, yet still below the idle 4096, so it
    // is taken.
    line.error(dj::DJ_ERROR_SAMPLE_EXTRACT, 6, 4000, QStringLiteral("any level beats idle"));
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("any level beats idle"));
}

// Calls the blink slot by hand to step through the phases. At level 2 the colour goes red, black,
// red; at level 20 it stays red.
TEST(MessageLine, AnOutputErrorBlinksRedUntilTheLineIsReset)
{
    AlertLine line;
    line.error(dj::DJ_ERROR_OUTPUT_SETUP, 3, 2, QStringLiteral("No output"));
    EXPECT_TRUE(line.zone.autoFillBackground());
    EXPECT_EQ(line.background(), QColor(Qt::red));
    line.zone.blink_alert_time_timedout();
    EXPECT_EQ(line.background(), QColor(Qt::black));
    line.zone.blink_alert_time_timedout();
    EXPECT_EQ(line.background(), QColor(Qt::red));

    // Level 20: red without blinking, and no expiry.
    AlertLine steady;
    steady.error(dj::DJ_ERROR_OUTPUT_SETUP, 3, 20, QStringLiteral("Device lost"));
    steady.zone.blink_alert_time_timedout();
    EXPECT_EQ(steady.background(), QColor(Qt::red));
    EXPECT_TRUE(steady.zone.autoFillBackground());
    EXPECT_FALSE(steady.alertTimerActive());
    // The device is back: code 9 clears a line that has blinked.
    steady.error(dj::DJ_ERROR_OUTPUT_SETUP, 9, 1000, QString());
    // Code 9 came with level 1000, far weaker than the 20 on the line, and still cleared it: it is
    // not ranked against the shown message.
    EXPECT_EQ(steady.zone.shownText(), kReady);
    EXPECT_FALSE(steady.zone.autoFillBackground());
}

// A recording error does not start the blink timer, so code 9 finds nothing to clear here. It must
// not show its own empty text either.
TEST(MessageLine, OutputCode9ClearsOnlyALineThatHasBlinked)
{
    AlertLine line;
    line.error(dj::DJ_ERROR_RECORDING, 7, 30, QStringLiteral("Recording failed"));
    line.error(dj::DJ_ERROR_OUTPUT_SETUP, 9, 1000, QString());
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Recording failed"));
}

// Status texts rank at level 100, below the errors that matter. A count of 0 is no status at all
// and leaves the line idle at 4096.
TEST(MessageLine, StatusReportsShowWhileNothingMoreImportantIs)
{
    struct Case
    {
        dj::AUDIOEnum code;
        int value;
        QString text;
        int level;
    };
    const Case cases[] = {
        {dj::AUDIO_UPDATE_TRACK_INDEXES, 250, "Scanning for audio files, please wait... 250 files found", 100},
        {kTagsToRead, 12, "Reading Tags...12 remaining.", 100},
        {kTagsToRead, 0, kReady, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        AlertLine line;
        line.harness.property(c.code, 0, c.value);
        EXPECT_EQ(line.zone.shownText(), c.text);
        EXPECT_EQ(line.zone.alertLevel(), c.level);

        // The same report against a line that holds an error at 50. Since 50 outranks 100 the
        // status stays hidden, and the row with count 0 must not reset the error.
        AlertLine busy;
        busy.error(dj::DJ_ERROR_SAMPLE_LOAD, 5, 50, QStringLiteral("busy"));
        busy.harness.property(c.code, 0, c.value);
        EXPECT_EQ(busy.zone.shownText(), QStringLiteral("busy"));
    }
}

TEST(MessageLine, TheEndOfAStatusAndAnEmptyTagQueueReset)
{
    for (const auto &report : {std::make_pair(kTagsToRead, 0), std::make_pair(kStatusEnd, 1)}) {
        AlertLine line;
        // The status comes in with 3 as second argument and its end with 0, so the reset must not
        // depend on the two being equal.
        line.harness.property(kTagsToRead, 3, 12);
        line.harness.property(report.first, 0, report.second);
        EXPECT_EQ(line.zone.shownText(), kReady);
        EXPECT_EQ(line.zone.alertLevel(), 4096);
    }
}

// The library names the files it could not read just as the scan and the tag
// reading report their end: those ends do not wipe the message.
TEST(MessageLine, AMessageOutlastsTheEndOfTheStatusBeforeIt)
{
    for (const auto &report : {std::make_pair(kTagsToRead, 0), std::make_pair(kStatusEnd, 1)}) {
        AlertLine line;
        line.harness.property(kTagsToRead, 3, 12);
        // Level 90 just outranks the status at 100, so the message takes the line. From then on
        // the end report has no status of its own to clear.
        line.error(dj::DJ_ERROR_AUTOMIX, 10, 90, QStringLiteral("Could not read the audio of: a.mp3"));
        line.harness.property(report.first, 0, report.second);
        EXPECT_EQ(line.zone.shownText(), QStringLiteral("Could not read the audio of: a.mp3"));
        EXPECT_TRUE(line.alertTimerActive());
    }
}

// An empty UI_LOADING_FILES text marks the end of loading. It resets the line only when the
// loading text is what is shown.
TEST(MessageLine, UserActionsShowDatabaseErrorsAndLoadingFiles)
{
    AlertLine line;
    line.action(dj::UI_DATABASE_ERROR, QStringLiteral("Database locked"));
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Database locked"));
    // A database error is shown at the idle level, so any later message can replace it, but it
    // still gets the expiry timer.
    EXPECT_EQ(line.zone.alertLevel(), 4096);
    EXPECT_TRUE(line.alertTimerActive());

    line.action(dj::UI_LOADING_FILES, QStringLiteral("Loading 3 files"));
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Loading 3 files"));
    EXPECT_EQ(line.zone.alertLevel(), 95);
    line.action(dj::UI_LOADING_FILES, QString());
    EXPECT_EQ(line.zone.shownText(), kReady);

    // The end of the loading leaves a weightier alert, such as playing without sound, in place.
    line.error(dj::DJ_ERROR_SAMPLE_LOAD, 5, 50, QStringLiteral("busy"));
    line.action(dj::UI_LOADING_FILES, QStringLiteral("Loading 4 files"));
    // Loading ranks at 95 and cannot replace the error at 50.
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("busy"));
    line.action(dj::UI_LOADING_FILES, QString());
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("busy"));
    line.error(dj::DJ_ERROR_OUTPUT_SETUP, 0, 0, QStringLiteral("No sound device could be opened"));
    line.action(dj::UI_LOADING_FILES, QString());
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("No sound device could be opened"));
}

TEST(MessageLine, LibraryTotalsComeFromTheBrowser)
{
    AlertLine totals(QStringLiteral("0;default;1;%totalinfo;#ffffff;Arial,-1,12,5,75,0,0,0,0,0;1;1;center;147;12;0;0"));
    totals.action(dj::UI_BROWSER_DISPLAYTRACKS_NUMBER_DURATION, QStringLiteral("12 tracks"));
    totals.zone.grab();
    EXPECT_EQ(totals.zone.drawnText(), QStringLiteral("12 TRACKS"));
}

// The AudioRecord fields used here are the file path and a state, 1 for recording and 0 for
// stopped. The clock reads zero throughout because the test stays well under a second of
// recording.
TEST(MessageLine, RecordingShowsItsClockAndTheTimeItStopped)
{
    AlertLine line;
    line.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 0});
    // A stop report with no recording before it must not produce a "Stopped Recording" text.
    EXPECT_EQ(line.zone.shownText(), kReady);
    line.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QStringLiteral("/rec/mix.wav"), 1});
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Recording... 00:00:00"));
    line.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 0});
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Stopped Recording 00:00:00"));
    // The stop text sits at the idle level, so it holds nothing back. The wait that follows shows
    // that display ticks do not wipe it.
    EXPECT_EQ(line.zone.alertLevel(), 4096);
    line.idle(300);
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Stopped Recording 00:00:00"));
}

// While an error covers the line, neither the running clock nor the stop report may write over it.
TEST(MessageLine, AMessageDuringARecordingStaysAndTheClockStillStops)
{
    AlertLine line;
    line.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 1});
    line.error(dj::DJ_ERROR_RECORDING, 7, 30, QStringLiteral("Disk almost full"));
    line.idle(300);
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Disk almost full"));
    line.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 0});
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Disk almost full"));
    // Called by hand, since a recording error starts no expiry timer on an otherwise idle line.
    line.zone.alert_time_timedout();
    // Gives a clock that was still running the time to write its text over the idle one.
    line.idle(300);
    EXPECT_EQ(line.zone.shownText(), kReady);
}

TEST(MessageLine, TheRecordingTimeZoneShowsTheClock)
{
    AlertLine clock(QStringLiteral("0;2;1;%recording_time;#b3b3b3;Open Sans,-1,10,5,75,0,0,0,0,0;0;0;left;30;15;0;0"));
    clock.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 1});
    clock.zone.grab();
    EXPECT_EQ(clock.zone.drawnText(), QStringLiteral("00:00:00"));
    clock.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 0});
    // A second stop report in a row must not bring any text back: the zone has to be blank
    // afterwards.
    clock.harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 0});
    // The clock's text is refreshed at most every 100 ms.
    clock.idle(150);
    clock.zone.grab();
    EXPECT_EQ(clock.zone.drawnText(), QString());
}

TEST(MessageLine, RecordingClockText)
{
    struct Case
    {
        qint64 ms;
        const char *text;
    };
    // Part seconds are cut off, so 59999 ms is 59 s. 3723000 ms is 3600 + 120 + 3 s. The last case
    // is 90061 s, or 25:01:01, and the hours wrap after 24 to give 01.
    for (const Case &c : {Case{0, "00:00:00"}, Case{999, "00:00:00"}, Case{59999, "00:00:59"},
                          Case{3723000, "01:02:03"}, Case{90000000 + 61000, "01:01:01"}}) {
        EXPECT_EQ(dj::view::recordingClockText(c.ms), QLatin1String(c.text)) << c.ms;
    }
}

TEST(MessageLine, AutomixShowsItsPlaceInTheQueue)
{
    struct Case
    {
        dj::AutomixData data;
        QString text;
    };
    // The flag picks which number is the position: {3, false, 10, 5} shows the first, 3, and {3,
    // true, 10, 5} shows the last, 5, both out of 10. All zeros means no queue, and the idle text
    // stays as it was.
    const Case cases[] = {
        {{3, false, 10, 5}, "Automix 3 of 10"},
        {{3, true, 10, 5}, "Automix 5 of 10"},
        {{0, false, 0, 0}, kReady},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        AlertLine line;
        line.harness.property(dj::AUDIO_AUTOMIX_DATA, 0, c.data);
        EXPECT_EQ(line.zone.shownText(), c.text);
        // The automix text is the idle text now: an expired message returns to it.
        line.error(dj::DJ_ERROR_SAMPLE_LOAD, 5, 50, QStringLiteral("busy"));
        line.zone.alert_time_timedout();
        EXPECT_EQ(line.zone.shownText(), c.text);
    }
}

// The line has to keep track of analyses by path: with /a and /b started, the end of /a leaves
// "Analyzing" up until /b ends as well.
TEST(MessageLine, AnalysisShowsUntilTheLastTrackIsDone)
{
    AlertLine line;
    // States are 1 for started, 2 for done and 3 for failed. Every report carries an error record,
    // at level 0 with empty text by default, so the zone must go by the state and not by the
    // presence or level of that record.
    const auto report = [&](const QString &path, int state, int level = 0, const QString &text = QString()) {
        dj::AudioAnalyzeData data;
        data.path = path;
        data.state = state;
        data.error = dj::UIDJError{1, text, level, 0};
        line.harness.property(dj::AUDIO_ANALYZE, 1, data);
    };
    report(QStringLiteral("/a.mp3"), 1);
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Analyzing"));
    report(QStringLiteral("/b.mp3"), 1);
    report(QStringLiteral("/a.mp3"), 2);
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Analyzing"));
    report(QStringLiteral("/b.mp3"), 2);
    EXPECT_EQ(line.zone.shownText(), kReady);

    // A failed track shows its message and no longer counts as being analysed.
    report(QStringLiteral("/c.mp3"), 1);
    report(QStringLiteral("/c.mp3"), 3, 40, QStringLiteral("Error analyzing /c.mp3 ..."));
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Error analyzing /c.mp3 ..."));
    EXPECT_EQ(line.zone.alertLevel(), 40);
    EXPECT_TRUE(line.alertTimerActive());
    // Frees the line from the error first. If /c still counted as running, the end of /d would
    // then leave "Analyzing" instead of the idle text.
    line.zone.alert_time_timedout();
    report(QStringLiteral("/d.mp3"), 1);
    report(QStringLiteral("/d.mp3"), 2);
    EXPECT_EQ(line.zone.shownText(), kReady);
}

// The media info comes first, to tell the zone which path is on its deck; the analysis then
// carries the same path. No tempo is set in the media info, so the drawn 124.0 has to come from
// the analysis.
TEST(MessageLine, TheAnalysedTempoReachesTheDeckOfItsTrack)
{
    AlertLine bpm(QStringLiteral("0;1;0;%bpm;#ffffff;Roboto,-1,12,5,70,0,0,0,0,0;0;1;right;70;30;0;0"));
    dj::AudioMediaInfo media;
    media.path = QStringLiteral("/music/a.mp3");
    bpm.harness.property(dj::AUDIO_MEDIA_INFO, 1, media);
    dj::AudioAnalyzeData data;
    data.state = 2;
    data.path = media.path;
    data.bpm = 124.0f;
    bpm.harness.property(dj::AUDIO_ANALYZE, 1, data);
    bpm.zone.grab();
    EXPECT_EQ(bpm.zone.drawnText(), QStringLiteral("124.0"));
}

TEST(MessageLine, EncodingShowsTheFileThenReturnsToReady)
{
    AlertLine line;
    dj::AudioEncodeData data;
    data.state = 1;
    data.file = QStringLiteral("/rec/mix.mp3");
    line.harness.property(dj::AUDIO_ENCODE_PROGRESS, 0, data);
    // Only the file name is shown, without its directory, and the text ends in a space.
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Encoding mix.mp3 "));
    data.state = 2;
    line.harness.property(dj::AUDIO_ENCODE_PROGRESS, 0, data);
    EXPECT_EQ(line.zone.shownText(), kReady);
    data.state = 3;
    data.errorText = QStringLiteral("Encoder missing");
    // Becomes the level of the shown message, so encoder errors are ranked like the others.
    data.errorPriority = 40;
    line.harness.property(dj::AUDIO_ENCODE_PROGRESS, 0, data);
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Encoder missing"));
    EXPECT_EQ(line.zone.alertLevel(), 40);
    EXPECT_TRUE(line.alertTimerActive());
}

// The error belongs to deck 2. State 0 on that deck and state 2 on deck 1 both leave it; only
// state 2 on deck 2 clears it.
TEST(MessageLine, ATrackErrorClearsWhenItsDeckStops)
{
    AlertLine line;
    line.error(dj::DJ_ERROR_TRACK_OPEN, 8, 40, QStringLiteral("Cannot open"), 2);
    line.harness.property(dj::AUDIO_PLAY_STATE, 2, 0);
    line.harness.property(dj::AUDIO_PLAY_STATE, 1, 2);
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Cannot open"));
    line.harness.property(dj::AUDIO_PLAY_STATE, 2, 2);
    EXPECT_EQ(line.zone.shownText(), kReady);
}

TEST(MessageLine, OnlyTheAlertZoneAndOnlyListeningZonesTakeReports)
{
    AlertLine title(QStringLiteral("0;1;0;%title;#ffffff;Roboto,-1,14,5,75,0,0,0,0,0;1;1;left;337;28;0;0"));
    title.error(dj::DJ_ERROR_SAMPLE_LOAD, 5, 50, QStringLiteral("busy"));
    title.harness.property(kTagsToRead, 0, 3);
    EXPECT_EQ(title.zone.shownText(), QString());

    // Turning listening off cuts the status reports but not the errors, which this zone still
    // shows.
    AlertLine label(dj::test::kAlertZone, false);
    label.harness.property(kTagsToRead, 0, 3);
    EXPECT_EQ(label.zone.shownText(), kReady);
    label.error(dj::DJ_ERROR_SAMPLE_LOAD, 5, 50, QStringLiteral("busy"));
    EXPECT_EQ(label.zone.shownText(), QStringLiteral("busy"));
}

// Without a sound card the line keeps the engine's alert that it plays without
// sound; a message over it shows for the alert's time, then the alert is back,
// still red and blinking.
TEST(MessageLine, MessagesShowOverTheAlertThatStaysThenItComesBack)
{
    const QString noSound = QStringLiteral("No sound device could be opened: QUAVEX plays without sound.");
    struct Case
    {
        const char *name;
        // Takes the line as an argument because every case runs against a new one, built after
        // this table.
        std::function<void(AlertLine &)> send;
        QString shown;
    };
    const Case cases[] = {
        {"a file that does not open",
         [](AlertLine &line) {
             line.error(dj::DJ_ERROR_TRACK_OPEN, 8, 95, QStringLiteral("Unsupported file format."), 1);
         },
         QStringLiteral("Unsupported file format.")},
        {"a recording that fails",
         [](AlertLine &line) { line.error(dj::DJ_ERROR_RECORDING, 7, 30, QStringLiteral("Recording failed")); },
         QStringLiteral("Recording failed")},
        {"a sample that does not load",
         [](AlertLine &line) { line.error(dj::DJ_ERROR_SAMPLE_LOAD, 5, 50, QStringLiteral("Sample too long")); },
         QStringLiteral("Sample too long")},
        {"a beat grid error",
         [](AlertLine &line) { line.error(dj::DJ_ERROR_BEAT_GRID, 1, 30, QStringLiteral("No beat grid")); },
         QStringLiteral("No beat grid")},
        {"a browser error",
         [](AlertLine &line) { line.action(dj::UI_BROWSER_ERROR, QStringLiteral("Folder not found")); },
         QStringLiteral("Folder not found")},
        {"a failed analysis",
         [](AlertLine &line) {
             dj::AudioAnalyzeData data;
             data.path = QStringLiteral("/a.mp3");
             data.state = 3;
             data.error = dj::UIDJError{1, QStringLiteral("Error analyzing /a.mp3"), 40, 0};
             line.harness.property(dj::AUDIO_ANALYZE, 1, data);
         },
         QStringLiteral("Error analyzing /a.mp3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlertLine line;
        line.error(dj::DJ_ERROR_OUTPUT_SETUP, 0, 0, noSound);
        // The rest of the case means nothing without the alert in place. A failure here leaves the
        // whole test, not just this case.
        ASSERT_EQ(line.zone.shownText(), noSound);
        c.send(line);
        EXPECT_EQ(line.zone.shownText(), c.shown);
        // Over the held alert every message must expire, including track and recording errors,
        // which stay without a timer on an otherwise idle line.
        EXPECT_TRUE(line.alertTimerActive());
        line.zone.grab();
        EXPECT_EQ(line.zone.drawnText(), c.shown.toUpper());

        line.zone.alert_time_timedout();
        EXPECT_EQ(line.zone.shownText(), noSound);
        // The level has to come back along with the text: 0, not the level of the message that
        // covered it and not 4096.
        EXPECT_EQ(line.zone.alertLevel(), 0);
        EXPECT_TRUE(line.blinking());
        EXPECT_TRUE(line.zone.autoFillBackground());
        EXPECT_EQ(line.background(), QColor(Qt::red));
        line.zone.blink_alert_time_timedout();
        // Compares two successive phases instead of fixed colours, so the check holds whichever
        // phase the blinking resumed in.
        const QColor blinked = line.background();
        line.zone.blink_alert_time_timedout();
        EXPECT_NE(line.background(), blinked);
    }
}

// The held alert is at level 0, yet loading at 95 and a track error at 95 may cover it for a
// while. Their normal ends, an empty loading text and the stop of deck 2, must lead back to the
// alert and not to the idle text.
TEST(MessageLine, TheAlertThatStaysComesBackAfterLoadingAndWhenItsDeckStops)
{
    const QString noSound = QStringLiteral("No sound device could be opened: QUAVEX plays without sound.");
    AlertLine line;
    line.error(dj::DJ_ERROR_OUTPUT_SETUP, 0, 0, noSound);
    line.action(dj::UI_LOADING_FILES, QStringLiteral("Loading 3 files"));
    EXPECT_EQ(line.zone.shownText(), QStringLiteral("Loading 3 files"));
    line.action(dj::UI_LOADING_FILES, QString());
    EXPECT_EQ(line.zone.shownText(), noSound);

    line.error(dj::DJ_ERROR_TRACK_OPEN, 8, 95, QStringLiteral("Unsupported file format."), 2);
    line.harness.property(dj::AUDIO_PLAY_STATE, 2, 2);
    EXPECT_EQ(line.zone.shownText(), noSound);
    // Reports of an activity do not hide it.
    line.harness.property(kTagsToRead, 0, 3);
    EXPECT_EQ(line.zone.shownText(), noSound);
}

// Once the outputs are heard the alert is gone for good: the message over it
// falls back to the idle text.
TEST(MessageLine, TheAlertThatStayedGoesWhenTheOutputsAreHeard)
{
    AlertLine line;
    line.error(dj::DJ_ERROR_OUTPUT_SETUP, 0, 0, QStringLiteral("No sound"));
    line.error(dj::DJ_ERROR_SAMPLE_LOAD, 5, 50, QStringLiteral("Sample too long"));
    line.error(dj::DJ_ERROR_OUTPUT_SETUP, 9, 10, QString());
    // Code 9 drops both the held alert and the message that was covering it, without waiting for
    // that message to expire.
    EXPECT_EQ(line.zone.shownText(), kReady);
    // A second message and its expiry show that the alert is really forgotten; if it were still
    // held, it would reappear here.
    line.error(dj::DJ_ERROR_SAMPLE_LOAD, 5, 50, QStringLiteral("Sample too long"));
    line.zone.alert_time_timedout();
    EXPECT_EQ(line.zone.shownText(), kReady);
    EXPECT_FALSE(line.zone.autoFillBackground());
}
