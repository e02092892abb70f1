/*
 * Builds the about page and carries a program update from the user's click to the running
 * download. One button serves the whole update: its released signal leads to get_update while a
 * version is on offer and to check_update otherwise, and each switch first drops the old
 * connection. new_version remembers the last answer, so a later click can be settled without a new
 * request. The two resets that need a restart share one message box: questionBox asks, the handler
 * arranges the reset, and offerRestart uses the same box again.
 */
#include "settings/about/settings_about.h"

#include "common/app_folders.h"
#include "common/dialog_styles.h"
#include "common/settings_manager.h"
#include "common/settings_window_base.h"
#include "common/text_utils.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/google_analytics.h"
#include "view/online/news_dialog.h"
#include "online/updates/update_checker.h"
#include "settings/about/about_widgets.h"
#include "settings/audio/settings_audio.h"
#include "view/popups/popup_style_sheets.h"
#include "view/tour/easy_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

namespace dj {

namespace {

const char kWarningIcon[] = ":/closeDialog/res/warning_sign.png";
const char kScrollAreaStyle[] = " QWidget {background-color: #262626; } QScrollArea {border: 0px solid black;}";
const char kToolStyle[] = "QPushButton {min-width: 200px;}";
const char kNewsStyle[] = "QPushButton {min-width: 75;}";
const char kUpdateStyle[] = "QPushButton {border-color: #8c4600; min-width: 250px;}";
const char kAnswerStyle[] = "QPushButton{ height : 23; width : 90; }";
const char kRuleStyle[] = "color: rgb(0, 0, 0);background-color: rgb(0, 0, 0);";
const char kQuestionStart[] = "<center style =\"font-weight: bold;color : #E6E6E6 \">";

QString buttonStyle(const char *extra)
{
    return QLatin1String(common::darkButtonStyle) + QLatin1String(extra);
}

QPushButton *toolButton(const QString &text, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setStyleSheet(buttonStyle(kToolStyle));
    button->setFixedSize(200, 30);
    return button;
}

QFrame *rule(const char *objectName, bool horizontal, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(objectName));
    frame->setMinimumSize(horizontal ? QSize(0, 4) : QSize(4, 0));
    frame->setMaximumSize(horizontal ? QSize(16777215, 4) : QSize(4, 16777215));
    frame->setFrameShape(horizontal ? QFrame::HLine : QFrame::VLine);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setStyleSheet(QLatin1String(kRuleStyle)
                         + (horizontal ? QStringLiteral("border-top: 1px solid #333333;border-bottom: 1px solid #333333;")
                                       : QStringLiteral("border-left: 1px solid #333333;border-right: 1px solid #333333;")));
    return frame;
}

QString centred(const QString &text)
{
    return QLatin1String(kQuestionStart) + text + QStringLiteral("</center>");
}

} // namespace

