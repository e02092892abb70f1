// A window with one of each skin view in each of its states, fed through the
// hub like the engine would, saved as a picture for a person to look at.

#include "common/app_settings.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "common/learn_targets.h"
#include "common/ui_actions.h"
#include "tests/view/gallery/gallery_window.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"
#include "view/window/dj_widget.h"
#include "view/window/gui_view.h"
#include "view/skin/skin_definition.h"
#include "view/sliders/slider_view.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"
#include "view/catalogue/songpos_elements.h"
#include "view/positions/songpos_view.h"
#include "view/buttons/svg_view.h"
#include "view/popups/super_box.h"
#include "view/textzones/textzone_view.h"
#include "tests/view/visuals/visual_rig.h"
#include "view/catalogue/visual_elements.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

using dj::view::button_view;
using dj::view::slider_view;
using dj::view::textzone_view;

using dj::test::Gallery;

// Flags a link points the mirrored looks at.
const bool kOn = true;

// The flags in a link are pointers, so a true one becomes the address of kOn, which lasts as long
// as the program, and a false one becomes null. The link is allocated here and handed out; the
// gallery's parent widget is recorded as its owner.
dj::view::ButtonLink *linkTo(QObject *owner, bool pressed, bool hovered)
{
    auto *link = new dj::view::ButtonLink;
    link->pressed = pressed ? &kOn : nullptr;
    link->hovered = hovered ? &kOn : nullptr;
    link->owner = owner;
    return link;
}

// Wraps a raw control position as the engine reports it. A pending position goes into stepped,
// which is how the ghost thumb gets its second position.
dj::AudioProp position(double value, bool pending = false)
{
    dj::AudioProp prop;
    prop.position = value;
    prop.stepped = pending;
    return prop;
}

// Definitions the gallery uses more than once or that are too long for one line.
const QString kAlertLine = QStringLiteral("0;default;1;%alert;#9e9e9e;Arial,-1,12,5,75,0,0,0,0,0;1;1;left;200;15;0;0");
// All the play buttons share this definition on deck 1, so the difference between their pictures
// comes from the link or the selected flag set afterwards.
const QString kPlay = QStringLiteral("deck/play;1;play_pause;0;;;;;;;;");
// Here %1 takes the deck number, so arg(1) gives the gain knob of deck 1 and arg(4) that of deck
// 4.
const QString kGainKnob =
    QStringLiteral("eq_pot/2d_equalizer_potentiometer_center;29;400;up;gain;%1;0;0;circle;;;reset;");
// Here %1 takes the action name and not a deck, because the main knobs belong to no deck and have
// "default" in that field.
const QString kMainKnob =
    QStringLiteral("left_pot/2d_equalizer_potentiometer_left;29;400;down;%1;default;0;0;circle;;;reset;");
const QString kVolumeFader =
    QStringLiteral("mixer/slider_mixer;mixer/thumb;10;up;level;%1;0;0;vertical;;0 temporary;reset;");

// Returns the view so that a caller can chain the call that puts it in its state. The span is
// handed on to the gallery for boxes too wide for one place.
textzone_view *zone(Gallery &g, const QString &caption, const QString &definition, QSize size, int span = 1)
{
    return g.add(caption, new textzone_view(g.parent(), definition, true), size, span);
}

button_view *button(Gallery &g, const QString &caption, const QString &definition, QSize size)
{
    return g.add(caption, new button_view(g.parent(), definition), size);
}

slider_view *slider(Gallery &g, const QString &caption, const QString &definition, QSize size, int span = 1)
{
    return g.add(caption, new slider_view(g.parent(), definition), size, span);
}

