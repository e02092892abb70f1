/*
 * Builds the news dialog in code: a rich-text label that takes the free space, above a centred
 * Close button. The text comes in through setHtml, and both the button and an activated link end
 * the dialog with accept, so the result code doesn't tell them apart; only linkAccesed does.
 */
#include "view/online/news_dialog.h"

#include "common/dialog_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NewsDialog::NewsDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_labelInfo(new QLabel(this))
    , m_buttonClose(new QPushButton(this))
{
    setObjectName(QStringLiteral("NewsDialog"));
    resize(464, 450);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowTitle(tr("Dialog"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_labelInfo->setObjectName(QStringLiteral("labelInfo"));
    m_labelInfo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFont labelFont(QStringLiteral("Roboto"), 10);
    labelFont.setBold(true);
    m_labelInfo->setFont(labelFont);
    m_labelInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_labelInfo->setTextFormat(Qt::RichText);
    m_labelInfo->setWordWrap(true);
    layout->addWidget(m_labelInfo);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("hboxLayout"));
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 20, 0, 0);
    // This expanding spacer and its twin after the button share the spare width, which keeps the
    // button centred.
    buttons->addItem(new QSpacerItem(100, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_buttonClose->setObjectName(QStringLiteral("buttonClose"));
    m_buttonClose->setFixedSize(105, 30);
    QFont buttonFont(QStringLiteral("Roboto"));
    buttonFont.setBold(true);
    m_buttonClose->setFont(buttonFont);
    m_buttonClose->setText(tr("Close"));
    m_buttonClose->setDefault(true);
    buttons->addWidget(m_buttonClose);
    buttons->addItem(new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(buttons);

    connect(m_labelInfo, &QLabel::linkActivated, this, &NewsDialog::handleUrl);
    connect(m_buttonClose, &QPushButton::released, this, &QDialog::accept);
    setStyleSheet(QLatin1String(dj::common::blackDialogStyle) + QLatin1String(dj::common::darkButtonStyle));
    // With a parent the dialog takes two thirds of its size, cut to whole pixels, in place of the
    // size above: a parent of 1000 x 900 gives 666 x 600. Later changes of the parent's size
    // aren't followed.
    if (parent) {
        setContentsMargins(20, 20, 20, 20);
        setFixedSize(int(parent->width() / 1.5), int(parent->height() / 1.5));
        m_labelInfo->adjustSize();
    }
}

void NewsDialog::setHtml(const QString &html)
{
    m_labelInfo->setText(html);
}

// The signal goes out before accept, so directly connected receivers get the link before the
// dialog closes.
void NewsDialog::handleUrl(const QString &link)
{
    emit linkAccesed(link);
    accept();
}