// credits is a member by value that also has this page as its parent. Members are destroyed before
// the QWidget base deletes its children, and a destroyed child leaves its parent's list, so the
// overlay is not deleted twice. The help texts and their connections come last because they need
// the finished buttons.
settings_about::settings_about(common::updateChecker *checker, QWidget *parent)
    : settings_panel(SETTINGS_ABOUT, parent)
    , update_checker(checker)
    , credits(this, QCoreApplication::applicationVersion())
{
    page_timer.setInterval(100);
    connect(&page_timer, &QTimer::timeout, this, &settings_about::timer_timeout);

    m_pageLayout = new QVBoxLayout(this);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(view::scrollBarStyleSheet() + QLatin1String(kScrollAreaStyle));
    m_pageLayout->addWidget(scroll);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);

    auto *top = new QWidget(content);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(25, 0, 25, 25);
    auto *banner = new Banner(top, 0);
    // Creates update_button and the labels, so it has to run before the font code further down
    // reads update_button.
    build_banner(banner);
    topLayout->addWidget(banner);
    third_party_software_button = toolButton(tr("Third Party Software"), "", top);
    connect(third_party_software_button, &QPushButton::released, this, &settings_about::thirdPartySoftware);
    third_party_software_button->hide();
    topLayout->addWidget(third_party_software_button);
    youtube_channel_button = toolButton(tr("QUAVEX on YouTube"), "", top);
    connect(youtube_channel_button, &QPushButton::released, this, &settings_about::quavexOnYoutube);
    youtube_channel_button->hide();
    topLayout->addWidget(youtube_channel_button);
    contentLayout->addWidget(top);
    contentLayout->addWidget(rule("line", true, content));

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(25, 0, 25, 25);
    bottom->setSpacing(20);
    auto *tools = new QVBoxLayout;
    tools->setContentsMargins(25, 25, 25, 25);
    tools->setSpacing(20);
    auto *toolsTitle = new QLabel(tr("DIAGNOSTIC TOOLS"), content);
    toolsTitle->setStyleSheet(QStringLiteral("QLabel {color: #b3b3b3;};"));
    tools->addWidget(toolsTitle);
    QPushButton *resetAudio = toolButton(tr("RESET AUDIO SETTINGS"), "hResetAudioSettings", content);
    QPushButton *resetAll = toolButton(tr("RESET ALL SETTINGS"), "hResetAllSettings", content);
    QPushButton *deleteDatabase = toolButton(tr("DELETE MUSIC DATABASE"), "hDeleteMusicDatabase", content);
    for (QPushButton *button : {resetAudio, resetAll, deleteDatabase})
        tools->addWidget(button);
    tools->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Expanding));
    bottom->addLayout(tools);
    bottom->addWidget(rule("vline", false, content));
    auto *newsColumn = new QVBoxLayout;
    newsColumn->setContentsMargins(25, 18, 25, 25);
    newsColumn->setSpacing(20);
    news_button = new QPushButton(tr("NEWS"), content);
    news_button->setObjectName(QStringLiteral("showNews"));
    news_button->setStyleSheet(buttonStyle(kNewsStyle));
    news_button->setFixedSize(75, 30);
    newsColumn->addWidget(news_button);
    newsColumn->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    bottom->addLayout(newsColumn);
    bottom->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    contentLayout->addLayout(bottom);
    scroll->setWidget(content);

    // 125 percent adds a quarter of each character's width after it. The copy starts from the
    // update button's font, so the other four widgets also take over its family and size.
    QFont spaced = update_button->font();
    spaced.setLetterSpacing(QFont::PercentageSpacing, 125);
    for (QWidget *widget : std::initializer_list<QWidget *>{update_button, third_party_software_button,
                                                            youtube_channel_button, toolsTitle, news_button})
        widget->setFont(spaced);

    // QT_TRANSLATE_NOOP only marks a string for the translators under the GUIView context and
    // returns it unchanged, so the table still holds the source texts.
    const struct
    {
        QWidget *widget;
        HelpTexts texts;
    } help[] = {
        {resetAudio,
         {QT_TRANSLATE_NOOP("dj::view::GUIView", "Allows you to restore the default audio settings for any QUAVEX "
                                                 "certified controllers and sound cards.")}},
        {resetAll, {QT_TRANSLATE_NOOP("dj::view::GUIView", "Allows you to restore all the settings, and restarts QUAVEX.")}},
        {deleteDatabase,
         {QT_TRANSLATE_NOOP("dj::view::GUIView", "Allows you to delete all your music database."), "<br>",
          QT_TRANSLATE_NOOP("dj::view::GUIView", "It will remove all the files from the song library, playlists, "
                                                 "favorites, and restart QUAVEX."),
          "<br>", QT_TRANSLATE_NOOP("dj::view::GUIView", "It will NOT delete the music files from the Hard Drive.")}},
        {news_button, {QT_TRANSLATE_NOOP("dj::view::GUIView", "Check the last news from the QUAVEX team.")}},
    };
    // The help is registered under the object name, not the pointer, so each of these buttons must
    // have its name before this loop runs.
    for (const auto &entry : help) {
        entry.widget->installEventFilter(this);
        setHelp(entry.widget->objectName(), entry.texts);
    }

    connect(resetAudio, &QPushButton::released, this, &settings_about::resetAudioSettings);
    connect(resetAll, &QPushButton::released, this, &settings_about::resetAllSettings);
    connect(deleteDatabase, &QPushButton::released, this, &settings_about::deleteMusicDatabase);
    connect(news_button, &QPushButton::released, this, &settings_about::showNews);
    connect(this, &settings_about::logActionLabel, googleAnalytics::instance(),
            &googleAnalytics::setNotificationWithLabel);
}

settings_about::~settings_about()
{
    delete news_button;
}