// Zones whose text begins with % are still without their value here. They get it from the engine
// reports in feed, which the test sends once all views are connected.
void buildTextZones(Gallery &g)
{
    g.section(QStringLiteral("Text zones"));
    zone(g, QStringLiteral("plain"),
         QStringLiteral("0;2;1;MASTER;#b3b3b3;Roboto,-1,11,5,75,0,0,0,0,0;1;1;left;30;15;0;0;125"), QSize(60, 15));
    auto *scrolling = zone(g, QStringLiteral("scrolling"),
                           QStringLiteral("0;2;1;A CAPTION FAR TOO LONG FOR ITS BOX;#b3b3b3;"
                                          "Roboto,-1,11,5,75,0,0,0,0,0;1;1;left;90;15;0;0"),
                           QSize(90, 15));
    // Calls the timer's handler directly, so the text has moved on by exactly forty steps when the
    // picture is taken, however fast the test runs.
    for (int step = 0; step < 40; ++step)
        scrolling->scroll_timer_timedout();
    auto *idle = zone(g, QStringLiteral("message line, idle"), kAlertLine, QSize(200, 15), 2);
    // Both message lines get the same definition and the same offset, so the error is the one
    // thing that sets them apart.
    idle->set_text_offset(10, 0);
    // The idle message line must not see the error of the blinking one.
    g.keepQuiet(idle);
    zone(g, QStringLiteral("message line, error blinking"), kAlertLine, QSize(200, 15), 2)->set_text_offset(10, 0);
    // The tempo lies a hair under a round number on purpose: with two decimals, rounding gives
    // 128.00 where cutting off would give 127.99, so the picture tells the two apart.
    zone(g, QStringLiteral("BPM 127.99996"),
         QStringLiteral("0;1;1;%Pbpm;#ffffff;Roboto,-1,24,5,70,0,0,0,0,0;0;1;right;70;30;0;0"), QSize(70, 30));
    zone(g, QStringLiteral("key, coloured"),
         QStringLiteral("0;1;0;%key;#00ff00;Open Sans,0,14,5,75,0,0,0,0,0;1;1;center;51;17;0;0"), QSize(51, 17));
    zone(g, QStringLiteral("editable, editor shown"),
         QStringLiteral("1;1;0;%Pbpm;#00ff00;Open Sans,-1,12,5,70,0,0,0,0,0;1;1;right;65;30;0;0"), QSize(65, 30))
        ->set_editing(true);
}

// The states are forced on the views directly, through links, set_selected and set_blink, so
// neither a mouse nor an engine report is needed to reach them. The lamps that must follow the
// engine are built in buildPickersAndSvgViews.
void buildButtons(Gallery &g)
{
    g.section(QStringLiteral("Buttons"));
    button(g, QStringLiteral("flat"),
           QStringLiteral("#000000;0;nothing;1;DRY/WET;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center"),
           QSize(53, 22));
    button(g, QStringLiteral("flat, selected"),
           QStringLiteral("#000000#1f4f66;0;toggle_fx_panel;auto;FX;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;"
                          "53;10;0;0;center;125"),
           QSize(30, 20))
        ->set_selected(true);
    button(g, QStringLiteral("SVG, normal"), kPlay, QSize(41, 22));
    // A link lends the button the hovered flag of another object, so the hover look appears
    // without a pointer over the window.
    button(g, QStringLiteral("hover (link)"), kPlay, QSize(41, 22))->set_link(linkTo(g.parent(), false, true));
    button(g, QStringLiteral("pressed (link)"), kPlay, QSize(41, 22))->set_link(linkTo(g.parent(), true, false));
    button(g, QStringLiteral("selected"), kPlay, QSize(41, 22))->set_selected(true);
    // Two states at once need two calls on the same view, so it is kept in a variable instead of
    // being chained.
    auto *selectedHover = button(g, QStringLiteral("selected, hover"), kPlay, QSize(41, 22));
    selectedHover->set_selected(true);
    selectedHover->set_link(linkTo(g.parent(), false, true));
    button(g, QStringLiteral("with label"),
           QStringLiteral("mixer/mixer_check_box_green;3;toggle_autogain;0;gain;#b3b3b3;"
                          "Roboto,-1,10,5,75,0,0,0,0,0;37;10;0;0;center;125;4"),
           QSize(46, 11));
    // This button names deck 4, where feedPickersAndFeedback later reports the treble kill as 1,
    // so that report agrees with the selected state set here. A 0 there would contradict the
    // caption.
    button(g, QStringLiteral("with label, lit"),
           QStringLiteral("mixer/mixer_check_box_red;4;kill_high;0;high;#b3b3b3;"
                          "Roboto,-1,10,5,75,0,0,0,0,0;37;10;0;0;center;125;4"),
           QSize(46, 11))
        ->set_selected(true);
    button(g, QStringLiteral("loop, label"),
           QStringLiteral("deck/loop_on_off;1;loop;0;%loop;#b3b3b3;Open Sans,-1,12,5,50,0,0,0,0,0;53;10;0;0;center"),
           QSize(41, 22));
    button(g, QStringLiteral("sync, blinking"), QStringLiteral("deck/top/sync;1;sync;0;;;;;;;;"), QSize(50, 18))
        ->set_blink(true, true);

    // The list of edited actions lives outside the views. Play is in it and cue_stop is not, and
    // that is what separates the mapped picture from the unmapped one. It has to be filled before
    // the buttons are told of the mapping mode.
    dj::common::setEditedMappingActions({dj::UI_PLAY_PAUSE});
    auto *mapped = new button_view(g.parent(), kPlay);
    mapped->received_mapping_mode_changed(nullptr);
    g.addLearnPicture(QStringLiteral("learn, mapped"), mapped, QSize(41, 22));
    auto *unmapped = new button_view(g.parent(), QStringLiteral("deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;"));
    unmapped->received_mapping_mode_changed(nullptr);
    g.addLearnPicture(QStringLiteral("learn, not mapped"), unmapped, QSize(41, 22));
    // Emptied after both pictures are added, so that play does not count as mapped for the
    // sections and tests that follow.
    dj::common::setEditedMappingActions({});
}

