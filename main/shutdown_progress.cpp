/*
 * Builds the small frameless window that shows how far the storing of the track library has come
 * and lets the user stop it. Reports arrive through SetProgress, which also brings the window up;
 * the Cancel button and closing the window both set one atomic flag. The storing side has to poll
 * that flag through isCancelled, as nothing here interrupts it. The flag is never cleared, so one
 * object serves one storing run.
 */
#include "main/shutdown_progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char dialogStyleSheet[] =
    "QDialog{ font-weight=bold;border-width: 4px; background:#000000;}\n"
    "QAbstractButton{font-weight: bold;text-align: center;color:#E6E6E6}\n"
    "QLabel{font-weight: bold;color:#E6E6E6}\n"
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}\n"
    "QPushButton:normal {border-image:url(:/closeDialog/res/btn_normal.png);}\n"
    "QPushButton:disabled {border-image:url(:/closeDialog/res/btn_disabled.png);}\n"
    "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}\n"
    "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}\n"
    "QPushButton::menu-indicator{background: transparent;}\n"
    "QPushButton { height:23; width: 75;}";

} // namespace

ShutdownProgress::ShutdownProgress(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("shutdown_progress"));
    resize(405, 78);
    setStyleSheet(QString::fromLatin1(dialogStyleSheet));
    setModal(false);
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *inner = new QVBoxLayout;
    inner->setObjectName(QStringLiteral("verticalLayout"));
    QMargins margins = inner->contentsMargins();
    margins.setBottom(0);
    inner->setContentsMargins(margins);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    inner->addWidget(m_label);
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setInvertedAppearance(false);
    m_progressBar->setTextDirection(QProgressBar::TopToBottom);
    row->addWidget(m_progressBar);
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("cancelPushButton"));
    row->addWidget(m_cancelButton);
    inner->addLayout(row);
    // The expanding spacer takes the height left over, which keeps the text and the bar at the
    // top.
    inner->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    outer->addLayout(inner);

    // The context is given by hand because tr would look the texts up under the class name,
    // ShutdownProgress.
    setWindowTitle(QCoreApplication::translate("shutdown_progress", "QUAVEX"));
    m_label->setText(QCoreApplication::translate("shutdown_progress", "Storing  Sound Library..."));
    m_cancelButton->setText(QCoreApplication::translate("shutdown_progress", "Cancel"));

    connect(m_cancelButton, &QPushButton::clicked, this, &ShutdownProgress::CancelRequested);
    m_progressBar->setValue(0);
    hide();
}

bool ShutdownProgress::isCancelled() const
{
    return m_cancelled.load();
}

int ShutdownProgress::progressValue() const
{
    return m_progressBar->value();
}

void ShutdownProgress::CancelRequested(bool)
{
    // Besides stopping the storing, the flag keeps a later SetProgress from showing the window
    // again.
    m_cancelled.store(true);
    hide();
}

void ShutdownProgress::SetProgress(float percent)
{
    // A report that arrives after a cancel still moves the bar but leaves the window hidden.
    if (isHidden() && !m_cancelled.load())
        show();
    // QProgressBar ignores values outside its range, by default 0 to 100, so the percentage is
    // clamped first. The fraction is cut off: 99.9 shows as 99, and 130 as 100.
    m_progressBar->setValue(int(std::clamp(percent, 0.0f, 100.0f)));
}

void ShutdownProgress::closeEvent(QCloseEvent *event)
{
    m_cancelled.store(true);
    hide();
    event->accept();
}
