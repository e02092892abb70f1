#pragma once

#include "common/audio_enum.h"
#include "view/window/dj_widget.h"

#include <QColor>
#include <QRect>
#include <QVariant>

#include <array>

namespace dj::view {

// Two rows of four segments: the top row lights the master clock's beat in its
// bar, the bottom row the deck's beat in its own bar. It reads both from the
// engine's position snapshots and repaints on the display tick only.
class phrase_meter : public DJWidget
{
    Q_OBJECT
public:
    explicit phrase_meter(QWidget *parent);

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

    int master_beat() const { return m_masterBeat; }
    int deck_beat() const { return m_deckBeat; }
    // Top row 0-3, then bottom row 0-3.
    const std::array<QRect, 8> &segments() const { return m_segments; }

public slots:
    void received_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void repaint_if_needed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_deck = 0;
    int m_masterBeat = -1;
    int m_deckBeat = -1;
    bool m_dirty = true;
    std::array<QRect, 8> m_segments{};
    QColor m_topOff{97, 64, 29};
    QColor m_topOn{202, 132, 30};
    QColor m_bottomOff;
    QColor m_bottomOn;
};

} // namespace dj::view