void settings_about::build_banner(QWidget *banner)
{
    banner->setFixedHeight(330);
    auto *grid = new QGridLayout(banner);
    grid->setContentsMargins(0, 30, 20, 10);
    const QFont font = robotoFont(12, 25);

    grid->addItem(new QSpacerItem(0, 75, QSizePolicy::Expanding, QSizePolicy::Fixed), 1, 1);
    version_label = new QLabel(tr("Version: %1").arg(QCoreApplication::applicationVersion()), banner);
    version_label->setFont(font);
    version_label->setStyleSheet(QStringLiteral("QLabel {color: #7f7f7f;};"));
    grid->addWidget(version_label, 2, 0);

    auto *social = new QWidget(banner);
    auto *socialGrid = new QGridLayout(social);
    socialGrid->setAlignment(Qt::AlignLeft);
    socialGrid->setSpacing(10);
    socialGrid->setContentsMargins(0, 0, 0, 20);
    auto *follow = new QLabel(tr("FOLLOW US ON:"), social);
    follow->setFont(robotoFont(12, 87, true));
    follow->setStyleSheet(QStringLiteral("QLabel {color: #b3b3b3};"));
    follow->setContentsMargins(0, 0, 0, 10);
    follow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    socialGrid->addWidget(follow, 0, 0, 1, 3);
    // Each entry holds the address of a member pointer, which the loop fills. open_social_media
    // later compares the sender with those members. The buttons land in columns 0, 1 and 2, under
    // the label that spans three.
    const struct
    {
        SuperButton **button;
        const char *icon;
    } links[] = {{&youtube_button, "video_link.svg"}, {&twitter_button, "posts_link.svg"},
                 {&facebook_button, "page_link.svg"}};
    int column = 0;
    for (const auto &link : links) {
        auto *button = new SuperButton(social);
        button->setFixedSize(40, 40);
        button->setStyleSheet(QStringLiteral("QPushButton {border-image:url(:/about/res/%1);}")
                                  .arg(QLatin1String(link.icon)));
        connect(button, &QPushButton::released, this, &settings_about::open_social_media);
        socialGrid->addWidget(button, 1, column++);
        *link.button = button;
    }
    grid->addWidget(social, 2, 2, 3, 1, Qt::AlignTop);

    progress_bar = new QProgressBar(banner);
    progress_bar->setStyleSheet(QStringLiteral(
        "QProgressBar::chunk {background-color: #05B8CC; width: 10px; }QProgressBar {border: 1px solid grey; "
        "border-radius: 2px; text-align: center; color: white;}"));
    progress_bar->setValue(0);
    progress_bar->setMinimumHeight(50);
    progress_bar->setMaximumWidth(250);
    progress_bar->setTextVisible(false);
    progress_bar->hide();
    grid->addWidget(progress_bar, 3, 0, Qt::AlignBottom);
    update_status_label = new QLabel(banner);
    update_status_label->setObjectName(QStringLiteral("updateStatus"));
    update_status_label->setFont(font);
    update_status_label->setStyleSheet(QStringLiteral("QLabel {color: #7f7f7f;};"));
    update_status_label->setWordWrap(true);
    update_status_label->setMaximumWidth(250);
    update_status_label->hide();
    grid->addWidget(update_status_label, 3, 0, Qt::AlignBottom);
    grid->addItem(new QSpacerItem(0, 50, QSizePolicy::Expanding, QSizePolicy::Fixed), 3, 1);

    update_button = new QPushButton(banner);
    update_button->setStyleSheet(buttonStyle(kUpdateStyle));
    update_button->setFixedSize(250, 50);
    resetUpdateButton();
    update_button->setVisible(update_checker != nullptr);
    showUpdateStatus();
    grid->addWidget(update_button, 4, 0, Qt::AlignBottom);

    about_label = new QLabel(banner);
    about_label->setFont(font);
    about_label->setStyleSheet(QStringLiteral("QLabel {color: #7f7f7f};"));
    // The opening link tag is built here, but its closing tag is part of the translated string, so
    // a translation has to keep it. The label does not open the address itself; a click arrives at
    // aboutQuavex.
    about_label->setText(tr("Copyright © 2026 the QUAVEX developers. All rights reserved.") + QStringLiteral(" <a href = \"")
                         + maker_address::site() + QLatin1String(aboutQuery)
                         + QStringLiteral("\" style=\"color: #7f7f7f; text-decoration: underline;\">")
                         + tr("About QUAVEX</a>"));
    connect(about_label, &QLabel::linkActivated, this, &settings_about::aboutQuavex);
    grid->addWidget(about_label, 5, 0);
}

