// The first-run tour's roads through its pages, Back on a test page, and the
// language page.

#include "tests/view/shipped_translations.h"
#include "tests/view/tour/tour_fixture.h"

#include <QSignalSpy>

namespace {

using dj::audio::AudioDeviceLists;
using Tour = dj::test::TourFixture;

// One row of the road table: what is plugged in and the pages that must follow page 1.
struct RoadCase
{
    const char *name;
    int channels;
    bool volume;
    // The computer's 2-channel card is the selected one, smaller than the controller's.
    bool computerCardSelected;
    // In walking order, from the page reached by leaving page 1 up to and including 12, because
    // nextUntil also lists the page it starts on.
    QList<int> pages;
};

TEST_F(Tour, TheControllerOutputRoadFollowsTheControllersSoundCard)
{
    // Rows differ by one condition, so a page can be traced to its cause: volume adds 3, the
    // smaller computer card adds 4, and 2 channels instead of 4 drop 6.
    const RoadCase cases[] = {
        {"4 channels", 4, false, false, {2, 5, 6, 12}},
        {"4 channels, volume", 4, true, false, {2, 3, 5, 6, 12}},
        {"4 channels, volume, too few speakers", 4, true, true, {2, 3, 4, 5, 6, 12}},
        {"2 channels", 2, false, false, {2, 5, 12}},
    };
    for (const RoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row left its tour at page 12; dropping it lets this row start at page 1
        // again.
        m_tour.reset();
        // A controller of its own for each case: the device list changes.
        m_controller = QStringLiteral("Ctl") + QString::number(&c - cases);
        plugCards(c.channels);
        plugController(c.channels, c.volume);
        // With false the start page follows the devices, so the plugging has to come first: page 1
        // here, page 8 when no controller is plugged in.
        tour().set_page_mode(false);
        ASSERT_EQ(tour().currentPage(), 1);

        // The controller output: Next appears once the choice is made.
        tour().leftActivated();
        EXPECT_TRUE(tour().isLeftSelected());
        tour().nextActivated();
        ASSERT_FALSE(m_selections.isEmpty());
        // The pair is the device index and a flag. The flag is false on this road and true when
        // the right-hand choice is taken with the same card.
        EXPECT_EQ(m_selections.last(), qMakePair(deviceIndex(QStringLiteral("Card %1 Audio").arg(m_controller)), false));
        // Swapped after page 1 has reported its selection and before the walk, so the later pages
        // meet the 2-channel card and page 4 joins the road.
        if (c.computerCardSelected)
            m_selected = AudioDeviceLists::outputs.at(deviceIndex(QStringLiteral("Card main")));
        // Comparing the whole list catches an extra or repeated page as well as a missing one.
        EXPECT_EQ(nextUntil(12), c.pages);
    }
}

TEST_F(Tour, WithoutAControllerTheComputerSoundCardRoadStarts)
{
    plugCards(0);
    tour().set_page_mode(false);
    EXPECT_EQ(tour().currentPage(), 8);
    // No controller's card: nothing is selected and nobody waits for outputs.
    EXPECT_TRUE(m_selections.isEmpty());
    // The walk starts on page 8 itself, so 8 heads the list; page 10 is not part of this road.
    EXPECT_EQ(nextUntil(12), QList<int>({8, 9, 11, 12}));
}

TEST_F(Tour, TheComputerSoundCardChoiceWithTheControllersCardInUseListsTheMasterDevices)
{
    plugCards(4);
    plugController(4, false);
    tour().set_page_mode(false);
    ASSERT_EQ(tour().currentPage(), 1);
    // Page 7 is the road when the controller's card is the mix-out device.
    tour().rightActivated();
    EXPECT_TRUE(tour().isRightSelected());
    // The choice takes effect on Next, which reports the selection and turns the page.
    tour().nextActivated();
    EXPECT_EQ(tour().currentPage(), 8);
    ASSERT_FALSE(m_selections.isEmpty());
    EXPECT_EQ(m_selections.last(), qMakePair(deviceIndex(QStringLiteral("Card Ctl Audio")), true));
    // Back returns to the page where the choice was made, not to the page numbered one lower.
    tour().backActivated();
    EXPECT_EQ(tour().currentPage(), 1);
}

TEST_F(Tour, BackOnATestPageAfterClickToTestStopsTheTestAndShowsThePageAfresh)
{
    plugCards(4);
    plugController(4, false);
    tour().set_page_mode(false);
    tour().leftActivated();
    tour().nextActivated();
    ASSERT_EQ(nextUntil(5).last(), 5);
    const QList<dj::view::ArrowButton *> arrows = tour().findChildren<dj::view::ArrowButton *>();
    // The buttons are told apart by their order among the children, so the count is checked before
    // the fixed indexes 0, 1 and 2 are used.
    ASSERT_EQ(arrows.size(), 3);
    dj::view::ArrowButton *back = arrows.at(0);
    dj::view::ArrowButton *test = arrows.at(1);
    dj::view::ArrowButton *next = arrows.at(2);
    EXPECT_FALSE(test->isHidden());
    EXPECT_TRUE(next->isHidden());

    test->click();
    // The right sound first; the test button stays away.
    EXPECT_TRUE(test->isHidden());
    EXPECT_TRUE(tour().isRightSelected());
    EXPECT_FALSE(back->isHidden());
    // The first click ends the running test and stays on page 5, with the buttons as they were on
    // arrival.
    back->click();
    EXPECT_EQ(tour().currentPage(), 5);
    EXPECT_FALSE(test->isHidden());
    EXPECT_TRUE(next->isHidden());

    // Without a test started, Back goes to the page before.
    back->click();
    // Page 2, not 4: without volume or the smaller computer card, pages 3 and 4 were not on this
    // road.
    EXPECT_EQ(tour().currentPage(), 2);
}

TEST_F(Tour, TheTestSequencePlaysRightThenLeftThenOffersNext)
{
    plugCards(4);
    plugController(4, false);
    tour().set_page_mode(false);
    tour().leftActivated();
    tour().nextActivated();
    ASSERT_EQ(nextUntil(5).last(), 5);
    const QList<dj::view::ArrowButton *> arrows = tour().findChildren<dj::view::ArrowButton *>();
    dj::view::ArrowButton *next = arrows.at(2);
    arrows.at(1)->click();
    ASSERT_TRUE(tour().isRightSelected());
    // The sequence advances by itself after the click, so the test waits for each state instead of
    // reading it at once.
    ASSERT_TRUE(dj::test::waitFor([&] { return tour().isLeftSelected(); }));
    // Next must still be hidden during the left sound; it comes once both sides are cleared.
    EXPECT_TRUE(next->isHidden());
    ASSERT_TRUE(dj::test::waitFor([&] { return !next->isHidden(); }));
    EXPECT_FALSE(tour().isLeftSelected());
    EXPECT_FALSE(tour().isRightSelected());
    EXPECT_TRUE(arrows.at(1)->isHidden());
}

TEST_F(Tour, ANewLanguageClosesTheTourWith15AndStoresItsCode)
{
    // A known stored language makes index 0 the current entry, so picking index 2 is a real
    // change.
    dj::settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"),
                                                QStringLiteral("en"));
    // Kept in scope for the whole test and made before the page opens, so that the list finds
    // both: English plus two gives 3 entries.
    const dj::test::ShippedTranslations translations{"fr", "de"};
    tour().set_page_mode(true);
    ASSERT_EQ(tour().currentPage(), 15);
    auto *languages = tour().findChild<dj::view::SuperViewComboBox *>(QStringLiteral("tourLanguages"));
    ASSERT_NE(languages, nullptr);
    // English and the languages whose translation ships.
    EXPECT_EQ(languages->count(), 3);
    EXPECT_EQ(languages->currentIndex(), 0);
    QSignalSpy finished(&tour(), &QDialog::finished);

