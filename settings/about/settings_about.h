#pragma once

#include "common/settings_panel.h"
#include "online/updates/news.h"
#include "settings/about/credits.h"

#include <QString>
#include <QTimer>

#include <memory>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SuperButton;

namespace dj {

namespace common {
class updateChecker;
}

// The about page: logo and version, the user's side of the program update
// (check, offer, download progress, errors), the news popup, the maker's
// links, the credits overlay and three diagnostic tools (reset the audio
// settings, reset all settings, delete the music database). It stores no
// settings of its own.
class settings_about : public settings_panel
{
    Q_OBJECT
public:
    // The checker may be null: the page then offers no update.
    explicit settings_about(common::updateChecker *checker, QWidget *parent = nullptr);
    ~settings_about() override;

    // The page's outer layout, below which the settings assembly adds the
    // bottom bar.
    QVBoxLayout *pageLayout() const { return m_pageLayout; }

    bool check_settings() override;
    void revert_settings() override;

    // The first free backup name for the database base path (without
    // extension): base.back, else base_1.back, base_2.back and so on.
    static QString backupPath(const QString &base);

    QPushButton *updateButton() const { return update_button; }
    QProgressBar *progressBar() const { return progress_bar; }
    QLabel *versionLabel() const { return version_label; }
    // Says why updates are off; hidden while they are on.
    QLabel *updateStatusLabel() const { return update_status_label; }
    Credits &creditsOverlay() { return credits; }
    // The video, posts and page link buttons.
    QList<QPushButton *> socialButtons() const;

signals:
    void set_apply_button_enable(bool enable);
    void newsLinkClicked(QString url);
    void logActionLabel(QString action, QString version);

public slots:
    void show_update_button(QString version);
    void hide_update_button();
    void get_update();
    void check_update();
    void update_progress_bar(qint64 done, qint64 total);
    void error_received(QString message);
    void show_about_window();
    void receive_last_news(common::News last_news);
    void open_social_media();
    void handleUrl(const QString &url);
    void resetAudioSettings();
    void showNews();

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void resetAllSettings();
    void deleteMusicDatabase();
    virtual void timer_timeout();
    void thirdPartySoftware();
    void quavexOnYoutube();
    void aboutQuavex(QString link);

private:
    void build_banner(QWidget *banner);
    void offer_update();
    void resetUpdateButton();
    // Shows why updates are off, if they are; true when they are on.
    bool showUpdateStatus();
    bool show_message(const QString &title, const QString &text, int mode);
    // Asks a reset question with YES and NO; the box when YES was clicked,
    // else null.
    std::unique_ptr<QMessageBox> questionBox(const QString &text);
    // The same box then tells the text and offers to restart now or later.
    void offerRestart(QMessageBox &box, const QString &text);
    void hideCredits();
    void openLink(const QString &link);

    common::updateChecker *update_checker;
    QString new_version;
    QTimer page_timer;
    QVBoxLayout *m_pageLayout = nullptr;
    QPushButton *update_button = nullptr;
    QLabel *version_label = nullptr;
    QPushButton *news_button = nullptr;
    SuperButton *youtube_button = nullptr;
    SuperButton *twitter_button = nullptr;
    SuperButton *facebook_button = nullptr;
    QPushButton *third_party_software_button = nullptr;
    QPushButton *youtube_channel_button = nullptr;
    QProgressBar *progress_bar = nullptr;
    QLabel *about_label = nullptr;
    QLabel *update_status_label = nullptr;
    QString news_html;
    Credits credits;
    bool check_requested = false;
};

} // namespace dj
