/*
 * Builds a visual from its skin definition and keeps it fed. The constructor reads the fields,
 * loads the pictures that the custom and linear kinds need and lets connect_engine link the view
 * to at most one of the engine's two fast signals; connect_to_view then joins it to the property
 * feed and the display tick. Engine records become levels through set_level, which raises the
 * change flag, and the tick decides on the drawing. Kind and source must be known before pictures
 * are loaded or links made, as both depend on them.
 */
#include "view/visuals/visual_view.h"

#include "common/app_settings.h"
#include "view/skin/engine_access.h"
#include "view/skin/skin_definition.h"
#include "view/skin/skin_images.h"
#include "view/visuals/cover_provider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

// Sources fed by the engine's visuals record and by its position snapshot.
bool followsVisuals(int source)
{
    // A source in neither of these two lists gets no engine link and depends on property messages
    // for its level.
    switch (source) {
    case visual_view::Beat:
    case visual_view::Level:
    case visual_view::LevelLeft:
    case visual_view::LevelRight:
    case visual_view::Cpu:
    case visual_view::Battery:
        return true;
    default:
        return false;
    }
}

bool followsPositions(int source)
{
    return source == visual_view::RotationSource || source == visual_view::Position
           || source == visual_view::SamplePosition;
}

} // namespace

visual_view::visual_view(QWidget *parent, const QString &definition)
    : DJWidget(parent)
    , m_background(QStringLiteral("#000000"))
{
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setCursor(Qt::ArrowCursor);
    connect(&app_settings::instance(), SIGNAL(settings_changed(SettingsCategory_enum)), this,
            SLOT(app_settings_changed(SettingsCategory_enum)));
    // Fields as read here: 0 picture, 1 direction, 2 channel, 3 kind, 4 source, 5 number, 6
    // orientation, 7 and 8 colours.
    const SkinDefinition d(definition);
    // A malformed definition builds a view that draws and follows nothing.
    if (!d.requireParts(9, "visual"))
        return;
    m_channel = d.channel(2);
    // Only the order of the words ties them to the enum, here and for the source below, so a new
    // word and its enum value have to go in at the same place.
    m_kind = d.keyword(3, {"onoff", "transparent", "linear", "rotation", "custom", "length_in_circles",
                           "length_in_segments"},
                       KindNone);
    m_source = d.keyword(4, {"beat",
                             "rotation",
                             "arm",
                             "level",
                             "level_left",
                             "level_right",
                             "cpu",
                             "position",
                             "sample_position",
                             "progress",
                             "album_art",
                             "battery",
                             "equalizer_onoff",
                             "loop_onoff",
                             "cue_onoff",
                             "cue_loop_onoff",
                             "sampler_onoff",
                             "sample_mode1",
                             "sample_mode2",
                             "sample_mode3",
                             "sample_mode4",
                             "sequencer_onoff",
                             "fx_onoff",
                             "recording_buffer",
                             "crossfader_toggle_source_left",
                             "crossfader_toggle_source_right"},
                         SourceNone);
    m_number_int = d.number(5, 0);
    // The starting state of a crossfader toggle, where 1 means selected, until a message replaces
    // it.
    m_number = float(m_number_int);
    if (m_kind == Linear || m_kind == Custom)
        m_orientation = d.keyword(6, {"horizontal", "vertical", "circle", "round", "progress", "horizontal_double",
                                      "vertical_hidden"},
                                  ProgressOrientation);

    const QString image = d.text(0);
    switch (m_kind) {
    case Custom:
        m_has_images = true;
        load_custom_frames(image);
        if (m_source == AlbumArt)
            connect(coverProvider(), &CoverProvider::updateCoverForTrack, this, &visual_view::updateCoverForTrack);
        break;
    case Linear:
        m_direction = d.keyword(1, {"up", "down", "left", "right"}, DirectionNone);
        // Presses on a bar go to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        load_linear_images(d);
        break;
    case Rotation:
        // The signal carries a channel, and the slot does the filtering, so a change of deck needs
        // no new connection.
        connect(engineObject(), SIGNAL(reportDownloadProgress(int, int)), this,
                SLOT(received_download_progress(int, int)));
        // Field 8 is the background here but the fill colour for a linear bar.
        if (d.color(8).isValid())
            m_background = d.color(8);
        break;
    case LengthInCircles:
        m_has_images = true;
        break;
    default:
        break;
    }
    // Comes last because it reads the kind and the source through fills_background.
    connect_engine();
}

