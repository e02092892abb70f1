// The drift-compensating pull on a counting source whose split streams hold
// what the test says.

#include "audio/outputs/drift_compensated_pull.h"

#include <gtest/gtest.h>

#include <vector>

namespace dj::audio {
namespace {

// Frame n of the source holds n + 1 in every channel. With a limit it runs
// dry after that many frames.
class CountingSource : public DriftCompensatedPull::Source
{
public:
    explicit CountingSource(int channels, long long limit = -1) : m_channels(channels), m_limit(limit) {}

    DWORD read(float *to, DWORD bytes) override
    {
        long long frames = bytes / (DWORD(m_channels) * 4);
        if (m_limit >= 0)
            frames = std::max(0LL, std::min(frames, m_limit - m_next));
        for (long long f = 0; f < frames; ++f, ++m_next) {
            for (int c = 0; c < m_channels; ++c)
                to[f * m_channels + c] = float(m_next + 1);
        }
        return DWORD(frames * m_channels * 4);
    }

    DWORD availableInSplits() override { return available; }

    DWORD available = 0;

private:
    const int m_channels;
    const long long m_limit;
    long long m_next = 0;
};

class Pull : public ::testing::Test
{
protected:
    std::vector<float> pull(int frames, int channels = 2)
    {
        std::vector<float> out(size_t(frames) * size_t(channels), -1.0f);
        const DWORD got = m_pull.pull(m_source, out.data(), DWORD(out.size() * 4));
        out.resize(got / 4);
        return out;
    }

    // The counter's advance per output frame over most of a block.
    static double slope(const std::vector<float> &out, int channels = 2)
    {
        const size_t frames = out.size() / size_t(channels);
        return (out[(frames - 10) * size_t(channels)] - out[10 * size_t(channels)]) / double(frames - 20);
    }

    static constexpr DWORD kBlockBytes = 1024 * 2 * 4;

    DriftCompensatedPull m_pull;
    CountingSource m_source{2};
};

TEST_F(Pull, PassesTheSourceThroughAtNormalSpeed)
{
    m_pull.prepare(2);
    float last = 0.0f;
    for (int block = 0; block < 4; ++block) {
        const std::vector<float> out = pull(1024);
        ASSERT_EQ(out.size(), 2048u);
        for (size_t f = 0; f < 1024; ++f) {
            ASSERT_EQ(out[2 * f], last + float(f + 1)) << block << " " << f;
            ASSERT_EQ(out[2 * f + 1], out[2 * f]);
        }
        last = out.back();
    }
    EXPECT_EQ(m_pull.ratio(), 1.0);
    EXPECT_FALSE(m_pull.isResampling());
}

// The splits' fill, against the largest block asked for so far, switches the
// ratio: above 0.6 to 1.01, below 0.2 back to 1.0, in between it stays.
TEST_F(Pull, DriftRuleFollowsTheSplitsFill)
{
    m_pull.prepare(2);
    pull(1024); // the largest block: kBlockBytes
    struct Step
    {
        double fill; // of the largest block
        double ratio;
        bool resampling;
    };
    const Step steps[] = {
        {0.5, 1.0, false},  {0.6, 1.0, false},  {0.61, 1.01, true}, {0.9, 1.01, true}, {0.3, 1.01, true},
        {0.21, 1.01, true}, {0.19, 1.0, true},  {0.5, 1.0, true},    {0.7, 1.01, true}, {0.0, 1.0, true},
    };
    for (const Step &step : steps) {
        m_source.available = DWORD(step.fill * kBlockBytes);
        const std::vector<float> out = pull(1024);
        ASSERT_EQ(out.size(), 2048u) << step.fill;
        EXPECT_EQ(m_pull.ratio(), step.ratio) << step.fill;
        EXPECT_EQ(m_pull.isResampling(), step.resampling) << step.fill;
        EXPECT_NEAR(slope(out), step.ratio, 1e-3) << step.fill;
    }
}

TEST_F(Pull, LongBlocksInPartsAndShortSources)
{
    m_pull.prepare(2);
    const int frames = 3 * DriftCompensatedPull::chunkFrames + 5;
    const std::vector<float> out = pull(frames);
    ASSERT_EQ(out.size(), size_t(2 * frames));
    EXPECT_EQ(out.back(), float(frames));

    // A source that runs dry gives what it has.
    DriftCompensatedPull other;
    other.prepare(2);
    CountingSource dry(2, 100);
    std::vector<float> block(2 * 256);
    EXPECT_EQ(other.pull(dry, block.data(), DWORD(block.size() * 4)), 100u * 2 * 4);
    EXPECT_EQ(block[2 * 99], 100.0f);
}

TEST_F(Pull, ChannelCountsAndPreparing)
{
    EXPECT_EQ(m_pull.channels(), 0);
    EXPECT_TRUE(pull(64).empty()) << "nothing before prepare";

    for (int channels : {1, 6}) {
        SCOPED_TRACE(channels);
        DriftCompensatedPull wide;
        wide.prepare(channels);
        CountingSource source(channels);
        source.available = 1024 * 4 * DWORD(channels); // ahead: resampling at once
        std::vector<float> out(size_t(512 * channels));
        ASSERT_EQ(wide.pull(source, out.data(), DWORD(out.size() * 4)), DWORD(out.size() * 4));
        EXPECT_EQ(wide.ratio(), DriftCompensatedPull::fastRatio);
        for (int c = 1; c < channels; ++c)
            EXPECT_EQ(out[size_t(300 * channels + c)], out[size_t(300 * channels)]);
    }

    // A device opened again goes on with the state it had.
    m_pull.prepare(2);
    m_source.available = kBlockBytes;
    pull(1024);
    ASSERT_TRUE(m_pull.isResampling());
    m_pull.prepare(2);
    EXPECT_EQ(m_pull.ratio(), DriftCompensatedPull::fastRatio);
    EXPECT_TRUE(m_pull.isResampling());
}

} // namespace
} // namespace dj::audio