// The null receiver and method drop every connection of the released signal. Without that a click
// could run check_update and get_update together, or one of them twice. new_version is kept, so
// the next check compares the known version instead of asking again.
void settings_about::resetUpdateButton()
{
    disconnect(update_button, &QPushButton::released, nullptr, nullptr);
    update_button->setEnabled(true);
    update_button->setText(tr("CHECK FOR UPDATE"));
    connect(update_button, &QPushButton::released, this, &settings_about::check_update);
}

// With no checker the problem is empty and the result is true, so the result alone does not prove
// that updates are possible; check_update tests the pointer first.
bool settings_about::showUpdateStatus()
{
    const QString problem = update_checker ? update_checker->configurationProblem() : QString();
    update_status_label->setText(problem);
    update_status_label->setVisible(!problem.isEmpty());
    return problem.isEmpty();
}

// The enabled state is left alone: if a version is announced while get_update has the button
// disabled, the offer does not let the user start a second download.
void settings_about::offer_update()
{
    disconnect(update_button, &QPushButton::released, nullptr, nullptr);
    update_button->setText(tr("New version available"));
    connect(update_button, &QPushButton::released, this, &settings_about::get_update);
}

// With new_version empty the click sends a request and returns; show_update_button takes the
// answer. With a version known the click is settled here: a newer one is offered again, for
// instance after error_received has put the button back, and otherwise the user is told that there
// is none.
void settings_about::check_update()
{
    hideCredits();
    if (!update_checker)
        return;
    if (!showUpdateStatus()) {
        show_message(tr("QUAVEX"), update_checker->configurationProblem(), 0);
        return;
    }
    if (new_version.isEmpty()) {
        // Set first: a checker may answer before checkNewVersion returns.
        check_requested = true;
        update_checker->checkForUpdates();
        update_checker->checkNewVersion();
        return;
    }
    if (update_checker->isNewerVersion(new_version, 0, QString(), QString()))
        offer_update();
    else
        show_message(tr("QUAVEX"), tr("No new updates available."), 0);
}

// The message for an empty version appears only while check_requested is set, and the flag is
// cleared with it, so one click brings at most one message. An empty answer also empties
// new_version, which makes the next click ask the checker again.
void settings_about::show_update_button(QString version)
{
    new_version = version;
    if (!version.isEmpty()) {
        offer_update();
    } else if (check_requested) {
        check_requested = false;
        show_message(tr("QUAVEX"), tr("No new updates available."), 0);
    }
}

// Nothing on the page changes until downloadSetup has returned true. Then this button and the
// apply button are disabled; error_received and revert_settings enable both again. An acceptance
// is logged only after that success, a refusal at once.
void settings_about::get_update()
{
    if (!update_checker)
        return;
    if (!show_message(tr("QUAVEX"), tr("Are you sure you want to update to version %1 ?").arg(new_version), 1)) {
        emit logActionLabel(QStringLiteral("Update refused"), new_version);
        return;
    }
    if (!update_checker->downloadSetup())
        return;
    progress_bar->show();
    update_button->setEnabled(false);
    emit set_apply_button_enable(false);
    emit logActionLabel(QStringLiteral("Update accepted"), new_version);
}

// isHidden is true only after an explicit hide, so reports still count while the user looks at
// another page. Once error_received or check_settings has hidden the bar, late reports are
// dropped.
void settings_about::update_progress_bar(qint64 done, qint64 total)
{
    if (progress_bar->isHidden())
        return;
    // In floating point a total of 0 yields infinity or NaN, and both fail the range test below,
    // which leaves the bar as it was. 512 of 2048 bytes give 25.
    const double percent = double(done) / double(total) * 100.0;
    // A total of 0 or an unknown (negative) total gives no share of 0..100.
    if (percent >= progress_bar->minimum() && percent <= progress_bar->maximum())
        progress_bar->setValue(int(percent));
}

// The version last announced becomes the one displayed. The caption serves as the state here, so
// the text compared has to stay the same as the one set in offer_update.
void settings_about::hide_update_button()
{
    version_label->setText(tr("Version: %1").arg(new_version));
    if (update_button->text() == tr("New version available")) {
        disconnect(update_button, &QPushButton::released, nullptr, nullptr);
        update_button->setText(tr("CHECK FOR UPDATE"));
        connect(update_button, &QPushButton::released, this, &settings_about::check_update);
    }
    progress_bar->hide();
}

