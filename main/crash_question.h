#pragma once

#include <QDialog>
#include <QStringList>
#include <QUrl>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

namespace dj::platform {
class MiniDmpSender;
} // namespace dj::platform

namespace dj::main {

class TerminationSignals;

// The question a start asks after a crash: the program closed unexpectedly;
// Show opens the readable report, Send posts the reports and their
// attachments once to the upload address (no Send without one), Discard or
// closing sends nothing. Where no program opens the report, the question
// names its file. Sent or discarded, the reports are removed, so that
// no later start asks about them again; a failed send keeps them.
class CrashReportQuestion : public QDialog
{
    Q_OBJECT
public:
    enum class Answer { None, Sent, Discarded };

    CrashReportQuestion(const QStringList &reports, const QStringList &attachments, const QUrl &address,
                        const platform::MiniDmpSender &reporter, QWidget *parent = nullptr);

    Answer answer() const { return m_answer; }

public slots:
    void showReport();
    void sendReports();
    void discardReports();

    void reject() override;

private:
    QString questionText() const;
    void sendFinished();
    void removeReports();

    const QStringList m_reports;
    const QStringList m_attachments;
    const QUrl m_address;
    const platform::MiniDmpSender &m_reporter;
    QLabel *m_text;
    QLabel *m_pathNote;
    QLineEdit *m_path;
    QPushButton *m_showButton;
    QPushButton *m_sendButton;
    QPushButton *m_discardButton;
    QNetworkAccessManager *m_network;
    QNetworkReply *m_reply = nullptr;
    Answer m_answer = Answer::None;
};

// The readable reports waiting for an answer in the crashes folder, oldest first.
QStringList unansweredCrashReports(const QString &folder);

// Asks about the unanswered reports of the data folder's crashes folder, when
// there are any, and returns once answered. False when a termination request
// ended the question: the program then ends and the reports wait.
bool askAboutCrashReports(const platform::MiniDmpSender &reporter, TerminationSignals &termination);

} // namespace dj::main
