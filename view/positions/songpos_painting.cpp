/*
 * Draws the view as a plain bar, a ring or a colour waveform bar, and a text where none of these
 * can be shown. paintEvent chooses by mode and passes one painter down; what is drawn later covers
 * what came before, so the order of calls is the stacking order. Places come from seconds divided
 * by m_length, which is why the painters test the length before they divide. Painting also changes
 * state: it records the loop band, starts and stops the alert timers, and builds the cue overlay
 * when it is needed.
 */
#include "view/positions/songpos_view.h"

#include "audio/deck/phrase_cues.h"
#include "common/app_settings.h"
#include "view/positions/songpos_maths.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

// Sixteenths of a degree of the ring per step: 96 steps make the circle.
constexpr int kRingStepScale = 60;
constexpr int kCueDotSize = 12;
const QColor kCueColour(200, 200, 200);
const QColor kRingCueColour(255, 10, 10);

// A pixel column from a fraction of the width, kept well inside int.
int pixelColumn(double x)
{
    // Converting a double that does not fit into an int is undefined in C++, and a tiny track
    // length can produce such a value, so the limit comes before the cast.
    return int(std::clamp(x, -1e6, 1e6));
}

} // namespace

void songpos_view::paintEvent(QPaintEvent *event)
{
    m_dirty.painted(event, this);
    QPainter painter(this);
    switch (m_mode) {
    case Waveform:
        painter.fillRect(rect(), Qt::black);
        paint_waveform(painter);
        break;
    case WaveformColor:
        painter.fillRect(rect(), Qt::black);
        paint_color_bar(painter);
        break;
    case Circular:
        if (shows_ring()) {
            paint_ring(painter);
            break;
        }
        paint_no_skin(painter);
        break;
    default:
        paint_no_skin(painter);
        break;
    }
}

bool songpos_view::shows_ring() const
{
    // Both ring pictures must have loaded, and channels from 1000 up get the text instead of a
    // ring.
    return m_images_usable && m_channel < 1000;
}

double songpos_view::deck_position() const
{
    // Reads the last snapshot that was kept, so the result is -1 for a channel that has no entry
    // there.
    return snapshotPosition(m_snapshot, m_channel);
}

QColor songpos_view::cue_colour(int index, QColor idle) const
{
    // The index is a place in m_cues, not a cue's number, so it goes stale when the list changes
    // order or loses an entry.
    if (index != m_hovered_cue)
        return idle;
    return m_button_down ? QColor(90, 90, 255) : QColor(90, 90, 128);
}

void songpos_view::paint_waveform(QPainter &painter)
{
    const int w = width();
    const int h = height();
    if (m_length > 0.0) {
        for (int i = 0; i < m_cues.size(); ++i) {
            // One pixel to the left centres the three-pixel line on the cue: 30 s of 120 s on 400
            // pixels is column 100, and the line covers 99 to 101.
            const int x = pixelColumn(m_cues.at(i).position / m_length * w - 1);
            painter.fillRect(x, 0, 3, h, cue_colour(i, kCueColour));
        }
    }
    // Integer fifths leave equal margins above and below: a height of 52 gives a top of 10 and a
    // band of 32.
    paint_loop_band(painter, h / 5, h - 2 * (h / 5));
    paint_song_end_alert(painter);
}

void songpos_view::paint_loop_band(QPainter &painter, int top, int bandHeight)
{
    // The active loop wins over the armed saved one; a length of zero means that there is no such
    // loop.
    const AUDIOLoop *loop = m_active_loop.length > 0.0 ? &m_active_loop
                            : m_saved_loop.length > 0.0 ? &m_saved_loop
                                                        : nullptr;
    // Without a loop the band keeps the place it was last painted at.
    if (!loop || m_length <= 0.0)
        return;
    const int w = width();
    const int left = pixelColumn(loop->start / m_length * w + 0.5);
    // Short loops are widened to 8 pixels to stay visible: 2 s of 300 s on 600 pixels would come
    // to only 4.
    const int bandWidth = pixelColumn(std::max(8.0, loop->length / m_length * w + 0.5));
    m_loop_band = QRect(left, top, bandWidth, bandHeight);
    painter.fillRect(m_loop_band, m_loop_colour);
}

