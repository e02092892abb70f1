/*
 * Builds the page shown for a connected account: a logo, a "Connected as:" label, an optional
 * avatar and a Disconnect button. buildConnectPage() fills the caller's page and returns pointers
 * to the parts the caller works with. Those widgets belong to the page through Qt's parent chain,
 * so the pointers are valid only while the page lives.
 */
#include "view/connect/connect_page_form.h"

#include "view/buttons/svg_button.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace dj::view {

namespace {

// A pressed button is normally hovered too, and both rules weigh the same, so :pressed has to come
// after :hover to win.
const char kDisconnectStyle[] =
    "QPushButton { background-color: #191919; border: 1px solid #60b1d6; border-radius: 1px; padding: 6px;"
    " color: #b3b3b3; font-family: roboto; font-weight: bold; font-size: 12px; }"
    "QPushButton:hover { background-color: #2b2b2b; color: #ffffff; }"
    "QPushButton:pressed { background-color: #141414; color: #4C4C4C; }"
    "QPushButton:disabled { border-color: #111111; color: #4C4C4C; background-color: rgba(38, 38, 38, 50%); }"
    "QPushButton::menu-indicator { image: none; background: transparent; }";

// Centres middle between two equally stretching spacers. The row has no parent yet, so the caller
// must add it to a layout, which then owns it.
QHBoxLayout *centredRow(const QString &name, QWidget *middle)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(name);
    const QMargins margins = row->contentsMargins();
    row->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(middle);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return row;
}

} // namespace

// The page must be non-null and have no layout yet, since Qt refuses to install a second one.
ConnectPageForm buildConnectPage(QWidget *page, const QString &objectName, const QSize &logoMinimum, bool avatar)
{
    ConnectPageForm form;
    // A name the caller has set is kept; translations still use the objectName argument as their
    // context.
    if (page->objectName().isEmpty())
        page->setObjectName(objectName);
    // The form's texts are translated in the context of its name.
    const QByteArray context = objectName.toLatin1();
    page->resize(430, 425);
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    page->setMinimumSize(340, 425);
    // 16777215 is Qt's largest widget size, so this means no upper limit.
    page->setMaximumSize(16777215, 16777215);
    page->setWindowTitle(QStringLiteral("QUAVEX"));
    // Without a selector the rule reaches child widgets as well; the button's own sheet overrides
    // it.
    page->setStyleSheet(QStringLiteral("background-color: transparent;"));

    auto *verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    form.afterLoginWidget = new QWidget(page);
    form.afterLoginWidget->setObjectName(QStringLiteral("_afterLoginWidget"));
    verticalLayout->addWidget(form.afterLoginWidget);

    auto *verticalLayout2 = new QVBoxLayout(form.afterLoginWidget);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    // Together with the matching spacer at the end, this keeps the content vertically centred.
    verticalLayout2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *verticalLayout3 = new QVBoxLayout;
    verticalLayout3->setObjectName(QStringLiteral("verticalLayout_3"));
    form.logoWidget = new SvgButton(form.afterLoginWidget);
    form.logoWidget->setObjectName(QStringLiteral("_logoWidget"));
    form.logoWidget->setMinimumSize(logoMinimum);
    verticalLayout3->addLayout(centredRow(QStringLiteral("horizontalLayout"), form.logoWidget));
    form.usernameLabel = new QLabel(QCoreApplication::translate(context.constData(), "Connected as:"), form.afterLoginWidget);
    form.usernameLabel->setObjectName(QStringLiteral("_usernameLabel"));
    form.usernameLabel->setAlignment(Qt::AlignCenter);
    form.usernameLabel->setStyleSheet(
        QStringLiteral("QLabel { color: #b3b3b3; font-family: \"Roboto Bold\"; font-size: 11px; }"));
    verticalLayout3->addWidget(form.usernameLabel);
    // Without an avatar, form.avatarImage isn't assigned here, so callers must not rely on it.
    if (avatar) {
        form.avatarImage = new QLabel(QCoreApplication::translate(context.constData(), "Avatar"), form.afterLoginWidget);
        form.avatarImage->setObjectName(QStringLiteral("_avatarImage"));
        form.avatarImage->setAlignment(Qt::AlignCenter);
        verticalLayout3->addWidget(form.avatarImage);
    }
    verticalLayout2->addLayout(verticalLayout3);
    form.disconnectButton = new QPushButton(QCoreApplication::translate(context.constData(), "Disconnect"), form.afterLoginWidget);
    form.disconnectButton->setObjectName(QStringLiteral("_disconnectButton"));
    form.disconnectButton->setFocusPolicy(Qt::NoFocus);
    form.disconnectButton->setStyleSheet(QLatin1String(kDisconnectStyle));
    verticalLayout2->addLayout(centredRow(QStringLiteral("horizontalLayout_2"), form.disconnectButton));
    verticalLayout2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The content starts hidden; the caller has to show it.
    form.afterLoginWidget->hide();
    return form;
}

} // namespace dj::view
