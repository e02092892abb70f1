// The mixing graph: mixers (mapping, matrices, pause, volume, resampling,
// ending and stalling), splits, DSP order across a graph, channel locks and
// concurrent readers.

#include "platform/audio/bassdsp.h"
#include "platform/audio/bassmix.h"
#include "platform/audio/engine/channel.h"
#include "platform/audio/engine/resampler.h"
#include "tests/platform/audio/graph_helpers.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

using dj::test::makeMixer;
using dj::test::ProcSource;
using dj::test::readFloats;
using dj::test::TailDsp;

namespace {

// Used where a test calls BASS_StreamCreate itself, for the push stream and SilentPlayer.
// ProcSource::create passes the same two flags, so these streams can also be mixed and carry
// floats.
constexpr DWORD kFloatDecode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// Handles given to keep() live until TearDown, which runs after the test body has returned. The
// body's locals, including a ProcSource registered as user data, are gone by then, so a thread
// that pulls must be joined inside the body.
class Graph : public ::testing::Test
{
protected:
    void SetUp() override { dj::test::initNoSound(); }
    void TearDown() override
    {
        // Frees newest first, so a split goes before the source it was made from. Some tests free
        // a kept handle themselves, so the result of the free is not checked here.
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it)
            BASS_StreamFree(*it);
    }
    // Frees the handle at the end of the test.
    HSTREAM keep(HSTREAM handle)
    {
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A zero
        // handle is recorded as a failure with the error code and the test carries on.
        EXPECT_NE(handle, 0u) << BASS_ErrorGetCode();
        m_handles.push_back(handle);
        return handle;
    }
    HSTREAM source(ProcSource &s) { return keep(s.create()); }

private:
    std::vector<HSTREAM> m_handles;
};

// Each case mixes one constant source and compares a whole output frame, so a swapped, dropped or
// doubled channel shows up as a different number.
TEST_F(Graph, DefaultChannelMapping)
{
    // Source channel c holds (c + 1) / 10.
    struct Case
    {
        int sourceChans;
        int mixerChans;
        DWORD flags;
        // Expected output, one value per mixer channel. Mono is copied to both sides, surplus
        // mixer channels stay at 0, and surplus source channels are dropped unless DOWNMIX
        // averages them: 4 to 2 gives (0.1 + 0.3) / 2 = 0.2 and (0.2 + 0.4) / 2 = 0.3.
        std::vector<float> frame;
    } cases[] = {
        {1, 2, 0, {0.1f, 0.1f}},
        {1, 1, 0, {0.1f}},
        {2, 2, 0, {0.1f, 0.2f}},
        {2, 4, 0, {0.1f, 0.2f, 0.0f, 0.0f}},
        {4, 2, 0, {0.1f, 0.2f}},
        {2, 1, 0, {0.1f}},
        {2, 1, BASS_MIXER_CHAN_DOWNMIX, {0.15f}},
        {4, 2, BASS_MIXER_CHAN_DOWNMIX, {0.2f, 0.3f}},
    };
    for (const Case &c : cases) {
        ProcSource s;
        s.kind = ProcSource::Kind::Constant;
        s.chans = c.sourceChans;
        const HSTREAM mixer = keep(makeMixer(44100, c.mixerChans));
        // NORAMPIN leaves out the fade-in, so the level is already the final one within the 64
        // frames read.
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, source(s), c.flags | BASS_MIXER_CHAN_NORAMPIN));
        const auto data = readFloats(mixer, 64, c.mixerChans);
        ASSERT_EQ(data.size(), 64u * c.mixerChans);
        // Looks at the last frame, number 63. Samples are interleaved, so channel ch of that frame
        // is at 63 * mixerChans + ch.
        for (int ch = 0; ch < c.mixerChans; ++ch)
            EXPECT_FLOAT_EQ(data[63 * c.mixerChans + ch], c.frame[ch])
                << c.sourceChans << " -> " << c.mixerChans << " channel " << ch;
    }
}

// Adds the source without NORAMPIN to see the fade-in, then checks the settled level before and
// after a volume change.
TEST_F(Graph, MatrixVolumeAndRampIn)
{
    ProcSource s;
    s.kind = ProcSource::Kind::Constant;
    const HSTREAM mixer = keep(makeMixer(44100, 4));
    const HSTREAM stream = source(s);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stream, BASS_MIXER_CHAN_MATRIX));
    // One row per mixer channel, one column per source channel. With source values 0.1 and 0.2,
    // row 0 picks 0.2, row 1 picks 0.1, row 2 gives 0.5 * 0.1 + 0.5 * 0.2 = 0.15 and row 3 is
    // silent.
    const float matrix[4][2] = {{0, 1}, {1, 0}, {0.5f, 0.5f}, {0, 0}};
    ASSERT_TRUE(BASS_Mixer_ChannelSetMatrix(stream, matrix));

    // The source fades in over its first frames, then holds.
    auto data = readFloats(mixer, 1024, 4);
    ASSERT_EQ(data.size(), 4096u);
    // Mixer channel 0 settles at 0.2, so a first frame below 0.01 and a rise between frames 10 and
    // 100 show the ramp without fixing its length or shape.
    EXPECT_LT(data[0 * 4 + 0], 0.01f);
    EXPECT_LT(data[10 * 4 + 0], data[100 * 4 + 0]);
    const std::vector<float> expected = {0.2f, 0.1f, 0.15f, 0.0f};
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_FLOAT_EQ(data[1023 * 4 + ch], expected[ch]);

    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.5f));
    data = readFloats(mixer, 1024, 4);
    // Only the last frame of the new block is compared, so the test holds whether the volume
    // changes at once or glides within 1024 frames. The matrix stays in force and the volume
    // scales its result.
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_FLOAT_EQ(data[1023 * 4 + ch], expected[ch] * 0.5f);
}

