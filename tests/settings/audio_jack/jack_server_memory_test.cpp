// What playing into a JACK server leaves in the program's memory of the
// server's shared memory: libjack locks all of it into every client, and
// looking for ports reads through its whole port table, which jackd2 sizes
// for its largest number of ports (about 100 MB by default).

#include "platform/audio/bass.h"
#include "platform/audio/bassasio.h"
#include "tests/support/jack_dummy_server.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

namespace dj::audio::test {
namespace {

// Resident kilobytes of this process's mappings of JACK's shared memory.
long residentJackKiB()
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool jack = false;
    long resident = 0;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "Rss:") {
            long kib = 0;
            fields >> kib;
            resident += jack ? kib : 0;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            jack = line.find(" /dev/shm/jack-") != std::string::npos;
        }
    }
    return resident;
}

DWORD silence(BOOL, DWORD, void *buffer, DWORD length, void *user)
{
    std::fill_n(static_cast<char *>(buffer), length, 0);
    static_cast<std::atomic<int> *>(user)->fetch_add(1);
    return length;
}

TEST(JackServerMemory, PlayingIntoTheServerKeepsItsPortTableOutOfTheProgramsMemory)
{
    if (!dj::test::JackDummyServer::installed())
        GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    dj::test::JackDummyServer server;
    ASSERT_TRUE(server.answers());
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    std::atomic<int> periods{0};
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, 0, silence, &periods));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(FALSE, 1, 0));
    ASSERT_TRUE(BASS_ASIO_ChannelSetFormat(FALSE, 0, BASS_ASIO_FORMAT_FLOAT));
    ASSERT_TRUE(BASS_ASIO_Start(0, 1));
    ASSERT_TRUE(dj::test::waitFor([&] { return periods.load() >= 20; }));

    // The pages the stream's ports and the server's clock use stay; the
    // rest of the table is the server's (let go within a watch interval).
    EXPECT_TRUE(dj::test::waitFor([] { return residentJackKiB() < 8 * 1024; })) << residentJackKiB() << " KiB";

    ASSERT_TRUE(BASS_ASIO_Stop());
    EXPECT_TRUE(BASS_ASIO_Free());
}

} // namespace
} // namespace dj::audio::test
