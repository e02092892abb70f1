// The help topic texts and the balloons help mode shows with them.

#include "view/window/gui_view.h"

#include "common/maker_address.h"
#include "view/tour/help_overlay.h"

#include <QCoreApplication>

namespace dj::view {

namespace {

// The fragments of the rich texts, each a piece of its own.
const char *const h3 = "<h3 align=\"center\">";
const char *const h3e = "</h3>";
const char *const br = "<br>";
const char *const b = "<b>";
const char *const be = "</b>";
const char *const h4 = "<h4 style=\"margin-top: 0.33em; margin-bottom: 0.33em;\">";
const char *const h4e = "</h4>";
// Indented by 1em and without vertical margins, so that several of these paragraphs in a row read
// as a plain list, as in the hSettings topic.
const char *const p = "<p style=\"margin-top: 0em; margin-bottom: 0em; margin-left: 1em;\">";
const char *const pe = "</p>";
const char *const ae = "</a>";
// A piece that opens a link names the address's setting after this mark.
const char linkMark = '@';

using Pieces = QStringList;

// Tags and wording stay in separate pieces because topic_text translates piece by piece; a
// translation entry then holds just the words. For "LOOPS" the result is three pieces: the opening
// tag, the word and the closing tag.
Pieces title(const char *text)
{
    return {h3, text, h3e};
}

// A sub-heading with the sentence under it.
Pieces heading(const char *name, const char *sentence)
{
    // A heading tag forms a block of its own, so the sentence starts on a new line without a break
    // piece, and a heading that follows needs none before it either.
    return {h4, name, h4e, sentence};
}

// Bold text runs on within the line, so unlike heading this ends with a break. The sentence
// follows the bold name directly and has to bring its own leading space.
Pieces bold(const char *name, const char *sentence)
{
    return {b, name, be, sentence, br};
}

// The first piece is the mark plus a name, not an address: link("twitter", "Twitter") gives
// "@twitter", "Twitter" and the closing tag. topic_text turns the first into the opening tag, so
// the topics store no addresses and translators see only the label.
Pieces link(const char *address, const char *label)
{
    return {QLatin1Char(linkMark) + QLatin1String(address), label, ae};
}

// Turns the name after the mark into an address. "site" has no test of its own and is served by
// the last line, which also means that a misspelt name opens the web site instead of failing. A
// new link name needs a branch here.
QString linkAddress(const QString &name)
{
    if (name == QLatin1String("manual"))
        return maker_address::manual();
    if (name == QLatin1String("twitter"))
        return maker_address::twitter();
    if (name == QLatin1String("facebook"))
        return maker_address::facebook();
    if (name == QLatin1String("ableton"))
        return maker_address::abletonLink();
    if (name == QLatin1String("openkey"))
        return maker_address::openKey();
    return maker_address::site();
}

// Shared by the hHotcue topic and by performanceText, which puts its own heading in front; so this
// text brings no title and ends without a break.
Pieces hotcueText()
{
    return {"Pressing an unlit Hotcue button, if there is no Loop active, stores a Cue Point at the current playback position.",
            br,
            "Pressing an unlit Hotcue button, if there is a Loop active, stores a Loop at the current playback position.",
            br,
            br,
            b,
            "Tips",
            be,
            " : With Quantize ON, Hotcues are set on the nearest Beatgrid marker."};
}

// Used twice: as the whole hGridMode topic and as the opening of hBeatgrid. A change here shows in
// both.
Pieces gridModeText()
{
    return {"QUAVEX analyses every track loaded into a deck (Tempo and Key), then automatically set a BeatGrid.",
            br,
            br,
            "To ensure the best benefits of the Beat FXs, Loops, Slicers and other performances tools, the BeatGrid needs to fit perfectly the track loaded into the deck.",
            br,
            br,
            "Grid mode allows to correct a mis-detected beatgrid manually."};
}

// Used by hShrinkExpandBeatgrid and, under a sub-heading, by hBeatgrid. The pieces are joined from
// several lists; the first list names its type because operator+ cannot take a bare braced list.
Pieces shrinkExpandText()
{
    return Pieces{h4, "Buttons :", h4e, "Shrink or expand the space between the beatgrid markers.", br}
           + Pieces{h4, "BPM Window :", h4e, "Type the exact BPM value of the track.", br}
           + Pieces{b, "Tips :", be, " Set the first beat on a downbeat before shrinking or expanding.", br,
                    "Each step changes the tempo by 1 BPM."};
}

// Serves hTapBpmHalfDouble and the matching section of hBeatgrid. It ends without a break, which
// suits both: one ends here and the other goes on with a heading.
Pieces tapText()
{
    return Pieces{h4, "Tap :", h4e, "Tap the tempo of the track with the mouse or the 'B' key.", br}
           + Pieces{h4, "Half/Double BPM :", h4e, "Halves or doubles the BPM of the track.", br}
           + Pieces{b, "Tip :", be, " A BPM range for the analysis can be chosen in the settings."};
}

// Serves hReanalyzeUndo and closes the hBeatgrid topic.
Pieces reanalyzeText()
{
    return {h4, "Reanalyze :", h4e, "Force QUAVEX to analyze the BPM and the Key of the current loaded track.", br,
            h4, "Undo :",      h4e, "Undo the last action."};
}

// Serves both hLoop and hLoops; the second adds a line on quantising after it, so the two topics
// give different texts.
Pieces loopText()
{
    return Pieces{h4, "Automatic Loop", h4e, "(default)", br,
                  "The arrows change the size of the loop by beat division.", br,
                  "The button switches the loop on and off.", br}
           + Pieces{h4, "Manual Loop :", h4e, "IN sets the start of the loop, OUT its end.", br,
                    "The arrows halve or double the length of the loop."};
}

// One text for all the performance mode topics, so that a pad panel explains every mode whichever
// one it shows. The hot cue part is the same list the hHotcue topic uses.
Pieces performanceText()
{
    return Pieces{h4, "HOTCUE :", h4e} + hotcueText() + Pieces{br}
           + heading("LOOP ROLL :", "Holding a pad plays a short loop; the track carries on underneath and resumes where it would have been.")
           + Pieces{br}
           + heading("SLICER :", "Cuts the next beats into eight slices; each pad plays its slice.") + Pieces{br}
           + heading("BEATJUMP :", "Each pad jumps backward or forward by its number of beats.");
}

// Shared by the topics for horizontal and vertical waveforms, which differ in their widget names
// but not in what they explain.
Pieces waveformText()
{
    return heading("Colors :", "Red shows the bass, orange the mids and yellow the highs.") + Pieces{br}
           + heading("Beatgrid :", "White lines mark the beats, red lines the bars every four beats.") + Pieces{br}
           + heading("Playhead :", "White when the track plays or stands on the cue, red when it is paused elsewhere.")
           + Pieces{br}
           + heading("Waveforms Overlays :", "Loops are blue, the slicer green, hot cues red, cue loops green and the cue an orange triangle.")
           + Pieces{br, b, "+ / - :", be, " zoom the waveforms in and out."};
}

// The result also identifies a balloon: help_mode_text builds the same string from this topic, and
// help_balloons(false) files the help button's rectangle under it. Both go through topic_text, so
// they agree as long as the language stays the same between the two calls.
Pieces helpModeText()
{
    return Pieces{"Enable or Disable Help Mode.", br, br, "Follow QUAVEX on line :", br}
           + link("twitter", "Twitter") + Pieces{" - "} + link("site", "QUAVEX web site") + Pieces{" - "}
           + link("facebook", "Facebook") + Pieces{br, br} + link("manual", "Opens the PDF manual by clicking here.");
}

// Fills the table that helpTopics keeps. A key must equal the object name of the widgets it
// explains, letter for letter, because help_balloons searches by it; a renamed widget silently
// loses its balloon.
QMap<QString, Pieces> buildTopics()
{
    QMap<QString, Pieces> topics;
    // insert replaces an entry with the same key, so a key used twice would keep the later text.
    // Inside the lambda "heading" is the parameter and hides the function of that name; the calls
    // further down lie outside it and reach the function.
    auto add = [&topics](const char *key, const char *heading, const Pieces &text) {
        topics.insert(QLatin1String(key), title(heading) + text);
    };
    // The shortest form of a topic: three title pieces and one sentence make a list of four.
    add("hNavigation", "NAVIGATION", {"Load next or previous track"});
    add("hFulltrack", "GLOBAL WAVEFORM",
        {"Displays the entire track's waveform loaded onto the deck.", br, "CUE, HOTCUES and CUE LOOP are also displayed."});
    add("hHotcue", "HOTCUE :", hotcueText());
    // Gathers the texts of the single beat grid topics under sub-headings, so that one widget can
    // explain the whole panel. Sections that come from functions change along with their own
    // topics; the sentences written out here do not.
    add("hBeatgrid", "BEAT GRID",
        gridModeText() + Pieces{br} + heading("SET FIRST BEAT", "Sets the first beatgrid at current playback position.")
            + heading("MOVE BEATGRID LEFT", "Moves the whole beatgrid the the left side, with slow or fast steps.")
            + heading("MOVE BEATGRID RIGHT", "Moves the whole beatgrid the the right side, with slow or fast steps.")
            + Pieces{h4, "SHRINK/EXPAND BEATGRID", h4e} + shrinkExpandText()
            + Pieces{h4, "TAP BPM - HALF/DOUBLE", h4e} + tapText() + Pieces{h4, "REANALYZE - UNDO", h4e}
            + reanalyzeText());
    add("hLoop", "LOOPS", loopText());
    add("hBeatjump", "BEATJUMP",
        {"BeatJump allows to Jump from a perfect Beat value, backward or forward. Perfect for re-catching a Phrase.", br,
         "Press top buttons to jump one Beats.", br, "Press bottom buttons to jump the loop size Beats."});
    add("hLayoutSelection", "LAYOUT SELECTION",
        heading("2Deck Horizontal :", "Two decks with horizontal waveforms.")
            + heading("2Deck Vertical :", "Two decks with vertical waveforms.")
            + heading("2Deck Horizontal + 2 Samplers :", "Two decks and their samplers, horizontal waveforms.")
            + heading("2Deck Vertical + 2 Samplers :", "Two decks and their samplers, vertical waveforms.")
            + heading("4Deck Horizontal :", "Four decks with horizontal waveforms.")
            + heading("4Deck Vertical :", "Four decks with vertical waveforms.")
            + heading("Browser :", "A large track browser above two small decks.")
            + heading("Prepare :", "One deck to prepare tracks: cues, loops and beat grid."));
    add("hFxPanelSwitch", "FX PANEL SWITCH", {"Display or Hide the Effects Panel"});
    add("hMixerPanelSwitch", "MIXER PANEL SWITCH", {"Display or Hide the Mixer and the Crossfader Panel"});
    add("hRecordPanelSwitch", "RECORD PANEL SWITCH", {"Display or Hide the Recording Panel"});
    // link returns a list, so it is joined in between two others; the single space at the end of
    // the first list keeps the link apart from the bold question.
    add("hAbletonLink", "ABLETON LINK",
        Pieces{"The button joins or leaves the Link network.", br, br, b, "What is Link ?", be, " "}
            + link("ableton", "(Learn more)")
            + Pieces{br, "Link-enabled programs follow the tempo of the master deck, and vice versa."});
    add("hMasterLevelOutput", "MASTER LEVEL OUTPUT",
        {"The knob sets the level of the sound sent to the audience.", br, br, b, "Tips :", be,
         " Keep the meter out of the red zone.", br, b, "Tips :", be,
         " With a controller that has a hardware mixer, turn this knob fully up."});
    add("hMidiControl", "MIDI CONTROL",
        {"When the MIDI Symbol is blinking, it indicates that QUAVEX is receiving data from a MIDI controller."});
    add("hBatteryLevelStatus", "BATTERY LEVEL STATUS",
        {"Indicates the amount of charge of your computer's battery.", br, h4, "Tips :", h4e,
         "When mixing with a Laptop, always consider to use it with a power supply plugged.", br, br,
         "Disable USB power saving options and screensaver to avoid any unwanted Midi or Audio disconnection."});
    // The slowing down described here is what GUIView::update_loop does: from a load of 0.5 it
    // draws on every 2nd tick, from 0.75 on every 4th.
    add("hAudioCpuLoadMeter", "AUDIO CPU LOAD METER",
        Pieces{"Shows the load of the audio processing.", br,
               "When it is too high, QUAVEX slows the interface down to keep the sound clean.", br, br, b, "Tips :",
               be, " Close the other programs while mixing.", br}
            + link("site", "Click here to follow our computer optimization guide for mixing."));
    // The shortcut named here is the one the GUIView constructor sets up with Qt::CTRL and
    // Qt::Key_Comma; Qt maps CTRL to the Command key on macOS. The guillemets are written as
    // entities, since the text is shown as rich text.
    add("hSettings", "SETTINGS",
        {"Opens the settings, where you can set :", p, "the audio devices and their routing", pe, p,
         "the controllers and the keyboard", pe, p, "the decks, the mixer and the browser", pe, p,
         "the recording", pe, br, b, "Tip :", be, " Open them with &laquo; Ctrl + , &raquo; (cmd + , on MacOS)."});
    // This key also stands in helpButtonTexts. help_balloons(true) takes the news text from there,
    // help_balloons(false) this topic, both for the same button.
    add("hHelpMode", "HELP MODE", helpModeText());
    add("hEffectsRack", "EFFECTS RACK",
        Pieces{"Two effect racks of three effects each.", br}
            + heading("Fx Name :", "Chooses the effect.") + heading("ON :", "Switches the effect on and off.")
            + heading("Parameter Knob :", "Sets the effect's parameter.")
            + heading("DryWet :", "Mixes the effect with the original sound.")
            + heading("MacroFX :", "Drives the three effects of the rack at once.")
            + heading("Deck Assign 1-2-3-4 :", "Chooses the decks the rack plays on."));
    // This topic and the next have the same title and body, so their finished texts are equal and
    // their widgets' rectangles end up under one key in help_balloons.
    add("hHHighResolutionWaveforms", "HIGH RESOLUTION WAVEFORMS", waveformText());
    add("hVHighResolutionWaveforms", "HIGH RESOLUTION WAVEFORMS", waveformText());
    // Each bold entry ends with its own break, so the entries are joined without a break piece
    // between them.
    add("hDeckSelection", "DECK SELECTION",
        Pieces{"Chooses what the deck is :", br} + bold("Track Player :", " plays a track.")
            + bold("Grid :", " plays the samples of a grid.")
            + bold("Multilayer Sampler :", " plays up to four layers of samples.")
            + bold("External Source :", " plays a line or microphone input."));
    add("hDeckHeading", "DECK HEADING",
        bold("Track Title :", " the title of the loaded track.") + bold("Artist Name :", " its artist.")
            + bold("Remaining/Elapsed Time :", " click to switch between them.")
            + bold("Cover :", " the track's cover art."));
    // The examples follow the rule in the sentence before: 3m/3d keeps the number and changes the
    // letter, 1m/2m goes one number up, and 12d/1d does the same across the end, where 12 is
    // followed by 1.
    add("hMusicalKey", "MUSICAL KEY",
        Pieces{"The key of the analysed track in Open Key notation "} + link("openkey", "(learn more)")
            + Pieces{br, br, "Tracks mix harmonically with the same number, one number up or down, or the other letter :",
                     br, " 3m/3d , 1m/2m , 12d/1d", br, br}
            + bold("Key Changing Arrows :", " shift the key of the track up or down."));
    // The last bold entry already ends its line, so the break before the tip adds an empty line.
    // Other topics that close with a tip use the same pattern.
    add("hSynchronizationArea", "SYNCHRONIZATION AREA",
        bold("MASTER Button :", " makes this deck the tempo master.")
            + bold("SYNC Button :", " matches this deck's tempo and phase to the master.")
            + bold("Phase Meter :", " the top orange beat lights are the master, the lower ones this deck.")
            + Pieces{br, b, "Tip :", be, " When the lights move together, the decks are in phase."});
    // The last piece here holds a closing tag together with its sentence, so a translation of that
    // piece has to contain the tag as well.
    add("hGlobalWaveform", "GLOBAL WAVEFORM",
        Pieces{"The waveform of the whole track, with its cues.", br, "Clicking moves the playhead.", br, br}
            + bold("Colors :", " red is the bass, orange the mids, yellow the highs.")
            + Pieces{h4, "Amplitude :", "</h4>Little Amplitude means the part of the track is quiet."});
    add("hVirtualJog", "VIRTUAL JOG",
        bold("Virtual Jogwheel Platter Ring :", " turns once for every turn of a record platter.")
            + Pieces{"In Slip Mode, the Ring Color is inverted.", br}
            + bold("BPM :", " the tempo the deck plays at.")
            + bold("Percentage :", " the tempo change from the track's own tempo."));
    add("hKeylockSlipQuantize", "KEYLOCK - SLIP - QUANTIZE",
        bold("Keylock :", " keeps the key when the tempo changes.")
            + bold("Slip :", " the track runs on silently under scratches, loops and cues, and plays on from there.")
            + bold("Quantize :", " cues, loops and hot cues snap to the nearest beat."));
    // At -100% nothing is left of the track's own tempo, since 100 - 100 = 0, which is why the
    // text says that the track stops.
    add("hTempoFader", "TEMPO FADER",
        bold("Tempo Fader :", " changes the tempo of the deck.")
            + bold("Tempo Range :", " sets the range of the fader.")
            + Pieces{"Available values are : 6%, 8%, 10%,12%,16%, 20%, 25%, 33%, 50%, 100%.", br,
                     "Applying a -100% stops the track."});
    add("hTransport", "TRANSPORT",
        bold("Play/Pause :", " starts and pauses the track.")
            + bold("CUE :", " in pause, sets the cue point; hold it to preview; press it while playing to return to the cue.")
            + Pieces{br, b, "Tip :", be, " The cue point is saved in the audio files and in the database."});
    add("hLoops", "LOOPS", loopText() + Pieces{br, b, "Quantize ON :", be, " loops start and end on the beats."});
    // These four topics share title and body and therefore one finished text. help_balloons keeps
    // a rectangle for each visible widget under that text, so none overwrites another.
    add("hHCPerformanceModes", "PERFORMANCE MODES", performanceText());
    add("hLRPerformanceModes", "PERFORMANCE MODES", performanceText());
    add("hSPerformanceModes", "PERFORMANCE MODES", performanceText());
    add("hBJPerformanceModes", "PERFORMANCE MODES", performanceText());
    add("hGridMode", "GRID MODE", gridModeText());
    // The first sentence is worded exactly as in hBeatgrid, so one translation entry serves both.
    // Changing it in one place means changing it in the other too.
    add("hSetFirstBeat", "SET FIRST BEAT",
        {"Sets the first beatgrid at current playback position.", br, h4, "Tip :", h4e,
         "Setting the first beatgrid is also useful to set the first beat counter to 1.1 Bars"});
    // This sentence and the one in the next topic also stand in hBeatgrid with the same wording
    // and share their translations with it.
    add("hMoveBeatgridLeft", "MOVE BEATGRID LEFT", {"Moves the whole beatgrid the the left side, with slow or fast steps."});
    add("hMoveBeatgridRight", "MOVE BEATGRID RIGHT",
        {"Moves the whole beatgrid the the right side, with slow or fast steps."});
    add("hShrinkExpandBeatgrid", "SHRINK/EXPAND BEATGRID", shrinkExpandText());
    add("hTapBpmHalfDouble", "TAP BPM - HALF/DOUBLE", tapText());
    add("hReanalyzeUndo", "REANALYZE - UNDO", reanalyzeText());
    add("hMixer", "MIXER",
        bold("GAIN :", " sets the input level of the channel; the auto-gain button sets it from the track's loudness.")
            + bold("3-BAND EQUALIZER :", " HI, MID and LOW, each with a kill switch.")
            + bold("DUAL FILTER :", " turned left a low-pass filter, turned right a high-pass filter.")
            + bold("FILTER FX:", " chooses the effect of the filter knob.")
            + bold("CUE BUTTON :", " sends the channel to the headphones.")
            + bold("CHANNEL VOLUME FADER :", " sets the channel's volume.")
            + Pieces{br, b, "Tip :", be, " Keep the level meters out of the red."});
    add("hCrossfader", "CROSSFADER",
        Pieces{"By default decks 1 and 3 play on the left, decks 2 and 4 on the right.", br}
            + bold("Crossfader Assign Buttons :", " choose the side of each deck.")
            + Pieces{br, b, "Tips :", be, " An unassigned deck is not affected by the crossfader.", br,
                     "The curve is set in the mixer settings."});
    add("hHeadphoneControls", "HEADPHONE CONTROLS",
        bold("Mixing :", " turned left you hear the cue, turned right the master.")
            + bold("Level :", " the headphones' volume.")
            + Pieces{br, b, "Tip :", be, " With a controller that has its own headphone volume, use that one."});
    add("hRecordingPanel", "RECORDING PANEL",
        {b, "Rec button :", be, " Starts and stops recording of the mix.", br,
         "The recording can be saved in an uncompressed format (WAV), compressed (Ogg Vorbis format).", br, br,
         "Tip : The compression quality can be adjusted in the Recording settings."});
    // Combines all the forms: plain sentences with breaks, bold entries that end their own lines,
    // and a tip set off by an empty line.
    add("hMultilayerSampler", "MULTILAYER SAMPLER",
        Pieces{"Four samplers per deck, each with up to four layers and its volume.", br,
               "Choose a layout of 16, 8 or 4 samplers.", br}
            + bold("Quantization (Q) :", " samples start on the beat.")
            + bold("Keylock :", " samples keep their key at any tempo.")
            + bold("Sample Pack Editor :", " edits the deck's sample pack.")
            + bold("Save/Export :", " saves or exports the sample pack.")
            + Pieces{br, b, "Tips :", be, " A slot holds at most 30 seconds.", br,
                     "Drag a deck heading onto the sampler to extract a loop."});
    return topics;
}

} // namespace

const QMap<QString, QStringList> &GUIView::helpTopics()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The pieces are stored untranslated; topic_text translates them at each call and thus
    // follows a change of language.
    static const QMap<QString, QStringList> topics = buildTopics();
    return topics;
}