// The ramp makes each sample equal to its frame index, so the values read tell exactly which
// source frames were delivered, and `produced` tells how many were pulled.
TEST_F(Graph, PauseFlagHoldsTheSourceWithoutPullingIt)
{
    ProcSource s;
    s.kind = ProcSource::Kind::Ramp;
    s.chans = 1;
    const HSTREAM mixer = keep(makeMixer(44100, 1));
    const HSTREAM stream = source(s);
    const DWORD flags = BASS_MIXER_CHAN_PAUSE | BASS_MIXER_CHAN_NORAMPIN;
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stream, flags));
    auto data = readFloats(mixer, 256, 1);
    ASSERT_EQ(data.size(), 256u); // non-stop: silence
    EXPECT_EQ(*std::max_element(data.begin(), data.end()), 0.0f);
    // Silence alone would not prove the pause, since a mixer could pull the source and discard the
    // data. The count shows that the procedure delivered no frames.
    EXPECT_EQ(s.produced.load(), 0);

    // The second argument holds the new bits and the third the mask of bits to change. Clearing
    // PAUSE returns the flags that remain, here NORAMPIN alone.
    EXPECT_EQ(BASS_Mixer_ChannelFlags(stream, 0, BASS_MIXER_CHAN_PAUSE), DWORD(BASS_MIXER_CHAN_NORAMPIN));
    data = readFloats(mixer, 256, 1);
    EXPECT_EQ(data[0], 0.0f);
    // Frame 255 of the output is frame 255 of the source: equal rates and no fade-in pass the
    // samples through unchanged.
    EXPECT_EQ(data[255], 255.0f);
    EXPECT_EQ(BASS_Mixer_ChannelFlags(stream, BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE), DWORD(flags));
    readFloats(mixer, 256, 1);
    // The count is still 256 after the paused read, so the position held.
    EXPECT_EQ(s.produced.load(), 256);
    BASS_Mixer_ChannelFlags(stream, 0, BASS_MIXER_CHAN_PAUSE);
    data = readFloats(mixer, 16, 1);
    EXPECT_EQ(data[0], 256.0f); // picks up where it stopped

    ProcSource loose;
    // The flags belong to a source's place in a mixer. A valid stream that was not added to one
    // gives DWORD(-1) and a handle error.
    EXPECT_EQ(BASS_Mixer_ChannelFlags(source(loose), 0, BASS_MIXER_CHAN_PAUSE), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// The mutex guards g_stalls, because the sync procedure may run on a thread other than the one
// that reads the mixer.
std::mutex g_stallMutex;
std::condition_variable g_stallSeen;
int g_stalls = 0;

// Raises the count under the lock, so a waiter cannot test its condition, miss the change and then
// sleep through the notification.
void onStall(HSYNC, DWORD, DWORD, void *)
{
    std::lock_guard<std::mutex> lock(g_stallMutex);
    ++g_stalls;
    g_stallSeen.notify_all();
}

// Takes one mixer without NONSTOP through its states in order: stalled with no source, giving data
// once a source is added, then stopped after that source ends.
TEST_F(Graph, NonStopGivesSilenceOthersEndOrStall)
{
    const HSTREAM nonstop = keep(makeMixer());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readFloats(nonstop, 512, 2), std::vector<float>(1024, 0.0f));
    EXPECT_EQ(BASS_ChannelIsActive(nonstop), DWORD(BASS_ACTIVE_PLAYING));

    // Without NONSTOP: no sources is a stall, reported to a STALL sync.
    const HSTREAM oneShot = keep(makeMixer(44100, 2, 0));
    // The sync has to be set before the first read, as that read is what causes the stall.
    ASSERT_NE(BASS_ChannelSetSync(oneShot, BASS_SYNC_STALL, 0, &onStall, nullptr), 0u);
    float buffer[64];
    // A stall returns 0 bytes, which differs from the DWORD(-1) with BASS_ERROR_ENDED that the
    // same mixer gives after its source has ended.
    EXPECT_EQ(BASS_ChannelGetData(oneShot, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(oneShot), DWORD(BASS_ACTIVE_STALLED));
    {
        std::unique_lock<std::mutex> lock(g_stallMutex);
        // The condition is tested before waiting, so a sync that has already run is also accepted.
        // The time limit turns a missing sync into a failure instead of a hang.
        EXPECT_TRUE(g_stallSeen.wait_for(lock, std::chrono::milliseconds(dj::test::patienceMs()), [] { return g_stalls > 0; }));
    }

    // With a source, it gives the source and ends with it.
    ProcSource s;
    // 1000 frames are read in requests of 600: the first gives 600 frames (1200 floats), the
    // second the remaining 400 (800 floats), and the third finds the end.
    s.limit = 1000;
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(oneShot, source(s), BASS_MIXER_CHAN_NORAMPIN));
    EXPECT_EQ(readFloats(oneShot, 600, 2).size(), 1200u);
    EXPECT_EQ(readFloats(oneShot, 600, 2).size(), 800u);
    EXPECT_EQ(BASS_ChannelGetData(oneShot, buffer, sizeof(buffer)), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_ChannelIsActive(oneShot), DWORD(BASS_ACTIVE_STOPPED));
    // Type 1 is not a sync type that can be set here, so the call returns no handle and reports
    // ILLTYPE.
    EXPECT_EQ(BASS_ChannelSetSync(oneShot, 1, 0, &onStall, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

// Lives on the stack of the test and is passed as user data. `entered` and `left` mark the start
// and finish of the procedure, so the test can tell whether it was still running.
struct SlowSync
{
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
};

void slowStall(HSYNC, DWORD, DWORD, void *user)
{
    auto *sync = static_cast<SlowSync *>(user);
    sync->entered.store(true);
    // Keeps the procedure busy long enough for the test to call BASS_StreamFree while it is still
    // inside. Without the delay it could finish first, and the wait in the free would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sync->left.store(true);
}

// A sync procedure's user data may go once its channel is freed: the free
// waits for a procedure that is running.
TEST_F(Graph, NoSyncRunsOnceItsChannelIsFreed)
{
    // Not passed to keep(), since the test has to free it while `sync` still exists.
    const HSTREAM oneShot = makeMixer(44100, 2, 0);
    SlowSync sync;
    ASSERT_NE(BASS_ChannelSetSync(oneShot, BASS_SYNC_STALL, 0, &slowStall, &sync), 0u);
    float buffer[64];
    EXPECT_EQ(BASS_ChannelGetData(oneShot, buffer, sizeof(buffer)), 0u);
    // The free must not start until the procedure has been entered. Otherwise it could come before
    // the sync ran, and `left` would stay false for another reason.
    ASSERT_TRUE(dj::test::waitFor([&] { return sync.entered.load(); }));
    ASSERT_TRUE(BASS_StreamFree(oneShot));
    // Checked at once, with no waiting: `left` can only be true here if the free returned after
    // the procedure did.
    EXPECT_TRUE(sync.left.load());
}

// Follows two sources through being refused, added, listed, removed and freed, and checks after
// each change that the mixer and its source agree about the link.
TEST_F(Graph, AddRemoveAndList)
{
    const HSTREAM mixer = keep(makeMixer());
    const HSTREAM other = keep(makeMixer());
    ProcSource a, b;
    const HSTREAM sa = source(a), sb = source(b);
    struct Refused
    {
        HSTREAM mixer;
        DWORD channel;
        // The bad handle may be on either side. A mixer given itself as its source has two valid
        // handles, so it is reported as an illegal parameter and not as a handle error.
        int error;
    } refused[] = {
        {0, sa, BASS_ERROR_HANDLE},
        {0xBAD0001, sa, BASS_ERROR_HANDLE},
        {sb, sa, BASS_ERROR_HANDLE}, // not a mixer
        {mixer, 0, BASS_ERROR_HANDLE},
        {mixer, mixer, BASS_ERROR_ILLPARAM},
    };
    for (const Refused &r : refused) {
        EXPECT_FALSE(BASS_Mixer_StreamAddChannel(r.mixer, r.channel, 0));
        EXPECT_EQ(BASS_ErrorGetCode(), r.error);
    }
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, sa, 0));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, sb, 0));
    EXPECT_FALSE(BASS_Mixer_StreamAddChannel(other, sa, 0)); // one mixer per source
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(sa), mixer);

    DWORD listed[4] = {};
    // With a null array and a size of 0 the call only counts the sources. With an array it also
    // fills in their handles, here in the order they were added.
    EXPECT_EQ(BASS_Mixer_StreamGetChannels(mixer, nullptr, 0), 2u);
    EXPECT_EQ(BASS_Mixer_StreamGetChannels(mixer, listed, 4), 2u);
    EXPECT_EQ(listed[0], sa);
    EXPECT_EQ(listed[1], sb);
    // DWORD(-1) sets a channel that is not a mixer apart from a mixer with no sources, which gives
    // 0.
    EXPECT_EQ(BASS_Mixer_StreamGetChannels(sa, listed, 4), DWORD(-1));

    ASSERT_TRUE(BASS_Mixer_ChannelRemove(sa));
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(sa), 0u);
    // A second removal fails, since the source is no longer in a mixer. The removal also lifts the
    // limit of one mixer per source, so `other` can take it next.
    EXPECT_FALSE(BASS_Mixer_ChannelRemove(sa));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(other, sa, 0));

    // A freed source leaves its mixer; a freed mixer lets its sources go.
    ASSERT_TRUE(BASS_StreamFree(sb));
    // `sa` had moved to `other` and `sb` has just been freed, so no source is left in this mixer.
    EXPECT_EQ(BASS_Mixer_StreamGetChannels(mixer, nullptr, 0), 0u);
    ASSERT_TRUE(BASS_StreamFree(other));
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(sa), 0u);
    // `sa` itself outlived the mixer it was in and can be added to another without being removed
    // first.
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(mixer, sa, 0));
}

