// The about page's links: only web and file links open, the maker's
// addresses are settings, and news links reach the owner.

#include "settings/about/about_widgets.h"
#include "settings/about/settings_about.h"

#include "common/settings_manager.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_home.h"
#include "tests/support/url_catcher.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace dj {
namespace {

// The destructor body runs before the members are destroyed, so the settings are saved and closed
// while the temporary home still exists.
class AboutLinks : public ::testing::Test
{
protected:
    ~AboutLinks() override { settings_manager::save_and_close(); }

    test::TempHome home;
    // The schemes the page must refuse are caught too, so a link opened by mistake shows up in the
    // catcher's list and fails the count.
    test::UrlCatcher catcher{"http", "https", "file", "mailto", "ftp", "javascript"};
};

TEST_F(AboutLinks, OnlyWebAndFileLinksOpen)
{
    // The scheme decides, whatever its letter case: HTTP opens like http. An empty link and a
    // relative path have no scheme and are refused.
    const struct
    {
        const char *link;
        bool opens;
    } cases[] = {
        {"https://www.example.invalid/", true}, {"HTTP://www.example.invalid/a", true},
        {"file:///tmp/notes.rtf", true},       {"mailto:someone@example.invalid", false},
        {"ftp://example.invalid/x", false},     {"javascript:alert(1)", false},
        {"", false},                            {"relative/path", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        // Each row counts from an empty list, so the size is 1 for a link that opens and 0 for one
        // that is refused.
        catcher.opened.clear();
        EXPECT_EQ(openAboutLink(QLatin1String(c.link)), c.opens);
        EXPECT_EQ(catcher.opened.size(), c.opens ? 1 : 0);
    }
}

TEST_F(AboutLinks, SocialButtonsOpenTheStoredAddressesOrThePlaceholders)
{
    settings_about page(nullptr);
    // The first round of clicks runs with no address stored, so each of the three buttons falls
    // back to a placeholder under example.invalid.
    const QList<QPushButton *> buttons = page.socialButtons();
    for (QPushButton *button : buttons)
        button->click();
    ASSERT_EQ(catcher.opened.size(), 3);
    for (const QString &address : catcher.opened)
        EXPECT_TRUE(QUrl(address).host().endsWith(QLatin1String("example.invalid"))) << address.toStdString();

    // The page already exists when these values are stored, so the addresses have to be looked up
    // at the click and not at construction.
    settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("maker-facebook"),
                                            QStringLiteral("https://maker.example.invalid/page"));
    settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("maker-twitter"),
                                            QStringLiteral("javascript:alert(1)"));
    catcher.opened.clear();
    for (QPushButton *button : buttons)
        button->click();
    EXPECT_TRUE(catcher.opened.contains(QStringLiteral("https://maker.example.invalid/page")));
    // Three clicks open two links: the stored web address and the untouched placeholder of the
    // third button. The javascript address is refused and is not replaced by a placeholder.
    EXPECT_EQ(catcher.opened.size(), 2);
}

TEST_F(AboutLinks, NewsComesFromTheLastReportOrTheStoredCopy)
{
    settings_about page(nullptr);
    QSignalSpy links(&page, &settings_about::newsLinkClicked);
    QStringList shown;
    // showNews does not return while its popup is open, so the popup has to be handled from a
    // timer that fires inside the popup's own event loop.
    QTimer watcher;
    // Reads the open news popup, then activates its link.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("labelInfo"));
        shown.append(label->text());
        // Activating the link must also close the popup, because nothing else in this test does
        // and showNews would never return.
        emit label->linkActivated(QStringLiteral("CMD://learning"));
    });
    watcher.start(10);

    // Nothing received and nothing stored: no popup.
    page.showNews();
    EXPECT_TRUE(shown.isEmpty());

    // The stored copy is percent-encoded: %3Cb%3E is shown as the tag that opens bold text.
    settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("news-content"),
                                            QStringLiteral("%3Cb%3Estored%3C%2Fb%3E"));
    page.showNews();
    EXPECT_EQ(shown, QStringList{QStringLiteral("<b>stored</b>")});
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.at(0).at(0).toString(), QStringLiteral("CMD://learning"));

    // The stored copy is still there, so this shows that a received report goes before it.
    common::News news;
    news.html = QStringLiteral("<i>fresh</i>");
    page.receive_last_news(news);
    page.showNews();
    EXPECT_EQ(shown.last(), QStringLiteral("<i>fresh</i>"));
}

} // namespace
} // namespace dj
