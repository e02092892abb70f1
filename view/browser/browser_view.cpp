#include "view/browser/browser_view.h"

#include "view/skin/skin_definition.h"

#include <QPalette>

namespace dj::view {

browser_view::browser_view(QWidget *parent, const QString &definition)
    : DJWidget(parent)
{
    const SkinDefinition parts(definition);
    deck = parts.channel(0);
    panelFont = parts.font(1);
    QPalette colours = palette();
    colours.setColor(QPalette::BrightText, parts.color(2));
    setPalette(colours);
    build_panes();
}

void browser_view::connect_to_view(QObject *)
{
}

void browser_view::setMixMode(int mode)
{
    mix_mode = mode;
}

void browser_view::setDemosVisible(bool visible)
{
    demos_visible = visible;
}

void browser_view::setAccountNotification(bool on)
{
    account_notification = on;
}

void browser_view::set_deck(int channel)
{
    deck = channel;
}

} // namespace dj::view
