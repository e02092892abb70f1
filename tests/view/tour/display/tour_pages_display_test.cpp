// Every page of the first-run tour on the X server, saved as a picture: the
// controller output road of a 4-channel card with its own volume and too few
// speakers, the computer sound card road, and the language page.

#include "tests/support/screen_shot.h"
#include "tests/view/tour/tour_fixture.h"
#include "view/tour/tour_widgets.h"

#include <QDir>
#include <QLabel>
#include <QTest>

namespace {

using dj::audio::AudioDeviceLists;

class TourPages : public dj::test::TourFixture
{
protected:
    // The page as shown; its text and pictures lie inside the dialog.
    void shoot()
    {
        EasyStart &shown = tour();
        if (!shown.isVisible()) {
            shown.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        }
        QCoreApplication::processEvents();
        const QRect inside = shown.rect();
        for (const QWidget *widget : shown.findChildren<QWidget *>()) {
            if (!widget->isVisible() || widget->parentWidget() != shown.findChild<QWidget *>(QStringLiteral("easyStart")))
                continue;
            const QRect place(widget->mapTo(&shown, QPoint()), widget->size());
            EXPECT_TRUE(inside.contains(place)) << "page " << shown.currentPage() << ": "
                                                << widget->metaObject()->className();
        }
        QDir().mkpath(QStringLiteral(QUAVEX_TOUR_SHOTS_DIR));
        const QString name = QStringLiteral(QUAVEX_TOUR_SHOTS_DIR "/page_%1.png").arg(shown.currentPage(), 2, 10,
                                                                                      QLatin1Char('0'));
        EXPECT_TRUE(dj::test::screenShot(shown).save(name));
        m_shot.append(shown.currentPage());
    }

    QList<int> m_shot;
};

TEST_F(TourPages, TheControllerOutputRoad)
{
    plugCards(4);
    plugController(4, true);
    dj::settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("run-count"), QStringLiteral("1"));
    shoot();
    tour().set_page_mode(false);
    shoot();
    tour().leftActivated();
    tour().nextActivated();
    m_selected = AudioDeviceLists::outputs.at(deviceIndex(QStringLiteral("Card main")));
    while (tour().currentPage() != 13) {
        shoot();
        tour().nextActivated();
    }
    shoot();
    EXPECT_EQ(m_shot, QList<int>({0, 1, 2, 3, 4, 5, 6, 12, 13}));
}

TEST_F(TourPages, TheComputerSoundCardRoadAndTheLanguagePage)
{
    plugCards(0);
    tour().set_page_mode(false);
    while (tour().currentPage() != 12) {
        shoot();
        tour().nextActivated();
    }
    m_tour.reset();
    dj::settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"),
                                                QStringLiteral("it"));
    tour().set_page_mode(true);
    shoot();
    EXPECT_EQ(m_shot, QList<int>({8, 9, 11, 15}));
}

} // namespace
