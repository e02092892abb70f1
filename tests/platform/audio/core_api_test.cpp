// The core family: devices, handles, per-thread errors, user and push
// streams, data formats, positions, attributes, DSP and effect ordering.

#include "platform/audio/bass.h"
#include "platform/audio/bass_fx.h"
#include "tests/platform/audio/graph_helpers.h"
#include "tests/support/audio_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

using dj::test::ProcSource;
using dj::test::readFloats;

namespace {

// Calls the BASS functions directly and checks both what they return and the error code they leave
// on the calling thread. The fixture has the no-sound device open before each test, and the
// streams decode only, so audio moves when a test pulls it with BASS_ChannelGetData or readFloats,
// through a stream procedure, a push queue or a file and then through the DSP chain. A call that
// succeeds sets the code back to BASS_OK, so a code has to be read straight after the call it
// belongs to. The device is shared by the whole process, so a test that frees it must open it
// again.
class CoreApi : public ::testing::Test
{
protected:
    void SetUp() override { dj::test::initNoSound(); }
};

TEST_F(CoreApi, NoSoundDeviceLifecycle)
{
    // SetUp has opened device 0 already, so a second init is refused and leaves the open device as
    // it was.
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    // The success has to clear the ALREADY left by the init above; the next line would still see
    // it if only failures wrote the code.
    EXPECT_TRUE(BASS_SetDevice(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    // Device 0 is the only one here: init and selection of other numbers both fail with DEVICE,
    // not with INIT.
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_SetDevice(2));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    // BASS_UNICODE makes the path a UTF-16 string, hence the char16_t literal.
    const char16_t plugin[] = u"plugins/bassflac.dll";
    EXPECT_EQ(BASS_PluginLoad(plugin, BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);

    // Freeing the device frees its channels; nothing is created until it is back.
    ProcSource source;
    // Made before the device is freed, so the checks below see a handle that was live and went
    // stale through BASS_Free alone.
    const HSTREAM stream = source.create();
    ASSERT_NE(stream, 0u);
    EXPECT_TRUE(BASS_Free());
    // The stale handle has to be refused before the info pointer is touched, as that pointer is
    // null.
    EXPECT_FALSE(BASS_ChannelGetInfo(stream, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_SetDevice(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(source.create(), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // Puts the device back as SetUp left it, since it outlives this test.
    EXPECT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_TRUE(BASS_SetDevice(0));
}

TEST_F(CoreApi, FreedHandlesAreStaleAndNotReused)
{
    ProcSource source;
    std::vector<HSTREAM> seen;
    // Each stream is freed before the next is created, which gives a freed slot the chance to come
    // back at once. A new handle must still differ from all earlier ones, not just from the last.
    for (int i = 0; i < 50; ++i) {
        const HSTREAM stream = source.create();
        ASSERT_NE(stream, 0u);
        for (HSTREAM old : seen)
            EXPECT_NE(stream, old);
        ASSERT_TRUE(BASS_StreamFree(stream));
        seen.push_back(stream);
    }
    float buffer[16];
    // Runs after all 50 creations, so an early handle has to stay dead even when many streams were
    // made since.
    for (HSTREAM old : seen) {
        EXPECT_EQ(BASS_ChannelGetData(old, buffer, sizeof(buffer)), DWORD(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_FALSE(BASS_StreamFree(old));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
    // 0 is what a failed create returns; freeing it is an error like any stale handle, not a
    // silent success.
    EXPECT_FALSE(BASS_StreamFree(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(CoreApi, ErrorCodesArePerThread)
{
    ProcSource source;
    // The limit counts frames: the 200 frames asked for below give 100 frames of two channels, 200
    // floats. The stream is then at its end, so the next read on it fails with ENDED.
    source.limit = 100;
    const HSTREAM stream = source.create();
    ASSERT_EQ(readFloats(stream, 200, 2).size(), 200u);
    std::promise<void> mainDone;
    std::promise<int> otherCode;
    std::promise<void> otherDone;
    // The two promises fix the order: this thread fails first, the main thread then checks its own
    // code and makes other errors, and only after that does this thread read its code back.
    std::thread other([&] {
        float buffer[8];
        BASS_ChannelGetData(0xDEAD0001, buffer, sizeof(buffer)); // 5 on this thread
        otherDone.set_value();
        mainDone.get_future().wait();
        otherCode.set_value(BASS_ErrorGetCode());
    });
    // Without this wait the check below could pass merely because the other thread had not failed
    // yet.
    otherDone.get_future().wait();
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK); // the other thread's error stays there
    float buffer[8];
    // The main thread now leaves ENDED and then ALREADY, two codes that differ from the other
    // thread's HANDLE, so a shared code would show when that thread reads its own.
    EXPECT_EQ(BASS_ChannelGetData(stream, buffer, sizeof(buffer)), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    mainDone.set_value();
    // Checked with EXPECT, as are the lines above: an ASSERT that failed would return with the
    // thread still joinable, and destroying it then terminates the process.
    EXPECT_EQ(otherCode.get_future().get(), BASS_ERROR_HANDLE);
    other.join();
    EXPECT_TRUE(BASS_StreamFree(stream));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
}

TEST_F(CoreApi, StreamCreateRejectsBadArguments)
{
    struct Case
    {
        DWORD freq, chans;
        // Null is refused with ILLPARAM; a stream without a procedure of its own passes
        // STREAMPROC_PUSH instead.
        STREAMPROC *proc;
        int error;
    } cases[] = {
        {0, 2, &ProcSource::proc, BASS_ERROR_FORMAT},
        {44100, 0, &ProcSource::proc, BASS_ERROR_FORMAT},
        {44100, 99, &ProcSource::proc, BASS_ERROR_FORMAT},
        {44100, 2, nullptr, BASS_ERROR_ILLPARAM},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BASS_StreamCreate(c.freq, c.chans, BASS_STREAM_DECODE, c.proc, nullptr), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.freq << " " << c.chans;
    }
}

// A 16-bit stream procedure: frame i, channel c holds 1000 * (i + c).
DWORD shortProc(HSTREAM, void *buffer, DWORD length, void *user)
{
    // The frame counter belongs to the test and carries on from call to call, so it must live as
    // long as the stream.
    auto *next = static_cast<int *>(user);
    auto *out = static_cast<int16_t *>(buffer);
    // A frame is two 16-bit samples, 4 bytes.
    const int frames = int(length / 4);
    for (int f = 0; f < frames; ++f, ++*next) {
        // The counter wraps at 30 to stay within 16 bits: frame 29 holds 29000 and 30000, frame 30
        // starts again at 0 and 1000.
        out[2 * f] = int16_t(1000 * (*next % 30));
        out[2 * f + 1] = int16_t(1000 * (*next % 30 + 1));
    }
    return DWORD(frames * 4);
}

TEST_F(CoreApi, GetDataHandsOutTheAskedSampleFormat)
{
    for (const bool dataFloat : {false, true}) {
        int next = 0;
        const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, &shortProc, &next);
        ASSERT_NE(stream, 0u);
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(stream, &info));
        // The info tells the stream's own format, 16-bit here, whatever format a read asks for.
        EXPECT_EQ(info.flags & BASS_SAMPLE_FLOAT, 0u);
        if (dataFloat) {
            float data[20];
            // The flag shares the argument with the length, which counts bytes as handed out: 80
            // bytes are 20 floats, 10 frames, though the procedure supplies only 40 bytes for
            // them.
            ASSERT_EQ(BASS_ChannelGetData(stream, data, sizeof(data) | BASS_DATA_FLOAT), sizeof(data));
            for (int f = 0; f < 10; ++f) {
                // 16-bit samples are scaled by 1/32768, so the left sample of frame 3 is 3000 /
                // 32768, about 0.0916.
                EXPECT_FLOAT_EQ(data[2 * f], 1000.0f * f / 32768.0f);
                EXPECT_FLOAT_EQ(data[2 * f + 1], 1000.0f * (f + 1) / 32768.0f);
            }
        } else {
            int16_t data[20];
            ASSERT_EQ(BASS_ChannelGetData(stream, data, sizeof(data)), sizeof(data));
            for (int f = 0; f < 10; ++f) {
                EXPECT_EQ(data[2 * f], 1000 * f);
                EXPECT_EQ(data[2 * f + 1], 1000 * (f + 1));
            }
        }
        BASS_StreamFree(stream);
    }

    // A float stream: float by default, clipped 16-bit data is never asked of it.
    ProcSource source;
    source.kind = ProcSource::Kind::Constant;
    const HSTREAM stream = source.create();
    float data[8];
    ASSERT_EQ(BASS_ChannelGetData(stream, data, sizeof(data)), sizeof(data));
    EXPECT_FLOAT_EQ(data[0], 0.1f);
    EXPECT_FLOAT_EQ(data[1], 0.2f);
    // Odd byte counts give whole frames only.
    EXPECT_EQ(BASS_ChannelGetData(stream, data, 13), 8u);
    BASS_StreamFree(stream);
}

TEST_F(CoreApi, StreamProcIsCalledUntilTheRequestIsMet)
{
    ProcSource source;
    source.kind = ProcSource::Kind::Ramp;
    source.maxBytesPerCall = 800; // 100 frames a call
    const HSTREAM stream = source.create();
    // 1000 frames at 100 a call take exactly 10 calls. A short block without the end flag does not
    // end the stream, and no further call follows once the request is met.
    const auto data = readFloats(stream, 1000, 2);
    ASSERT_EQ(data.size(), 2000u);
    EXPECT_EQ(source.calls.load(), 10);
    for (int f = 0; f < 1000; ++f)
        ASSERT_EQ(data[2 * f], float(f));
    BASS_StreamFree(stream);
}

TEST_F(CoreApi, StreamProcEndEndsAndPositionZeroRevives)
{
    ProcSource source;
    source.kind = ProcSource::Kind::Ramp;
    source.limit = 300;
    const HSTREAM stream = source.create();
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PLAYING));
    // 512 frames are asked for but the source ends after 300, so 600 floats come back and the
    // stream turns to stopped.
    EXPECT_EQ(readFloats(stream, 512, 2).size(), 600u);
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
    float buffer[64];
    EXPECT_EQ(BASS_ChannelGetData(stream, buffer, sizeof(buffer)), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    // The position stays at the end, 300 frames of 8 bytes, and is not reset by the stream's
    // ending.
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 300u * 8);

    // Byte 80 is frame 10, a whole frame already produced, yet a procedure cannot be moved there;
    // 0 is the position this test shows it accepts.
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, 80, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    // Seeking to 0 revives the stream but does not rewind the source, which would still be at its
    // limit; the test has to reset that itself.
    source.produced = 0;
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);
    const auto again = readFloats(stream, 100, 2);
    ASSERT_EQ(again.size(), 200u);
    // Index 198 is the left sample of frame 99, so the ramp began at 0 again.
    EXPECT_EQ(again[198], 99.0f);
    BASS_StreamFree(stream);
}

TEST_F(CoreApi, PushStreamQueuesGrowsAndEnds)
{
    const HSTREAM push = BASS_StreamCreate(8000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(push, 0u);
    float buffer[64];
    // An empty queue gives 0 and an ended one -1; a reader needs the difference to know whether to
    // try again.
    EXPECT_EQ(BASS_ChannelGetData(push, buffer, sizeof(buffer)), 0u); // nothing yet, not ended
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);

    // Far more than the ring holds at first (a few seconds) in one put.
    std::vector<float> ramp(8000 * 2 * 20);
    // The values run to 319999, which a float holds exactly, so the data can be compared for
    // equality later.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i);
    const DWORD bytes = DWORD(ramp.size() * sizeof(float));
    EXPECT_EQ(BASS_StreamPutData(push, ramp.data(), bytes / 2), bytes / 2);
    // The return value is all that is queued, not what this call added: nothing was read since the
    // first half, so it is the full 1280000 bytes. The end flag is not counted.
    EXPECT_EQ(BASS_StreamPutData(push, reinterpret_cast<char *>(ramp.data()) + bytes / 2, bytes / 2 | BASS_STREAMPROC_END),
              bytes);
    EXPECT_EQ(BASS_StreamPutData(push, ramp.data(), 8), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);

    // Asks for 10 frames more than were put, so the read also shows that the end mark stops it
    // after the last real frame.
    const auto data = readFloats(push, int(ramp.size() / 2) + 10, 2);
    ASSERT_EQ(data.size(), ramp.size());
    EXPECT_EQ(data, ramp);
    EXPECT_EQ(BASS_ChannelGetData(push, buffer, sizeof(buffer)), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);

    // Position 0 empties it and takes data again.
    ASSERT_TRUE(BASS_ChannelSetPosition(push, 0, BASS_POS_BYTE));
    // 16 shows that the queue held nothing else and that the end mark is gone.
    EXPECT_EQ(BASS_StreamPutData(push, ramp.data(), 16), 16u);

    ProcSource source;
    const HSTREAM notPush = source.create();
    // A live stream of another kind gives NOTAVAIL, a handle that is no stream gives HANDLE.
    EXPECT_EQ(BASS_StreamPutData(notPush, ramp.data(), 16), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(BASS_StreamPutData(0, ramp.data(), 16), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(notPush);
    BASS_StreamFree(push);
}

TEST_F(CoreApi, PushStreamSurvivesAWriterAndAReaderOnTwoThreads)
{
    const HSTREAM push = BASS_StreamCreate(44100, 1, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    constexpr int kTotal = 3000 * 180; // past the first ring size, so it grows while read
    std::thread writer([&] {
        // One block is refilled for each put, so the values come out right only if the queue takes
        // its own copy before the put returns.
        std::vector<float> block(3000);
        for (int at = 0; at < kTotal; at += int(block.size())) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = float(at + int(i));
            BASS_StreamPutData(push, block.data(), DWORD(block.size() * sizeof(float)));
        }
        // Null data with the flag alone ends the stream and adds nothing. The reader's loop leaves
        // only on -1, so without this it would spin for ever.
        BASS_StreamPutData(push, nullptr, BASS_STREAMPROC_END);
    });
    std::vector<float> got;
    float buffer[512];
    for (;;) {
        // -1 comes only once the queue is both ended and empty, so samples put just before the end
        // mark are still read.
        const DWORD n = BASS_ChannelGetData(push, buffer, sizeof(buffer));
        if (n == DWORD(-1))
            break;
        got.insert(got.end(), buffer, buffer + n / sizeof(float));
        if (n == 0)
            std::this_thread::yield();
    }
    // Joined before the assertions, as a failing one returns from the test and would destroy a
    // running thread.
    writer.join();
    ASSERT_EQ(got.size(), size_t(kTotal));
    for (int i = 0; i < kTotal; ++i)
        ASSERT_EQ(got[i], float(i));
    BASS_StreamFree(push);
}

TEST_F(CoreApi, PositionsAndConversions)
{
    int next = 0;
    const HSTREAM shorts = BASS_StreamCreate(22050, 2, BASS_STREAM_DECODE, &shortProc, &next);
    int16_t data[400];
    // 400 samples of 2 bytes make 800 bytes, 200 frames; positions count bytes in the stream's own
    // format.
    ASSERT_EQ(BASS_ChannelGetData(shorts, data, sizeof(data)), sizeof(data));
    EXPECT_EQ(BASS_ChannelGetPosition(shorts, BASS_POS_BYTE), sizeof(data));
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(shorts, 22050 * 4), 1.0);
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(shorts, 0.5), 11025u * 4);
    // 2.5 frames are cut down to 2, 8 bytes, so the result can be used as a position without
    // splitting a frame.
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(shorts, 1.0 / 22050 * 2.5), 2u * 4); // whole frames
    EXPECT_EQ(BASS_ChannelGetLength(shorts, BASS_POS_BYTE), QWORD(-1)); // unknown for a procedure
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_EQ(BASS_ChannelGetPosition(0, BASS_POS_BYTE), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(shorts);
}

TEST_F(CoreApi, Attributes)
{
    ProcSource source;
    source.rate = 48000;
    const HSTREAM stream = source.create();
    float value = -1.0f;
    // The value starts at -1, so a call that returned TRUE without writing it would be caught.
    EXPECT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_FREQ, &value));
    EXPECT_EQ(value, 48000.0f);
    EXPECT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_VOL, &value));
    EXPECT_EQ(value, 1.0f);
    EXPECT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.25f));
    EXPECT_TRUE(BASS_ChannelGetAttribute(stream, BASS_ATTRIB_VOL, &value));
    EXPECT_EQ(value, 0.25f);

    // Three kinds of refusal: an attribute that exists but cannot be set here, a value out of
    // range, and a number that is no attribute.
    struct Refused
    {
        DWORD attrib;
        float value;
        int error;
    } refused[] = {
        {BASS_ATTRIB_FREQ, 44100.0f, BASS_ERROR_NOTAVAIL},
        {BASS_ATTRIB_CPU, 1.0f, BASS_ERROR_NOTAVAIL},
        {BASS_ATTRIB_VOL, -1.0f, BASS_ERROR_ILLPARAM},
        {99, 1.0f, BASS_ERROR_ILLTYPE},
    };
    for (const Refused &r : refused) {
        EXPECT_FALSE(BASS_ChannelSetAttribute(stream, r.attrib, r.value));
        EXPECT_EQ(BASS_ErrorGetCode(), r.error) << r.attrib;
    }
    EXPECT_FALSE(BASS_ChannelGetAttribute(stream, 99, &value));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    EXPECT_FALSE(BASS_ChannelGetAttribute(0, BASS_ATTRIB_VOL, &value));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(stream);
}

// DSPs that log their order and work in place: each multiplies the block by
// its factor and adds its offset.
struct DspLog
{
    // The four lists grow together: entry i of each belongs to the same call.
    std::vector<int> order;
    std::vector<HDSP> handles;
    std::vector<DWORD> channels;
    std::vector<DWORD> lengths;
};

struct DspStage
{
    int id;
    float factor;
    float offset;
    // Shared by all stages of a test, so the calls land in one order across them.
    DspLog *log;

    static void proc(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<DspStage *>(user);
        self->log->order.push_back(self->id);
        self->log->handles.push_back(handle);
        self->log->channels.push_back(channel);
        self->log->lengths.push_back(length);
        auto *data = static_cast<float *>(buffer);
        // The length is in bytes and covers all channels, so the loop runs over single floats.
        for (DWORD i = 0; i < length / sizeof(float); ++i)
            data[i] = data[i] * self->factor + self->offset;
    }
};

TEST_F(CoreApi, DspsRunInPriorityOrderInPlace)
{
    ProcSource source;
    source.kind = ProcSource::Kind::Constant; // 0.1 and 0.2
    const HSTREAM stream = source.create();
    DspLog log;
    // id, priority: higher first, equal priorities in install order.
    const std::vector<std::pair<int, int>> installs = {{0, 0}, {1, 5}, {2, 0}, {3, -3}, {4, 5}, {5, 100}};
    // Filled completely before any stage is installed, because the DSPs keep pointers into it and
    // growth would move the elements.
    std::vector<DspStage> stages;
    for (const auto &[id, priority] : installs)
        stages.push_back({id, 2.0f, float(id), &log});
    // Installed in the order of their ids, so handles[id] is the handle of that stage.
    std::vector<HDSP> handles;
    for (size_t i = 0; i < installs.size(); ++i) {
        handles.push_back(BASS_ChannelSetDSP(stream, &DspStage::proc, &stages[i], installs[i].second));
        ASSERT_NE(handles.back(), 0u);
    }

    const auto runOnce = [&](const std::vector<int> &expected) {
        // Assigned in place, as the stages hold a pointer to this object.
        log = DspLog();
        const auto data = readFloats(stream, 16, 2);
        ASSERT_EQ(data.size(), 32u);
        EXPECT_EQ(log.order, expected);
        // Multiplying and then adding makes the result depend on the order: 0.1 through stage 5
        // and then 1 gives 5.2 and 11.4, through 1 and then 5 it gives 1.2 and 7.4. The audio
        // therefore confirms what the log says.
        float value = 0.1f;
        for (int id : expected)
            value = value * 2.0f + float(id);
        EXPECT_FLOAT_EQ(data[0], value);
        for (size_t i = 0; i < log.order.size(); ++i) {
            EXPECT_EQ(log.handles[i], handles[log.order[i]]);
            EXPECT_EQ(log.channels[i], stream);
            EXPECT_EQ(log.lengths[i], 16u * 2 * sizeof(float));
        }
    };
    // Priority 100 first, then the two of 5, the two of 0, and -3 last.
    runOnce({5, 1, 4, 0, 2, 3});

    // A new priority puts a stage behind those already there.
    ASSERT_TRUE(BASS_FXSetPriority(handles[5], 0));
    runOnce({1, 4, 0, 2, 5, 3});
    ASSERT_TRUE(BASS_ChannelRemoveDSP(stream, handles[4]));
    runOnce({1, 0, 2, 5, 3});

    EXPECT_FALSE(BASS_ChannelRemoveDSP(stream, handles[4]));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_FXSetPriority(handles[4], 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelSetDSP(stream, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    ProcSource otherSource;
    const HSTREAM other = otherSource.create();
    // The handle is still live, but on another channel; a DSP can be removed only through the
    // channel it was set on.
    EXPECT_FALSE(BASS_ChannelRemoveDSP(other, handles[0]));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(other);
    BASS_StreamFree(stream);
}

TEST_F(CoreApi, EffectsAreStagesOfTheSameChain)
{
    ProcSource source;
    const HSTREAM stream = source.create();
    EXPECT_EQ(BASS_ChannelSetFX(stream, 0x12345, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);

    const HFX fx = BASS_ChannelSetFX(stream, BASS_FX_BFX_BQF, 1000);
    ASSERT_NE(fx, 0u);
    // A high-pass centred on 200 Hz, applied to all channels.
    BASS_BFX_BQF params{BASS_BFX_BQF_HIGHPASS, 200.0f, 0.0f, 0.0f, 0.1f, 0.0f, BASS_BFX_CHANALL};
    EXPECT_TRUE(BASS_FXSetParameters(fx, &params));
    // Zeroed first, so the values checked below must come from the effect.
    BASS_BFX_BQF back{};
    EXPECT_TRUE(BASS_FXGetParameters(fx, &back));
    EXPECT_EQ(back.lFilter, BASS_BFX_BQF_HIGHPASS);
    EXPECT_EQ(back.fCenter, 200.0f);
    EXPECT_TRUE(BASS_FXSetPriority(fx, 5));
    // 256 frames in give 256 out: the filter neither holds back nor adds frames.
    EXPECT_EQ(readFloats(stream, 256, 2).size(), 512u);

    EXPECT_FALSE(BASS_ChannelRemoveDSP(stream, fx)); // an effect, not a DSP
    // Succeeds because the refused removal above left the effect in the chain.
    EXPECT_TRUE(BASS_ChannelRemoveFX(stream, fx));
    EXPECT_FALSE(BASS_FXSetParameters(fx, &params));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(stream);
}

TEST_F(CoreApi, UnicodeFileNamesReachTheDecoder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Ünïcødé – トラック.wav"));
    ASSERT_TRUE(dj::test::writeWav(path, dj::test::makeSine(440.0, 0.25, 44100, 2)));
    // Copies the name's UTF-16 units into a string that ends in a zero, as the file call takes no
    // length for the name.
    const std::u16string wide(reinterpret_cast<const char16_t *>(path.utf16()), size_t(path.size()));
    const HSTREAM byWide = BASS_StreamCreateFile(FALSE, wide.c_str(), 0, 0,
                                                 BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_UNICODE);
    ASSERT_NE(byWide, 0u) << BASS_ErrorGetCode();
    const QByteArray utf8 = path.toUtf8();
    const HSTREAM byUtf8 = BASS_StreamCreateFile(FALSE, utf8.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(byUtf8, 0u) << BASS_ErrorGetCode();
    // The same file by either encoding must report the same length.
    EXPECT_EQ(BASS_ChannelGetLength(byWide, BASS_POS_BYTE), BASS_ChannelGetLength(byUtf8, BASS_POS_BYTE));
    BASS_StreamFree(byWide);
    BASS_StreamFree(byUtf8);

    // TRUE says that the pointer is the file's data in memory, given here with a length of 0.
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, utf8.constData(), 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // The unsupported file system is what gets reported, although the procedures are null too.
    EXPECT_EQ(BASS_StreamCreateFileUser(1, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
}

} // namespace