// Residual power after removing the best-fitting sine of the given frequency
// (with DC), relative to that sine's power, in dB.
double thdPlusNoiseDb(const std::vector<float> &x, double frequency, double rate)
{
    // Sums for the normal equations: s is the sine, c the cosine, 1 the constant and x the signal,
    // so sc is the sum of sine times cosine and x1 the plain sum of the samples.
    double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, xs = 0, xc = 0, x1 = 0;
    const double n = double(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double s = std::sin(2 * M_PI * frequency * i / rate), c = std::cos(2 * M_PI * frequency * i / rate);
        ss += s * s, sc += s * c, cc += c * c, s1 += s, c1 += c;
        xs += x[i] * s, xc += x[i] * c, x1 += x[i];
    }
    // Least squares for a*s + b*c + d.
    const double m[3][4] = {{ss, sc, s1, xs}, {sc, cc, c1, xc}, {s1, c1, n, x1}};
    double a[3][4];
    // Elimination overwrites its matrix, so it works on a copy of the twelve values, taken as one
    // flat run.
    std::copy(&m[0][0], &m[0][0] + 12, &a[0][0]);
    // Brings the matrix to upper triangular form without swapping rows. That works because over
    // many periods the diagonal is large, about n/2, n/2 and n, and the rest is small. An empty
    // signal or a frequency of 0 would make a pivot zero.
    for (int col = 0; col < 3; ++col) {
        for (int row = col + 1; row < 3; ++row) {
            const double f = a[row][col] / a[col][col];
            for (int k = col; k < 4; ++k)
                a[row][k] -= f * a[col][k];
        }
    }
    double sol[3];
    // Back substitution from the last row up: the constant first, then the cosine and sine
    // weights, each using the ones already solved.
    for (int row = 2; row >= 0; --row) {
        double v = a[row][3];
        for (int k = row + 1; k < 3; ++k)
            v -= a[row][k] * sol[k];
        sol[row] = v / a[row][row];
    }
    double residual = 0, signal = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double fit = sol[0] * std::sin(2 * M_PI * frequency * i / rate)
                           + sol[1] * std::cos(2 * M_PI * frequency * i / rate) + sol[2];
        // The fit includes the constant, so an offset does not count as residual. The signal power
        // below leaves it out too, so an offset cannot improve the ratio.
        residual += (x[i] - fit) * (x[i] - fit);
        signal += (fit - sol[2]) * (fit - sol[2]);
    }
    // A ratio of powers, hence the factor 10: a residual of one millionth of the sine's power is
    // -60 dB. Lower means cleaner.
    return 10.0 * std::log10(residual / signal);
}

