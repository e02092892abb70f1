// Cost of reading one controller message (action keyword, channel text and
// control-value text, as mapping files hold them) and writing it back.
#include "common/control_value.h"
#include "common/ui_actions.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

// Times the text conversions of controller messages in both directions over one shared table of
// samples. The parsing benchmark turns the table into QStrings first, and the formatting one
// parses it into actions, channels and values first, so each timed loop holds only its own
// direction. Both walk the table round and round and count one message, three fields, as one item.
struct Message
{
    const char *action;
    const char *channel;
    const char *value;
};

// Mixes numeric channels with the words default and active, and plain, signed, ranged and suffixed
// values, so that the average covers different forms of text.
const std::array<Message, 6> kMessages = {{
    {"play_pause", "1", "auto"},
    {"crossfader", "default", "16383"},
    {"pitch", "active", "+20"},
    {"sample_play", "1001", "1 temporary"},
    {"loop_length", "2", "range:0.5-2"},
    {"BPM_tap", "3", "reset"},
}};

void BM_ParseControllerMessage(benchmark::State &state)
{
    // Flat layout of three texts for each message: action at 3 * i, then channel, then value.
    std::array<QString, kMessages.size() * 3> texts;
    for (size_t i = 0; i < kMessages.size(); ++i) {
        texts[3 * i] = QString::fromLatin1(kMessages[i].action);
        texts[3 * i + 1] = QString::fromLatin1(kMessages[i].channel);
        texts[3 * i + 2] = QString::fromLatin1(kMessages[i].value);
    }
    size_t i = 0;
    for (auto _ : state) {
        // With six messages, the eighth pass has i = 7 and gives m = 3, the crossfader's action.
        const size_t m = 3 * (i++ % kMessages.size());
        benchmark::DoNotOptimize(dj::common::parseUIAction(texts[m]));
        benchmark::DoNotOptimize(dj::common::parseDeckField(texts[m + 1]));
        benchmark::DoNotOptimize(dj::control_value::fromString(texts[m + 2]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseControllerMessage);

void BM_FormatControllerMessage(benchmark::State &state)
{
    std::array<dj::control_value, kMessages.size()> values;
    std::array<dj::UIActionEnum, kMessages.size()> actions;
    std::array<qint32, kMessages.size()> channels;
    for (size_t i = 0; i < kMessages.size(); ++i) {
        actions[i] = dj::common::parseUIAction(QString::fromLatin1(kMessages[i].action));
        channels[i] = dj::common::parseDeckField(QString::fromLatin1(kMessages[i].channel));
        values[i] = dj::control_value::fromString(QString::fromLatin1(kMessages[i].value));
    }
    size_t i = 0;
    for (auto _ : state) {
        const size_t m = i++ % kMessages.size();
        // DoNotOptimize keeps the compiler from dropping the unused results and with them the work
        // being timed.
        benchmark::DoNotOptimize(dj::common::uiActionKeyword(actions[m]));
        benchmark::DoNotOptimize(dj::common::deckFieldToString(channels[m]));
        benchmark::DoNotOptimize(values[m].toString());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatControllerMessage);

} // namespace
