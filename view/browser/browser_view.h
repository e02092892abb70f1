#pragma once

#include "view/window/dj_widget.h"

#include <QFont>
#include <QString>

namespace dj::view {

// The library area of the main window. For now it holds what its skin string
// gives it: the deck it loads to (0: the main window's browser), the panel font
// and the colour of the palette's bright text.
class browser_view : public DJWidget
{
    Q_OBJECT
public:
    // definition: "deck;font;colour", the deck read like any skin channel.
    browser_view(QWidget *parent, const QString &definition);

    int deck_number() const { return deck; }
    QFont panel_font() const { return panelFont; }

    // The panel's own wiring to the main window comes with its lists and table.
    void connect_to_view(QObject *view) override;
    void set_deck(int channel) override;

private:
    int deck = 0;
    QFont panelFont;
};

} // namespace dj::view
