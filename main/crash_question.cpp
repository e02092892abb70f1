/*
 * Asks at start what to do with the readable crash reports left in the crashes folder.
 * askAboutCrashReports() gathers them and runs the dialog in its own event loop, where the three
 * buttons lead to showReport(), sendReports() and discardReports(). Sending is asynchronous:
 * m_reply holds the running upload, and until sendFinished() clears it a second send or a discard
 * returns at once. The files are removed only after a 2xx answer or a discard, so they survive a
 * failed upload or a termination request.
 */
#include "main/crash_question.h"

#include "common/app_folders.h"
#include "common/dialog_styles.h"
#include "common/maker_address.h"
#include "main/crash_reporting.h"
#include "main/crash_upload.h"
#include "main/termination_signals.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QVBoxLayout>

namespace dj::main {

// The reporter is kept by reference and must outlive the dialog.
CrashReportQuestion::CrashReportQuestion(const QStringList &reports, const QStringList &attachments,
                                         const QUrl &address, const platform::MiniDmpSender &reporter,
                                         QWidget *parent)
    : QDialog(parent)
    , m_reports(reports)
    , m_attachments(attachments)
    , m_address(address)
    , m_reporter(reporter)
    , m_text(new QLabel(this))
    , m_pathNote(new QLabel(tr("No program opened the report. It is this file:"), this))
    , m_path(new QLineEdit(this))
    , m_showButton(new QPushButton(tr("Show"), this))
    , m_sendButton(new QPushButton(tr("Send"), this))
    , m_discardButton(new QPushButton(tr("Discard"), this))
    , m_network(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("crash_report_question"));
    setWindowTitle(QStringLiteral("QUAVEX"));
    setStyleSheet(QLatin1String(common::blackDialogStyle) + QLatin1String(common::darkButtonStyle));
    m_text->setObjectName(QStringLiteral("crashText"));
    m_text->setWordWrap(true);
    m_text->setText(questionText());
    // A report no program opens is named here, to be copied.
    m_pathNote->setObjectName(QStringLiteral("reportPathNote"));
    m_pathNote->hide();
    m_path->setObjectName(QStringLiteral("reportPath"));
    m_path->setReadOnly(true);
    m_path->hide();
    m_showButton->setObjectName(QStringLiteral("showButton"));
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_discardButton->setObjectName(QStringLiteral("discardButton"));
    // Without an address there is nothing to post to, so Send is neither shown nor the default.
    m_sendButton->setVisible(!address.isEmpty());
    m_sendButton->setDefault(!address.isEmpty());
    // Push buttons in a dialog are auto-default, so the focused one would take over as default.
    // With that off, Enter does not move to Discard just because it has the focus.
    for (QPushButton *button : {m_showButton, m_sendButton, m_discardButton}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(90);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_showButton);
    buttons->addStretch();
    buttons->addWidget(m_sendButton);
    buttons->addWidget(m_discardButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(18);
    layout->addWidget(m_text);
    layout->addWidget(m_pathNote);
    layout->addWidget(m_path);
    layout->addLayout(buttons);
    setFixedWidth(460);

    connect(m_showButton, &QPushButton::clicked, this, &CrashReportQuestion::showReport);
    connect(m_sendButton, &QPushButton::clicked, this, &CrashReportQuestion::sendReports);
    connect(m_discardButton, &QPushButton::clicked, this, &CrashReportQuestion::discardReports);
}

QString CrashReportQuestion::questionText() const
{
    // The same test as for the Send button, so the text offers sending only where the button is
    // shown.
    return m_address.isEmpty()
               ? tr("QUAVEX closed unexpectedly the last time it ran. A report of what happened was "
                    "written: you can look at it or discard it.")
               : tr("QUAVEX closed unexpectedly the last time it ran. A report of what happened was "
                    "written: you can look at it, send it to help us fix the problem, or discard it. "
                    "Your account passwords and tokens are not sent.");
}

void CrashReportQuestion::showReport()
{
    if (m_reports.isEmpty())
        return;
    // The list is sorted by file name and only its last report is opened, though sending and
    // discarding act on the whole list.
    const QString link = QUrl::fromLocalFile(m_reports.last()).toString();
    if (openAboutLink(link))
        return;
    m_pathNote->show();
    m_path->setText(linkTarget(link));
    m_path->show();
    // The window grows to the longer text.
    adjustSize();
}

void CrashReportQuestion::sendReports()
{
    if (m_reply)
        return;
    // Null when the address is not https; the question then stays as it was, with its buttons
    // usable.
    m_reply = postCrashReports(*m_network, m_address, m_reporter, m_reports, m_attachments);
    if (!m_reply)
        return;
    // Escape still reaches reject() while the buttons are disabled; the m_reply test in
    // discardReports() stops it there.
    for (QPushButton *button : {m_showButton, m_sendButton, m_discardButton})
        button->setEnabled(false);
    m_text->setText(tr("Sending the report..."));
    connect(m_reply, &QNetworkReply::finished, this, &CrashReportQuestion::sendFinished);
}

void CrashReportQuestion::sendFinished()
{
    // Cleared first, so that after a failure the user can send again or discard.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // This runs inside the reply's own signal, so it must not be deleted directly. It stays valid
    // for the reads below until control is back in the event loop.
    reply->deleteLater();
    // Without any HTTP answer the attribute is unset and the status becomes 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both tests are needed: a 304, for one, is no error to Qt, yet the report was not accepted.
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        m_answer = Answer::Sent;
        removeReports();
        accept();
        return;
    }
    // The server's answer by its status only: Qt's text for it holds the whole address.
    const bool answered = status > 0 && reply->error() >= QNetworkReply::ContentAccessDenied;
    // A 503 gives "the server answered 503". A refused connection has status 0, and one that
    // breaks after a 200 header has an error below ContentAccessDenied; both use Qt's text.
    const QString reason = answered ? tr("the server answered %1").arg(status) : reply->errorString();
    qWarning() << "Crash report not sent to" << m_address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) << reason;
    for (QPushButton *button : {m_showButton, m_sendButton, m_discardButton})
        button->setEnabled(true);
    m_text->setText(tr("The report could not be sent: %1. It is kept and offered again at the next start "
                       "unless you discard it.")
                        .arg(reason));
}