void buildSvgButtons(Gallery &g)
{
    using dj::view::vectorImagePath;
    QWidget *p = g.parent();
    g.section(QStringLiteral("SVG buttons and check boxes"));
    g.add(QStringLiteral("push"),
          new dj::view::SvgButton(vectorImagePath(QStringLiteral("title/settings")), p, true, false), QSize(24, 24));
    g.add(QStringLiteral("toggle, checked"),
          new dj::view::SvgButton(vectorImagePath(QStringLiteral("deck/key")), p, true, false), QSize(36, 22))
        ->setChecked(true);
    // This button is built without an image and gets it from setSvg, where the two above take
    // theirs in the constructor, so both ways of building are covered.
    g.add(QStringLiteral("framed"), new dj::view::SvgButton(p), QSize(28, 28))
        ->setSvg(vectorImagePath(QStringLiteral("title/help_notif")), true, false, 1.0f, false, true);
    // Both boxes go through the same calls with the same image, so the check mark is the one
    // intended difference. The image is set first and the state after it.
    for (bool checked : {true, false}) {
        auto *box = g.add(checked ? QStringLiteral("check box, checked") : QStringLiteral("check box, unchecked"),
                          new dj::view::SvgCheckBox(p), QSize(70, 20));
        box->setSvg(vectorImagePath(QStringLiteral("mixer/mixer_check_box")), true, 4, 0);
        box->setChecked(checked);
    }
}

// No slider gets a position here: each takes it from the report that feed sends for its action and
// deck. Decks are picked so that the states don't collide: deck 1 has a plain volume, deck 3 a
// pending one, and deck 4 serves the learn picture.
void buildSliders(Gallery &g)
{
    g.section(QStringLiteral("Sliders"));
    slider(g, QStringLiteral("horizontal"),
           QStringLiteral("mixer/slider_crossfader;mixer/thumb_crossfader;10;up;crossfader;default;0;0;horizontal;;;"
                          "reset;"),
           QSize(121, 28), 2);
    slider(g, QStringLiteral("vertical"), kVolumeFader.arg(1), QSize(28, 110));
    // The direction field is "down" where the volume fader has "up", so the same kind of report
    // moves this thumb the other way.
    slider(g, QStringLiteral("pitch, inverted"),
           QStringLiteral("deck/pitch_slider;mixer/thumb;400;down;pitch;1;0;0;vertical;;0 temporary;reset;"),
           QSize(28, 101));
    // Deck 3 is used because feed reports its volume twice, first 9000 and then 26000 as pending.
    // With a single report there would be no second thumb to show.
    slider(g, QStringLiteral("ghost thumb"), kVolumeFader.arg(3), QSize(28, 110));
    slider(g, QStringLiteral("circle, up"), kGainKnob.arg(1), QSize(28, 32));
    slider(g, QStringLiteral("circle, down"), kMainKnob.arg(QStringLiteral("master_volume")), QSize(28, 32));
    // Shares its definition with the master knob and differs by the action alone. The disabled
    // look comes from feed, which reports the soft headphone volume as false.
    slider(g, QStringLiteral("circle, disabled"), kMainKnob.arg(QStringLiteral("headphone_volume")), QSize(28, 32));
    slider(g, QStringLiteral("round"), QStringLiteral("test/round_knob;21;400;up;gain;2;0;0;round;;;reset;"),
           QSize(28, 32));
    // This slider has two thumbs, so feed sends two limit reports for it, one with 6000 and one
    // with 25000.
    slider(g, QStringLiteral("double"),
           QStringLiteral("fx/bg_slider_range;fx/thumb_slider_range;400;up;set_limits_param1;1;1;0;horizontal_double;;"
                          "0 temporary;reset;"),
           QSize(126, 16), 2);

    // The catalogue holds gain but not level, so the knob is drawn as one that can be mapped and
    // the fader as one that cannot. As with the edited actions, it must be set before the views
    // hear of the mapping mode.
    dj::common::setMappingActionCatalogue({dj::UI_GAIN});
    auto *inCatalogue = new slider_view(g.parent(), kGainKnob.arg(4));
    inCatalogue->received_mapping_mode_changed(nullptr);
    g.addLearnPicture(QStringLiteral("learn, in catalogue"), inCatalogue, QSize(28, 32));
    auto *outside = new slider_view(g.parent(), kVolumeFader.arg(4));
    outside->received_mapping_mode_changed(nullptr);
    g.addLearnPicture(QStringLiteral("learn, not in catalogue"), outside, QSize(28, 110));
    // Cleared again so that the catalogue of one action does not reach later sections or tests.
    dj::common::setMappingActionCatalogue({});
}

