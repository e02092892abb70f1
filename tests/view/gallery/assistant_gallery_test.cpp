// The browser panel with its assistant open on a few matching tracks, and
// the assistant's options, saved as pictures for a person to look at.

#include "tests/dbase/library_fixture.h"
#include "tests/support/screen_shot.h"
#include "tests/support/wait_for.h"
#include "tests/view/browser_settle.h"
#include "tests/view/gallery/gallery_browser.h"
#include "view/browser/match_song_list.h"
#include "view/browser/match_song_widget.h"
#include "view/buttons/svg_button.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QTest>

namespace dj::test {
namespace {

using dbase::TrackField;

// Fills a library in the temporary home with seven tracks and keeps their paths in the order of
// the table.
class AssistantGallery : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        const struct
        {
            // Night Drive, the first row, is the track the test puts on the deck. The others run
            // from 118 to 140 BPM and differ in key and energy, so that some suit it better than
            // others.
            const char *title, *artist, *bpm, *key, *energy;
        } tracks[] = {{"Night Drive", "Ada Lind", "124", "5", "3"},      {"Low Tide", "Marta Sol", "125.4", "5", "3"},
                      {"Glass Rooms", "Ken Ito", "123", "6", "4"},       {"Slow Burner", "Jo Reyes", "118", "5", "2"},
                      {"Afterglow", "Nina Park", "131", "4", "5"},       {"Static Bloom", "Lee Amar", "140", "17", "6"},
                      {"Paper Moons", "Ruth Vale", "126", "12", "1"}};
        for (const auto &t : tracks) {
            const auto track = dbase::TrackPtr::create(true);
            // The path is built from the title, as in Music/Low Tide.mp3, and is also the key in
            // the track cache, so titles must stay unique.
            track->setValue(TrackField::absolutepath,
                            home().path(QStringLiteral("Music/%1.mp3").arg(QLatin1String(t.title))));
            track->setValue(TrackField::title, QLatin1String(t.title));
            track->setValue(TrackField::artist, QLatin1String(t.artist));
            track->setValue(TrackField::bpm, QLatin1String(t.bpm));
            track->setValue(TrackField::key, QLatin1String(t.key));
            track->setValue(TrackField::energy, QLatin1String(t.energy));
            track->setBeatGrid({0.5});
            // 8192 bytes is 1024 columns of 8 bytes, the same size as trackOverview() makes.
            track->setWaveform(QByteArray(8192, '\1'));
            library()->addTrackToCache(track->absolutePath(), track);
            paths.append(track->absolutePath());
        }
    }
    static void save(const QImage &picture, const char *name)
    {
        // The macro must be a string literal, as it is joined to the slash at compile time.
        // QImage::save creates no folders, so the directory has to exist beforehand.
        const QString target = QStringLiteral(QUAVEX_MAIN_WINDOW_PNG_DIR "/") + QLatin1String(name);
        EXPECT_TRUE(picture.save(target)) << target.toStdString();
    }
    QStringList paths;
};

TEST_F(AssistantGallery, TheAssistantBesideTheTable)
{
    GalleryBrowser shown(QRect(40, 40, 1200, 520));
    view::browser_view &browser = shown.browser;
    browser.sideButton(1)->setChecked(true, true);
    MatchSongWidget *assistant = browser.assistant();
    ASSERT_TRUE(assistant->isVisible());
    assistant->setDeckTrack(paths.first(), 0);
    MatchSongList *list = assistant->suggestionList();
    // Waits for the list to hold exactly five entries, fewer than the seven tracks in the library;
    // the pictures and the bar check need a filled list.
    ASSERT_TRUE(waitFor([list] { return list->count() == 5; }));
    settle(browser);

    const QImage shot = screenShot(browser);
    save(shot, "assistant.png");
    // The best match (energy 3) is framed by bars of its energy colour, "#80ff00" (shaded by the sunken line).
    const QWidget *bar = list->itemWidget(list->item(0))->findChild<QFrame *>(QStringLiteral("line"));
    // The point lies just inside the bar at half its height, mapped to the browser because the
    // shot is of the whole browser.
    const QColor barColour(shot.pixel(bar->mapTo(&browser, QPoint(1, bar->height() / 2))));
    // Shading changes brightness but hardly hue, so the hue is compared: #80ff00 lies near 90
    // degrees, and five either way pass.
    EXPECT_NEAR(barColour.hue(), QColor(QStringLiteral("#80ff00")).hue(), 5);
    // Rules out a greyish pixel whose hue only happens to be close.
    EXPECT_GT(barColour.saturation(), 200);

    // The options open only after the first picture is saved and its bar checked, since they
    // change what the panel shows.
    assistant->findChild<view::SvgButton *>(QStringLiteral("buttonOptions"))->setChecked(true, true);
    settle(browser);
    save(screenShot(browser), "assistant_options.png");
}

} // namespace
} // namespace dj::test
