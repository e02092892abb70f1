#include "view/window/dj_main_window.h"

#include "common/settings_manager.h"
#include "view/window/dj_widget.h"

#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

namespace dj::view {

DJMainWindow::DJMainWindow(bool *vulkan, QWidget *parent)
    : GUIView(parent)
    , m_vulkan(vulkan)
{
    setObjectName(QStringLiteral("DJMainWindow"));
    setWindowTitle(QStringLiteral("QUAVEX"));
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setStyleSheet(QStringLiteral("#centralWidget{background:#101217;}"));
    auto *layout = new QVBoxLayout(central);
    auto *title = new QLabel(QStringLiteral("QUAVEX"), central);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("QLabel{color:#3b4452; font-size:48px; font-weight:bold; letter-spacing:8px;}"));
    layout->addWidget(title);
    setCentralWidget(central);
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar{background:#0a0b0e; color:#8f8d8d;}"));
    connect_settings_store(settings_manager::instance());
    // Every skin view of the panels built above is wired to this window.
    connectSkinViews(this, this);
}

void DJMainWindow::get_layout_state(decks_config &config) const
{
    const QString name = config.name;
    config = m_layout;
    config.name = name;
}

void DJMainWindow::restore_layout_state(const decks_config &config)
{
    m_layout = config;
}

void DJMainWindow::delete_popup() {}

void DJMainWindow::setStoreMode(bool on)
{
    m_storeMode = on;
}

bool DJMainWindow::isStoreMode() const
{
    return m_storeMode;
}

void DJMainWindow::show_help_notification(const QString &target, const QString &html)
{
    if (target == QLatin1String("tutorix"))
        m_lessonsMark = html;
    else if (target == QLatin1String("help"))
        m_helpMark = html;
}

void DJMainWindow::openLessonsFromNews() {}

void DJMainWindow::showEffectsFromNews()
{
    received_audio_property_changed(AUDIO_FX_PANEL, 0, true);
}

bool *DJMainWindow::vulkanFlag() const
{
    return m_vulkan;
}

void DJMainWindow::StartStoreMode() {}

void DJMainWindow::app_settings_changed(SettingsCategory_enum) {}

} // namespace dj::view