    languages->setCurrentIndex(2);
    tour().nextActivated();

    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 15);
    // Closing does not turn the page; the result is the page the tour closed on.
    EXPECT_EQ(tour().currentPage(), 15);
    EXPECT_EQ(dj::settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix")),
              QStringLiteral("de"));
}

TEST_F(Tour, TheSameLanguageGoesOnAtTheResumePage)
{
    plugCards(0);
    dj::settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"),
                                                QStringLiteral("fr"));
    tour().set_page_mode(true);
    QSignalSpy finished(&tour(), &QDialog::finished);
    // Nothing was picked in the list, so Next neither closes the tour nor alters the stored code.
    tour().nextActivated();
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(tour().currentPage(), 0);
    EXPECT_EQ(dj::settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix")),
              QStringLiteral("fr"));
}

TEST_F(Tour, FinishOffersMixOrLearnOnlyOnTheFirstStart)
{
    plugCards(0);
    for (const char *runs : {"1", "2"}) {
        SCOPED_TRACE(runs);
        m_tour.reset();
        // The count is stored while no tour exists, so the one built next meets the new value.
        dj::settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("run-count"),
                                                    QLatin1String(runs));
        tour().set_page_mode(false);
        QSignalSpy learning(&tour(), &EasyStart::showLearning);
        QSignalSpy finished(&tour(), &QDialog::finished);
        nextUntil(12);
        tour().nextActivated();
        if (QLatin1String(runs) == QLatin1String("2")) {
            ASSERT_EQ(finished.size(), 1);
            // On the second start Next on page 12 closes the tour at once, skipping page 13.
            EXPECT_EQ(finished.at(0).at(0).toInt(), 12);
            continue;
        }
        EXPECT_EQ(tour().currentPage(), 13);
        EXPECT_TRUE(finished.isEmpty());
        // Neither side is picked on page 13 here; plain Next closes the tour and asks for the
        // lessons once.
        tour().nextActivated();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), 13);
        EXPECT_EQ(learning.size(), 1);
    }
}

TEST_F(Tour, TheOfflineChoiceOnTheFirstPageClosesWithZero)
{
    QSignalSpy finished(&tour(), &QDialog::finished);
    // The left choice alone leaves the tour open, which shows that the right one does the closing,
    // without Next.
    tour().leftActivated();
    EXPECT_TRUE(finished.isEmpty());
    tour().rightActivated();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
}

} // namespace
