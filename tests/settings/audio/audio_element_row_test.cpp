// The routing rows of the audio page and the element-list changes of its
// mono boxes, on cards of the fake device backend.

#include "settings/audio/audio_element_widget.h"
#include "settings/audio/audio_routing.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/settings/audio/audio_page_rig.h"
#include "view/buttons/svg_button.h"

#include <QComboBox>
#include <QSignalSpy>

namespace dj::audio::test {
namespace {

// Joins the text and data of each item, such as "Outputs 3&4=2", so one list comparison covers the
// labels, the channels behind them and their order.
QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString();
    return texts;
}

// Provides two cards: rows-quad with 4 outputs and 5 inputs, rows-three with 3 outputs and 1
// input. The odd counts give the cases where a stereo pair has no second channel.
class ElementRows : public AudioPageRig
{
protected:
    void SetUp() override
    {
        // The base class goes first, since plug and page rely on its set-up. The cards must be
        // plugged in before the refresh, which is what brings them into the page's device lists.
        AudioPageRig::SetUp();
        plug({cardDevices("rows-quad", 4, 5), cardDevices("rows-three", 3, 1)});
        page().refreshDeviceList();
        quad = output(QStringLiteral("Card rows-quad"));
        three = output(QStringLiteral("Card rows-three"));
        // The input devices are told apart by their channel count alone, so the two cards need
        // different numbers of inputs.
        for (const QSharedPointer<AudioDevice> &device : qAsConst(settings_audio::inputDevices))
            (device->inputChannels() == 5 ? quadIn : threeIn) = device;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null device.
        ASSERT_TRUE(quad && three && quadIn && threeIn);
    }