// Measures both the purity of the resampled sine and the pace at which the source is pulled, as a
// wrong ratio could still give a clean tone at a shifted pitch.
TEST_F(Graph, ResamplesSourcesOfAnotherRateCleanly)
{
    const std::pair<int, int> rates[] = {{48000, 44100}, {44100, 48000}, {22050, 44100}, {96000, 44100}, {44100, 44000}};
    for (const auto &[in, out] : rates) {
        ProcSource s;
        s.rate = in;
        s.chans = 1;
        s.amplitude = 0.8f;
        const HSTREAM mixer = keep(makeMixer(out, 1));
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, source(s), BASS_MIXER_CHAN_NORAMPIN));
        // Drops the first tenth of a second, 4410 frames at 44100 Hz, so the filter's start does
        // not count as noise in the fit.
        readFloats(mixer, out / 10, 1); // past the start
        std::vector<float> data;
        // Gathers 20 * 512 = 10240 frames in separate reads, so a break at a block boundary would
        // also raise the residual.
        for (int i = 0; i < 20; ++i) {
            const auto block = readFloats(mixer, 512, 1);
            data.insert(data.end(), block.begin(), block.end());
        }
        // Fitted at the mixer's rate: a correctly resampled 1000 Hz source is still 1000 Hz when
        // its samples are taken `out` times a second.
        const double db = thdPlusNoiseDb(data, 1000.0, out);
        EXPECT_LT(db, -60.0) << in << " -> " << out;
        // The source runs at its own pace: time in equals time out.
        const double seconds = double(s.produced.load()) / in;
        // From 48000 to 44100, 4410 + 10240 = 14650 frames out last 0.3322 s, or about 15946
        // source frames. The 0.002 s allows 96 of them for what is pulled ahead of the output.
        EXPECT_NEAR(seconds, double(out / 10 + 20 * 512) / out, 0.002) << in << " -> " << out;
    }
}

TEST_F(Graph, AMixerPreparedForARateOnAnotherThreadOnlyInstallsTheResampling)
{
    using dj::audiolayer::ResamplerDesign;
    // A pair of rates no other test resamples.
    constexpr int kSourceRate = 37800;
    const HSTREAM mixer = keep(makeMixer(44100, 2));
    // The count covers the whole process, and other tests make designs too, so only the difference
    // from this point is compared.
    const int designs = ResamplerDesign::made();
    // Prepares on a separate thread and joins it at once, so the design exists before the source
    // is added and the count can be read without a race.
    std::thread([mixer] { EXPECT_TRUE(BASS_Mixer_StreamPrepare(mixer, kSourceRate)); }).join();
    EXPECT_EQ(ResamplerDesign::made(), designs + 1);
    ProcSource s;
    s.rate = kSourceRate;
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, source(s), BASS_MIXER_CHAN_NORAMPIN));
    EXPECT_EQ(ResamplerDesign::made(), designs + 1) << "the source took the design made for it";
    EXPECT_EQ(readFloats(mixer, 512, 2).size(), 1024u);

    // Nothing to design at the mixer's own rate; a stranger or no rate is refused.
    ProcSource plain;
    const struct
    {
        HSTREAM target;
        DWORD rate;
        BOOL result;
        int error;
    } cases[] = {{mixer, 44100, TRUE, BASS_OK},
                 {mixer, kSourceRate, TRUE, BASS_OK},
                 {mixer, 0, FALSE, BASS_ERROR_FORMAT},
                 {source(plain), 48000, FALSE, BASS_ERROR_HANDLE},
                 {0, 48000, FALSE, BASS_ERROR_HANDLE}};
    // The error code is compared for successful calls as well, which must leave BASS_OK and not an
    // error from an earlier case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(BASS_Mixer_StreamPrepare(c.target, c.rate), c.result);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
    }
    // Preparing kSourceRate a second time found the existing design, and neither the mixer's own
    // rate nor the refused calls made a new one.
    EXPECT_EQ(ResamplerDesign::made(), designs + 1);
}

TEST_F(Graph, ResampledSourceEndsAfterItsTail)
{
    ProcSource s;
    s.rate = 48000;
    s.limit = 4800; // 0.1 s
    const HSTREAM mixer = keep(makeMixer(44100, 2, 0));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, source(s), BASS_MIXER_CHAN_NORAMPIN));
    size_t total = 0;
    // Twenty reads ask for 20000 frames, well past the end. Reads after it add nothing, because
    // readFloats returns an empty vector when the channel reports DWORD(-1).
    for (int i = 0; i < 20; ++i)
        total += readFloats(mixer, 1000, 2).size() / 2;
    // 4800 frames at 48000 Hz are 0.1 s, which is 4410 frames at 44100 Hz. Losing the filter's
    // tail or padding the last block would miss this by more than 2 frames.
    EXPECT_NEAR(double(total), 4410.0, 2.0);
    EXPECT_EQ(BASS_ChannelIsActive(mixer), DWORD(BASS_ACTIVE_STOPPED));
}

// A paused deck at another rate: its source says its blocks are silence.
// Once the filter's history holds nothing else, the resampler says that it
// gave silence; every sample is the one a source that writes its zeros gets,
// sound comes back in the first block, and both sources are pulled alike.
TEST_F(Graph, AResamplerOnSilenceGivesTheConvolutionsZerosAndSaysSo)
{
    using dj::audiolayer::ChannelRef;
    using dj::audiolayer::Resampler;
    struct Case
    {
        int in, out, chans;
    };
    const Case cases[] = {{44100, 48000, 2}, {48000, 44100, 1}, {22050, 44100, 2}, {44100, 44000, 2}};
    // Blocks of sound (true) and of silence.
    const bool sound[] = {true, true, true, false, false, false, false, true, false, false, true, true};
    constexpr int kFrames = 512;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        ProcSource says, writes;
        for (ProcSource *s : {&says, &writes}) {
            s->rate = c.in;
            s->chans = c.chans;
        }
        // The only difference between the two sources. At amplitude 0 `says` leaves the buffer
        // unwritten and returns the silence flag, while `writes` fills in zeros and returns a
        // plain length.
        says.saysSilence = true;
        ChannelRef saying(source(says)), writing(source(writes));
        ASSERT_TRUE(saying && writing);
        // Driven directly instead of through a mixer, so that silent() can be asked after each
        // block. Each resampler has its own source and history.
        Resampler a(c.in, c.out, c.chans, kFrames), b(c.in, c.out, c.chans, kFrames);
        std::vector<float> outA(size_t(kFrames) * c.chans), outB(outA.size());
        // silent() is expected from the second silent block of a run on. In the pattern above,
        // block 3 follows sound and still rings, 4 to 6 are silent, 8 rings again and 9 is silent.
        bool soundBefore = false;
        for (size_t block = 0; block < std::size(sound); ++block) {
            SCOPED_TRACE("block " + std::to_string(block));
            says.amplitude = writes.amplitude = sound[block] ? 0.5f : 0.0f;
            ASSERT_EQ(a.process(outA.data(), kFrames, *saying), kFrames);
            ASSERT_EQ(b.process(outB.data(), kFrames, *writing), kFrames);
            // Compares the bytes, so even a zero of the other sign would fail. The shortcut for
            // silence must give exactly what the full calculation gives.
            EXPECT_EQ(std::memcmp(outA.data(), outB.data(), outA.size() * sizeof(float)), 0);
            // The first block of silence still rings with the sound before it.
            EXPECT_EQ(a.silent(), !sound[block] && !soundBefore);
            // Zeros that are written without the flag are not reported as silence, even when the
            // output is zero as well.
            EXPECT_FALSE(b.silent());
            soundBefore = sound[block];
        }
        // Skipping the calculation must not skip the pull: the silent source has to advance as far
        // as the other, or sound would resume at the wrong frame.
        EXPECT_EQ(says.produced.load(), writes.produced.load());
    }
}

