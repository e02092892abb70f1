#pragma once

#include "common/console_id.h"

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <QValidator>

class QLineEdit;
class QPushButton;
class QTextEdit;

namespace dj {

namespace midi {
class MidiInputLog;
}

// Keeps typed text in the form of hexadecimal byte pairs separated by single
// blanks, at most three of them: a third digit typed after a pair starts the next.
class HexStringValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString &input, int &position) const override;
};

// "MIDI debug tool": the last ten short messages received from one controller
// with their timestamps, and one three-byte message typed in hexadecimal sent
// to it. While it is open the controller manager keeps the controller's last
// messages; the dialog reads them on a display tick of its own and redraws
// only when some came.
class midiDebugWidget : public QDialog
{
    Q_OBJECT
public:
    explicit midiDebugWidget(const console_id &controller, QWidget *parent = nullptr);
    ~midiDebugWidget() override;

    // The length of one tick; the dialog redraws at most once per tick.
    static constexpr int kTickMilliseconds = 16;

signals:
    void send_RAW_midi_message(console_id device, int message);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on__sendPushButton_clicked();
    void on__exitPushButton_clicked();
    void on__inputLineEdit_textChanged(const QString &text);
    // Takes the messages that came since the last tick.
    void readLog();

private:
    void buildForm();
    void appendMessage(quint32 message, qint32 timestamp);

    const console_id m_controller;
    const midi::MidiInputLog &m_inputLog;
    quint64 m_read = 0;
    QStringList m_log;
    HexStringValidator m_validator;
    QTimer m_tick;
    QTextEdit *m_logText = nullptr;
    QLineEdit *m_input = nullptr;
    QPushButton *m_send = nullptr;
};

} // namespace dj