// The settings the song position views read while they paint: the song-end
// alert and the mix-in and mix-out marks. Restored when the gallery ends.
class SongPositionSettings
{
public:
    // The members copy the current settings before the body changes anything, so they hold what
    // the destructor has to put back.
    SongPositionSettings()
        : m_general(*dj::app_settings::instance().current_cfg_general.get())
        , m_mixer(*dj::app_settings::instance().current_cfg_mixer.get())
    {
        // The change is made on a second copy, because m_general must keep the original values.
        dj::cfg_general general = m_general;
        // Deck 3 is later placed at 195 of a length of 200, which leaves 5. That is under the 10
        // set here, so the alert is due.
        general.song_end_alert = 10;
        general.use_intro_outro = true;
        dj::app_settings::instance().current_cfg_general.set(general);
        dj::cfg_mixer mixer = m_mixer;
        mixer.automix_fader_duration = 32;
        dj::app_settings::instance().current_cfg_mixer.set(mixer);
    }
    // Puts back both settings whole. As this happens in a destructor, it also happens when the
    // test returns early on a failed assertion.
    ~SongPositionSettings()
    {
        dj::app_settings::instance().current_cfg_general.set(m_general);
        dj::app_settings::instance().current_cfg_mixer.set(m_mixer);
    }

private:
    dj::cfg_general m_general;
    dj::cfg_mixer m_mixer;
};

// The three views sit on decks 2, 3 and 4, one each, so that each can have its own length, cues
// and loop from feedSongPositions.
void buildSongPositions(Gallery &g)
{
    g.section(QStringLiteral("Song positions"));
    auto *bar = g.add(QStringLiteral("colour bar: cues, loop, mix marks"), new dj::view::deck1_linear_songpos(g.parent()),
                      QSize(487, 24), 4);
    // The deck is set after construction, whatever number the class name carries, because deck 1
    // already drives the turntable and text zones. The two views below name their deck in the
    // third field of the definition.
    bar->set_deck(2);
    g.add(QStringLiteral("plain bar, song-end alert"),
          new dj::view::songpos_view(g.parent(), QStringLiteral(";waveform;3")), QSize(240, 24), 3);
    g.add(QStringLiteral("ring with cues"),
          new dj::view::songpos_view(g.parent(), QStringLiteral("wheel2/2d_track_wheel_position;circular;4;;;;")),
          QSize(160, 160), 2);
}

// The colour is stored in the cue's type. Cues made without one get 4, so they all look alike
// unless a caller asks for another.
dj::AudioCue songCue(int number, double position, int colour = 4)
{
    dj::AudioCue cue;
    cue.number = number;
    cue.position = position;
    cue.type = colour;
    return cue;
}

// Runs after feedVisuals, which opens tracks on decks 2, 3 and 4, so the lengths and cues given
// here come after those openings. Each deck gets its length and marks first, and the positions
// follow for all decks together.
void feedSongPositions(dj::test::SkinHarness &h)
{
    dj::AudioMediaInfo info;
    info.bpm = 120.0f;
    info.waveform = dj::test::trackOverview();
    // These marks are numbered from 1000 to keep them apart from the cues 0 to 3 sent below: i = 3
    // gives number 1003 at 200.0. They travel inside the media info, keyed by the same number that
    // the cue carries.
    const double specials[] = {0.0, 32.0, 64.0, 200.0, 224.0};
    for (int i = 0; i < 5; ++i)
        info.cues.insert(1000 + i, songCue(1000 + i, specials[i]));
    h.property(dj::AUDIO_MEDIA_INFO, 2, info);
    dj::AUDIOLength length;
    length.length = 240.0;
    h.property(dj::AUDIO_LENGTH, 2, length);
    h.property(dj::AUDIO_CUE, 2, songCue(0, 20.0));
    h.property(dj::AUDIO_CUE, 2, songCue(1, 60.0, 0));
    h.property(dj::AUDIO_CUE, 2, songCue(2, 110.0, 4));
    h.property(dj::AUDIO_CUE, 2, songCue(3, 150.0, 8));
    dj::AUDIOLoop loop;
    // The loop runs from 180 to 196, so it lies between the cue at 150 and the mark at 200 and
    // covers neither.
    loop.start = 180.0;
    loop.length = 16.0;
    h.property(dj::AUDIO_LOOP, 2, loop);

    // The same length object is used again for each deck, so it must be changed before it is sent.
    length.length = 200.0;
    h.property(dj::AUDIO_LENGTH, 3, length);
    h.property(dj::AUDIO_CUE, 3, songCue(1, 40.0));
    h.property(dj::AUDIO_CUE, 3, songCue(2, 120.0));
    dj::AUDIOLoop saved;
    // Spans 60 to 68, clear of the cues at 40 and 120, so the saved loop can be told from them on
    // the bar.
    saved.start = 60.0;
    saved.length = 8.0;
    h.property(dj::AUDIO_ARMED_SAVED_LOOP, 3, saved);
    h.property(dj::AUDIO_PLAY_STATE, 3, 0);

    length.length = 96.0;
    h.property(dj::AUDIO_LENGTH, 4, length);
    h.property(dj::AUDIO_CUE, 4, songCue(1, 10.0));
    h.property(dj::AUDIO_CUE, 4, songCue(2, 50.0));
    h.property(dj::AUDIO_CUE, 4, songCue(3, 70.0));

    // One message carries the positions of all decks, counted from index 0 for deck 1. Deck 1 must
    // therefore be repeated here, or this message would move its turntable. The others stand at 90
    // of 240, 195 of 200 and 30 of 96.
    dj::AudioSongPos positions;
    positions.deckPositions[0] = 0.3; // where the visuals left deck 1's turntable
    positions.deckPositions[1] = 90.0;
    positions.deckPositions[2] = 195.0;
    positions.deckPositions[3] = 30.0;
    h.engine.emitPositions(positions);
}

