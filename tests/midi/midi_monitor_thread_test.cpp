/*
 * Checks a thread that watches the MIDI port list and emits midiChanged when the list changes. A
 * change disarms the watch and the controller's portmidiUpdated signal arms it again, so one
 * change gives one report until then. The tests add a port to a fake backend, let the thread run
 * and count the reports, which reach the test thread only while its events are processed.
 */
#include "midi/midi_controller.h"
#include "midi/midi_monitor_thread.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

using namespace dj;
using dj::midi::MidiController;
using dj::midi::MidiMonitorThread;

namespace {

class DeviceListWatch : public ::testing::Test
{
protected:
    void SetUp() override { m_midi.initialize(); }

    void TearDown() override
    {
        // The watch goes first, because the controller deleted next is the one whose signal rearms
        // it.
        m_watch.reset();
        MidiController::deleteInstance();
    }

    // Counts the watch's reports in the test thread.
    int reports() const { return m_reports; }

    void countReports()
    {
        // The queued connection runs the lambda in the thread of m_receiver, so m_reports needs no
        // lock.
        QObject::connect(m_watch.get(), &MidiMonitorThread::midiChanged, &m_receiver, [this] { ++m_reports; },
                         Qt::QueuedConnection);
    }

    // Lets the watch run for a few of its passes while the test thread's events are delivered.
    static void letRun(int milliseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 50) {
            QThread::msleep(50);
            QCoreApplication::processEvents();
        }
    }

    test::FakeMidiBackend m_midi;
    std::unique_ptr<MidiMonitorThread> m_watch{new MidiMonitorThread};
    QObject m_receiver;
    int m_reports = 0;
};

TEST_F(DeviceListWatch, UnchangedListWakesNothing)
{
    countReports();
    m_watch->start();

    letRun(1200);

    EXPECT_EQ(reports(), 0);
    EXPECT_TRUE(m_watch->isArmed());
}

TEST_F(DeviceListWatch, ReportsAChangeOnceUntilTheRescanRearmsIt)
{
    countReports();
    m_watch->start();

    m_midi.addPort(QStringLiteral("Ctl"));
    ASSERT_TRUE(test::waitFor([&] { return reports() == 1; }));
    EXPECT_FALSE(m_watch->isArmed());

    // Disarmed: the list still differs, yet nothing more is reported.
    letRun(1200);
    EXPECT_EQ(reports(), 1);

    // The signal alone takes the place of a rescan. The added port still counts as a change, hence
    // the second report.
    emit MidiController::instance()->portmidiUpdated();
    EXPECT_TRUE(m_watch->isArmed());
    EXPECT_TRUE(test::waitFor([&] { return reports() == 2; }));
}

TEST_F(DeviceListWatch, StopsInTheMiddleOfItsWaitAndReportsNothingMore)
{
    countReports();
    m_watch->start();
    m_midi.addPort(QStringLiteral("Ctl"));
    ASSERT_TRUE(test::waitFor([&] { return !m_watch->isArmed(); }));

    m_watch.reset();
    // Would deliver a report that was already queued, so a count of 0 shows that none was sent.
    QCoreApplication::processEvents();

    EXPECT_EQ(reports(), 0);
}

} // namespace
