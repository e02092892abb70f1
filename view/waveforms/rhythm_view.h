#pragma once

#include "view/window/dj_widget.h"

class QVulkanInstance;

namespace dj::view {

// The scrolling waveform area of one deck. For now it draws its frame: the
// dark band with the centre line where the play position stands and the
// deck-number marks at both ends, across or (vertical) down the view.
class rhythm_view : public DJWidget
{
    Q_OBJECT
public:
    // definition: "image;deck;font;colour;mode;;;"; instance: the Vulkan
    // instance to draw with, or null.
    rhythm_view(QWidget *parent, const QString &definition, QVulkanInstance *instance);

    int deck() const { return m_deck; }
    bool vertical() const { return m_vertical; }
    void set_vertical(bool vertical);
    void hide_deck_logos();
    bool deck_logos_shown() const { return m_logos; }

    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_deck = 1;
    bool m_vertical = false;
    bool m_logos = true;
};

} // namespace dj::view