TEST_F(Graph, MixerChannelSetPositionRestartsAnEndedSource)
{
    // 44100 matches the mixer's rate and 48000 goes through the resampler, whose state also has to
    // start afresh.
    for (const int rate : {44100, 48000}) {
        ProcSource s;
        s.kind = ProcSource::Kind::Constant;
        s.rate = rate;
        s.limit = 2000;
        const HSTREAM mixer = keep(makeMixer(44100, 2, 0));
        const HSTREAM stream = source(s);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, stream, BASS_MIXER_CHAN_NORAMPIN));
        // Reads until the source's end has stopped the mixer. A read that gives nothing while the
        // mixer is not yet stopped fails the test instead of looping on.
        while (BASS_ChannelIsActive(mixer) != BASS_ACTIVE_STOPPED)
            ASSERT_FALSE(readFloats(mixer, 512, 2).empty());
        // ProcSource keeps its own frame count, which the seek does not touch. Left at 2000 it
        // would equal the limit, and the first call would return 0 frames and the end again.
        s.produced = 0;
        ASSERT_TRUE(BASS_Mixer_ChannelSetPosition(stream, 0, BASS_POS_BYTE));
        const auto again = readFloats(mixer, 512, 2);
        ASSERT_EQ(again.size(), 1024u) << rate;
        // Sample 1000 is frame 500 on channel 0, whose constant is 0.1. That is well past the
        // start, where a resampler's filter is still filling.
        EXPECT_NEAR(again[1000], 0.1f, 0.001f) << rate;
        EXPECT_EQ(BASS_ChannelIsActive(mixer), DWORD(BASS_ACTIVE_PLAYING));
    }
    ProcSource loose;
    EXPECT_FALSE(BASS_Mixer_ChannelSetPosition(source(loose), 8, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
}

// Counts the frames each DSP sees, and logs its id when given an order list.
struct Meter
{
    std::atomic<long long> frames{0};
    std::atomic<int> blocks{0};
    // A plain vector without a lock, so meters that share a list must be run by pulls from one
    // thread.
    std::vector<int> *order = nullptr;
    int id = 0;
    // Must match the channel the meter is set on, since it turns bytes into frames: 4096 bytes of
    // stereo floats are 4096 / (2 * 4) = 512.
    int chans = 2;

    static void proc(HDSP, DWORD, void *, DWORD length, void *user)
    {
        auto *self = static_cast<Meter *>(user);
        self->frames += length / (self->chans * sizeof(float));
        ++self->blocks;
        if (self->order)
            self->order->push_back(self->id);
    }
};

// The ramp shows which source frame each split is at, and the meter on the source shows how often
// it really ran.
TEST_F(Graph, SplitsShareOnePullOfTheirSource)
{
    ProcSource s;
    s.kind = ProcSource::Kind::Ramp;
    const HSTREAM stream = source(s);
    Meter onSource;
    BASS_ChannelSetDSP(stream, &Meter::proc, &onSource, 0);
    const HSTREAM first = keep(BASS_Split_StreamCreate(stream, BASS_STREAM_DECODE, nullptr));
    const HSTREAM second = keep(BASS_Split_StreamCreate(stream, BASS_STREAM_DECODE, nullptr));
    // A channel map ends with -1. This one picks channel 1 only, so the split is mono.
    const int right[] = {1, -1};
    const HSTREAM mono = keep(BASS_Split_StreamCreate(stream, BASS_STREAM_DECODE, right));
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(mono, &info));
    EXPECT_EQ(info.chans, 1u);
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_SPLIT));
    EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT); // the source's format

    const auto a = readFloats(first, 512, 2);
    // The pull made for `first` also queued the block for the other splits: 512 frames * 2
    // channels * 4 bytes = 4096 bytes wait for `second`.
    EXPECT_EQ(BASS_Split_StreamGetAvailable(second), 512u * 2 * sizeof(float));
    EXPECT_EQ(BASS_Split_StreamGetAvailable(first), 0u);
    const auto b = readFloats(second, 512, 2);
    const auto m = readFloats(mono, 512, 1);
    EXPECT_EQ(a, b);
    ASSERT_EQ(m.size(), 512u);
    // The last mono sample is the right channel of the last stereo frame, 511 * 2 + 1 = 1023.
    EXPECT_EQ(m[511], a[1023]);
    EXPECT_EQ(s.produced.load(), 512);
    EXPECT_EQ(onSource.frames.load(), 512);
    EXPECT_EQ(onSource.blocks.load(), 1);

    // Reset on a split empties that split, on the source every split.
    readFloats(first, 300, 2);
    // A stereo float frame is 8 bytes, so 300 frames are 2400 bytes. The mono split holds the same
    // frames in 1200 bytes.
    EXPECT_EQ(BASS_Split_StreamGetAvailable(second), 300u * 8);
    ASSERT_TRUE(BASS_Split_StreamReset(second));
    EXPECT_EQ(BASS_Split_StreamGetAvailable(second), 0u);
    EXPECT_EQ(BASS_Split_StreamGetAvailable(mono), 300u * 4);
    readFloats(first, 100, 2);
    ASSERT_TRUE(BASS_Split_StreamReset(stream));
    for (HSTREAM split : {first, second, mono})
        EXPECT_EQ(BASS_Split_StreamGetAvailable(split), 0u);
    // After a reset the splits line up with the source again.
    EXPECT_EQ(readFloats(second, 4, 2)[0], 912.0f);
    // 512 + 300 + 100 = 912 frames were pulled before the reset, so the next one is frame 912. The
    // mono split gets it from the block that was just pulled for `second`.
    EXPECT_EQ(readFloats(mono, 4, 1)[0], 912.0f);

    EXPECT_EQ(BASS_Split_StreamGetAvailable(stream), DWORD(-1));
    // A stereo source has channels 0 and 1, so asking for channel 2 is refused.
    const int bad[] = {2, -1};
    EXPECT_EQ(BASS_Split_StreamCreate(stream, BASS_STREAM_DECODE, bad), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_FALSE(BASS_Split_StreamReset(keep(makeMixer())));
}

