#pragma once

#include "common/audio_enum.h"
#include "common/control_value.h"
#include "common/engine_types.h"
#include "common/ui_actions.h"
#include "view/skin/property_router.h"
#include "view/window/dj_widget.h"

#include <QVariant>

namespace dj::view {

// A rectangle of the window that loads what is dropped on it into its deck or
// sampler cell: a local audio file, a streamed or Qobuz track, or the
// program's own drag payload. It lies below the widgets of its panel and takes
// the drags over them too, through a filter on the whole application.
class dropzone_view : public DJWidget
{
    Q_OBJECT
public:
    dropzone_view(QWidget *parent, const QString &definition);
    ~dropzone_view() override;

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

    int channel() const { return m_channel; }
    int load_value() const { return m_load_value; }

signals:
    void do_action(UIActionEnum action, int channel, control_value value);
    // For the panels built on a zone; the zone reports a missing file through do_action.
    void send_error(DJErrorEnum error, int channel, QVariant value);

public slots:
    void resize_received(float zoom_x, float zoom_y);
    // The followed deck's play state; nothing the zone does depends on it.
    void received_audio_property_changed(AUDIOEnum property, int channel, QVariant value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Whether the point of a drag event sent to watched lies inside the zone.
    bool covers(QObject *watched, const QDropEvent *event) const;
    void acceptDropsBelow(QWidget *parent);

    int m_channel = 0;
    int m_load_value = 0;
    PropertyFeed m_feed;
};

} // namespace dj::view