visual_view::~visual_view() = default;

// Fills the frame list that the level picks from. A vector picture gives one frame per numbered
// element, or a single one for album art; a bitmap gives one. If nothing loads, the list stays
// empty and paint_custom draws nothing.
void visual_view::load_custom_frames(const QString &image)
{
    if (hasVectorImage(image)) {
        // The window's many pads of one picture parse and render it once and share the frames.
        const QString path = vectorImagePath(image);
        const bool whole = m_source == AlbumArt;
        const qreal ratio = devicePixelRatioF();
        // The key keeps apart the two ways of rendering one document as well as its pixel ratios.
        m_visual_frames = sharedLook<QList<QImage>>(
            lookKey(path, whole ? QStringLiteral("whole") : QStringLiteral("frames"), ratio), [&] {
                QList<QImage> frames;
                QSvgRenderer renderer(path);
                if (renderer.isValid() && whole) {
                    // The placeholder: the whole document as one picture.
                    const QSize size = (renderer.viewBoxF().size() * ratio).toSize();
                    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
                    picture.fill(Qt::transparent);
                    QPainter painter(&picture);
                    renderer.render(&painter);
                    frames.append(picture);
                } else if (renderer.isValid()) {
                    // Stops at the first missing number: elements 0, 1 and 3 give two frames.
                    for (int k = 0; renderer.elementExists(QString::number(k)); ++k)
                        frames.append(renderElement(renderer, QString::number(k), ratio));
                }
                return frames;
            });
    } else {
        const QImage frame = loadPremultiplied(bitmapImageBase(image) + QStringLiteral(".png"));
        if (!frame.isNull())
            m_visual_frames.append(frame);
    }
    if (m_source == Position) {
        // The bar's last frame shows the track's whole length; the view takes its size.
        const QImage whole = loadPremultiplied(bitmapImageBase(image) + QStringLiteral(".png"));
        if (!whole.isNull()) {
            // frame_index reaches the last frame only at level 1, that is, when the position has
            // reached the track's length.
            m_visual_frames.append(whole);
            setFixedSize(whole.size());
            m_skin_size = whole.size();
        }
    }
}

// Tries a vector document, then a pair of bitmaps, then plain colours, and paint_linear finds out
// which by testing m_renderer and m_has_images.
void visual_view::load_linear_images(const SkinDefinition &d)
{
    const QString image = d.text(0);
    if (hasVectorImage(image)) {
        auto renderer = sharedVectorDocument(vectorImagePath(image));
        // An invalid document falls through to the bitmaps.
        if (renderer->isValid()) {
            m_renderer = renderer;
            m_skin_size = renderer->viewBox().size();
            // Equal minimum and maximum fix the view at the document's size.
            setMinimumSize(m_skin_size);
            setMaximumSize(m_skin_size);
            return;
        }
    }
    const QString base = bitmapImageBase(image);
    m_image_normal = loadPremultiplied(base + QStringLiteral("_normal.png"));
    m_image_selected = loadPremultiplied(base + QStringLiteral("_selected.png"));
    // One bitmap of the two is enough to count as a picture bar.
    if (m_image_normal.isNull() && m_image_selected.isNull()) {
        // A bar of two colours.
        setMaximumHeight(15);
        // An empty field leaves the colour unset, and paint_linear then skips that part.
        if (!d.text(7).isEmpty())
            m_colour_rest = d.color(7);
        if (!d.text(8).isEmpty())
            m_colour_fill = d.color(8);
        return;
    }
    m_has_images = true;
    // The size comes from the normal look, or from the selected one when it alone was loaded.
    m_skin_size = (m_image_normal.isNull() ? m_image_selected : m_image_normal).size();
    setFixedSize(m_skin_size);
}