// The page is put back in order before the message opens, because show_message blocks until the
// user answers. An empty message resets the page without a box.
void settings_about::error_received(QString message)
{
    if (!progress_bar->isHidden()) {
        progress_bar->setValue(0);
        progress_bar->hide();
    }
    resetUpdateButton();
    emit set_apply_button_enable(true);
    if (!message.isEmpty())
        show_message(tr("Error"), message, 0);
}

void settings_about::show_about_window()
{
    offer_update();
    settings_manager *settings = settings_manager::instance();
    settings->show_settings(true);
    if (settings_window_base *window = settings->window())
        window->show_page(this);
}

// There is nothing to validate, so the result is always true. The update display falls back to its
// idle look, but new_version survives.
bool settings_about::check_settings()
{
    if (update_checker)
        update_checker->forwardToReply();
    resetUpdateButton();
    progress_bar->hide();
    return true;
}

void settings_about::revert_settings()
{
    check_settings();
    emit set_apply_button_enable(true);
}

// Mode 0 shows Ok alone and returns false in any case; another mode asks Yes or No and returns
// true only for Yes. Escape picks No, since Qt takes the only button with the No role as the
// escape button.
bool settings_about::show_message(const QString &title, const QString &text, int mode)
{
    QMessageBox box(this);
    box.setIconPixmap(QPixmap(QLatin1String(kWarningIcon)));
    box.setWindowTitle(title);
    box.setText(text);
    if (mode == 0) {
        box.addButton(QMessageBox::Ok)->setText(tr("Ok"));
        box.exec();
        return false;
    }
    box.addButton(QMessageBox::Yes)->setText(tr("Yes"));
    box.addButton(QMessageBox::No)->setText(tr("No"));
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void settings_about::receive_last_news(common::News last_news)
{
    news_html = last_news.html;
}

// News received in this run is preferred. Otherwise the stored copy, percent-encoded UTF-8, is
// decoded once and kept: caf%C3%A9 becomes café. Encoded text is plain ASCII, so toLatin1 loses
// nothing. With neither source no dialog opens.
void settings_about::showNews()
{
    if (news_html.isEmpty()) {
        const QString stored = settings_manager::instance()->get_value(SETTINGS_ABOUT, QStringLiteral("news-content"));
        news_html = QString::fromUtf8(QByteArray::fromPercentEncoding(stored.toLatin1()));
    }
    if (news_html.isEmpty())
        return;
    NewsDialog dialog(this);
    dialog.setHtml(news_html);
    connect(&dialog, &NewsDialog::linkAccesed, this, &settings_about::handleUrl);
    dialog.exec();
}

// The link is passed on in every case; one that begins with cmd, in any letter case, also closes
// the settings window.
void settings_about::handleUrl(const QString &url)
{
    emit newsLinkClicked(url);
    if (url.startsWith(QLatin1String("cmd"), Qt::CaseInsensitive))
        settings_manager::instance()->close_settings(false);
}

// Unlike the other two tools this one asks no question and offers no restart. If the audio panel
// is absent or of another type, nothing is done.
void settings_about::resetAudioSettings()
{
    auto *audio = qobject_cast<audio::settings_audio *>(settings_manager::instance()->get_panel(SETTINGS_AUDIO));
    if (!audio)
        return;
    int index = EasyStart::controllerSoundCardIndex([audio] { audio->refreshDeviceList(); });
    if (index < 0) {
        // No controller's card: the system's default output, else the first.
        index = audio::settings_audio::outputDevices.indexOf(audio::settings_audio::systemDefaultDevice);
        if (index < 0 && !audio::settings_audio::outputDevices.isEmpty())
            index = 0;
    }
    audio->selectAudioDevice(index, false);
}

// Enter means YES and Escape means NO, through the default and escape buttons. The box is handed
// to the caller, who owns it, so that offerRestart can relabel its two buttons.
std::unique_ptr<QMessageBox> settings_about::questionBox(const QString &text)
{
    auto box = std::make_unique<QMessageBox>(this);
    box->setWindowTitle(tr("QUAVEX"));
    box->setText(centred(text));
    QPushButton *yes = box->addButton(QMessageBox::Yes);
    yes->setText(tr("YES"));
    yes->setStyleSheet(QLatin1String(kAnswerStyle));
    QPushButton *no = box->addButton(QMessageBox::No);
    no->setText(tr("NO"));
    no->setStyleSheet(QLatin1String(kAnswerStyle));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    box->setStyleSheet(QLatin1String(common::blackDialogStyle) + QLatin1String(common::darkButtonStyle));
    box->setIconPixmap(QPixmap(QLatin1String(kWarningIcon)));
    box->exec();
    if (box->clickedButton() != yes)
        return nullptr;
    return box;
}

// Escape still belongs to the No button and so means RESTART LATER. Both callers have arranged the
// reset before this runs; the answer decides only whether the restart is requested now.
void settings_about::offerRestart(QMessageBox &box, const QString &text)
{
    box.setText(centred(text));
    box.button(QMessageBox::Yes)->setText(tr("RESTART NOW"));
    box.button(QMessageBox::No)->setText(tr("RESTART LATER"));
    box.exec();
    if (box.clickedButton() == box.button(QMessageBox::Yes))
        settings_manager::instance()->request_restart();
}

// The settings file is removed at once and the flag is set before the restart is offered, so
// choosing RESTART LATER does not take the reset back.
void settings_about::resetAllSettings()
{
    const std::unique_ptr<QMessageBox> box =
        questionBox(tr("Are you sure you want to reset QUAVEX to default settings?"));
    if (!box)
        return;
    const QString config = common::normalizePath(common::getAppDataPath() + QStringLiteral("/config.xml"));
    if (QFile::exists(config))
        QFile::remove(config);
    settings_manager::instance()->set_reset_flag();
    offerRestart(*box, tr("The settings will be reset on restart."));
}

// The first gap wins: with base.back and base_2.back present the result is base_1.back. The name
// is only chosen here, not reserved, so it should be used at once.
QString settings_about::backupPath(const QString &base)
{
    QString path = base + QStringLiteral(".back");
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".back");
    return path;
}