TEST_F(Graph, SplitThatFallsBehindGoesOnWithTheNewest)
{
    ProcSource s;
    s.kind = ProcSource::Kind::Ramp;
    const HSTREAM stream = source(s);
    const HSTREAM reader = keep(BASS_Split_StreamCreate(stream, BASS_STREAM_DECODE, nullptr));
    const HSTREAM idle = keep(BASS_Split_StreamCreate(stream, BASS_STREAM_DECODE, nullptr));
    // 200 * 512 = 102400 frames, about 2.3 s at 44100 Hz, while `idle` reads nothing.
    for (int i = 0; i < 200; ++i) // several seconds
        readFloats(reader, 512, 2);
    // The bound is two seconds of 8-byte frames, 705600 bytes. A split that nobody reads must not
    // make the queue grow without end.
    EXPECT_LE(BASS_Split_StreamGetAvailable(idle), 44100u * 2 * 8);
    const auto newest = readFloats(idle, 512, 2);
    ASSERT_EQ(newest.size(), 1024u);
    // The overrun split does not resume at its oldest queued frame: its next frame is 102400, the
    // first one not yet pulled when the loop ended.
    EXPECT_EQ(newest[0], 200.0f * 512);
    // Steps through the left channel. A difference of exactly 1 shows that after the jump the
    // frames follow on without a gap or repeat.
    for (size_t i = 2; i < newest.size(); i += 2)
        EXPECT_EQ(newest[i], newest[i - 2] + 1.0f);
}

TEST_F(Graph, SplitReadersOnTwoThreadsEachSeeTheWholeSource)
{
    ProcSource s;
    s.kind = ProcSource::Kind::Ramp;
    s.chans = 1;
    const HSTREAM stream = source(s);
    Meter onSource;
    onSource.chans = 1;
    BASS_ChannelSetDSP(stream, &Meter::proc, &onSource, 0);
    const HSTREAM splits[2] = {keep(BASS_Split_StreamCreate(stream, BASS_STREAM_DECODE, nullptr)),
                               keep(BASS_Split_StreamCreate(stream, BASS_STREAM_DECODE, nullptr))};
    constexpr int kFrames = 20000; // within one split buffer, so nothing is dropped
    std::vector<float> seen[2];
    // Loops because a pull may return fewer bytes than asked for, and adds only what came back.
    // Each thread writes to its own vector, so these need no lock.
    auto read = [&](int i) {
        while (int(seen[i].size()) < kFrames) {
            float buffer[256];
            const int want = std::min<int>(256, kFrames - int(seen[i].size()));
            const DWORD n = BASS_ChannelGetData(splits[i], buffer, DWORD(want * sizeof(float)));
            ASSERT_NE(n, DWORD(-1));
            seen[i].insert(seen[i].end(), buffer, buffer + n / sizeof(float));
        }
    };
    std::thread other(read, 1);
    read(0);
    other.join();
    for (const auto &v : seen) {
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(v[i], float(i));
    }
    // The source (and its DSP) ran once for both readers.
    EXPECT_LT(s.produced.load(), kFrames + 512);
    // The DSP saw each pulled frame once. Two separate pulls of the source would have split the
    // ramp between the readers or run it twice.
    EXPECT_EQ(onSource.frames.load(), s.produced.load());
}

// The graph: a push stream and a decoding stream into a mixer (with a
// matrix, a paused source and a 48 kHz source in a 44.1 kHz mixer), that mixer
// read by two splits feeding two further mixers, DSPs at every level.
TEST_F(Graph, SplitMixerGraphRunsDspsOncePerBlockInOrder)
{
    const HSTREAM push = keep(BASS_StreamCreate(44100, 2, kFloatDecode, STREAMPROC_PUSH, nullptr));
    ProcSource sine;
    sine.rate = 48000;
    const HSTREAM decoding = source(sine);
    const HSTREAM deck = keep(makeMixer());
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(deck, push, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_NORAMPIN));
    // Output 0 takes source channel 1 and output 1 takes channel 0, so left and right change
    // places.
    const float swap[2][2] = {{0, 1}, {1, 0}};
    ASSERT_TRUE(BASS_Mixer_ChannelSetMatrix(push, swap));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(deck, decoding, BASS_MIXER_CHAN_PAUSE | BASS_MIXER_CHAN_NORAMPIN));

    std::vector<int> order;
    // The braces fill the fields in order: frames, blocks, the shared order list and the id. The
    // channel count keeps its default of 2.
    Meter deckLow{{}, {}, &order, 1}, deckHigh{{}, {}, &order, 2}, outA{{}, {}, &order, 3}, outB{{}, {}, &order, 4};
    // DSPs run from high to low priority, so deckHigh at 400 comes before this one at -5 although
    // it was set later. The handle is kept to change the priority further down.
    const HDSP low = BASS_ChannelSetDSP(deck, &Meter::proc, &deckLow, -5);
    BASS_ChannelSetDSP(deck, &Meter::proc, &deckHigh, 400);

    const HSTREAM outputs[2] = {keep(makeMixer()), keep(makeMixer())};
    HSTREAM splits[2];
    for (int i = 0; i < 2; ++i) {
        splits[i] = keep(BASS_Split_StreamCreate(deck, BASS_STREAM_DECODE, nullptr));
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(outputs[i], splits[i], BASS_MIXER_CHAN_NORAMPIN));
    }
    BASS_ChannelSetDSP(outputs[0], &Meter::proc, &outA, 0);
    BASS_ChannelSetDSP(outputs[1], &Meter::proc, &outB, 0);

    // The push stream: left 0.25, right -0.5, 512 frames.
    std::vector<float> block(1024);
    for (size_t i = 0; i < block.size(); i += 2)
        block[i] = 0.25f, block[i + 1] = -0.5f;
    ASSERT_NE(BASS_StreamPutData(push, block.data(), DWORD(block.size() * sizeof(float))), DWORD(-1));
    // This read goes from output to split to deck mixer and runs the deck's DSPs. The read of the
    // second output finds its block already queued in the other split.
    const auto a = readFloats(outputs[0], 512, 2);
    const auto b = readFloats(outputs[1], 512, 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], -0.5f); // swapped by the matrix
    EXPECT_EQ(a[1], 0.25f);
    EXPECT_EQ(sine.produced.load(), 0); // paused
    // The deck mixer ran once for both outputs, its DSPs by priority.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 4}));

    // Reordering: the low DSP moves ahead.
    ASSERT_TRUE(BASS_FXSetPriority(low, 1000));
    // Clears the list so that the next check sees only the DSPs run after the change of priority.
    order.clear();
    BASS_Mixer_ChannelFlags(decoding, 0, BASS_MIXER_CHAN_PAUSE);
    const auto c = readFloats(outputs[0], 512, 2);
    readFloats(outputs[1], 512, 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    // The push stream ran dry (silence, no stall) and the sine plays.
    EXPECT_GT(sine.produced.load(), 512);
    // The sine was paused until now, so it starts here at its frame 0 and output frame 511 is at
    // 511 / 44100 s. The 0.02 allows for the resampling from 48000 Hz.
    EXPECT_NEAR(c[511 * 2], sine.amplitude * std::sin(2 * M_PI * 1000.0 * 511 / 44100), 0.02);

    // VOL on a split applies where it is mixed; CPU is measured on pulls.
    ASSERT_TRUE(BASS_ChannelSetAttribute(splits[1], BASS_ATTRIB_VOL, 0.0f));
    const auto a2 = readFloats(outputs[0], 512, 2);
    const auto b2 = readFloats(outputs[1], 512, 2);
    // Both splits read the same deck, and only the one whose volume was set to 0 is silent in its
    // output.
    EXPECT_NE(a2[1000], 0.0f);
    EXPECT_EQ(b2[1000], 0.0f);
    // Starts at -1, so a call that succeeds without writing a value fails the check below.
    float cpu = -1;
    ASSERT_TRUE(BASS_ChannelGetAttribute(outputs[0], BASS_ATTRIB_CPU, &cpu));
    EXPECT_GT(cpu, 0.0f);
    // Six output reads made three pulls of the deck, each 512 frames.
    EXPECT_EQ(deckLow.frames.load(), 3 * 512);
}

