/*
 * Checks three kinds of engine helper: the loggers for BASS and BASS ASIO errors, the folding of a
 * tempo into the range chosen in the settings, and the packing of a control's state into a
 * QVariant. The logging tests provoke a real BASS error and log it straight away, because BASS
 * keeps only the code of the latest call on the thread. The folding tests change the
 * application-wide settings, so their fixture puts the old range back. The QVariant test registers
 * the engine's meta types before it looks one up by name.
 */
#include "audio/engine/engine_helpers.h"

#include "common/engine_types.h"
#include "common/app_settings.h"
#include "platform/audio/bass.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace dj::audio {
namespace {

// The loggers paste both strings into the line as given, so the expected lines repeat them
// exactly.
const QString kFunction = QStringLiteral("dj::audio::AudioMixer::init");
const QString kSource = QStringLiteral("/src/audio/audio_mixer.cpp");

class BassErrorLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Device 0 is BASS's "no sound" device, so no audio hardware is needed. It is not freed
        // between tests, so a later BASS_Init fails and the device is only selected again.
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void TearDown() override
    {
        if (m_pushStream)
            BASS_StreamFree(m_pushStream);
    }

    // Writes to a push stream after its end.
    void putAfterEnd()
    {
        m_pushStream = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
        ASSERT_NE(m_pushStream, 0u);
        // Sends no data, only the end flag. The put that follows then fails and leaves
        // BASS_ERROR_ENDED as the last error.
        BASS_StreamPutData(m_pushStream, nullptr, BASS_STREAMPROC_END);
        const float frame[2] = {};
        BASS_StreamPutData(m_pushStream, frame, sizeof(frame));
    }

    // Stays 0 in cases that create no stream, and TearDown then has nothing to free.
    HSTREAM m_pushStream = 0;
};

TEST_F(BassErrorLog, LogsTheCallerAndCodeUnlessTheCallSucceededOrTheStreamEnded)
{
    struct Case
    {
        const char *name;
        std::function<void()> provoke;
        int code;
        QStringList lines;
    };
    const Case cases[] = {
        {"success", [] { BASS_SetDevice(0); }, BASS_OK, {}},
        {"stream ended", [this] { putAfterEnd(); }, BASS_ERROR_ENDED, {}},
        {"invalid handle", [] { BASS_ChannelBytes2Seconds(0xFFFFFFF0u, 0); }, BASS_ERROR_HANDLE,
         {QStringLiteral("dj::audio::AudioMixer::init Bass Error /src/audio/audio_mixer.cpp(42):5")}},
        {"already initialised", [] { BASS_Init(0, 44100, 0, nullptr, nullptr); },
         BASS_ERROR_ALREADY,
         {QStringLiteral("dj::audio::AudioMixer::init Bass Error /src/audio/audio_mixer.cpp(42):14")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        c.provoke();
        // Confirms that the provoked call left the intended code. Reading the code does not reset
        // it, so logBassError can still find it.
        ASSERT_EQ(BASS_ErrorGetCode(), c.code);
        logBassError(kFunction, kSource, 42);
        EXPECT_EQ(capture.lines(QtDebugMsg), c.lines);
        // Counts lines of every level, so a message logged at a level other than debug fails too.
        EXPECT_EQ(capture.lines().size(), c.lines.size());
    }
}

// A family with error codes of its own hands its code in; the same rule holds.
TEST_F(BassErrorLog, ACodeReadByTheCaller)
{
    const std::pair<int, QStringList> cases[] = {
        {BASS_OK, {}},
        {BASS_ERROR_ENDED, {}},
        {BASS_ERROR_ALREADY, {QStringLiteral("dj::audio::AudioMixer::init Bass Error /src/audio/audio_mixer.cpp(9):14")}},
    };
    for (const auto &[code, lines] : cases) {
        test::LogCapture capture;
        logBassError(kFunction, kSource, 9, code);
        EXPECT_EQ(capture.lines(QtDebugMsg), lines) << code;
    }
}

// Unlike logBassError, this logger filters nothing: code 0 is written as well, so a caller that
// wants silence on success must check first.
TEST(BassAsioErrorLog, LogsEveryCodeIncludingZero)
{
    for (int code : {0, 3, -1}) {
        test::LogCapture capture;
        logBassAsioError(kFunction, kSource, 7, code);
        EXPECT_EQ(capture.lines(QtDebugMsg),
                  QStringList{QStringLiteral("dj::audio::AudioMixer::init Bass Asio Error: "
                                             "/src/audio/audio_mixer.cpp(7):%1")
                                  .arg(code)});
    }
}

class BpmFolding : public ::testing::Test
{
protected:
    void TearDown() override { app_settings::instance().bpm_range = m_savedRange; }

    // Read when the fixture is constructed, before the test body changes the setting.
    const int m_savedRange = app_settings::instance().bpm_range;
};

// The tempo is doubled while it is below the range and only then halved while above it; both
// bounds count as inside. In 48-96, 200 goes to 100 and then 50. In 98-195, 195.5 is halved to
// 97.75 and stays there, as no second doubling follows.
TEST_F(BpmFolding, DoublesIntoTheChosenRangeThenHalves)
{
    // Halving never brings infinity down, just as doubling never lifts zero or a negative tempo,
    // so these must come back unchanged instead of looping forever. The smallest denormal,
    // 2^-1074, does get there: 1080 doublings make it 64.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        int range;
        double bpm;
        double folded;
    };
    const Case cases[] = {
        // 48-96
        {1, 200.0, 50.0},
        {1, 30.0, 60.0},
        {1, 96.0, 96.0},
        {1, 48.0, 48.0},
        {1, std::numeric_limits<double>::denorm_min(), 64.0},
        // 98-195: halving after doubling can leave the range
        {5, 195.5, 97.75},
        {5, 97.0, 194.0},
        {5, 195.0, 195.0},
        {5, 98.0, 98.0},
        // 128-255
        {7, 60.0, 240.0},
        {7, 600.0, 150.0},
        // no range, or none that exists
        {0, 200.0, 200.0},
        {0, 30.0, 30.0},
        {-1, 30.0, 30.0},
        {8, 30.0, 30.0},
        // nothing to fold
        {3, 0.0, 0.0},
        {3, -120.0, -120.0},
        {3, infinity, infinity},
        {3, -infinity, -infinity},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << ", bpm " << c.bpm);
        app_settings::instance().bpm_range = c.range;
        EXPECT_DOUBLE_EQ(foldBpmIntoRange(c.bpm), c.folded);
    }
    app_settings::instance().bpm_range = 3;
    // Kept out of the table because NaN equals nothing, itself included, so EXPECT_DOUBLE_EQ would
    // fail on it.
    EXPECT_TRUE(std::isnan(foldBpmIntoRange(std::nan(""))));
}