// A cover of our own for the album art that has one.
QImage galleryCover()
{
    // A new QImage holds undefined pixels, so the gradient has to fill the whole area before
    // anything else is drawn.
    QImage cover(256, 256, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&cover);
    QLinearGradient sky(0, 0, 256, 256);
    sky.setColorAt(0, QColor(0x5b, 0x2a, 0x86));
    sky.setColorAt(1, QColor(0xf0, 0x8c, 0x2a));
    painter.fillRect(cover.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xf0, 0xd2, 0x2a));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(128, 150), 60, 60);
    // Drawn last so that it covers the foot of the disc: the disc reaches from 90 down to 210, and
    // the band starts at 190 and ends at the lower edge, 190 + 66 = 256.
    painter.fillRect(QRect(0, 190, 256, 66), QColor(0x1c, 0x1c, 0x1c));
    return cover;
}

// The visual elements in their states; feedVisuals sends what drives them.
void buildVisuals(Gallery &g)
{
    using namespace dj::view;
    QWidget *p = g.parent();
    g.section(QStringLiteral("Visuals"));
    g.add(QStringLiteral("progress, 40 %"), new progress_visual(p), QSize(200, 15), 2);
    g.add(QStringLiteral("battery"), new visual_battery_title(p), QSize(25, 13));
    g.add(QStringLiteral("processor load"), new visual_cpu_title(p), QSize(48, 6));
    g.add(QStringLiteral("master left"), new visual_level_left_title(p), QSize(69, 5));
    g.add(QStringLiteral("master right"), new visual_level_right_title(p), QSize(69, 5));
    // The captions are in deck order, with deck 1 at index 0, so each must match the level that is
    // fed to that deck.
    const char *const meters[] = {"deck meter", "meter, full", "meter, past full"};
    for (int deck = 1; deck <= 3; ++deck)
        g.add(QString::fromLatin1(meters[deck - 1]), new visual_level_mixer(p), QSize(4, 110))->set_deck(deck);
    // The deck number picks the state: feedVisuals gives deck 1 a position, deck 2 an analysis in
    // progress and deck 3 a download. Changing the order here means changing it there.
    const char *const wheels[] = {"turntable, playing", "turntable, analysing", "turntable, downloading"};
    for (int deck = 1; deck <= 3; ++deck)
        g.add(QString::fromLatin1(wheels[deck - 1]), new wheel_deck(p), QSize(120, 120))->set_deck(deck);
    // Without a deck this one has no track to take a cover from. The next one is on deck 4, where
    // feedVisuals opens the track with the cover.
    g.add(QStringLiteral("album art, none"), new album_art_deck(p), QSize(36, 36));
    g.add(QStringLiteral("album art, cover"), new album_art_deck(p), QSize(36, 36))->set_deck(4);
    const char *const tabs[] = {"cue tab, hot cue", "cue tab, saved loop", "cue tab, loop playing"};
    for (int number = 1; number <= 3; ++number) {
        auto *tab = g.add(QString::fromLatin1(tabs[number - 1]), new visual_deck_cue_loop(p), QSize(12, 12));
        tab->set_deck(1);
        // All three tabs are on deck 1, and the cue number chooses between them: feedVisuals sends
        // cue 1 without a length, cue 2 with a length of 4, and cue 3 with a length of 8 and its
        // last flag on.
        tab->cue_number = number;
    }
    const char *const modes[] = {"loop mode, trigger loop", "loop mode, gate", "loop mode, toggle"};
    for (int cell = 1; cell <= 3; ++cell) {
        auto *lamp = g.add(QString::fromLatin1(modes[cell - 1]), new sampler_loop_mode(p), QSize(14, 12));
        // Slot 1 of deck 1; each lamp shows one cell.
        lamp->set_deck(1001);
        // Counts on from the first mode source, so the enumerators for the cells must be
        // consecutive: cell 3 is SampleMode1 + 2. The cell values in feedVisuals must be in the
        // same order as the captions.
        lamp->set_source(visual_view::SampleMode1 + cell - 1);
    }
}