// The deletion is only requested here, after the copy has succeeded, and the request stands
// whichever restart answer follows. If the copy fails, the error is shown and no request is made.
void settings_about::deleteMusicDatabase()
{
    const std::unique_ptr<QMessageBox> box = questionBox(tr("Are you sure you want to reset the audio Library?"));
    if (!box)
        return;
    dbase::VPlaylistDatabase *database = dbase::VPlaylistDatabase::instance();
    const QString folder = database->databaseFolder().isEmpty() ? common::getAppDataPath() : database->databaseFolder();
    const QString base = common::normalizePath(folder + QStringLiteral("/QUAVEX"));
    const QString backup = backupPath(base);
    // The library is dropped only once a copy of it is safe.
    QString error;
    if (!database->backupMainDatabase(backup, &error)) {
        show_message(tr("Error"),
                     tr("The music database could not be copied to %1: %2. Nothing was deleted.")
                         .arg(QDir::toNativeSeparators(backup), error),
                     0);
        return;
    }
    database->requestDeleteOnExit();
    offerRestart(*box, tr("The database will be reset on restart."));
}

void settings_about::hideCredits()
{
    if (credits.isVisible())
        credits.hide();
}

void settings_about::openLink(const QString &link)
{
    hideCredits();
    openAboutLink(link);
}

// The three buttons share this slot, which tells them apart by sender. In a direct call sender is
// null, no branch matches and nothing opens.
void settings_about::open_social_media()
{
    const auto *button = qobject_cast<QPushButton *>(sender());
    if (button == facebook_button)
        openLink(maker_address::facebook());
    else if (button == twitter_button)
        openLink(maker_address::twitter());
    else if (button == youtube_button)
        openLink(maker_address::youtubeChannel() + QStringLiteral("/feed") + QLatin1String(aboutQuery));
}

QList<QPushButton *> settings_about::socialButtons() const
{
    return {youtube_button, twitter_button, facebook_button};
}

void settings_about::quavexOnYoutube()
{
    openLink(maker_address::youtubeChannel() + QLatin1String(aboutQuery));
}

void settings_about::thirdPartySoftware()
{
    openLink(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()
                                 + QStringLiteral("/Licenses/ThirdPartiesSoftware.rtf"))
                 .toString());
}

// Toggles the overlay, so a second click on the link closes it. The address carried by the link is
// ignored.
void settings_about::aboutQuavex(QString)
{
    credits.setVisible(!credits.isVisible());
}

void settings_about::timer_timeout() {}

// The overlay is a window of its own, so it is hidden explicitly and does not stay on screen when
// the page goes.
void settings_about::hideEvent(QHideEvent *event)
{
    hideCredits();
    settings_panel::hideEvent(event);
    page_timer.stop();
}

} // namespace dj