// Joins the pieces in order without adding anything between them, so spaces and breaks have to be
// in the pieces. "@manual" becomes an opening link tag, while other pieces go through the
// translator. A visible text must not begin with the mark, or it would be taken for a link.
QString GUIView::topic_text(const QStringList &pieces)
{
    QString text;
    for (const QString &piece : pieces) {
        if (piece.startsWith(QLatin1Char(linkMark)))
            text += QStringLiteral("<a href = \"%1\" style=\"color: #ffffff; text-decoration: underline;\">")
                        .arg(linkAddress(piece.mid(1)).toHtmlEscaped());
        else
            text += QCoreApplication::translate("dj::view::GUIView", piece.toUtf8().constData());
    }
    return text;
}

QString GUIView::help_mode_text() const
{
    return topic_text(helpTopics().value(QStringLiteral("hHelpMode")));
}

QMultiMap<QString, QRect> GUIView::help_balloons(bool buttonsOnly) const
{
    // The finished text is the key and a multimap is needed, because several widgets can share one
    // object name and several topics one text.
    QMultiMap<QString, QRect> balloons;
    const QStringList keys = buttonsOnly ? helpButtonTexts.keys() : helpTopics().keys();
    for (const QString &key : keys) {
        // Searches all levels below the window, so widgets deep inside the panels are found as
        // well. A key without a widget gives an empty list and adds nothing.
        const QList<QWidget *> widgets = findChildren<QWidget *>(key);
        const QString text = buttonsOnly ? helpButtonTexts.value(key) : topic_text(helpTopics().value(key));
        for (QWidget *widget : widgets) {
            // isVisible is also false when a parent is hidden, so a panel that is switched off
            // gets no balloons, and neither does anything before the window itself is shown.
            if (!widget->isVisible())
                continue;
            // mapTo converts the widget's top left corner to window coordinates: at (10, 20)
            // inside a panel at (100, 50) it becomes (110, 70).
            balloons.insert(text, QRect(widget->mapTo(this, QPoint(0, 0)), widget->size()));
        }
    }
    return balloons;
}

void GUIView::collect_help_balloons(bool buttonsOnly)
{
    // The rectangles are a snapshot of the present layout. They do not follow a resize or a
    // switched panel, so this has to run again after such a change, and before the overlay is
    // shown, as receive_action does.
    helpOverlay->setTopics(help_balloons(buttonsOnly));
}

Help *GUIView::help_overlay() const
{
    return helpOverlay;
}

} // namespace dj::view
