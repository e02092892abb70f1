/*
 * Feeds one deck's reported properties and play position into a WaveformDisplay and owns the
 * widget that draws it. Reports update the stored cues, beats, loops and flags, whose times in
 * seconds become fractions of the track length on their way to the display; each display tick then
 * moves the play position. The drawing widget can be exchanged while running: Vulkan when an
 * instance is given, otherwise a processor painter that gives way to OpenGL after its first frame.
 * Mouse drags travel the other way, out as scratch actions. A view built for a deck outside 1 to 4
 * has no display, renderer or logos.
 */
#include "view/waveform/rhythm_view.h"

#include "common/app_settings.h"
#include "view/logos/logo_view.h"
#include "view/skin/engine_access.h"
#include "view/skin/skin_definition.h"
#include "view/waveform/gl_waveform_widget.h"
#include "view/waveform/painted_waveform_widget.h"
#include "view/waveform/vulkan_window.h"
#include "view/waveform/waveform_display.h"

#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

// Drops load into the deck; the zone's channel follows the view's deck.
const QString kDropZone = QStringLiteral("1;0");
constexpr int kLogoWidth = 19;
constexpr int kLogoHeight = 28;
constexpr int kVerticalWidth = 48;
constexpr int kLargestAlertSeconds = 120;
constexpr int kLargestCueNumber = 999;
constexpr double kGhostDistance = 0.0001;
// An alert start no position reaches: a deck that does not play never alerts.
constexpr double kNoAlert = 10.0;
// A position that moved further in one tick jumped: the Vulkan view anchors again.
constexpr double kResyncSeconds = 0.5;
constexpr double kScratchScale = 32766.0 / 1.8181818181818181;

bool isDeck(int deck)
{
    return deck >= 1 && deck <= 4;
}

