#include "tests/view/waveform/waveform_rig.h"
#include "view/waveform/waveform_window_decoder.h"

#include <gtest/gtest.h>

#include <functional>

namespace dj::view {
namespace {

namespace wf = waveform;

// A reader the test answers for, step by step: the position and scale asked
// for, and what the decoder publishes.
class ScriptedRequests : public WaveformWindowDecoder::Requests
{
public:
    explicit ScriptedRequests(WaveformWork &work) : m_work(work) {}

    bool holdsTrack(const QString &) override { return true; }
    double requestedPosition() override { return position; }
    double requestedScale() override { return scale; }
    void publish(double start, double end) override
    {
        publishedRows.add(m_work.amplitudeRows);
        m_work.amplitudeRows = {};
        m_work.bandRows = {};
        window = {start, end};
        if (onPublish)
            onPublish();
    }

    double position = 0.0;
    double scale = test::kScaleLevel0;
    // The rows written and published (the amplitude half's: the band half is
    // published whole as a window starts).
    TextureRows publishedRows;
    std::pair<double, double> window{-1.0, -1.0};
    // Runs after each publication, as the interface would run between two rows.
    std::function<void()> onPublish;

private:
    WaveformWork &m_work;
};

struct StepBackCase
{
    const char *name;
    std::function<void(ScriptedRequests &)> step;
    std::function<void(ScriptedRequests &)> stepBack;
};

TEST(WaveformWindowDecoder, AWindowLeftForARequestTakenBackBeforeTheNextUpdateIsStillDecodedToItsEnd)
{
    const StepBackCase cases[] = {
        {"zoom", [](ScriptedRequests &r) { r.scale = test::kDefaultScale; },
         [](ScriptedRequests &r) { r.scale = test::kScaleLevel0; }},
        {"seek", [](ScriptedRequests &r) { r.position = 0.9; }, [](ScriptedRequests &r) { r.position = 0.0; }},
    };
    test::initNoSoundDevice();
    QTemporaryDir folder;
    // At the closest zoom the window spans the first 17.2 s of this 60 s track.
    const QString track = test::writeTrack(folder, QStringLiteral("long"), test::makeSine(220.0, 60.0, 44100, 1));
    const double span = wf::kColumns * test::kScaleLevel0 / 60.0;
    for (const StepBackCase &c : cases) {
        SCOPED_TRACE(c.name);
        WaveformWork work;
        ScriptedRequests requests(work);
        WaveformWindowDecoder decoder(requests, work, track);
        ASSERT_TRUE(decoder.open());
        // The request changes as the first rows are published: the decoder leaves the window...
        requests.onPublish = [&] {
            requests.onPublish = nullptr;
            c.step(requests);
        };
        EXPECT_FALSE(decoder.update());
        EXPECT_LT(requests.publishedRows.last, wf::kTextureSide - 1);
        // ...and it changes back before the decoder looks again.
        c.stepBack(requests);
        EXPECT_TRUE(decoder.update());

        EXPECT_EQ(requests.window.first, 0.0);
        EXPECT_NEAR(requests.window.second, span, 1e-9);
        EXPECT_EQ(requests.publishedRows.first, 0);
        EXPECT_EQ(requests.publishedRows.last, wf::kTextureSide - 1);
        int computed = 0;
        for (int row = 0; row < wf::kTextureSide; ++row)
            computed += wf::bandLevel(work.buffer.get(), (row + 1) * wf::kTextureSide - 1, 3) > 0 ? 1 : 0;
        EXPECT_EQ(computed, wf::kTextureSide);
    }
}

} // namespace
} // namespace dj::view
