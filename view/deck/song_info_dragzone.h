#pragma once

#include "view/window/dj_widget.h"

#include <QPoint>
#include <QString>

namespace dj::view {

// The heading strip of a deck panel: a left press and a move drag the deck's
// loaded track out, as the program's own payload (deck number, track text).
class SongInfoDragzone : public DJWidget
{
    Q_OBJECT
public:
    SongInfoDragzone(int deck, QWidget *parent);

    // Empty: nothing can be dragged.
    void set_track_text(const QString &text);
    QString track_text() const { return m_trackText; }
    int deck() const { return m_deck; }

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString m_trackText;
    int m_deck;
    bool m_armed = false;
    QPoint m_pressPosition;
};

// The deck panel's heading, built by its form for deck 1 and retargeted by the panel.
class deckSongInfoDragzone : public SongInfoDragzone
{
    Q_OBJECT
public:
    explicit deckSongInfoDragzone(QWidget *parent);
};

} // namespace dj::view