// Sample packs and playlists reach a deck as paths too; they have no waveform.
bool isTrackPath(const QString &path)
{
    for (const char *suffix : {"djs", "xml", "djz"}) {
        if (path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

} // namespace

rhythm_view::rhythm_view(QWidget *parent, const QString &definition, QVulkanInstance *instance)
    : dropzone_view(parent, kDropZone)
{
    const SkinDefinition d(definition);
    m_deck = d.channel(1);
    m_font = d.font(2);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&app_settings::instance(), &app_settings::settings_changed, this, &rhythm_view::app_settings_changed);
    read_general_settings();
    // Such a view stops here: it listens only for the master deck, and with deck 0 its mouse
    // presses are sent to that deck.
    if (!isDeck(m_deck))
        return;
    dropzone_view::set_deck(m_deck);

    const QString logo = QStringLiteral("waveform/%1").arg(m_deck);
    m_first_logo = new logo_view(this, logo);
    m_second_logo = new logo_view(this, logo);
    for (logo_view *each : {m_first_logo, m_second_logo})
        each->setFixedSize(kLogoWidth, kLogoHeight);
    m_display = new WaveformDisplay(m_font, this);
    if (instance) {
        auto *vulkan = new VulkanWaveformWidget(m_display, instance, this, m_deck - 1);
        // Queued because leave_vulkan deletes the Vulkan widget, which must not happen while its
        // window is still inside the call that emits the signal.
        connect(vulkan->vulkanWindow(), &VulkanWindow::failed, this, &rhythm_view::leave_vulkan,
                Qt::QueuedConnection);
        m_renderer = vulkan;
    } else {
        m_renderer = new_painted_renderer();
    }
    // Direct, so that the new labels have reached the display when the emit returns; the processor
    // painter emits this in the middle of its paint event and draws right afterwards.
    connect(m_display, &WaveformDisplay::updateCueTexture, this, &rhythm_view::update_cue_labels,
            Qt::DirectConnection);

    auto *grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // The renderer takes the one cell that stretches; one logo sits above it for vertical views
    // and the other to its left for horizontal ones.
    grid->addWidget(m_second_logo, 0, 1, Qt::AlignCenter);
    grid->addWidget(m_first_logo, 1, 0, Qt::AlignCenter);
    grid->addWidget(m_renderer, 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    set_vertical(false);
}

rhythm_view::~rhythm_view() = default;

QWidget *rhythm_view::new_painted_renderer()
{
    // Drawn on the processor until its first frame is on the screen, then
    // with OpenGL where a context can be made: the window shows without
    // waiting for OpenGL's start (the driver, a context and shaders per view).
    auto *painted = new PaintedWaveformWidget(m_display, this);
    // Queued because the signal comes from inside the painter's paint event and start_opengl may
    // delete that painter; the call then runs only after the paint has ended.
    connect(painted, &PaintedWaveformWidget::firstPainted, this, &rhythm_view::start_opengl, Qt::QueuedConnection);
    return painted;
}

void rhythm_view::replace_renderer(QWidget *renderer)
{
    // replaceWidget hands back the old layout item, which the caller owns; deleting it leaves the
    // old widget alive, so that one is deleted separately. Qt drops the signal connections of the
    // deleted objects, and pointers taken from the old renderer are invalid from here on.
    delete layout()->replaceWidget(m_renderer, renderer);
    delete m_renderer;
    m_renderer = renderer;
    renderer->show();
}

void rhythm_view::leave_vulkan()
{
    // Shared by all views, so the message appears once per run even when several decks lose
    // Vulkan.
    static bool told = false;
    if (!told) {
        told = true;
        qInfo("Vulkan cannot draw the waveforms any more; they draw with OpenGL");
    }
    // Goes through the processor painter again, so the deck keeps a waveform while OpenGL is
    // started or if it cannot be.
    replace_renderer(new_painted_renderer());
}

void rhythm_view::start_opengl()
{
    OpenGLStartGate &gate = OpenGLStartGate::instance();
    if (gate.held()) {
        // Tries again when the gate opens; the unique connection keeps repeated calls from
        // queueing up several starts.
        connect(&gate, &OpenGLStartGate::letGo, this, &rhythm_view::start_opengl, Qt::UniqueConnection);
        return;
    }
    // Without this, a later letGo would run the start again and replace a working OpenGL widget.
    disconnect(&gate, nullptr, this, nullptr);
    // The processor painter then simply stays as the renderer.
    if (!GLWaveformWidget::available())
        return;
    replace_renderer(new GLWaveformWidget(m_display, this));
}

void rhythm_view::read_general_settings()
{
    const qint32 alert = app_settings::instance().current_cfg_general.get()->song_end_alert;
    // Seconds before the end at which the alert begins; 0 moves its start to the very end of the
    // track.
    m_alert_seconds = std::clamp(alert, 0, kLargestAlertSeconds);
    m_slip_display = app_settings::instance().show_slip_position;
}

void rhythm_view::connect_to_view(QObject *view)
{
    dropzone_view::connect_to_view(view);
    m_feed.setInterests(interests());
    m_feed.attach(view, this);
    // Runs received_anim_position_changed on each display tick; the reports above only store state
    // and mark it pending, and this is what moves the play position.
    connect(view, SIGNAL(vsyncUpdate()), this, SLOT(received_anim_position_changed()), Qt::DirectConnection);
    m_pending.attach(view);
    m_moving.attach(view);
    if (VulkanWindow *vulkan = vulkan_window()) {
        // The display tick paces the Vulkan frames; a change wakes it.
        connect(view, SIGNAL(vsyncUpdate()), vulkan, SLOT(update()), Qt::DirectConnection);
        // The window is the context object, so this connection ends with it when leave_vulkan
        // replaces the renderer.
        connect(m_display, &WaveformDisplay::changed, vulkan, [this] {
            m_moving.set();
            m_moving.take();
        });
    }
}

// Null while the painter or OpenGL draws. Ask for it at each use instead of keeping the pointer,
// since replace_renderer can delete the window between two calls.
VulkanWindow *rhythm_view::vulkan_window() const
{
    auto *vulkan = qobject_cast<VulkanWaveformWidget *>(m_renderer);
    return vulkan ? vulkan->vulkanWindow() : nullptr;
}

QVector<PropertyInterest> rhythm_view::interests() const
{
    // Without a deck of its own the view needs only the master deck, which scratch_channel uses
    // for deck 0.
    if (!isDeck(m_deck))
        return {{AUDIO_MASTER_DECK, PropertyInterest::AnyChannel}};
    QVector<PropertyInterest> list;
    for (AUDIOEnum code :
         {AUDIO_LENGTH, AUDIO_CUE, AUDIO_CUE_REMOVED, AUDIO_CUES_CLEARED, AUDIO_TRACK_OPENED, AUDIO_TRACK_OPENING,
          AUDIO_PLAY_STATE, AUDIO_MASTER_DECK, AUDIO_MEDIA_INFO, AUDIO_BPM_RESULTS, AUDIO_LOOP, AUDIO_DECK_CLOSED,
          AUDIO_WAVEFORM_ZOOM, AUDIO_SLIP, AUDIO_SLICER_LOOP, AUDIO_SLICER, AUDIO_LOOP_IN_MOVE, AUDIO_LOOP_OUT_MOVE,
          AUDIO_ARMED_SAVED_LOOP})
        list.append({code, m_deck});
    // The tempo of every deck comes in one report on channel 0.
    list.append({AUDIO_PITCH, 0});
    // A controller was touched: the Vulkan view's position anchors again.
    list.append({AUDIO_CONTROLLER_ACTION, PropertyInterest::AnyChannel});
    return list;
}

// Changes which deck is followed, but the display and logos are made only in the constructor; the
// feed must get the new list, because the interests carry the deck number.
void rhythm_view::set_deck(int channel)
{
    m_deck = channel;
    if (isDeck(channel))
        dropzone_view::set_deck(channel);
    m_feed.setInterests(interests());
}

void rhythm_view::set_veil(const QColor &colour)
{
    if (m_display)
        m_display->setVeil(colour);
}

void rhythm_view::set_vertical(bool vertical)
{
    m_vertical = vertical;
    if (m_display)
        m_display->setVertical(vertical);
    place_deck_logos();
    // A vertical view is fixed at 48 pixels wide and free in height; the other branch has to lift
    // both limits again, or the width would stay fixed after turning back.
    if (vertical) {
        setMinimumSize(kVerticalWidth, 0);
        setMaximumSize(kVerticalWidth, QWIDGETSIZE_MAX);
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void rhythm_view::hide_deck_logos()
{
    // Kept as a flag instead of hiding the widgets directly, so that a later change of orientation
    // does not bring a logo back.
    m_logos_hidden = true;
    place_deck_logos();
}

void rhythm_view::show_deck_logos()
{
    m_logos_hidden = false;
    place_deck_logos();
}

// A horizontal waveform thinner than the deck number beside it (on a short
// screen) draws the number smaller, in its own proportions.
void rhythm_view::resizeEvent(QResizeEvent *event)
{
    dropzone_view::resizeEvent(event);
    if (!m_first_logo)
        return;
    // With a height of 14 the logo becomes 19 * 14 / 28 = 9 wide and 14 high; the lower bounds of
    // 1 keep a collapsed view from giving it an empty size.
    const int high = std::clamp(height(), 1, kLogoHeight);
    m_first_logo->setFixedSize(std::max(1, kLogoWidth * high / kLogoHeight), high);
}

// The deck number beside a horizontal waveform, above a vertical one.
void rhythm_view::place_deck_logos()
{
    if (!m_first_logo)
        return;
    // At most one of the two shows, chosen by the orientation.
    m_first_logo->setVisible(!m_logos_hidden && !m_vertical);
    m_second_logo->setVisible(!m_logos_hidden && m_vertical);
}

bool rhythm_view::deck_logos_shown() const
{
    return m_first_logo && !m_logos_hidden;
}

double rhythm_view::fraction(double seconds) const
{
    // Gives 0 while the length is unknown, which avoids a division by zero; the AUDIO_LENGTH
    // report places everything again with real fractions.
    return m_length > 0.0 ? seconds / m_length : 0.0;
}

void rhythm_view::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    // Some channels arrive as the deck times 100000: 300000 becomes 3, while 3 stays 3.
    if (channel >= 100000)
        channel /= 100000;
    // Handled before the display test because a view without a display still needs the master deck
    // for its scratch actions.
    if (property == AUDIO_MASTER_DECK) {
        m_master_deck = channel;
        m_pending.set();
        return;
    }
    if (!m_display)
        return;
    switch (property) {
    case AUDIO_LENGTH: {
        const double length = value.value<AUDIOLength>().length;
        if (length == m_length)
            break;
        // Cues, beats and loops the deck reported before its length are placed again.
        m_length = length;
        update_beat_grid();
        update_loop_regions();
        update_cue_labels();
        m_pending.set();
        break;
    }
    case AUDIO_CUE:
        store_cue(value.value<AudioCue>());
        break;
    case AUDIO_CUE_REMOVED: {
        const int number = value.toInt();
        m_cues.erase(std::remove_if(m_cues.begin(), m_cues.end(),
                                    [number](const AudioCue &cue) { return cue.number == number; }),
                     m_cues.end());
        update_cue_labels();
        m_pending.set();
        break;
    }
    case AUDIO_CUES_CLEARED:
        m_cues.clear();
        update_cue_labels();
        m_pending.set();
        break;
    case AUDIO_TRACK_OPENED:
        // Holds back changes of the slip ghost until the new track has reported a play state.
        m_play_state_seen = false;
        change_track(property, value.toString());
        break;
    case AUDIO_TRACK_OPENING:
    case AUDIO_DECK_CLOSED:
        change_track(property, QString());
        break;
    case AUDIO_CONTROLLER_ACTION:
        // The deck may have jumped or changed speed: the next tick that moves it starts the animation again.
        if (VulkanWindow *vulkan = vulkan_window(); vulkan && channel <= 4) {
            m_restart_animation = true;
            vulkan->setAnimating(false);
        }
        break;
    case AUDIO_PLAY_STATE:
        // Zero means playing; any other value stops the Vulkan animation and also switches off the
        // end alert.
        m_not_playing = value.toInt() != 0;
        m_play_state_seen = true;
        if (VulkanWindow *vulkan = vulkan_window())
            vulkan->setAnimating(!m_not_playing);
        m_pending.set();
        break;
    case AUDIO_MEDIA_INFO:
        m_display->setOverviewData(value.value<AudioMediaInfo>().waveform);
        break;
    case AUDIO_PITCH: {
        // One report holds every deck's ratio, so this deck's own entry is picked; a ratio of 0 or
        // less is ignored and the last zoom stays.
        const double ratio = value.value<FullPitchInfo>().blocks[m_deck].ratio;
        if (ratio > 0.0 && ratio != m_tempo_ratio) {
            m_tempo_ratio = ratio;
            m_display->setZoom(ratio);
        }
        break;
    }
    case AUDIO_BPM_RESULTS:
        m_beats = value.value<AUDIOBPMResults>();
        if (!m_beats.beats.isEmpty())
            update_beat_grid();
        break;
    case AUDIO_LOOP:
        m_loop = value.value<AUDIOLoop>();
        m_roll_loop = m_loop.length > 0 && m_loop.loopRoll;
        update_loop_regions();
        break;
    case AUDIO_WAVEFORM_ZOOM:
        // A report that carries no zoom level resets the scale to 1.
        m_display->reader()->setWaveformScale(value.canConvert<AUDIOWaveformZoomLevel>()
                                                  ? value.value<AUDIOWaveformZoomLevel>().factor
                                                  : 1.0);
        break;
    case AUDIO_SLIP:
        m_slip_mode = value.toBool();
        // Makes the next tick with a visible ghost count as a change, so the display is told to
        // show it.
        if (m_slip_mode)
            m_ghost_shown = false;
        break;
    case AUDIO_SLICER_LOOP:
        m_slicer = value.value<AUDIOLoop>();
        update_loop_regions();
        break;
    case AUDIO_SLICER:
        m_slices = value.value<AUDIOSlicer>().slices;
        update_loop_regions();
        break;
    case AUDIO_LOOP_IN_MOVE:
    // The condition picks which flag is written; the hold lasts until neither end of the loop is
    // being moved.
    case AUDIO_LOOP_OUT_MOVE:
        (property == AUDIO_LOOP_IN_MOVE ? m_loop.loopInMove : m_loop.loopOutMove) = value.toBool();
        m_display->setHold(m_loop.loopInMove || m_loop.loopOutMove);
        break;
    case AUDIO_ARMED_SAVED_LOOP:
        m_armed_loop = value.value<AUDIOLoop>();
        update_loop_regions();
        break;
    default:
        break;
    }
}

void rhythm_view::store_cue(const AudioCue &cue)
{
    // Number 0 is the main cue and the others are the numbered ones; anything outside the range is
    // dropped.
    if (cue.number < 0 || cue.number > kLargestCueNumber)
        return;
    // Keeps one entry per number: a second report for cue 3 overwrites the first in place, so its
    // label cell does not move.
    const auto same = std::find_if(m_cues.begin(), m_cues.end(),
                                   [&cue](const AudioCue &each) { return each.number == cue.number; });
    if (same != m_cues.end())
        *same = cue;
    else
        m_cues.append(cue);
    update_cue_labels();
    m_pending.set();
}

void rhythm_view::change_track(AUDIOEnum property, const QString &path)
{
    // False for a closed or opening deck and for playlists and sample packs; the display tick then
    // returns without moving anything.
    m_track_loaded = property == AUDIO_TRACK_OPENED && isTrackPath(path);
    if (m_track_loaded)
        m_display->reader()->loadTrack(path);
    else
        m_display->unloadTrack();
    m_pending.set();
    m_cues.clear();
    m_beats.firstBeat = 0.0;
    m_beats.beats.clear();
    // With the beats emptied this sends -1, -1, the value for no grid, so the old track's beats do
    // not stay over the new one.
    update_beat_grid();
    m_loop = AUDIOLoop();
    m_slicer = AUDIOLoop();
    m_slices.clear();
    update_loop_regions();
    update_cue_labels();
    // Assumes a stopped deck until the next play state arrives, which keeps the end alert from
    // showing on a track that has only just been loaded.
    m_not_playing = true;
}

// Chooses what to mark in order of rank: the slicer, then the current loop, then the armed saved
// loop, else nothing. All values are fractions of the track, and the slicer goes in the second
// pair of arguments.
void rhythm_view::update_loop_regions()
{
    if (!m_display)
        return;
    m_pending.set();
    const double sliceLength = fraction(m_slicer.length);
    // Also fails while the track length is unknown, because fraction then gives 0.
    if (sliceLength > 0.0) {
        const double slicerStart = fraction(m_slicer.start);
        if (m_slices.isEmpty()) {
            m_display->setLoopRegions(0, 0, slicerStart, sliceLength);
            return;
        }
        // Slices are numbered from 1 and marked as one span from the lowest to the highest. With a
        // slicer start of 0.10, a slice length of 0.01 and slices 3 and 4, the region starts at
        // 0.10 + 2 * 0.01 = 0.12 and is 2 * 0.01 = 0.02 long; slices 1 and 4 alone would mark all
        // four.
        const auto [first, last] = std::minmax_element(m_slices.cbegin(), m_slices.cend());
        m_display->setLoopRegions(slicerStart + (*first - 1) * sliceLength, (*last - *first + 1) * sliceLength,
                                  slicerStart, sliceLength);
    } else if (m_loop.length > 0.0) {
        m_display->setLoopRegions(fraction(m_loop.start), fraction(m_loop.length), 0, 0);
    } else if (m_armed_loop.length > 0.0) {
        m_display->setLoopRegions(fraction(m_armed_loop.start), fraction(m_armed_loop.length), 0, 0);
    } else {
        m_display->setLoopRegions(0, 0, 0, 0);
    }
}

void rhythm_view::update_beat_grid()
{
    if (!m_display)
        return;
    // The negated comparisons also catch a NaN tempo or length, which a plain <= 0 test would let
    // through to the division.
    if (m_beats.beats.isEmpty() || !(m_beats.bpm > 0.0) || !(m_length > 0.0))
        m_display->setBeatGrid(-1, -1);
    else
        m_display->setBeatGrid(fraction(m_beats.firstBeat), 60.0 / m_beats.bpm / m_length);
}

// Draws the cue numbers into one tall strip of square cells, one cell per cue in the order of
// m_cues, and builds a marker list in the same order, so marker i belongs to cell i. Both must be
// rebuilt together whenever the cues, the track length or the pixel ratio change.
void rhythm_view::update_cue_labels()
{
    if (!m_display)
        return;
    const qreal r = devicePixelRatioF();
    const qreal a = qApp->devicePixelRatio();
    // Cell side in device pixels: 15 at a ratio of 1, 30 at a ratio of 2.
    const int d = int(15 * r);
    QImage labels(d, 1024, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be cleared before the text goes on.
    labels.fill(Qt::transparent);
    QVector<CueMarker> markers;
    {
        // The inner block ends the painter before the image is handed to the display.
        QPainter painter(&labels);
        QFont font = m_font;
        // The image has no pixel ratio of its own, so the font is enlarged by hand; pixelSize is
        // -1 for a font set in points, which is then scaled by its point size.
        if (font.pixelSize() > 0)
            font.setPixelSize(int(font.pixelSize() * r));
        else
            font.setPointSizeF(font.pointSizeF() * r);
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 0, 200));
        for (int i = 0; i < m_cues.size(); ++i) {
            const AudioCue &cue = m_cues[i];
            // The main cue gets no number, but its cell stays empty in the strip so that the later
            // cells keep their index. Its position is kept in seconds for the comparison in the
            // display tick.
            if (cue.number == 0) {
                m_main_cue_position = cue.position;
            } else {
                const QRect box(r > a ? int(-r) : 0, int(i * d - (a > 1 ? r : 0)), d, d);
                painter.drawText(box, Qt::AlignCenter, QString::number(cue.number));
            }
            CueMarker marker;
            // -1 lies outside the track and stands for a cue that cannot be placed before the
            // length is known.
            marker.position = m_length > 0.0 ? cue.position / m_length : -1.0;
            marker.loop = cue.loopLength != 0.0f;
            marker.mainCue = cue.number == 0;
            marker.type = cue.type;
            markers.append(marker);
        }
    }
    m_display->setCueMarkers(markers, labels, d);
}

void rhythm_view::received_anim_position_changed()
{
    if (!m_display || !m_track_loaded)
        return;
    const double p = deckPosition(m_deck);
    if (m_loop.loopInPressed && m_loop.start >= 0.0) {
        // The loop grows with the play position until its end is set.
        m_loop.length = p - m_loop.start;
        update_loop_regions();
    }
    // The ghost marks where the deck's decoding has got to while slip mode or a loop roll holds
    // the heard position elsewhere, and only if the settings ask for it.
    const bool ghost = (m_slip_mode || m_roll_loop) && m_slip_display;
    const double d = ghost ? fraction(deckDecodePosition(m_deck)) : 0.0;
    const double f = fraction(p);
    const bool ghostVisible = ghost && std::abs(d - f) > kGhostDistance;
    // With a 300 s track and a 30 s alert this is 270 / 300 = 0.9; the alert shows once the play
    // position passes it.
    const double alertStart = m_not_playing ? kNoAlert : fraction(m_length - m_alert_seconds);
    // A deck at rest with nothing pending skips the update; the alert zone and the ghost keep it
    // running even when the position has not moved.
    if (p != m_last_position || f > alertStart || m_pending.isSet() || ghost) {
        if (m_play_state_seen && ghostVisible != m_ghost_shown) {
            m_ghost_shown = ghostVisible;
            m_display->setSlipVisible(ghostVisible);
        }
        VulkanWindow *vulkan = vulkan_window();
        // Must come before m_last_position is overwritten at the end, as it compares this tick
        // with the one before.
        if (vulkan && std::abs(p - m_last_position) > kResyncSeconds)
            vulkan->resyncPosition();
        m_display->setPlayPosition(f, alertStart, d);
        if (vulkan && m_restart_animation && !m_not_playing)
            vulkan->setAnimating(true);
        // Cleared even when the deck is stopped, because the next play state report starts the
        // animation by itself.
        m_restart_animation = false;
        m_pending.take();
        // Keeps the display tick going while there is movement to show.
        m_moving.set();
        m_moving.take();
    }
    // Lit only while the deck is stopped away from its main cue; this runs on each tick, outside
    // the test above, so it also follows a cue that has moved.
    m_display->setIndicatorHighlighted(p != m_main_cue_position && m_not_playing);
    m_last_position = p;
}

void rhythm_view::repaint_if_needed()
{
    // Paints nothing itself: it makes the next display tick pass its test and send the position
    // again.
    m_pending.set();
}

void rhythm_view::app_settings_changed(SettingsCategory_enum category)
{
    if (category == SETTINGS_GENERAL)
        read_general_settings();
    else if (category == SETTINGS_WAVEFORM_THEME && m_display)
        m_display->setColorMatrix(app_settings::instance().current_cfg_general.get()->waveform_color_matrix);
}

int rhythm_view::scratch_channel() const
{
    // Deck 0 stands for whichever deck is master, and a channel such as 200000 is reduced to 2.
    const int channel = m_deck == 0 ? m_master_deck : m_deck;
    return channel >= 100000 ? channel / 100000 : channel;
}

void rhythm_view::send_scratch(ControlValueKind kind, double number, bool pressed)
{
    control_value value;
    value.kind = kind;
    value.value = number;
    value.pressed = pressed;
    value.extra = true;
    emit do_action(UI_SCRATCH, scratch_channel(), value);
}

void rhythm_view::enterEvent(QEvent *)
{
    setCursor(Qt::OpenHandCursor);
}

void rhythm_view::leaveEvent(QEvent *)
{
    unsetCursor();
}

void rhythm_view::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setCursor(Qt::ClosedHandCursor);
    m_dragging = true;
    m_last_point = event->pos();
    app_settings &settings = app_settings::instance();
    // In learn mode the press only announces the scratch control to be learned and sends no
    // scratch action.
    if (settings.learnModeActive) {
        control_value value;
        value.kind = CV_AUTO;
        value.pressed = true;
        value.extra = true;
        emit settings.control_learned(UI_SCRATCH, scratch_channel(), value);
        return;
    }
    send_scratch(CV_SET, 0.0, true);
}

void rhythm_view::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !m_display || scratch_channel() <= 0)
        return;
    const QPoint at = event->pos();
    // Positive when the pointer moves left, or up in a vertical view.
    const int moved = m_vertical ? m_last_point.y() - at.y() : m_last_point.x() - at.x();
    // Scaled by the waveform scale and divided by the zoom. With both at 1, moving 2 pixels gives
    // about 36043; the sign chooses increment or decrement and only the magnitude is sent.
    const double v = m_display->reader()->waveformScale() * moved * kScratchScale / m_display->currentZoom();
    send_scratch(v >= 0 ? CV_INCREMENT : CV_DECREMENT, std::abs(v), true);
    // Each event then sends only the distance since the previous one, not the whole drag again.
    m_last_point = at;
}

void rhythm_view::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    releaseMouse();
    // The pointer may have left the view during the drag, so the cursor is chosen by where it is
    // now.
    if (underMouse())
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
    m_dragging = false;
    send_scratch(CV_SET, 0.0, false);
}

void rhythm_view::paintEvent(QPaintEvent *)
{
    if (!m_display)
        return;
    QPainter painter(this);
    // The widget is marked as painting itself opaquely, so Qt clears nothing behind it and the
    // space around the logos has to be filled here.
    painter.fillRect(rect(), Qt::black);
}

} // namespace dj::view