// Gives each deck the situation that its caption in buildVisuals promises. The order within a deck
// matters, because opening a track resets some of what was shown before.
void feedVisuals(dj::test::SkinHarness &h, dj::test::FakeCoverProvider &covers)
{
    h.property(dj::AUDIO_LENGTH, 1, dj::test::trackLength(300));
    dj::AudioSongPos positions;
    positions.deckPositions[0] = 0.3;
    h.engine.emitPositions(positions);
    const QString analysed = QStringLiteral("/music/analysed.flac");
    h.property(dj::AUDIO_TRACK_OPENED, 2, analysed);
    dj::AudioAnalyzeData analysis;
    // The analysis carries the path of the track just opened on deck 2, which ties the progress to
    // that track.
    analysis.path = analysed;
    analysis.state = 1;
    analysis.progress = 60;
    h.property(dj::AUDIO_ANALYZE, 2, analysis);
    h.property(dj::AUDIO_TRACK_OPENING, 3, QStringLiteral("/stream/track.flac"));
    // Here the progress comes first and the deck last, the reverse of the property calls around
    // it: 35 on deck 3.
    emit h.engine.reportDownloadProgress(35, 3);

    const QString withCover = QStringLiteral("/music/with cover.mp3");
    // The cover is put in the provider before the track is announced, so it is already there when
    // the view learns of the track.
    covers.held.insert(withCover);
    covers.cache.insert(withCover, galleryCover());
    h.property(dj::AUDIO_TRACK_OPENED, 4, withCover);

    h.property(dj::AUDIO_CUE, 1, dj::test::cue(1, 2));
    h.property(dj::AUDIO_CUE, 1, dj::test::cue(2, 4, 4.0f));
    h.property(dj::AUDIO_CUE, 1, dj::test::cue(3, 7, 8.0f, true));

    dj::AUDIODeckSamplersInfo samplers;
    samplers.samplerSlots.resize(1);
    samplers.samplerSlots[0].cellNames = QStringList{QStringLiteral("red"), QStringLiteral("blue"),
                                                      QStringLiteral("lime")};
    // Names and values run in parallel, one entry per cell, and both belong to the single slot of
    // deck 1.
    samplers.samplerSlots[0].cellValues = {int(dj::SampleType::TriggerLoop), int(dj::SampleType::Gate),
                                           int(dj::SampleType::Toggle)};
    h.property(dj::AUDIO_DECK_SAMPLERS, 1, samplers);

    // Levels last: a track opening on a deck puts its meters at rest.
    dj::test::feedLevelsAndProgress(h);
}

// Deck 4 serves the pickers and the buttons lit by the engine, apart from the other sections' deck 1.
constexpr int kFeedbackDeck = 4;

dj::view::SvgView *svgView(Gallery &g, const QString &caption, const QString &image, dj::UIActionEnum action,
                           bool checkable, QSize size)
{
    auto *view = g.add(caption, new dj::view::SvgView(g.parent()), size);
    view->set_svg_action(dj::view::vectorImagePath(image), action, QStringLiteral("0"), checkable);
    // The help view stands for the whole program and gets no deck. The others start on the
    // feedback deck, and a caller can still move one elsewhere afterwards.
    if (action != dj::UI_ABOUT)
        view->set_deck(kFeedbackDeck);
    return view;
}

// The list an effect picker opens, drawn apart: it is a window of its own.
QPixmap openPopupPicture()
{
    // The host is declared before the box, so the box is destroyed first and takes itself off its
    // parent before the host goes.
    QWidget host;
    host.resize(90, 30);
    dj::view::SuperBox box(&host, dj::UI_EFFECT_SELECT, dj::view::SuperBox::packOffsets(2, 3), true);
    for (const char *name : {"Echo", "Flanger", "Reverb", "Gate"})
        box.addItemWithData(QLatin1String(name), QVariant());
    // The chosen entry is index 2, Reverb, while the row set further down is 1, Flanger, so the
    // list shows the chosen and the current row apart.
    box.setCurrentIndex(2);
    box.setGeometry(0, 0, 80, 22);
    host.show();
    box.showPopup();
    box.showPopupIfNeeded();
    box.popup()->setCurrentRow(1);
    // The list has to be grabbed while it is still open. The pixmap is a picture of its own and
    // outlives the box and the host.
    const QPixmap picture = box.popup()->grab();
    box.hidePopup();
    return picture;
}