void CrashReportQuestion::discardReports()
{
    if (m_reply)
        return;
    m_answer = Answer::Discarded;
    removeReports();
    // Names the base class because this class's own reject() calls discardReports(), which would
    // then recurse.
    QDialog::reject();
}

// Escape and closing the window come here; while sending, the question waits for the upload's answer.
void CrashReportQuestion::reject()
{
    // Closing without a choice therefore deletes the reports. The termination path calls done()
    // instead, which does not pass through here.
    discardReports();
}

void CrashReportQuestion::removeReports()
{
    for (const QString &report : m_reports) {
        // A file that has already gone counts as removed; only one still there is logged, and a
        // later start will find it again.
        if (!QFile::remove(report) && QFile::exists(report))
            qWarning() << "Crash report not removed:" << report;
    }
}

QStringList unansweredCrashReports(const QString &folder)
{
    const QDir dir(folder);
    QStringList reports;
    // Subfolders are not searched, so reports moved to "set-aside" are not asked about. A missing
    // folder gives an empty list.
    for (const QString &name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        reports.append(dir.filePath(name));
    return reports;
}

bool askAboutCrashReports(const platform::MiniDmpSender &reporter, TerminationSignals &termination)
{
    // Finds text files only, so catchCrashes() must have run before to turn the raw reports into
    // text.
    const QStringList reports = unansweredCrashReports(crashReportFolder());
    if (reports.isEmpty())
        return true;
    CrashReportQuestion question(reports, crashAttachments(common::getAppDataPath()), crashUploadAddress(), reporter);
    bool terminated = false;
    // The dialog is the connection's context object, so the connection ends with it and the lambda
    // cannot run on locals that are gone.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &question, [&] {
        terminated = true;
        // Ended without an answer: the reports wait for the next start.
        question.done(QDialog::Rejected);
    });
    question.exec();
    // The dialog's result is not needed: sent or discarded, the start goes on.
    return !terminated;
}

} // namespace dj::main
