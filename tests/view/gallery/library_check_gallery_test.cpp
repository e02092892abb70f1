// The browser panel on its library check page after a count, and the manual
// BPM dialog, saved as pictures for a person to look at.

#include "tests/dbase/library_fixture.h"
#include "tests/support/screen_shot.h"
#include "tests/support/wait_for.h"
#include "tests/view/gallery/gallery_browser.h"
#include "tests/view/browser_settle.h"
#include "tests/view/skin_harness.h"
#include "view/browser/browser_view.h"
#include "view/browser/check_lib_widget.h"
#include "view/browser/edit_bpm_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

namespace dj::test {
namespace {

using dbase::TrackField;

// Each test starts from a library that SetUp fills with five one-byte files entered as tracks,
// first in the cache and then in the store. One test runs the browser's library check, waits for
// it to finish and compares the number on its page with the files SetUp deleted. The other opens
// the BPM dialog on a track looked up again by its path. Both write their screen shot through save
// before checking the picture itself.
class LibraryCheckGallery : public LibraryTest
{
protected:
    // Five stored tracks: two whose files are gone, one never analysed.
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        const QString music = home().path(QStringLiteral("Music"));
        QDir().mkpath(music);
        for (int i = 0; i < 5; ++i) {
            QFile file(music + QStringLiteral("/Track %1.mp3").arg(i + 1));
            file.open(QIODevice::WriteOnly);
            file.write("x");
            file.close();
            const auto track = dbase::TrackPtr::create(QFileInfo(file), false, false);
            // Track 3 (i = 2) is the one whose tags count as unread.
            track->tagsRead = i != 2;
            track->setValue(TrackField::bpm, QStringLiteral("124"));
            library()->addTrackToCache(track->absolutePath(), track);
            library()->saveTrack(track);
            // Tracks 4 and 5 lose their files after saveTrack, so their records outlive them; the
            // count of 2 expected on the check page rests on this.
            if (i >= 3)
                file.remove();
        }
    }

    static void save(const QImage &picture, const char *name)
    {
        const QString target = QStringLiteral(QUAVEX_MAIN_WINDOW_PNG_DIR "/") + QLatin1String(name);
        EXPECT_TRUE(picture.save(target)) << target.toStdString();
    }
};

TEST_F(LibraryCheckGallery, TheCheckPageAfterACount)
{
    GalleryBrowser shown(QRect(40, 40, 1200, 420));
    view::browser_view &browser = shown.browser;
    browser.checkLib();
    view::CheckLibWidget *page = browser.checkLibPage();
    // The check may still be running when checkLib returns, so the label is read once the page
    // reports no more work.
    ASSERT_TRUE(waitFor([page] { return !page->isWorking(); }));
    ASSERT_EQ(page->findChild<QLabel *>(QStringLiteral("label_22"))->text(), QStringLiteral("2"));

    const QImage shot = screenShot(browser);
    save(shot, "library_check.png");
    // The page's black background, below its buttons.
    const QPoint corner = page->mapTo(&browser, QPoint(page->width() - 3, page->height() - 3));
    EXPECT_EQ(QColor(shot.pixel(corner)), QColor(Qt::black));
}

TEST_F(LibraryCheckGallery, TheManualBpmDialog)
{
    const auto track = library()->getTrack(home().path(QStringLiteral("Music/Track 1.mp3")));
    ASSERT_TRUE(track);
    dbase::EditBPMDialog dialog(track, nullptr);
    dialog.move(60, 60);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = screenShot(dialog);
    save(shot, "edit_bpm_dialog.png");
    // The picture is measured in device pixels and the dialog in logical ones: 300 x 200 at a
    // ratio of 2 must give 600 x 400.
    EXPECT_EQ(shot.size(), dialog.size() * dialog.devicePixelRatioF());
}

} // namespace
} // namespace dj::test
