#pragma once

#include "common/settings_category.h"
#include "common/settings_panel.h"
#include "online/news.h"

#include <QString>

class QLabel;
class QVBoxLayout;

namespace dj {

namespace common {
class updateChecker;
}

// The about page: program version, update state and the last news.
class settings_about : public settings_panel
{
    Q_OBJECT
public:
    settings_about(common::updateChecker *checker, QWidget *parent = nullptr);

    QVBoxLayout *pageLayout() const;

public slots:
    void get_update();
    void show_about_window();
    void show_update_button(QString version);
    void hide_update_button();
    void update_progress_bar(qint64 received, qint64 total);
    void error_received(QString message);
    void receive_last_news(dj::common::News news);
    void receive_console_connected(QString name);

signals:
    void set_apply_button_enable(bool enable);
    void newsLinkClicked(QString url);

private:
    common::updateChecker *m_checker;
    QVBoxLayout *m_layout;
    QLabel *m_version;
    QLabel *m_status;
};

} // namespace dj
