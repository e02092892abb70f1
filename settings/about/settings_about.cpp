#include "settings/about/settings_about.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace dj {

settings_about::settings_about(common::updateChecker *checker, QWidget *parent)
    : settings_panel(SETTINGS_ABOUT, parent)
    , m_checker(checker)
    , m_layout(new QVBoxLayout(this))
    , m_version(new QLabel(this))
    , m_status(new QLabel(this))
{
    m_version->setText(tr("Version: %1").arg(QCoreApplication::applicationVersion()));
    m_layout->addWidget(m_version);
    m_layout->addWidget(m_status);
    m_layout->addStretch(1);
}

QVBoxLayout *settings_about::pageLayout() const
{
    return m_layout;
}

void settings_about::get_update() {}

void settings_about::show_about_window() {}

void settings_about::show_update_button(QString version)
{
    m_status->setText(version.isEmpty() ? QString() : tr("New version: %1").arg(version));
}

void settings_about::hide_update_button()
{
    m_status->clear();
}

void settings_about::update_progress_bar(qint64, qint64) {}

void settings_about::error_received(QString message)
{
    m_status->setText(message);
}

void settings_about::receive_last_news(dj::common::News) {}

void settings_about::receive_console_connected(QString name)
{
    m_status->setText(name);
}

} // namespace dj