// Run again whenever the source changes.
void visual_view::connect_engine()
{
    // Without this a view moved from a level source to a position source would go on receiving
    // both. On the first call there is no link and nothing happens.
    disconnect(m_engine_link);
    if (followsVisuals(m_source)) {
        m_engine_link = connect(engineObject(), SIGNAL(send_audio_visuals_changed(AUDIOEnum, int, QVariant)), this,
                                SLOT(received_audio_visual_changed(AUDIOEnum, int, QVariant)));
    } else if (followsPositions(m_source)) {
        m_engine_link = connect(engineObject(), SIGNAL(send_audio_position_changed(AUDIOEnum, int, QVariant)), this,
                                SLOT(received_audio_position_changed(AUDIOEnum, int, QVariant)));
    }
    // Views redrawn on every tick that fill their background cover themselves whole.
    if (fills_background() && (followsVisuals(m_source) || followsPositions(m_source) || m_source == Progress))
        setAttribute(Qt::WA_OpaquePaintEvent);
}

// Meant for one call per view: connect() makes a second link when asked twice, and each tick would
// then run the slot twice.
void visual_view::connect_to_view(QObject *view)
{
    m_feed.setInterests(interests());
    m_feed.attach(view, this);
    // Direct, so the check runs inside the tick's own emit and is not queued behind it.
    connect(view, SIGNAL(vsyncUpdate()), this, SLOT(repaint_if_new_level()), Qt::DirectConnection);
    connect(this, SIGNAL(do_action(UIActionEnum, int, control_value)), view,
            SLOT(receive_action(UIActionEnum, int, control_value)));
    // The flag belongs to the same view whose tick takes it in repaint_if_new_level.
    m_changed.attach(view);
}

// The engine link can stay as it is, since its slots compare or index by m_channel on each
// message.
void visual_view::set_deck(int channel)
{
    m_channel = channel;
    m_feed.setInterests(interests());
}

// A value outside the enum's range becomes SourceNone. The source is stored first because both
// calls below read it.
void visual_view::set_source(int source)
{
    m_source = source >= Beat && source <= CrossfaderToggleSourceRight ? source : SourceNone;
    connect_engine();
    m_feed.setInterests(interests());
    m_changed.set();
}

// The way in for levels that a tick should show. Places that write m_level directly have to see to
// the redraw themselves.
void visual_view::set_level(double level)
{
    if (level == m_level)
        return;
    // A linear meter is drawn to the pixel: a change within one pixel of its
    // length shows nothing and asks for no repaint (a processor load that
    // flickers in its last digits would keep the display tick awake).
    const bool shows = m_kind != Linear || drawnLength(level) != drawnLength(m_level);
    // Stored even when nothing shows, so the next comparison starts from the true level. At length
    // 200, 0.500 and 0.502 both round to 100, while 0.503 gives 101 and raises the flag.
    m_level = level;
    // The processor load moves a little at rest as well: its meter's step
    // needs one tick, not a second of them.
    if (shows && m_source == Cpu)
        m_changed.setOnce();
    else if (shows)
        m_changed.set();
}

// Measures along the longer side without asking for the orientation.
int visual_view::drawnLength(double level) const
{
    return int(std::lround(level * std::max(width(), height())));
}

