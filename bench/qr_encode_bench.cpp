// The QR Code encoder on a party link: 100 characters at level H with the
// version chosen automatically, as the party dialog's QR code asks for it.

#include "common/qr_encode.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void QrEncodeLink100LevelH(benchmark::State &state)
{
    std::string link = "https://party.example.invalid/p/";
    for (int i = 0; link.size() < 100; ++i)
        link += char(i % 3 == 0 ? 'A' + i % 26 : i % 3 == 1 ? 'a' + i % 26 : '0' + i % 10);
    unsigned char bits[dj::common::kQrBitmapBytes];
    int width = 0;
    for (auto _ : state) {
        width = dj::common::qr_encode(3, 0, link.data(), int(link.size()), bits);
        benchmark::DoNotOptimize(bits);
    }
    state.counters["modules"] = width;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(QrEncodeLink100LevelH)->Unit(benchmark::kMicrosecond);

} // namespace