void songpos_view::paint_song_end_alert(QPainter &painter)
{
    if (m_channel < 1 || m_channel > AudioSongPos::kDecks || m_not_playing || m_length <= 0.0)
        return;
    const double position = deck_position();
    m_remaining_seconds = m_length - position;
    // The fraction of the track length is added to the setting: with 200.7 s and an alert of 30
    // the threshold is 30.7, so the alert begins at 170 s. A setting of 0 leaves a threshold of 0,
    // which is reached only at the very end.
    const double threshold = m_alert_seconds == 0 ? 0.0 : m_alert_seconds + (m_length - std::floor(m_length));
    const bool near = position > 0.0 && m_remaining_seconds <= threshold;
    // The timers start once on entering the range. Without the isActive test each repaint would
    // restart them and the blinking would never get through its period.
    if (near && !m_blink_timer.isActive()) {
        m_blink_timer.start();
        m_flash_timer.start();
        m_alert_visible = true;
    }
    // Seeking back out of the range ends the blinking, and a later approach starts it afresh.
    if (position > 0.0 && !near && m_blink_timer.isActive()) {
        m_blink_timer.stop();
        m_alert_visible = false;
    }
    if (m_alert_visible && near) {
        // The fill reaches from the left edge to the play position, not over the whole bar.
        m_alert_rect = QRect(0, 0, pixelColumn(position / m_length * width() + 0.5), height());
        painter.fillRect(m_alert_rect, QColor(230, 80, 80, 200));
    }
}

void songpos_view::paint_ring(QPainter &painter)
{
    const double position = deck_position();
    const bool inTrack = position >= 0.0 && position < m_length;
    // The last step reported stays in use when the position lies outside the track. While
    // scrubbing, the pointer's angle replaces the play position, so the ring follows the hand
    // before any seek is sent back by the engine.
    int step = m_step;
    if (inTrack && m_scrubbing)
        step = ringStep(ringAngle(width(), height(), m_scrub_point));
    else if (inTrack)
        step = int(position * kRingSteps / m_length);
    step = std::clamp(step, 0, kRingSteps);

    painter.drawPixmap(0, 0, m_ring_idle_layer);
    if (step > 0) {
        const QRectF box(rect());
        QPainterPath pie;
        pie.moveTo(box.center());
        // arcTo counts from 3 o'clock and counter-clockwise, so 90 is the top and a negative sweep
        // runs clockwise. Step 24 gives 24 * 60 / 16 = 90 degrees, a quarter of the ring.
        pie.arcTo(box, 90.0, -step * kRingStepScale / 16.0);
        pie.closeSubpath();
        // The clip must not outlive the played layer, or the cues drawn next would be cut to the
        // pie.
        painter.save();
        painter.setClipPath(pie);
        painter.drawPixmap(0, 0, m_ring_played_layer);
        painter.restore();
    }
    if (!m_cues.isEmpty() && m_length > 0.0)
        paint_ring_cues(painter);
}

void songpos_view::paint_ring_cues(QPainter &painter)
{
    if (!m_hotcue_image.isNull()) {
        // The overlay is built on the first paint after a cue change; the code that changes m_cues
        // resets it to a null image to ask for this.
        if (m_cue_overlay.isNull())
            build_cue_overlay();
        painter.drawImage(0, 0, m_cue_overlay);
        return;
    }
    const int halfWidth = width() / 2;
    const int halfHeight = height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_cues.size(); ++i) {
        const double position = m_cues.at(i).position;
        // Dots sit one ring step early, except where that would fall before the start of the
        // track.
        double p = position - m_length / kRingSteps;
        if (p < 0.0)
            p = position;
        // With y pointing down, angle 0 is 3 o'clock and angles grow clockwise, so 270 moves the
        // start to the top. On a 192 s track a cue at 50 s is drawn as 48 s: 90 + 270 = 360
        // degrees, which is 3 o'clock.
        const double phi = qDegreesToRadians(p * 360.0 / m_length + 270.0);
        const QPointF corner(std::cos(phi) * (halfWidth - kCueDotSize) + halfWidth,
                             std::sin(phi) * (halfHeight - kCueDotSize) + halfWidth);
        painter.setBrush(cue_colour(i, kRingCueColour));
        painter.drawEllipse(QRectF(corner, QSizeF(kCueDotSize, kCueDotSize)));
    }
    painter.restore();
}

void songpos_view::build_cue_overlay()
{
    m_cue_overlay = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_cue_overlay.fill(Qt::transparent);
    QPainter painter(&m_cue_overlay);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QSizeF marker(width() * m_hotcue_width_ratio, height() * m_hotcue_height_ratio);
    QFont font(QStringLiteral("times new roman,utopia"));
    // Qt rejects a point size of zero or less, which a very small marker would otherwise give.
    font.setPointSize(std::max(1, int(marker.width() * 0.5)));
    font.setStyleStrategy(QFont::ForceOutline);
    font.setStyleHint(QFont::Serif);
    font.setItalic(true);
    for (const AudioCue &cue : qAsConst(m_cues)) {
        QTransform transform;
        ring_marker_rect(cue, marker, width() / 2, &transform);
        const QRectF box(QPointF(0, 0), marker);
        painter.setTransform(transform);
        painter.drawImage(box, m_hotcue_image);
        // The marker picture is drawn through the transform, but the number is not, so it stays
        // upright; only its centre is mapped to the centre of the marker.
        painter.resetTransform();
        QPainterPath number;
        number.addText(0, 0, font, QString::number(cue.number));
        number.translate(transform.map(box.center()) - number.boundingRect().center());
        painter.fillPath(number, Qt::white);
    }
}

