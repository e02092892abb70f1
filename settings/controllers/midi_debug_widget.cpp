/*
 * Runs a small monitor dialog with two separate paths. Incoming messages come from a log that the
 * controller manager opens in the constructor and closes in the destructor: a timer calls readLog,
 * which adds formatted lines to a bounded list and redraws the text from it. Outgoing text passes
 * the validator on each edit, enables the send button once complete, and is packed into an integer
 * that a signal carries to the manager. The form must be built before the signals are connected.
 */
#include "settings/controllers/midi_debug_widget.h"

#include "midi/midi_controller.h"
#include "midi/midi_input_log.h"
#include "settings/controllers/controller_dialog_style.h"

#include <QCoreApplication>
#include <QTextDocument>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>

namespace dj {

namespace {

constexpr int kLoggedLines = 10;
constexpr int kTabStop = 62;

// Looks strings up under the plain class name. tr() in this class would use the context
// dj::midiDebugWidget, so translations filed under one are not found through the other.
QString text(const char *source)
{
    return QCoreApplication::translate("midiDebugWidget", source);
}

// Adds no anchoring of its own: the patterns passed in must carry \A and \z, or a match anywhere
// in the text would count.
bool matchesWhole(const QRegularExpression &pattern, const QString &input)
{
    return pattern.match(input).hasMatch();
}

QString hexByte(quint32 byte)
{
    return QStringLiteral("%1").arg(byte & 0xFFu, 2, 16, QLatin1Char('0'));
}

int hexAt(const QString &input, int position)
{
    return input.mid(position, 2).toInt(nullptr, 16) & 0xFF;
}

} // namespace

// Rewrites the text while it is typed: "123" becomes "12 3" with the cursor at the end, and a
// trailing blank is dropped, so deleting the 3 leaves "12". Partial and empty text count as
// Acceptable; completeness is tested in on__inputLineEdit_textChanged.
QValidator::State HexStringValidator::validate(QString &input, int &position) const
{
    static const QRegularExpression thirdDigit(QStringLiteral("\\A(?:[0-9a-fA-F]{2} )*[0-9a-fA-F]{3}\\z"));
    static const QRegularExpression pairs(QStringLiteral("\\A(?:[0-9a-fA-F]{2} )*[0-9a-fA-F]{0,2}\\z"));
    if (input.endsWith(QLatin1Char(' ')))
        input.chop(1);
    if (input.size() > 8)
        return Invalid;
    if (matchesWhole(thirdDigit, input)) {
        input.insert(input.size() - 1, QLatin1Char(' '));
        position = input.size();
    }
    // Dropping the blank may leave the cursor beyond the end, so it is pulled back.
    position = qMin(position, int(input.size()));
    return matchesWhole(pairs, input) ? Acceptable : Invalid;
}

// m_inputLog is declared before m_read, so the log is open by the time its count is taken.
// Swapping the two members would use the reference before it is bound.
midiDebugWidget::midiDebugWidget(const console_id &controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
    , m_inputLog(midi::MidiController::instance()->openMidiMonitor(controller))
    , m_read(m_inputLog.count())
    , m_tick(this)
{
    buildForm();
    setStyleSheet(QLatin1String(controllerDialogStyle));
    connect(this, &midiDebugWidget::send_RAW_midi_message, midi::MidiController::instance(),
            &midi::MidiController::receive_RAW_midi_message);
    connect(m_send, &QPushButton::clicked, this, &midiDebugWidget::on__sendPushButton_clicked);
    // Relies on the object name given in buildForm; if the names differ, findChild returns null
    // and the button stays unconnected.
    connect(findChild<QPushButton *>(QStringLiteral("_exitPushButton")), &QPushButton::clicked, this,
            &midiDebugWidget::on__exitPushButton_clicked);
    connect(m_input, &QLineEdit::textChanged, this, &midiDebugWidget::on__inputLineEdit_textChanged);
    m_tick.setObjectName(QStringLiteral("displayTick"));
    m_tick.setInterval(kTickMilliseconds);
    connect(&m_tick, &QTimer::timeout, this, &midiDebugWidget::readLog);
    m_tick.start();
}

midiDebugWidget::~midiDebugWidget()
{
    midi::MidiController::instance()->closeMidiMonitor(m_controller);
}

void midiDebugWidget::buildForm()
{
    setObjectName(QStringLiteral("midiDebugWidget"));
    setWindowTitle(text("MIDI debug tool"));
    resize(328, 247);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    m_logText = new QTextEdit(this);
    m_logText->setObjectName(QStringLiteral("_logTextEdit"));
    m_logText->setReadOnly(true);
    // Four columns side by side in the dialog's width.
    m_logText->setTabStopDistance(kTabStop);
    // Redrawn up to once a tick: no undo history, no line breaking to work out.
    m_logText->setUndoRedoEnabled(false);
    m_logText->setLineWrapMode(QTextEdit::NoWrap);
    layout->addWidget(m_logText);

    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(6);
    inputRow->setContentsMargins(0, 0, 0, 0);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("_inputLineEdit"));
    m_input->setToolTip(text("STATUS DATA1 DATA2"));
    m_input->setValidator(&m_validator);
    inputRow->addWidget(m_input);
    m_send = new QPushButton(text("Send"), this);
    m_send->setObjectName(QStringLiteral("_sendPushButton"));
    m_send->setDefault(true);
    m_send->setEnabled(false);
    inputRow->addWidget(m_send);
    layout->addLayout(inputRow);

    auto *exitRow = new QHBoxLayout;
    exitRow->addStretch();
    auto *exit = new QPushButton(text("Exit"), this);
    exit->setObjectName(QStringLiteral("_exitPushButton"));
    exitRow->addWidget(exit);
    exitRow->addStretch();
    layout->addLayout(exitRow);
    m_input->setFocus();
}

void midiDebugWidget::showEvent(QShowEvent *event)
{
    // The header and ten lines fit without scrolling, in the style's font.
    ensurePolished();
    QTextDocument sample;
    sample.setDefaultFont(m_logText->font());
    sample.setDocumentMargin(m_logText->document()->documentMargin());
    // The header and each line end with a line feed.
    sample.setPlainText(QString(kLoggedLines + 1, QLatin1Char('\n')));
    // Eleven line feeds make twelve text blocks, as many as readLog produces with a full list. The
    // frame is added for top and bottom.
    m_logText->setMinimumHeight(int(sample.size().height()) + 2 * m_logText->frameWidth() + 2);
    QDialog::showEvent(event);
}

void midiDebugWidget::readLog()
{
    const QVector<midi::MidiInputLog::Entry> entries = m_inputLog.newest(m_read);
    if (entries.isEmpty())
        return;
    for (const midi::MidiInputLog::Entry &entry : entries)
        appendMessage(entry.message, entry.timestamp);
    QString shown = QStringLiteral("STATUS\tDATA1\tDATA2\tTIMESTAMP\n");
    for (const QString &line : qAsConst(m_log))
        shown += line + QLatin1Char('\n');
    m_logText->setPlainText(shown);
}

// The status is the lowest byte: 0x7f3c90 gives 90, 3c and 7f. The timestamp is shown unsigned, so
// -1 appears as ffffffff.
void midiDebugWidget::appendMessage(quint32 message, qint32 timestamp)
{
    m_log.append(hexByte(message) + QLatin1Char('\t') + hexByte(message >> 8) + QLatin1Char('\t')
                 + hexByte(message >> 16) + QLatin1Char('\t') + QString::number(quint32(timestamp), 16));
    while (m_log.size() > kLoggedLines)
        m_log.removeFirst();
}

// Given what the validator lets through, eight characters can only be three full pairs with two
// blanks, as in "90 3c 7f".
void midiDebugWidget::on__inputLineEdit_textChanged(const QString &typed)
{
    m_send->setEnabled(typed.size() == 8);
}

void midiDebugWidget::on__sendPushButton_clicked()
{
    const QString typed = m_input->text();
    // "90 3c 7f" gives 144 + 256 * 60 + 65536 * 127 = 8338576, or 0x7f3c90, the same byte order
    // that appendMessage splits.
    const int message = hexAt(typed, 0) + 256 * hexAt(typed, 3) + 65536 * hexAt(typed, typed.size() - 2);
    emit send_RAW_midi_message(m_controller, message);
    m_input->clear();
    m_send->setEnabled(false);
}

void midiDebugWidget::on__exitPushButton_clicked()
{
    accept();
}

} // namespace dj