// A deck at rest: its silent source is not mixed, a DSP that rests is skipped
// while silence comes in, one that only reads sees every block; an effect's
// tail still passes through the resting DSP, and a source that starts sounds
// in the first block.
TEST_F(Graph, ARestingDspSkipsASilentMixerButNotATailOrTheFirstBlockOfSound)
{
    ProcSource sine;
    sine.amplitude = 0.0f;
    const HSTREAM deck = keep(makeMixer());
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(deck, source(sine), 0));
    // The effect rings for two blocks after sound; the other two have no tail. By priority they
    // run as effect, meter, gain, so the gain sees the tail that the effect writes.
    TailDsp effect{2}, meter, gain;
    ASSERT_NE(BASS_ChannelSetDSP(deck, &TailDsp::proc, &effect, 3), 0u);
    ASSERT_NE(BASS_ChannelSetDSPEx(deck, &TailDsp::proc, &meter, 2, BASS_DSP_READONLY), 0u);
    ASSERT_NE(BASS_ChannelSetDSPEx(deck, &TailDsp::proc, &gain, 1, BASS_DSP_RESTS), 0u);
    // 4 is not an accepted DSP flag, and the refused call must not leave a second `gain` on the
    // deck, which would upset the counts below.
    EXPECT_EQ(BASS_ChannelSetDSPEx(deck, &TailDsp::proc, &gain, 1, 4), 0u);
    // Pulls `count` blocks of 512 frames and returns the last one.
    const auto blocks = [&](int count) {
        std::vector<float> last;
        for (int b = 0; b < count; ++b)
            last = readFloats(deck, 512, 2);
        return last;
    };

    blocks(10);
    EXPECT_EQ(meter.blocks, 10);
    EXPECT_EQ(gain.blocks, 1); // the first silent block, then it rests
    EXPECT_EQ(gain.rests, 9);
    EXPECT_EQ(meter.rests, 0);

    sine.amplitude = 0.5f;
    // The source goes on counting frames while it is silent, so the sine resumes at its current
    // phase and not at 0.
    const long long start = sine.produced.load();
    const auto sound = blocks(1);
    EXPECT_EQ(gain.blocks, 2);
    ASSERT_EQ(sound.size(), 1024u);
    // Compared exactly and from frame 0, so neither a fade nor a lost first block can pass.
    for (int f = 0; f < 512; ++f)
        ASSERT_EQ(sound[size_t(f) * 2], sine.value(start + f, 0)) << "frame " << f;

    sine.amplitude = 0.0f;
    EXPECT_EQ(blocks(1)[0], 0.01f); // the tail
    blocks(9);
    // Two blocks of tail and the first silent block out.
    EXPECT_EQ(gain.blocks, 5);
    // 10 silent blocks, 1 of sound and 10 after it. The read-only DSP is given a buffer for each
    // of them.
    EXPECT_EQ(meter.blocks, 21);
}

// A stopped player's procedure says its block is silence and writes
// nothing (it leaves what was there, here NaNs): a mixer neither adds nor
// clears it, while a plain read, and a DSP on the stream, get the zeros.
struct SilentPlayer
{
    std::atomic<bool> playing{false};
    std::atomic<int> calls{0};

    static DWORD proc(HSTREAM, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<SilentPlayer *>(user);
        self->calls.fetch_add(1);
        auto *samples = static_cast<float *>(buffer);
        const size_t count = length / sizeof(float);
        if (self->playing.load()) {
            std::fill_n(samples, count, 0.25f);
            return length;
        }
        // NaN spreads through any sum and equals nothing, not even itself, so a single sample used
        // by mistake fails the comparisons in the test.
        std::fill_n(samples, count, std::nanf(""));
        return length | BASS_STREAMPROC_SILENCE;
    }
};