    QSharedPointer<AudioDevice> quad, three, quadIn, threeIn;
};

// Channels pair as 0 with 1 and 2 with 3. A joined element takes the lower channel and the place
// of the first half in the list, and keeps that half's mono type: right on 3 followed by 2 gives
// channel 2 with MonoRight. An output without its partner is dropped, while an input stays and
// becomes stereo.
TEST_F(ElementRows, MonoBoxesSplitAndJoinTheirDirectionOnly)
{
    const struct
    {
        const char *name;
        // mono chooses between splitting and joining; inputs chooses the direction that is
        // changed. Elements of the other direction have to come through untouched.
        bool mono, inputs;
        // outputElement also builds the input elements here; the device given to it decides the
        // direction.
        std::vector<AudioElement> before;
        std::vector<ElementView> after;
    } cases[] = {
        {"left and right join on the lower channel",
         false,
         false,
         {outputElement(ElementMaster, quad, 0, true, MonoLeft), outputElement(ElementMaster, quad, 1, true, MonoRight)},
         {{ElementMaster, "Card rows-quad", false, 0, false, MonoLeft}}},
        {"an odd channel finds its partner below",
         false,
         false,
         {outputElement(ElementHeadphones, quad, 3, true, MonoRight), outputElement(ElementHeadphones, quad, 2, true)},
         {{ElementHeadphones, "Card rows-quad", false, 2, false, MonoRight}}},
        {"mono outputs without neighbours go",
         false,
         false,
         {outputElement(ElementMaster, quad, 0, true), outputElement(ElementMaster, quad, 2, true)},
         {}},
        {"another bus is no partner",
         false,
         false,
         {outputElement(ElementMaster, quad, 0, true), outputElement(ElementHeadphones, quad, 1, true)},
         {}},
        {"an input on its last channel stays, stereo",
         false,
         true,
         {outputElement(ElementDeck1, quadIn, 4, true)},
         {{ElementDeck1, "Card rows-quad", true, 4, false}}},
        {"stereo input on the last channel gives one mono element",
         true,
         true,
         {outputElement(ElementDeck1, quadIn, 4)},
         {{ElementDeck1, "Card rows-quad", true, 4, true, MonoMix}}},
        {"stereo input splits in two",
         true,
         true,
         {outputElement(ElementDeck2, quadIn, 2)},
         {{ElementDeck2, "Card rows-quad", true, 2, true, MonoMix}, {ElementDeck2, "Card rows-quad", true, 3, true, MonoMix}}},
        {"outputs split, inputs keep place and values",
         true,
         false,
         {outputElement(ElementDeck1, quadIn, 0), outputElement(ElementMaster, quad, 0), outputElement(ElementDeck3, quadIn, 2, true, MonoRight)},
         {{ElementDeck1, "Card rows-quad", true, 0, false},
          {ElementMaster, "Card rows-quad", false, 0, true, MonoMix},
          {ElementMaster, "Card rows-quad", false, 1, true, MonoMix},
          {ElementDeck3, "Card rows-quad", true, 2, true, MonoRight}}},
        {"joining outputs keeps the inputs between them",
         false,
         false,
         {outputElement(ElementMaster, quad, 0, true), outputElement(ElementDeck1, quadIn, 1, true), outputElement(ElementMaster, quad, 1, true)},
         {{ElementMaster, "Card rows-quad", false, 0, false}, {ElementDeck1, "Card rows-quad", true, 1, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Splitting puts two mono elements where the stereo one was: channel 2 becomes 2 and 3. On
        // the five-channel input, channel 4 is the last, so a stereo element there gives a single
        // mono one.
        const std::vector<AudioElement> after =
            c.mono ? makeMonoElements(c.before, c.inputs) : makeStereoElements(c.before, c.inputs);
        // Compares the lists in order, so an input that changes place between the outputs fails as
        // well.
        EXPECT_EQ(view(after), c.after);
    }
}

// Building a row is enough to fill its boxes and to correct a channel that none of the items
// carries.
TEST_F(ElementRows, ChannelListsFollowTheDeviceAndTheMonoFlag)
{
    const struct
    {
        const char *name;
        AudioElement element;
        QStringList channels;
        QStringList types;
        // The channel after construction. Stereo items carry even channels only, so an element on
        // channel 1 finds no item and moves to 0, while one on channel 2 stays.
        int channelAfter;
        // The middle gap is 0 in the stereo rows, which hide the mono type box, and as wide as the
        // others in the mono row.
        std::vector<int> gaps;
    } cases[] = {
        {"stereo on 4 outputs",
         outputElement(ElementHeadphones, quad, 2),
         {"Outputs 1&2=0", "Outputs 3&4=2"},
         {"Master=0", "Headphones=1", "Deck 1=2", "Deck 2=3", "Deck 3=4", "Deck 4=5"},
         2,
         {119, 0, 119}},
        {"three outputs end with a pair the card lacks",
         outputElement(ElementMaster, three, 0),
         {"Outputs 1&2=0", "Outputs 3&4=2"},
         {"Master=0", "Headphones=1", "Deck 1=2", "Deck 2=3", "Deck 3=4", "Deck 4=5"},
         0,
         {119, 0, 119}},
        {"mono on 4 outputs",
         outputElement(ElementMaster, quad, 3, true),
         {"Output 1=0", "Output 2=1", "Output 3=2", "Output 4=3"},
         {"Master=0", "Headphones=1", "Deck 1=2", "Deck 2=3", "Deck 3=4", "Deck 4=5"},
         3,
         {44, 44, 44}},
        {"a stereo channel no item carries becomes the first",
         outputElement(ElementMaster, quad, 1),
         {"Outputs 1&2=0", "Outputs 3&4=2"},
         {"Master=0", "Headphones=1", "Deck 1=2", "Deck 2=3", "Deck 3=4", "Deck 4=5"},
         0,
         {119, 0, 119}},
        {"an input with one channel",
         outputElement(ElementDeck2, threeIn, 0),
         {"Input 1=0"},
         {"Deck 1=2", "Deck 2=3", "Deck 3=4", "Deck 4=5"},
         0,
         {119, 0, 119}},
        {"stereo inputs of a five-channel card",
         outputElement(ElementDeck1, quadIn, 4),
         {"Inputs 1&2=0", "Inputs 3&4=2", "Inputs 5&6=4"},
         {"Deck 1=2", "Deck 2=3", "Deck 3=4", "Deck 4=5"},
         4,
         {119, 0, 119}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AudioElement> list{c.element};
        // The row gets the list it edits as well as its own element, so both can be compared after
        // construction.
        AudioElementWidget row(&list, c.element, c.element.device->isInput(), &page());
        EXPECT_EQ(items(row.channelBox()), c.channels);
        EXPECT_EQ(items(row.typeBox()), c.types);
        // The list entry and the row's own copy must be corrected together. The row finds its
        // entry by comparing the two, so a difference would cut it off from the list.
        EXPECT_EQ(list.front().channel, c.channelAfter);
        EXPECT_EQ(row.audioElement().channel, c.channelAfter);
        // Asks whether the box would show if the row did, because the row itself is never shown
        // here.
        EXPECT_EQ(row.monoTypeBox()->isVisibleTo(&row), c.element.mono);
        EXPECT_EQ(row.gapWidths(), c.gaps);
        EXPECT_EQ(row.typeBox()->objectName(),
                  c.element.device->isInput() ? QStringLiteral("hAudioInputType") : QStringLiteral("hAudioOutputType"));
    }
}

// An input element of the master or headphones shows "Deck 1" and keeps its
// type until the user picks one.
TEST_F(ElementRows, InputRowsOfferOnlyDecks)
{
    // Puts a headphones element on an input device, a type the input row has no item for.
    std::vector<AudioElement> list{outputElement(ElementHeadphones, quadIn, 0)};
    AudioElementWidget row(&list, list.front(), true, &page());
    EXPECT_EQ(row.typeBox()->currentText(), QStringLiteral("Deck 1"));
    EXPECT_EQ(list.front().type, int(ElementHeadphones));
    // Picks the third item, Deck 3, whose data is 4. In an input row the position in the box is
    // not the type, because Master and Headphones are left out.
    row.typeBox()->setCurrentIndex(2);
    EXPECT_EQ(list.front().type, int(ElementDeck3));
}

// A row does not remember a position in the list. It looks for the first entry equal to its copy,
// so of two equal entries the first is edited, whichever row asks.
TEST_F(ElementRows, EditsReachTheFirstEqualEntryOfTheList)
{
    const AudioElement master = outputElement(ElementMaster, quad, 0);
    std::vector<AudioElement> list{master, master};
    AudioElementWidget first(&list, master, false, &page());
    AudioElementWidget second(&list, master, false, &page());
    // The second item carries channel 2. The edit lands in entry 0, and entry 1 keeps channel 0.
    second.channelBox()->setCurrentIndex(1);
    EXPECT_EQ(list.at(0).channel, 2);
    EXPECT_EQ(list.at(1).channel, 0);
    // The first row's copy no longer matches the first entry: it edits the second.
    first.typeBox()->setCurrentIndex(1);
    EXPECT_EQ(list.at(1).type, int(ElementHeadphones));
    EXPECT_EQ(list.at(0).type, int(ElementMaster));

    // Changing the type refills the channels and may correct the channel.
    std::vector<AudioElement> mono{outputElement(ElementMaster, quad, 3, true, MonoRight)};
    AudioElementWidget monoRow(&mono, mono.front(), false, &page());
    // The enum value serves as the index, so the items of the box have to stand in the order of
    // the enum. The element starts as MonoRight because choosing the current index again would
    // send no signal.
    monoRow.monoTypeBox()->setCurrentIndex(MonoMix);
    EXPECT_EQ(mono.front().monoType, int(MonoMix));

    // The signal carries the row itself, which tells the page which one to remove.
    QSignalSpy deleted(&first, &AudioElementWidget::signal_delete_audio_element_widget);
    first.on_btnDelete();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.front().front().value<AudioElementWidget *>(), &first);
    EXPECT_EQ(list.size(), 2u); // the page erases it, not the row
}

// A row whose element left the list shows no types nor channels and writes nothing.
TEST_F(ElementRows, ARowWithoutItsEntryChangesNothing)
{
    std::vector<AudioElement> list{outputElement(ElementMaster, quad, 0)};
    AudioElementWidget row(&list, list.front(), false, &page());
    // Empties the list but keeps it alive, since the row still holds a pointer to it. updateRow
    // then finds no equal entry.
    list.clear();
    row.updateRow();
    EXPECT_EQ(row.typeBox()->count(), 0);
    EXPECT_EQ(row.channelBox()->count(), 0);
    // The mono types do not depend on the entry, so their three items stay.
    EXPECT_EQ(row.monoTypeBox()->count(), 3);
    EXPECT_TRUE(list.empty());
}

// The reported name is the part inside the brackets, as in "Speakers (USB Audio Device)". A
// bracket in first place does not start such a part: "(Default)" keeps it and loses only the
// closing one. A name without brackets, or an empty one, comes back unchanged.
TEST(AudioDeviceTexts, ReportedNamesAndSelectorTexts)
{
    const struct
    {
        const char *name;
        const char *reported;
    } names[] = {
        {"Speakers (USB Audio Device)", "USB Audio Device"},
        {"Line (2- USB Codec)", "2- USB Codec"},
        {"(Default)", "(Default"},
        {"Card plain", "Card plain"},
        {"", ""},
    };
    for (const auto &n : names)
        EXPECT_EQ(reportedDeviceName(QString::fromUtf8(n.name)), QString::fromUtf8(n.reported)) << n.name;

    const struct
    {
        int family;
        const char *text;
    } families[] = {{DeviceFamilyBass, "Out"}, {DeviceFamilyAsio, "Out (JACK)"}, {DeviceFamilyWasapi, "Out (ALSA)"}};
    // All three devices have the same name, so only the family can make the texts differ. The
    // first family adds nothing to the name.
    for (const auto &f : families) {
        const AudioDevice device(QStringLiteral("Out"), QStringLiteral("Out"), QString(), f.family, -1, false);
        EXPECT_EQ(deviceSelectorText(device), QLatin1String(f.text)) << f.family;
    }
}

} // namespace
} // namespace dj::audio::test