// A button of the feedback deck: its definition names the deck as %1. The
// deck panel builds some buttons empty and gives them their definition after.
struct DeckExhibit
{
    const char *caption;
    const char *definition;
    QSize size;
    // When true, the view is added with an empty definition and parses the real one afterwards.
    // When false, the constructor gets it at once.
    bool builtEmpty;
};

void addDeckButtons(Gallery &g, std::initializer_list<DeckExhibit> exhibits)
{
    for (const DeckExhibit &e : exhibits) {
        // Every %1 in the definition is replaced, so "deck/top/deck%1;%1;" becomes
        // "deck/top/deck4;4;". Names such as %effect1 survive, because a letter and not a digit
        // follows their percent sign.
        const QString definition = QString::fromLatin1(e.definition).arg(kFeedbackDeck);
        auto *view = g.add(QLatin1String(e.caption), new button_view(g.parent(), e.builtEmpty ? QString() : definition),
                           e.size);
        if (e.builtEmpty)
            view->parse_definition(definition);
    }
}

void buildPickersAndSvgViews(Gallery &g)
{
    g.section(QStringLiteral("Pickers, SVG skin buttons and engine feedback"));
    addDeckButtons(
        g, {{"effect picker",
             "#000000;%1;effect_select;1;%effect1;#ffffff;Roboto,8,-1,5,50,0,0,0,0,0;53;10;0;0;center", QSize(80, 22),
             false},
            {"filter picker, compact",
             "mixer/mixer_check_box;%1;browse_filter_fx;0;;#b3b3b3;Roboto Medium,-1,9,5,75,0,0,0,0,0;37;10;0;0;center;"
             "125;4",
             QSize(46, 22), false},
            {"sampler pages",
             "deck/sampler/no_selector;%1;set_number_of_sampler_pages;0;%samplers_per_page;#b3b3b3;"
             "Open Sans,10,-1,5,75,0,0,0,0,0;38;17;0;0;left",
             QSize(38, 20), false},
            {"deck mode", "deck/top/deck%1;%1;set_deck_mode;1;;;;;;;;", QSize(29, 42), true},
            {"sampler quantize", "deck/arrow_loop;%1;sampler_quantization_size;0;;;;;;;;", QSize(12, 9), true}});
    // The open list is a window of its own and would not appear in a shot of the gallery, so its
    // picture is added instead.
    g.addPicture(QStringLiteral("popup list, open"), openPopupPicture());

    svgView(g, QStringLiteral("SVG view, lit"), QStringLiteral("deck/play"), dj::UI_PLAY_PAUSE, true, QSize(41, 22));
    svgView(g, QStringLiteral("SVG loop view, lit"), QStringLiteral("deck/loop_on_off"), dj::UI_LOOP, true,
            QSize(41, 22));
    // Has the same image and action as the lit view but is moved to deck 3, which the feeds here
    // give a saved loop and no running one, so it stays dark.
    svgView(g, QStringLiteral("SVG loop view, dark"), QStringLiteral("deck/loop_on_off"), dj::UI_LOOP, true,
            QSize(41, 22))
        ->set_deck(3);
    svgView(g, QStringLiteral("help view"), QStringLiteral("title/help"), dj::UI_ABOUT, false, QSize(28, 28));

    // None of these is selected by hand, so they light up when feedPickersAndFeedback reports the
    // kill, the loop and the sync for their deck, and stay dark if that path breaks.
    addDeckButtons(g, {{"kill, lit by engine",
                        "mixer/mixer_check_box_red;%1;kill_high;0;high;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;37;10;0;0;"
                        "center;125;4",
                        QSize(46, 11), false},
                       {"loop out, lit by engine", "deck/loop_out;%1;loop_out;auto;;;;;;;;", QSize(24, 22), false},
                       {"sync, lit by engine", "deck/top/sync;%1;sync;0;;;;;;;;", QSize(50, 18), false}});
}

