/*
 * Fills a dialog from an action, a deck, a control value and four conditions that belong to the
 * caller, and writes edits straight back into them. The constructor builds the widgets, selects
 * the current values and only then connects the change signals, so that filling alters nothing of
 * the caller's but the value's kind. Afterwards the slots store their field and have the output
 * line rebuilt from the stored values, not from the widgets. Cancel restores nothing here, and the
 * dialog keeps references, so the caller's variables must outlive it.
 */
#include "settings/controllers/value_edit.h"

#include "common/ui_actions.h"
#include "settings/controllers/controller_dialog_style.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dj {

namespace {

// Looks captions up under the context "value_edit"; one without a translation comes back
// unchanged.
QString text(const char *source)
{
    return QCoreApplication::translate("value_edit", source);
}

QComboBox *comboBox(const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLabel *label(const char *name, const char *caption, QWidget *parent)
{
    auto *widget = new QLabel(text(caption), parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Selects the item carrying number; none carries it: the first item, the number unchanged.
void selectNumber(QComboBox *box, int number)
{
    // findData answers -1 for an unknown number. Passed on, that would leave the box without a
    // current entry, and currentData() would then read as 0.
    box->setCurrentIndex(qMax(0, box->findData(number)));
}

} // namespace

// conditions must point to at least four ints: it is kept as a plain pointer and indexed 0 to 3
// for as long as the dialog lives.
value_edit::value_edit(int &action, int &channel, control_value &value, int conditions[4], QWidget *parent)
    : QDialog(parent)
    , m_action(action)
    , m_channel(channel)
    , m_value(value)
    , m_conditions(conditions)
{
    buildForm();
    setStyleSheet(QLatin1String(controllerDialogStyle));

    QList<QPair<QString, int>> keywords;
    for (const UIActionInfo &info : common::uiActions)
        keywords.append(qMakePair(QString::fromLatin1(info.keyword), int(info.id)));
    // Pairs compare by keyword first and by id second, so the box is in keyword order whatever the
    // order of the table.
    std::sort(keywords.begin(), keywords.end());
    for (const auto &keyword : qAsConst(keywords))
        m_actionBox->addItem(keyword.first, keyword.second);
    selectNumber(m_actionBox, m_action);
    for (const int deck : {-1, 0, 1, 2, 3, 4})
        m_deck->addItem(common::deckFieldToString(deck), deck);
    selectNumber(m_deck, m_channel);
    for (const ControlValueKindInfo &kind : controlValueKinds) {
        // Temporary is answered by the radio buttons, so its kind is not offered here. A value
        // that arrives with that kind shows the first entry.
        if (kind.kind != CV_TEMPORARY)
            m_type->addItem(QLatin1String(kind.name), int(kind.kind));
    }
    selectNumber(m_type, m_value.kind);
    // A stored 2.75 shows as 2 but stays 2.75 until the spin box is changed, because its signal is
    // not connected yet. Numbers outside the spin box's range show as its nearest end.
    m_number->setValue(int(std::trunc(m_value.value)));
    m_text->setText(m_value.text);
    (m_value.temporary ? m_temporaryYes : m_temporaryNo)->setChecked(true);

    // Connected after the selections above, which would otherwise arrive here as edits; the slots
    // also return without storing until m_ready is set.
    connect(m_deck, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &value_edit::on__deckComboBox_currentIndexChanged);
    connect(m_actionBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &value_edit::on__actionComboBox_currentIndexChanged);
    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &value_edit::on__typeComboBox_currentIndexChanged);
    connect(m_number, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &value_edit::on__valueIntSpinBox_valueChanged);
    connect(m_text, &QLineEdit::textChanged, this, &value_edit::on__valueStringLineEdit_textChanged);
    // Unlike toggled, clicked is not sent by setChecked, so only the user's choice is stored, each
    // button storing its own answer.
    connect(m_temporaryYes, &QRadioButton::clicked, this, &value_edit::on__temporaryYesRadioButton_clicked);
    connect(m_temporaryNo, &QRadioButton::clicked, this, &value_edit::on__temporaryNoRadioButton_clicked);
    // The two buttons are local to buildForm and are found by object name, so the names here and
    // there must match.
    connect(findChild<QPushButton *>(QStringLiteral("_okPushButton")), &QPushButton::clicked, this,
            &QDialog::accept);
    connect(findChild<QPushButton *>(QStringLiteral("_cancelPushButton")), &QPushButton::clicked, this,
            &QDialog::reject);
    m_ready = true;

    for (int i = 0; i < 4; ++i) {
        m_conditionBoxes[i]->addItem(QStringLiteral("-"));
        for (int condition = 0; condition <= 8; ++condition)
            m_conditionBoxes[i]->addItem(QString::number(condition));
        // Entry 0 is "-" for no condition, and entry n stands for condition n - 1: a stored 3
        // selects entry 4, and -1 selects entry 0. A number above 8 shows as 8 without being
        // changed.
        m_conditionBoxes[i]->setCurrentIndex(qBound(-1, m_conditions[i], 8) + 1);
    }
    connect(m_conditionBoxes[0], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &value_edit::on__comboBoxCondition1_currentIndexChanged);
    connect(m_conditionBoxes[1], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &value_edit::on__comboBoxCondition2_currentIndexChanged);
    connect(m_conditionBoxes[2], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &value_edit::on__comboBoxCondition3_currentIndexChanged);
    connect(m_conditionBoxes[3], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &value_edit::on__comboBoxCondition4_currentIndexChanged);

    // The list shows its first entry when it lacks the incoming kind. Taking the kind back from
    // the list keeps m_value in step with the fields that showValueWidgets picks.
    m_value.kind = ControlValueKind(m_type->currentData().toInt());
    showValueWidgets();
    updatePreview();
}

// Only creates and places the widgets; the constructor fills the boxes and connects them
// afterwards.
void value_edit::buildForm()
{
    setObjectName(QStringLiteral("value_edit"));
    setWindowTitle(text("Form"));
    resize(456, 410);
    auto *layout = new QVBoxLayout(this);

    auto *top = new QGridLayout;
    top->addWidget(label("label", "Deck", this), 0, 0);
    m_deck = comboBox("_deckComboBox", this);
    top->addWidget(m_deck, 0, 1);
    top->addWidget(label("label_2", "Action", this), 1, 0);
    m_actionBox = comboBox("_actionComboBox", this);
    top->addWidget(m_actionBox, 1, 1);
    top->setColumnStretch(1, 1);
    layout->addLayout(top);

    auto *group = new QGroupBox(text("Value edit"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    group->setStyleSheet(QLatin1String(controllerGroupBoxStyle));
    auto *grid = new QGridLayout(group);
    grid->addWidget(label("label_3", "Type", group), 0, 0);
    m_type = comboBox("_typeComboBox", group);
    grid->addWidget(m_type, 0, 1, 1, 4);
    m_valueLabel = label("_valueLabel", "Value", group);
    grid->addWidget(m_valueLabel, 1, 0);
    m_number = new QSpinBox(group);
    m_number->setObjectName(QStringLiteral("_valueIntSpinBox"));
    // This has to precede the constructor's setValue, which clamps to the range in force: a new
    // spin box reaches only from 0 to 99.
    m_number->setRange(0, 16384);
    grid->addWidget(m_number, 1, 1, 1, 2);
    m_text = new QLineEdit(group);
    m_text->setObjectName(QStringLiteral("_valueStringLineEdit"));
    // Shares its grid row with the spin box; showValueWidgets shows at most one of the two.
    grid->addWidget(m_text, 1, 3, 1, 2);
    grid->addWidget(label("label_5", "Temporary", group), 2, 0);
    m_temporaryYes = new QRadioButton(text("Yes"), group);
    m_temporaryYes->setObjectName(QStringLiteral("_temporaryYesRadioButton"));
    grid->addWidget(m_temporaryYes, 2, 1);
    m_temporaryNo = new QRadioButton(text("No"), group);
    m_temporaryNo->setObjectName(QStringLiteral("_temporaryNoRadioButton"));
    m_temporaryNo->setChecked(true);
    grid->addWidget(m_temporaryNo, 2, 2);
    grid->addWidget(label("label_conditions", "Conditions:", group), 3, 0);
    for (int i = 0; i < 4; ++i) {
        m_conditionBoxes[i] = comboBox("", group);
        // The name depends on i, so it is set after creation: comboBoxCondition1 for index 0, up
        // to comboBoxCondition4 for index 3.
        m_conditionBoxes[i]->setObjectName(QStringLiteral("comboBoxCondition%1").arg(i + 1));
        grid->addWidget(m_conditionBoxes[i], 3, i + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(4, 1);
    layout->addWidget(group);

    auto *output = new QHBoxLayout;
    output->addWidget(label("outputLabel", "Output:", this));
    m_output = label("_outputStringLabel", "", this);
    m_output->setAlignment(Qt::AlignCenter);
    m_output->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Four conditions make the line long; wrapping lets it grow downwards instead of widening the
    // dialog.
    m_output->setWordWrap(true);
    output->addWidget(m_output);
    layout->addLayout(output);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(text("Ok"), this);
    ok->setObjectName(QStringLiteral("_okPushButton"));
    buttons->addWidget(ok);
    auto *cancel = new QPushButton(text("Cancel"), this);
    cancel->setObjectName(QStringLiteral("_cancelPushButton"));
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
}

void value_edit::on__deckComboBox_currentIndexChanged(int index)
{
    if (!m_ready)
        return;
    // The deck is the entry's data, not its row: row 0 holds -1, so row 3 gives deck 2.
    m_channel = m_deck->itemData(index).toInt();
    updatePreview();
}

void value_edit::on__actionComboBox_currentIndexChanged(int index)
{
    if (!m_ready)
        return;
    // Sorting has separated rows from action ids, so the id is read from the entry's data.
    m_action = m_actionBox->itemData(index).toInt();
    updatePreview();
}

void value_edit::on__typeComboBox_currentIndexChanged(int index)
{
    if (!m_ready)
        return;
    m_value.kind = ControlValueKind(m_type->itemData(index).toInt());
    // Fields that get hidden keep their contents, so switching back to the earlier type shows them
    // again.
    showValueWidgets();
    updatePreview();
}

void value_edit::on__valueIntSpinBox_valueChanged(int value)
{
    if (!m_ready)
        return;
    m_value.value = value;
    updatePreview();
}

void value_edit::on__valueStringLineEdit_textChanged(const QString &typed)
{
    const int kind = m_type->currentData().toInt();
    if (!m_ready || (kind != CV_STRING && kind != CV_RANGE))
        return;
    if (kind == CV_RANGE) {
        const QStringList parts = typed.split(QLatin1Char('-'));
        // "10-20" gives the bounds 10 and 20. Without exactly two parts, as with "10" while
        // typing, the earlier bounds stay although the text is stored. A part that is no number
        // counts as 0, so "10-" gives 10 and 0.
        if (parts.size() == 2) {
            m_value.rangeMin = parts.at(0).toDouble();
            m_value.rangeMax = parts.at(1).toDouble();
        }
    }
    m_value.text = typed;
    updatePreview();
}

void value_edit::on__temporaryYesRadioButton_clicked()
{
    if (!m_ready)
        return;
    m_value.temporary = true;
    updatePreview();
}

void value_edit::on__temporaryNoRadioButton_clicked()
{
    if (!m_ready)
        return;
    m_value.temporary = false;
    updatePreview();
}

void value_edit::on__comboBoxCondition1_currentIndexChanged(int index)
{
    conditionChanged(0, index);
}

void value_edit::on__comboBoxCondition2_currentIndexChanged(int index)
{
    conditionChanged(1, index);
}

void value_edit::on__comboBoxCondition3_currentIndexChanged(int index)
{
    conditionChanged(2, index);
}

void value_edit::on__comboBoxCondition4_currentIndexChanged(int index)
{
    conditionChanged(3, index);
}

void value_edit::conditionChanged(int condition, int index)
{
    // Reverses the constructor's mapping: entry 0 stores -1, entry 4 stores 3. No m_ready check is
    // needed, since the condition boxes are connected only once they are filled.
    m_conditions[condition] = index - 1;
    updatePreview();
}

void value_edit::showValueWidgets()
{
    const int kind = m_type->currentData().toInt();
    // Three kinds take a number and two take typed text. For the others both fields disappear, and
    // the label with them.
    const bool number = kind == CV_INCREMENT || kind == CV_DECREMENT || kind == CV_SET;
    const bool typed = kind == CV_STRING || kind == CV_RANGE;
    m_valueLabel->setVisible(number || typed);
    m_number->setVisible(number);
    m_text->setVisible(typed);
}

void value_edit::updatePreview()
{
    // Reads the stored values, so a slot has to store its change before calling this.
    QString preview = QStringLiteral("chann=") + common::deckFieldToString(m_channel) + QStringLiteral("  action=")
                    + common::uiActionKeyword(m_action) + QStringLiteral(" value=\"") + m_value.toString()
                    + QLatin1Char('"');
    // A negative entry means no condition and is left out, while 0 is a real one: 3, -1, -1, 0
    // adds condition1="3" and condition4="0".
    for (int i = 0; i < 4; ++i) {
        if (m_conditions[i] >= 0)
            preview += QStringLiteral(" condition%1=\"%2\"").arg(i + 1).arg(m_conditions[i]);
    }
    m_output->setText(preview);
}

} // namespace dj