void songpos_view::paint_color_bar(QPainter &painter)
{
    const int w = width();
    const int h = height();
    painter.drawImage(0, 0, m_unplayed);

    // A negative x means no known place and keeps the indicator from being drawn.
    double x = -1.0;
    if (m_scrubbing || m_channel >= 100000)
        x = m_scrub_point.x();
    else if (m_length > 0.0)
        x = deck_position() / m_length * w + (isSamplerCellChannel(m_channel) ? 0.0 : 0.5);
    // The played part of the track shows darkened.
    const int played = std::min(pixelColumn(x + 2), w);
    // Source and target share the top left corner, so each darkened column lands on its lighter
    // twin.
    if (played > 0)
        painter.drawImage(QPoint(0, 0), m_played, QRect(0, 0, played, h));

    paint_color_cues(painter);
    if (x >= 0.0 && !m_indicator.isNull())
        painter.drawImage(pixelColumn(float(x) - m_indicator.width() * 0.5), 0, m_indicator);
    paint_loop_band(painter, 0, h);
    paint_mix_marks(painter);
}

void songpos_view::paint_color_cues(QPainter &painter)
{
    if (m_length <= 0.0)
        return;
    const int w = width();
    const int h = height();
    painter.setFont(m_cue_font);
    painter.setPen(Qt::black);
    for (const AudioCue &cue : qAsConst(m_cues)) {
        const int xc = pixelColumn(cue.position / m_length * w);
        // Special cues get no flag here; paint_mix_marks uses them instead.
        if (cue.number >= audio::kFirstSpecialCue || xc < 0)
            continue;
        // Cue 0 has a mark centred on its column, while the numbered flags begin at theirs.
        if (cue.number == 0) {
            if (!m_cue_mark.isNull())
                painter.drawImage(xc - m_cue_mark.width() / 2, h - m_cue_mark.height(), m_cue_mark);
            continue;
        }
        // A colour outside the flags' range has no flag to draw.
        if (cue.type < 0 || cue.type >= int(m_cue_flags.size()) || m_cue_flags[size_t(cue.type)].isNull())
            continue;
        const QImage &flag = m_cue_flags[size_t(cue.type)];
        painter.drawImage(xc, h - flag.height(), flag);
        painter.drawText(QRect(xc + 2, 0, flag.width(), flag.height() * 11 / 24), Qt::AlignLeft | Qt::AlignTop,
                         QString::number(cue.number));
    }
}

void songpos_view::paint_mix_marks(QPainter &painter)
{
    const float bpm = m_media_info.bpm;
    if (m_length == 0.0 || bpm == 0.0f || !app_settings::instance().current_cfg_general.get()->use_intro_outro)
        return;
    const int w = width();
    const int bottom = height() - 1;
    const int fade = app_settings::instance().current_cfg_mixer.get()->automix_fader_duration;
    // The fade is counted in beats and cut to whole seconds: 16 beats at 120 bpm are 8 s, which is
    // 20 pixels on a 600 pixel bar for a 240 s track.
    const int markWidth = pixelColumn(int(fade * 60 / bpm) / m_length * w);
    const std::vector<AudioCue> special = audio::collectSpecialCues(m_media_info.cues);
    const auto firstBeat = float(m_media_info.firstBeat);
    const double mixIn = audio::firstPhraseCueTime(special, firstBeat, bpm);
    if (mixIn >= 0.0)
        painter.fillRect(pixelColumn(mixIn / m_length * w), bottom, markWidth, 1, Qt::white);
    const double mixOut = audio::lastPhraseCueTime(special, firstBeat, bpm);
    // Without a mix-out time the mark ends at the right edge. The same limit holds for a late
    // mix-out: with 600 pixels and a mark of 20, it starts at 580 at the latest.
    int start = w - markWidth;
    if (mixOut > 0.0)
        start = std::min(pixelColumn(mixOut / m_length * w), w - markWidth);
    painter.fillRect(start, bottom, markWidth, 1, Qt::white);
}

void songpos_view::paint_no_skin(QPainter &painter)
{
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::green);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("No skin found for this songpos element"));
}

} // namespace dj::view