// What the engine would have reported for the pickers and lit buttons.
void feedPickersAndFeedback(dj::test::SkinHarness &h)
{
    const int deck = kFeedbackDeck;
    dj::AUDIOEffects effects;
    for (const char *name : {"Echo", "Flanger", "Reverb"}) {
        dj::AUDIOEffectInfo effect;
        // The id is the size of the list before the effect is added, so Echo gets 0, Flanger 1 and
        // Reverb 2. Id and place in the list agree, and the slot's 2 below means Reverb either
        // way.
        effect.id = effects.effects.size();
        effect.name = QLatin1String(name);
        effects.effects.append(effect);
    }
    effects.slotEffects = {2};
    h.property(dj::AUDIO_EFFECTS, deck, effects);
    dj::AUDIODoubleEffects filters;
    filters.names = QStringList{QStringLiteral("Reverb"), QStringLiteral("Low pass")};
    filters.current = 1;
    h.property(dj::AUDIO_FILTER_EFFECTS, deck, filters);
    dj::SamplerPageInfo pages;
    pages.pageCount = 2;
    h.property(dj::AUDIO_SAMPLER_PAGES, deck, pages);
    h.property(dj::AUDIO_DECK_MODE, deck, 0);
    h.property(dj::AUDIO_SAMPLER_QUANTIZE_SIZE, deck, 0.5);
    h.property(dj::AUDIO_PLAY_STATE, deck, 0);
    dj::AUDIOLoop loop;
    loop.start = 12.0;
    // Four beats at a tempo of 128 last 4 * 60 / 128 = 1.875 seconds, so the length and the beat
    // count tell the same story.
    loop.length = 1.875;
    loop.beats = 4;
    h.property(dj::AUDIO_LOOP, deck, loop);
    h.property(dj::AUDIO_KILL_TREBLE, deck, 1);
    // Being switched to sync and being in sync are separate reports, and both are sent for the
    // sync button.
    h.property(dj::AUDIO_SYNC, deck, true);
    h.property(dj::AUDIO_IN_SYNC, deck, true);
}

// What the engine would have reported by the time the picture is taken.
void feed(dj::test::SkinHarness &h)
{
    // The track goes in before the other reports, so that whatever its loading resets is over by
    // the time they arrive.
    dj::test::loadAnalysedTrack(h, QStringLiteral("/music/gallery.mp3"), 127.99996, 5);
    dj::UIDJError error;
    error.code = 3;
    error.text = QStringLiteral("No output device: check the audio settings");
    error.priority = 5;
    h.error(dj::DJ_ERROR_OUTPUT_SETUP, 0, error);

    // Channel 0 is used for what belongs to no deck: the crossfader and the master and headphone
    // volumes, as well as the error above.
    h.property(dj::AUDIO_CROSSFADER, 0, position(11000));
    h.property(dj::AUDIO_DECK_VOLUME, 1, position(24000));
    dj::FullPitchInfo pitch;
    pitch.blocks[1].pitch = position(20000);
    pitch.blocks[1].ratio = 1.0;
    pitch.blocks[1].tempo = 127.99996;
    h.property(dj::AUDIO_PITCH, 1, pitch);
    // Both reports are needed, and in this order: the plain one places the thumb at 9000, and the
    // pending one then asks for 26000.
    h.property(dj::AUDIO_DECK_VOLUME, 3, position(9000));
    h.property(dj::AUDIO_DECK_VOLUME, 3, position(26000, true));
    h.property(dj::AUDIO_GAIN, 1, position(24000));
    h.property(dj::AUDIO_MASTER_VOLUME, 0, position(21000));
    h.property(dj::AUDIO_HEADPHONE_VOLUME, 0, position(16000));
    h.property(dj::AUDIO_SOFT_HEADPHONE_VOLUME, 0, false);
    h.property(dj::AUDIO_GAIN, 2, position(23000));
    h.property(dj::AUDIO_EFFECT_LIMIT, 1, dj::AUDIOEffectLimitInfo{0, 1, 6000, 1});
    h.property(dj::AUDIO_EFFECT_LIMIT, 1, dj::AUDIOEffectLimitInfo{0, 0, 25000, 1});
}

} // namespace

// Builds every section, connects the views, plays the reports to them and then takes one picture.
// Reports sent before the views are connected would not reach them, so the three phases must stay
// in this order.
TEST(SkinGallery, EveryViewInEveryStateIsDrawnWholeAndUnclipped)
{
    // The skin definitions name their fonts, so the substitutes must be in place before the first
    // view is built.
    dj::view::installFontSubstitutes();
    // Declared before the gallery, so it outlives the views that may ask it for covers.
    dj::test::FakeCoverProvider covers;
    Gallery g;
    buildTextZones(g);
    buildButtons(g);
    buildSvgButtons(g);
    buildSliders(g);
    // Created before the song position views and kept to the end of the test, because the changed
    // settings must still hold when the picture is painted.
    SongPositionSettings songPositionSettings;
    buildSongPositions(g);
    buildVisuals(g);
    buildPickersAndSvgViews(g);
    g.connectViews();
    feed(g.harness);
    feedVisuals(g.harness, covers);
    feedSongPositions(g.harness);
    // Comes after feedVisuals, which opens a track on deck 4, the deck that this feed lights up.
    feedPickersAndFeedback(g.harness);

    // An environment variable can name another place for the picture. If it is unset, the path
    // built into the test is used.
    const QImage shot = g.showAndSave(QStringLiteral("Skin gallery"),
                                      qEnvironmentVariable("QUAVEX_GALLERY_PNG", QStringLiteral(QUAVEX_GALLERY_DEFAULT_PNG)));
    // Checks the very image that was saved, so a failure can be looked up in the picture.
    g.expectDrawnWhole(shot);
}
