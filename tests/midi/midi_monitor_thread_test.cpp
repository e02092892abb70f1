#include "midi/midi_controller.h"
#include "midi/midi_monitor_thread.h"
#include "tests/support/fake_controllers.h"
#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QSignalSpy>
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
        m_watch.reset();
        MidiController::deleteInstance();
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
};

TEST_F(DeviceListWatch, UnchangedListWakesNothing)
{
    QSignalSpy changed(m_watch.get(), &MidiMonitorThread::midiChanged);
    m_watch->start();

    letRun(1200);

    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(m_watch->isArmed());
}

TEST_F(DeviceListWatch, ReportsAChangeOnceUntilTheRescanRearmsIt)
{
    QSignalSpy changed(m_watch.get(), &MidiMonitorThread::midiChanged);
    m_watch->start();

    m_midi.addPort(QStringLiteral("Ctl"));
    ASSERT_TRUE(test::waitFor([&] { return changed.size() == 1; }));
    EXPECT_FALSE(m_watch->isArmed());

    // Disarmed: the list still differs, yet nothing more is reported.
    letRun(1200);
    EXPECT_EQ(changed.size(), 1);

    emit MidiController::instance()->portmidiUpdated();
    EXPECT_TRUE(m_watch->isArmed());
    EXPECT_TRUE(test::waitFor([&] { return changed.size() == 2; }));
}

TEST_F(DeviceListWatch, StopsInTheMiddleOfItsWaitAndReportsNothingMore)
{
    QSignalSpy changed(m_watch.get(), &MidiMonitorThread::midiChanged);
    m_watch->start();
    m_midi.addPort(QStringLiteral("Ctl"));
    ASSERT_TRUE(test::waitFor([&] { return !m_watch->isArmed(); }));

    m_watch.reset();
    QCoreApplication::processEvents();

    EXPECT_TRUE(changed.isEmpty());
}

} // namespace