// A unipolar control maps its range onto 0 to 32766 and clamps what lies outside. A bipolar one
// puts its default at 16383 and scales each half separately: in -24 to 6 with default 0, -12 is
// half of the lower part and gives 8191.5.
TEST(AudioPropVariant, ReportsThePositionOnTheControlScaleOrThePendingPosition)
{
    registerEngineMetaTypes();
    struct Case
    {
        const char *name;
        double minimum, maximum, defaultValue, current;
        // -1 means nothing is pending. From 0 up the number is reported as the position in place
        // of the computed one, and stepped is set.
        qint32 pending;
        bool bipolar;
        bool flag;
        double position;
        bool stepped;
    };
    const Case cases[] = {
        {"unipolar half", 0, 1, 1, 0.5, -1, false, false, 16383, false},
        {"unipolar top", 0, 100, 100, 100, -1, false, true, 32766, false},
        {"unipolar below range", 0, 100, 100, -5, -1, false, false, 0, false},
        {"bipolar default", -24, 6, 0, 0, -1, true, false, 16383, false},
        {"bipolar lower half", -24, 6, 0, -12, -1, true, false, 8191.5, false},
        {"bipolar maximum", -24, 6, 0, 6, -1, true, false, 32766, false},
        {"pending, bipolar", -24, 6, 0, -12, 3, true, false, 3, true},
        {"pending, unipolar", 0, 1, 1, 0.5, 3, false, true, 3, true},
        {"pending at zero", 0, 1, 1, 0.5, 0, false, false, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControlParameter parameter(c.minimum, c.maximum, c.defaultValue);
        parameter.current = c.current;
        parameter.uncaughtPosition = c.pending;
        const QVariant variant = makeAudioPropVariant(parameter, c.bipolar, c.flag);
        // Stops here on a wrong type, since value() would otherwise quietly return a default
        // AudioProp.
        ASSERT_EQ(variant.userType(), QMetaType::type("dj::AudioProp"));
        const AudioProp prop = variant.value<AudioProp>();
        EXPECT_DOUBLE_EQ(prop.position, c.position);
        EXPECT_EQ(prop.stepped, c.stepped);
        // The value is passed on as it is, even where the position is clamped (-5 gives position
        // 0) or replaced by a pending one.
        EXPECT_EQ(prop.value, c.current);
        EXPECT_EQ(prop.defaultValue, c.defaultValue);
        EXPECT_EQ(prop.flag, c.flag);
    }
}

} // namespace
} // namespace dj::audio