// One record carries the values of all channels, and the view picks its own. The channel tests
// also guard the array indexes; a channel outside them shows 0.
void visual_view::received_audio_visual_changed(AUDIOEnum, int, QVariant value)
{
    const VisualsSource visuals = value.value<VisualsSource>();
    // Peaks are kept for the master (0) and decks 1 to 4; beats for the decks.
    const bool peak = m_channel >= 0 && m_channel <= 4;
    switch (m_source) {
    case Beat:
        // Beats have no master entry, so deck 1 is at index 0, while in the peaks below index 0 is
        // the master.
        set_level(m_channel >= 1 && m_channel <= 4 ? double(visuals.extra[m_channel - 1]) : 0.0);
        break;
    case Level:
        // The mean of both sides: 0.6 and 0.8 give 0.7.
        set_level(peak ? (double(visuals.left[m_channel]) + double(visuals.right[m_channel])) / 2 : 0.0);
        break;
    case LevelLeft:
        set_level(peak ? double(visuals.left[m_channel]) : 0.0);
        break;
    case LevelRight:
        set_level(peak ? double(visuals.right[m_channel]) : 0.0);
        break;
    case Cpu:
        set_level(double(visuals.load));
        break;
    case Battery:
        set_level(double(visuals.battery));
        break;
    default:
        break;
    }
}

// Turns a deck's position in seconds into a level. Messages for a channel that is no deck are
// dropped before the entry is looked up.
void visual_view::received_audio_position_changed(AUDIOEnum, int, QVariant value)
{
    if (m_channel < 1 || m_channel > 4 || m_kind == LengthInCircles || m_kind == LengthInSegments)
        return;
    const double position = value.value<AudioSongPos>().entry(m_channel);
    // The length is 0 from the opening of a track until AUDIO_LENGTH arrives. Written as a negated
    // test, this also stops a length that is no number, before the division below.
    if (position < 0 || !(m_track_length > 0))
        return;
    // A record turns 33 times a minute.
    constexpr double turn = 60.0 / 33.0;
    // One turn takes about 1.818 seconds. At 10 seconds five turns are done and 0.909 seconds are
    // left, which is level 0.5.
    if (m_source == RotationSource)
        set_level(std::fmod(position, turn) / turn);
    else if (m_source == Position)
        set_level(std::min(position / m_track_length, 1.0));
}

// Counts only between AUDIO_TRACK_OPENING and the opened or closed message, so a late report
// cannot pull a finished ring back.
void visual_view::received_download_progress(int percent, int channel)
{
    if (channel != m_channel || !m_download_pending)
        return;
    m_progress = percent / 100.0;
    m_changed.set();
}

void visual_view::app_settings_changed(SettingsCategory_enum)
{
    // No setting changes what a visual shows.
}

void visual_view::resize_received(float zoom_x, float zoom_y)
{
    // Without a size from a picture, the first call takes the present geometry as the unzoomed
    // one. It must therefore come before anything else has scaled the view.
    if (m_skin_size.isEmpty()) {
        m_skin_size = size();
        m_skin_position = pos();
    }
    m_zoom_x = zoom_x;
    m_zoom_y = zoom_y;
    // Clamped so that the cast to int stays defined; fractions are cut, so 101 at zoom 1.5 gives
    // 151.
    const auto scaled = [](int extent, float zoom) { return int(qBound(0.0, double(extent) * zoom, 1e9)); };
    // Scales from the stored skin geometry and not from the current one, so rounding does not
    // build up over repeated zooms.
    setGeometry(scaled(m_skin_position.x(), zoom_x), scaled(m_skin_position.y(), zoom_y),
                scaled(m_skin_size.width(), zoom_x), scaled(m_skin_size.height(), zoom_y));
    m_cover_cache = QImage();
    update();
}

// A visual takes the pointer's presses for itself; only a double click on
// the turntable does anything.
void visual_view::mousePressEvent(QMouseEvent *)
{
}

// The empty body has an effect: QWidget's own handler would ignore the event, and Qt would then
// offer it to the parent.
void visual_view::mouseReleaseEvent(QMouseEvent *)
{
}

void visual_view::mouseMoveEvent(QMouseEvent *)
{
}

// The action leaves as a signal and has a receiver once connect_to_view has linked it.
void visual_view::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Double-clicking the turntable rounds the deck's tempo.
    if (event->button() == Qt::LeftButton && m_source == RotationSource)
        emit do_action(UI_ROUND_BMP, m_channel, control_value::auto_value());
}

} // namespace dj::view
