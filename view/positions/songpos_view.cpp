/*
 * Builds the view from its skin definition and keeps its state in step with the engine's reports.
 * Property reports fill the length, cues, loops and media info, while position reports replace the
 * snapshot and work out the ring step or pixel column. Most changes only set m_dirty, and
 * repaint_if_needed turns that into one update per vsync signal; a new ring step repaints at once.
 * Opening or closing a track goes through reset, whose zero length lets the next length report in.
 * Pictures are prepared ahead of painting and must be rebuilt when their size, waveform or colours
 * change.
 */
#include "view/positions/songpos_view.h"

#include "common/app_settings.h"
#include "common/utilities.h"
#include "view/positions/songpos_maths.h"
#include "view/waveform/waveform_overview_image.h"
#include "view/skin/engine_access.h"
#include "view/skin/skin_definition.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace dj::view {

namespace {

// A sampler cell was emptied.
constexpr auto kCellCleared = AUDIOEnum(44);
// Flag colours in the order of a cue's colour index.
const char *const kFlagColours[] = {"blue", "cyan", "green", "lime", "red", "fuchsia", "white", "orange", "yellow"};
constexpr int kLargestAlertSeconds = 120;
constexpr int kDefaultAlertSeconds = 30;

QImage blankImage(QSize size)
{
    // A new QImage holds uninitialised pixels, so it has to be filled before anything is blended
    // onto it.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

songpos_view::songpos_view(QWidget *parent, const QString &definition)
    : DJWidget(parent)
{
    const SkinDefinition d(definition);
    d.requireParts(3, "songpos");
    // The place of the word in the list is cast to Mode, so the list must keep the order of the
    // enum values 0, 1 and 2.
    m_mode = Mode(d.keyword(1, {"waveform", "circular", "waveform_color"}, ModeNone));
    m_channel = d.channel(2);
    if (m_channel <= 0)
        m_channel = 1;
    m_follows_deck = !isSamplerCellChannel(m_channel);
    load_images(bitmapImageBase(d.text(0)), d);

    setAttribute(Qt::WA_AcceptTouchEvents, false);
    // The bars fill their whole rectangle, so Qt need not erase it first. The ring leaves pixels
    // uncovered and still needs the background.
    setAttribute(Qt::WA_OpaquePaintEvent, m_mode != Circular);
    setMouseTracking(true);
    m_cue_font = QFont(QStringLiteral("Roboto Medium"), int(8 * common::getDpiScale() + 0.5), 57);
    m_loop_colour = QColor(20, 96, 255, 127);

    // The blink period is twice the flash time, so the alert shows for 750 ms and is hidden for
    // 750 ms.
    m_blink_timer.setInterval(1500);
    m_flash_timer.setInterval(750);
    m_flash_timer.setSingleShot(true);
    connect(&m_blink_timer, &QTimer::timeout, this, &songpos_view::song_end_alert_time_timedout);
    connect(&m_flash_timer, &QTimer::timeout, this, &songpos_view::song_end_duration_timedout);
    const qint32 alert = app_settings::instance().current_cfg_general.get()->song_end_alert;
    // The unsigned comparison rejects negative values together with large ones: -1 becomes
    // 4294967295, which is above 120, and the default of 30 is used.
    m_alert_seconds = quint32(alert) <= quint32(kLargestAlertSeconds) ? alert : kDefaultAlertSeconds;

    // These connections are matched by text at run time, so a renamed slot or changed parameter
    // type still compiles but no longer connects.
    connect(&app_settings::instance(), SIGNAL(settings_changed(SettingsCategory_enum)), this,
            SLOT(app_settings_changed(SettingsCategory_enum)));
    connect(engineObject(), SIGNAL(send_audio_position_changed(AUDIOEnum, int, QVariant)), this,
            SLOT(received_audio_position_changed(AUDIOEnum, int, QVariant)));
    // Comes after load_images, which loads the pictures and gives the ring the size that the
    // layers are made in.
    rebuild_ring_layers();
}

void songpos_view::load_images(const QString &base, const SkinDefinition &d)
{
    if (m_mode == Circular) {
        m_ring_normal_image = QPixmap(base + QStringLiteral("_normal.png"));
        m_ring_selected_image = QPixmap(base + QStringLiteral("_selected.png"));
        m_hotcue_image = QImage(base + QStringLiteral("_hotcue.png"));
        m_images_usable = !m_ring_normal_image.isNull() && !m_ring_selected_image.isNull();
        if (!m_ring_normal_image.isNull()) {
            // Equal minimum and maximum sizes fix the widget to the picture and resize it at once,
            // so the ratios below are taken against the final size.
            setMinimumSize(m_ring_normal_image.size());
            setMaximumSize(m_ring_normal_image.size());
        }
        if (!m_hotcue_image.isNull() && width() > 0 && height() > 0) {
            // A marker 20 pixels wide on a ring of 100 gives 0.2, which build_cue_overlay
            // multiplies by the width again.
            m_hotcue_width_ratio = double(m_hotcue_image.width()) / width();
            m_hotcue_height_ratio = double(m_hotcue_image.height()) / height();
        }
    } else if (m_mode == WaveformColor) {
        // The bar's size and an unused number follow the channel.
        d.requireParts(6, "songpos");
        m_bar_size = QSize(d.number(3, 0), d.number(4, 0));
        m_indicator = QImage(base + QStringLiteral("_indicator.png"));
        m_unplayed = blankImage(m_bar_size);
        m_played = blankImage(m_bar_size);
        const QString misc = bitmapImageBase(QStringLiteral("misc/"));
        // The slot number is the cue's colour index, so the names and the array must keep the same
        // order and length.
        for (size_t i = 0; i < m_cue_flags.size(); ++i)
            m_cue_flags[i] = QImage(misc + QStringLiteral("cue_hot_%1.png").arg(QLatin1String(kFlagColours[i])));
        m_cue_mark = QImage(misc + QStringLiteral("cue_mark.png"));
    }
}

void songpos_view::connect_to_view(QObject *view)
{
    connect(this, SIGNAL(do_action(UIActionEnum,int,control_value)), view,
            SLOT(receive_action(UIActionEnum,int,control_value)));
    m_feed.setInterests(interests());
    m_feed.attach(view, this);
    // The direct connection runs the check inside the signal's emission instead of queueing it for
    // later.
    connect(view, SIGNAL(vsyncUpdate()), this, SLOT(repaint_if_needed()), Qt::DirectConnection);
    m_dirty.attach(view);
}

void songpos_view::set_deck(int channel)
{
    m_channel = channel;
    // The interests carry the channel number, so they have to be made again for the new channel.
    // m_follows_deck keeps its value from construction.
    m_feed.setInterests(interests());
}

void songpos_view::set_prepare_mode()
{
    m_prepare_mode = true;
}

QVector<PropertyInterest> songpos_view::interests() const
{
    // These are the codes that received_audio_property_changed handles, each paired with the
    // current channel; a new case there needs an entry here.
    QVector<PropertyInterest> list;
    for (AUDIOEnum code : {AUDIO_LENGTH, AUDIO_CUE, AUDIO_CUE_REMOVED, AUDIO_TRACK_OPENED, AUDIO_TRACK_OPENING,
                           AUDIO_PLAY_STATE, AUDIO_MEDIA_INFO, kCellCleared, AUDIO_LOOP, AUDIO_DECK_CLOSED,
                           AUDIO_ARMED_SAVED_LOOP})
        list.append({code, m_channel});
    return list;
}

void songpos_view::repaint_if_needed()
{
    if (m_dirty.take())
        update();
}

void songpos_view::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    if (channel != m_channel)
        return;
    // Not one of the named codes, so not a case of the switch below.
    if (property == kCellCleared) {
        clear_cell();
        return;
    }
    switch (property) {
    case AUDIO_LENGTH: {
        const AUDIOLength length = value.value<AUDIOLength>();
        // A later report for the same track does not change it.
        if (m_length <= 0.0)
            m_length = length.length;
        if (m_mode == Waveform && length.fromSampler != 0)
            m_drag_text = length.name;
        m_dirty.set();
        // A view made after the engine's last position report (a second away
        // while the deck stands) shows where the deck is now until the next.
        if (m_channel >= 1 && m_channel <= AudioSongPos::kDecks && deck_position() < 0.0) {
            AudioSongPos now = m_snapshot;
            now.deckPositions[m_channel - 1] = deckPosition(m_channel);
            received_audio_position_changed(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(now));
        }
        break;
    }
    case AUDIO_CUE:
        store_cue(value.value<AudioCue>());
        break;
    case AUDIO_CUE_REMOVED:
        remove_cue(value.toInt());
        break;
    case AUDIO_TRACK_OPENED:
    // Each of these makes the stored cues, loops and length outdated, so opening clears them just
    // as closing does.
    case AUDIO_TRACK_OPENING:
    case AUDIO_DECK_CLOSED:
        forget_track();
        break;
    case AUDIO_PLAY_STATE: {
        const int state = value.toInt();
        m_not_playing = state != 0;
        // State 2 also drops the kept positions; other states leave the last one on show.
        if (state == 2)
            m_snapshot = AudioSongPos();
        m_dirty.set();
        break;
    }
    case AUDIO_MEDIA_INFO:
        m_media_info = value.value<AudioMediaInfo>();
        // rebuild_bar_images reuses an overview that is not null, so without this the previous
        // track's waveform would stay.
        m_overview = QImage();
        rebuild_bar_images();
        m_dirty.set();
        break;
    case AUDIO_LOOP:
        m_active_loop = value.value<AUDIOLoop>();
        m_dirty.set();
        break;
    case AUDIO_ARMED_SAVED_LOOP:
        m_saved_loop = value.value<AUDIOLoop>();
        m_dirty.set();
        break;
    default:
        break;
    }
}

void songpos_view::clear_cell()
{
    // Only cells are emptied here; a deck channel is just repainted.
    if (m_channel > 1000) {
        if (m_mode == Waveform) {
            m_position_x = 0;
            m_cue_overlay = QImage();
        } else if (m_mode == WaveformColor) {
            m_unplayed.fill(Qt::transparent);
        }
        reset();
    }
    m_dirty.set();
}

void songpos_view::store_cue(const AudioCue &cue)
{
    // The cue number is the key, so each number occurs once. A known cue is replaced in place and
    // keeps its index, while a new one goes to the end, so the list is in order of arrival and not
    // of number.
    auto same = std::find_if(m_cues.begin(), m_cues.end(), [&](const AudioCue &c) { return c.number == cue.number; });
    if (same != m_cues.end())
        *same = cue;
    else
        m_cues.append(cue);
    m_cue_overlay = QImage();
    m_dirty.set();
}

void songpos_view::remove_cue(int number)
{
    auto same = std::find_if(m_cues.begin(), m_cues.end(), [&](const AudioCue &c) { return c.number == number; });
    if (same != m_cues.end()) {
        m_cues.erase(same);
        // The index of the cue under the pointer may now name another cue.
        if (m_hovered_cue >= 0)
            hover_test(m_hover_point);
    }
    m_cue_overlay = QImage();
    m_dirty.set();
}

void songpos_view::forget_track()
{
    m_drag_text.clear();
    m_cue_overlay = QImage();
    if (m_mode == WaveformColor) {
        clear_bar_images();
        m_position_x = 0;
    }
    reset();
}

// Clears what belongs to one track but leaves the snapshot, the media info and the pictures alone;
// callers clear those they need to. m_length must return to zero here, because AUDIO_LENGTH is
// ignored while it is positive.
void songpos_view::reset()
{
    m_step = 0;
    m_length = 0.0;
    m_cues.clear();
    m_hovered_cue = -1;
    m_active_loop = AUDIOLoop();
    m_saved_loop = AUDIOLoop();
    m_loop_band = QRect();
    m_alert_rect = QRect();
    m_not_playing = true;
    m_dirty.set();
}

void songpos_view::received_audio_position_changed(AUDIOEnum, int, QVariant value)
{
    const AudioSongPos snapshot = value.value<AudioSongPos>();
    if (m_mode == Circular) {
        if (m_channel >= 1000)
            return;
        const double position = snapshotPosition(snapshot, m_channel);
        // A negative position means that the snapshot has nothing for this channel, so the earlier
        // one is kept.
        if (position < 0.0)
            return;
        m_snapshot = snapshot;
        const int step = m_length > 0.0 ? int(position * kRingSteps / m_length) : 0;
        // Repaints only when a new step is reached: on a 192 s track that is once every 2 s,
        // however often positions arrive.
        if (step != m_step && position < m_length) {
            m_step = step;
            repaint();
        }
        return;
    }
    if (m_mode != Waveform && m_mode != WaveformColor)
        return;
    int x = 0;
    // Channels from 100000 up have no position in the snapshot, so their column stays 0 and the
    // painter takes the scrub point.
    if (m_channel < 100000) {
        const double position = snapshotPosition(snapshot, m_channel);
        if (position < 0.0)
            return;
        m_snapshot = snapshot;
        // A position past the end is held at the full width.
        x = m_length > 0.0 ? int(std::min(position / m_length, 1.0) * width()) : 0;
    }
    // Reports within the same pixel column cost no repaint: 240 s on 480 pixels change the column
    // every half second.
    if (x != m_position_x) {
        m_position_x = x;
        m_dirty.set();
    }
}

void songpos_view::app_settings_changed(SettingsCategory_enum category)
{
    switch (category) {
    case SETTINGS_SKIN:
        rebuild_ring_layers();
        break;
    case SETTINGS_GENERAL:
        m_alert_seconds = app_settings::instance().current_cfg_general.get()->song_end_alert;
        break;
    case SETTINGS_WAVEFORM_THEME:
        // The colours are part of the rendered overview, so a new theme needs a new rendering and
        // not just a repaint.
        m_overview = QImage();
        rebuild_bar_images();
        break;
    default:
        break;
    }
}

void songpos_view::song_end_alert_time_timedout()
{
    m_alert_visible = true;
    // The single-shot timer hides the alert again halfway through the blink period, in
    // song_end_duration_timedout.
    m_flash_timer.start();
    m_dirty.set();
}

void songpos_view::song_end_duration_timedout()
{
    m_alert_visible = false;
    m_dirty.set();
}

void songpos_view::rebuild_ring_layers()
{
    // A pixmap of empty size is null and cannot be painted on.
    if (m_mode != Circular || size().isEmpty())
        return;
    const auto layer = [this](const QPixmap &image) {
        QPixmap pixmap(size());
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(pixmap.rect(), image);
        return pixmap;
    };
    // Both layers are scaled to the widget in advance, so painting only copies them and they line
    // up pixel for pixel under the pie clip.
    m_ring_idle_layer = layer(m_ring_normal_image);
    m_ring_played_layer = layer(m_ring_selected_image);
    m_dirty.set();
}

void songpos_view::clear_bar_images()
{
    m_unplayed.fill(Qt::transparent);
    m_played.fill(Qt::transparent);
}

void songpos_view::rebuild_bar_images()
{
    if (m_mode != WaveformColor || m_media_info.waveform.isEmpty() || m_unplayed.isNull())
        return;
    // The rendered overview is kept between calls, so a resize only stretches it to the new bar
    // instead of rendering the waveform again.
    if (m_overview.isNull()) {
        m_overview = render_waveform_overview(m_media_info.waveform, height(),
                                              app_settings::instance().current_cfg_general.get()->waveform_color_matrix,
                                              m_prepare_mode ? 2 : 1, devicePixelRatioF());
    }
    // Drawing blends over what is there, so old pixels would show through transparent parts of the
    // new overview.
    clear_bar_images();
    {
        QPainter painter(&m_unplayed);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(m_unplayed.rect(), m_overview);
    }
    QPainter painter(&m_played);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_played.rect(), m_overview);
    // Black at an alpha of 128 roughly halves the brightness: a colour value of 200 becomes about
    // 100.
    painter.fillRect(m_played.rect(), QColor(0, 0, 0, 128));
    m_dirty.set();
}

void songpos_view::resizeEvent(QResizeEvent *event)
{
    if (m_mode == WaveformColor) {
        m_bar_size = event->size();
        // New blank images come first, because rebuild_bar_images draws into the existing ones at
        // their size and returns early when there is no waveform.
        m_unplayed = blankImage(m_bar_size);
        m_played = blankImage(m_bar_size);
        rebuild_bar_images();
        app_settings_changed(SETTINGS_SKIN);
    }
    DJWidget::resizeEvent(event);
}

} // namespace dj::view