TEST_F(Graph, AStoppedPlayersSilenceIsNeitherWrittenNorMixed)
{
    // Runs twice because a DSP on the player needs real samples to look at, so the flagged block
    // has to become zeros there, yet the mix must come out the same.
    for (const bool dspOnThePlayer : {false, true}) {
        SCOPED_TRACE(dspOnThePlayer ? "a DSP on the player" : "no DSP");
        SilentPlayer player;
        const HSTREAM stream = keep(BASS_StreamCreate(44100, 2, kFloatDecode, &SilentPlayer::proc, &player));
        TailDsp seen;
        if (dspOnThePlayer)
            ASSERT_NE(BASS_ChannelSetDSPEx(stream, &TailDsp::proc, &seen, 1, BASS_DSP_READONLY), 0u);
        ProcSource other;
        other.kind = ProcSource::Kind::Constant;
        const HSTREAM deck = keep(makeMixer());
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(deck, stream, BASS_MIXER_CHAN_NORAMPIN));
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(deck, source(other), BASS_MIXER_CHAN_NORAMPIN));
        TailDsp resting;
        ASSERT_NE(BASS_ChannelSetDSPEx(deck, &TailDsp::proc, &resting, 1, BASS_DSP_RESTS), 0u);

        for (int b = 0; b < 4; ++b) {
            const std::vector<float> mixed = readFloats(deck, 512, 2);
            ASSERT_EQ(mixed.size(), 1024u);
            // The constant source gives 0.1 and 0.2, the same in every frame, so its frame 0
            // serves as the expected value throughout. Any trace of the player's block would
            // change it.
            for (size_t i = 0; i < mixed.size(); ++i)
                ASSERT_EQ(mixed[i], other.value(0, int(i % 2))) << "block " << b << " sample " << i;
        }
        // One call per mixer read: the player is still pulled while it is silent, which is how the
        // mixer learns that it has started.
        EXPECT_EQ(player.calls.load(), 4);
        EXPECT_EQ(seen.blocks, dspOnThePlayer ? 4 : 0);

        player.playing = true;
        const std::vector<float> mixed = readFloats(deck, 512, 2);
        ASSERT_EQ(mixed.size(), 1024u);
        // Both sources are heard in the first sample after the start: 0.25 + 0.1 on the left.
        EXPECT_EQ(mixed[0], 0.25f + other.value(0, 0));

        player.playing = false;
        // The stream leaves the mixer so that it can be read by itself. The procedure still writes
        // NaNs, and the reader must get zeros.
        ASSERT_TRUE(BASS_Mixer_ChannelRemove(stream));
        const std::vector<float> read = readFloats(stream, 512, 2);
        ASSERT_EQ(read.size(), 1024u);
        EXPECT_TRUE(std::all_of(read.begin(), read.end(), [](float v) { return v == 0.0f; }));
    }
}

// Two sources are released one after the other under a lock. As the device thread cannot pull in
// between, both must begin in the same block.
TEST_F(Graph, ChannelLockHoldsAMixerWhilePauseFlagsChange)
{
    const HSTREAM mixer = keep(makeMixer(44100, 1));
    ProcSource a, b;
    a.kind = b.kind = ProcSource::Kind::Ramp;
    a.chans = b.chans = 1;
    const HSTREAM sa = source(a), sb = source(b);
    const DWORD flags = BASS_MIXER_CHAN_PAUSE | BASS_MIXER_CHAN_NORAMPIN;
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, sa, flags));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, sb, flags));

    std::atomic<bool> stop{false};
    std::atomic<bool> sounding{false};
    std::thread device([&] {
        while (!stop) {
            const auto block = readFloats(mixer, 64, 1);
            // The first ramp value is 0, so sound is noticed from the second frame on.
            if (std::any_of(block.begin(), block.end(), [](float v) { return v != 0.0f; }))
                sounding = true;
        }
    });
    ASSERT_TRUE(BASS_ChannelLock(mixer, TRUE));
    BASS_Mixer_ChannelFlags(sa, 0, BASS_MIXER_CHAN_PAUSE);
    // Gives the device thread time to pull while only one source is released. Without a working
    // lock the two counts would then differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    BASS_Mixer_ChannelFlags(sb, 0, BASS_MIXER_CHAN_PAUSE);
    EXPECT_EQ(a.produced.load(), 0); // held off while locked
    ASSERT_TRUE(BASS_ChannelLock(mixer, FALSE));
    while (!sounding)
        std::this_thread::yield();
    // The thread is stopped and joined before the counts are compared, so neither can still be
    // moving.
    stop = true;
    device.join();
    // Both started in the same block of the mixer.
    EXPECT_EQ(a.produced.load(), b.produced.load());
    EXPECT_EQ(BASS_ChannelLock(0, TRUE), FALSE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(Graph, FreeingWhileAnotherThreadPulls)
{
    // Not passed to keep(): freeing it inside the test is what ends the device thread.
    const HSTREAM output = makeMixer();
    // Static, so the DSP's user data outlives the rounds and the test body.
    static Meter meter;
    std::thread device([&] {
        for (;;) {
            float buffer[1024];
            if (BASS_ChannelGetData(output, buffer, sizeof(buffer)) == DWORD(-1))
                break; // freed under us
        }
    });
    for (int round = 0; round < 200; ++round) {
        ProcSource s;
        // Alternates the rate, so every other round has a resampler in the path while the graph is
        // taken apart.
        s.rate = round % 2 ? 48000 : 44100;
        const HSTREAM stream = s.create();
        const HSTREAM deck = makeMixer();
        BASS_Mixer_StreamAddChannel(deck, stream, 0);
        BASS_ChannelSetDSP(deck, &Meter::proc, &meter, 0);
        const HSTREAM split = BASS_Split_StreamCreate(deck, BASS_STREAM_DECODE, nullptr);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(output, split, BASS_MIXER_CHAN_MATRIX));
        std::this_thread::yield();
        // Free in an order that leaves the split without its source for a while.
        EXPECT_TRUE(BASS_StreamFree(round % 3 == 0 ? deck : stream));
        EXPECT_TRUE(BASS_StreamFree(split));
        // One of these two handles is already freed by now, so the results are not checked. Both
        // must be gone before `s` is destroyed at the end of the round.
        BASS_StreamFree(deck);
        BASS_StreamFree(stream);
    }
    // Must come before the join: the thread leaves its loop only when a read returns DWORD(-1),
    // which freeing the output brings about.
    EXPECT_TRUE(BASS_StreamFree(output));
    device.join();
}

} // namespace
