#include "common/engine_types.h"
#include "view/skin/property_router.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <utility>
#include <vector>

using dj::AUDIOEnum;
using dj::view::PropertyInterest;
using dj::view::PropertyRouter;

namespace {

struct Report
{
    AUDIOEnum code;
    int channel;
    QVariant value;
};

// A view registered with the router that notes what it is handed.
struct Listener
{
    Listener(PropertyRouter &router, const QVector<PropertyInterest> &interests)
    {
        router.setInterests(&owner, interests, [this](AUDIOEnum code, int channel, const QVariant &value) {
            got.push_back({code, channel, value});
        });
    }
    QObject owner;
    std::vector<Report> got;
};

dj::AudioCue cue(int number)
{
    dj::AudioCue set;
    set.number = number;
    return set;
}

} // namespace

// A view made after the reports gets the last value of each state it listens
// to, in the order those values arrived, every channel included where it
// listens to every channel; not the states of others, not one-off events.
TEST(PropertyRouter, ALateViewCatchesUpOnTheKeptStatesInArrivalOrder)
{
    PropertyRouter router;
    router.route(dj::AUDIO_PLAY_STATE, 1, 0);
    router.route(dj::AUDIO_LOOP_LENGTH, 1, 4.0);
    router.route(dj::AUDIO_TRACK_ENDED, 1, QStringLiteral("/music/a.wav"));
    router.route(dj::AUDIO_PLAY_STATE, 2, 0);
    router.route(dj::AUDIO_LOOP_LENGTH, 2, 8.0);
    router.route(dj::AUDIO_PLAY_STATE, 1, 1);
    router.route(dj::AUDIO_MASTER_VOLUME, 0, 0.5);

    Listener late(router, {{dj::AUDIO_PLAY_STATE, PropertyInterest::AnyChannel},
                           {dj::AUDIO_LOOP_LENGTH, 1},
                           {dj::AUDIO_TRACK_ENDED, 1}});
    EXPECT_TRUE(late.got.empty());
    router.catchUp(&late.owner);
    ASSERT_EQ(late.got.size(), 3u);
    EXPECT_EQ(late.got[0].code, dj::AUDIO_LOOP_LENGTH);
    EXPECT_EQ(late.got[0].value.toDouble(), 4.0);
    EXPECT_EQ(late.got[1].code, dj::AUDIO_PLAY_STATE);
    EXPECT_EQ(late.got[1].channel, 2);
    EXPECT_EQ(late.got[2].code, dj::AUDIO_PLAY_STATE);
    EXPECT_EQ(late.got[2].channel, 1);
    EXPECT_EQ(late.got[2].value.toInt(), 1);
    EXPECT_FALSE(PropertyRouter::keeps(dj::AUDIO_TRACK_ENDED));

    // Nothing for an object the router does not know.
    QObject stranger;
    router.catchUp(&stranger);
}

// A deck's cues are kept one per number, a removal in the place of its cue,
// and a track change where it came: handed over in order, they leave a late
// view with the cues of the track loaded now.
TEST(PropertyRouter, CuesAreKeptPerNumberAndTrackChangesInTheirPlace)
{
    PropertyRouter router;
    router.route(dj::AUDIO_CUE, 1, QVariant::fromValue(cue(1)));
    router.route(dj::AUDIO_CUE, 1, QVariant::fromValue(cue(2)));
    router.route(dj::AUDIO_CUES_CLEARED, 1, 0);
    router.route(dj::AUDIO_TRACK_OPENED, 1, QStringLiteral("/music/b.wav"));
    router.route(dj::AUDIO_CUE, 1, QVariant::fromValue(cue(3)));
    router.route(dj::AUDIO_CUE, 1, QVariant::fromValue(cue(4)));
    router.route(dj::AUDIO_CUE_REMOVED, 1, 3);
    router.route(dj::AUDIO_CUE, 2, QVariant::fromValue(cue(5)));

    Listener late(router, {{dj::AUDIO_CUE, 1}, {dj::AUDIO_CUE_REMOVED, 1}, {dj::AUDIO_CUES_CLEARED, 1},
                           {dj::AUDIO_TRACK_OPENED, 1}});
    router.catchUp(&late.owner);
    std::vector<std::pair<AUDIOEnum, int>> got;
    for (const Report &report : late.got) {
        const int number = report.code == dj::AUDIO_CUE ? report.value.value<dj::AudioCue>().number
                                                         : report.value.toInt();
        got.emplace_back(report.code, number);
    }
    const std::vector<std::pair<AUDIOEnum, int>> expected = {{dj::AUDIO_CUE, 1}, {dj::AUDIO_CUE, 2},
                                                             {dj::AUDIO_CUES_CLEARED, 0}, {dj::AUDIO_TRACK_OPENED, 0},
                                                             {dj::AUDIO_CUE, 4}, {dj::AUDIO_CUE_REMOVED, 3}};
    EXPECT_EQ(got, expected);
}

// A view that goes while it catches up ends its catch-up; the router stays sound.
TEST(PropertyRouter, AViewDeletedWhileCatchingUpEndsIt)
{
    PropertyRouter router;
    router.route(dj::AUDIO_PLAY_STATE, 1, 0);
    router.route(dj::AUDIO_LOOP_LENGTH, 1, 2.0);
    auto *owner = new QObject;
    int handed = 0;
    router.setInterests(owner, {{dj::AUDIO_PLAY_STATE, 1}, {dj::AUDIO_LOOP_LENGTH, 1}},
                        [&](AUDIOEnum, int, const QVariant &) {
                            ++handed;
                            delete owner;
                        });
    router.catchUp(owner);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(router.listenerCount(dj::AUDIO_PLAY_STATE, 1), 0);
}

// A router that goes before its views frees what they registered with it.
TEST(PropertyRouter, ARouterThatGoesFreesItsViewsReceivers)
{
    QObject owner;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> heldByReceiver = held;
    {
        PropertyRouter router;
        router.setInterests(&owner, {{dj::AUDIO_PLAY_STATE, 1}},
                            [held](AUDIOEnum, int, const QVariant &) { ++*held; });
        held.reset();
        ASSERT_FALSE(heldByReceiver.expired());
    }
    EXPECT_TRUE(heldByReceiver.expired());
}
