#include "settings/window/settings_panel_group.h"

#include <QVBoxLayout>

namespace dj {

settings_panel_group::settings_panel_group(int category, QWidget *parent)
    : settings_panel(category, parent)
    , m_layout(new QVBoxLayout(this))
{
}

void settings_panel_group::addPanel(settings_panel *page)
{
    m_layout->addWidget(page);
    m_panels.append(page);
    connect(page, &settings_panel::updateInfo, this, &settings_panel::updateInfo);
}

QList<settings_panel *> settings_panel_group::panels() const
{
    return m_panels;
}

void settings_panel_group::load_settings()
{
    for (settings_panel *page : m_panels)
        page->load_settings();
}

void settings_panel_group::save_settings()
{
    for (settings_panel *page : m_panels)
        page->save_settings();
}

bool settings_panel_group::check_settings()
{
    for (settings_panel *page : m_panels) {
        if (!page->check_settings())
            return false;
    }
    return true;
}

void settings_panel_group::revert_settings()
{
    for (settings_panel *page : m_panels)
        page->revert_settings();
}

void settings_panel_group::default_settings()
{
    for (settings_panel *page : m_panels)
        page->default_settings();
}

void settings_panel_group::audio_property_changed(AUDIOEnum code, int channel, QVariant value)
{
    for (settings_panel *page : m_panels)
        page->audio_property_changed(code, channel, value);
}

} // namespace dj
