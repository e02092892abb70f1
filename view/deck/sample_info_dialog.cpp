/*
 * Shows one cell's values in a fixed-size form and writes them back on Ok. The constructor lays
 * out the widgets, fills them from m_cell and connects the signals last. apply_info() copies the
 * fields into m_cell and accepts, while close_info() rejects and leaves m_cell as it was passed
 * in. The caller waits for the dialog's result and then reads cell().
 */
#include "view/deck/sample_info_dialog.h"

#include "common/constant_tables.h"
#include "view/popups/super_view.h"

#include <QDebug>
#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace dj::dbase {

namespace {

QLabel *formLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font(QStringLiteral("Roboto Bold"));
    font.setPixelSize(11);
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    label->setFont(font);
    return label;
}

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(4);
    line->setStyleSheet(QStringLiteral(
        "background-color: black; border-top: 1px solid #333333; border-bottom: 1px solid #333333;"));
    return line;
}

// A plain square of the colour, used as the only visible part of a combo box item.
QIcon swatch(const QString &name, int side)
{
    QPixmap square(side, side);
    square.fill(QColor(name));
    return QIcon(square);
}

} // namespace

// Takes the cell by value and moves it into m_cell, so the body reads m_cell and no longer the
// parameter. The widgets get this dialog as parent and are deleted with it.
SampleInfoDialog::SampleInfoDialog(SamplePackCell cell, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_cell(std::move(cell))
    , titleLineEdit(new QLineEdit(this))
    , colorComboBox(new view::SuperViewComboBox(this))
    , durationLabel(new QLabel(this))
    , BPMLineEdit(new QLineEdit(this))
    , sampleTypeComboBox(new view::SuperViewComboBox(this))
    , apply(new QPushButton(tr("Ok"), this))
    , cancel(new QPushButton(tr("Cancel"), this))
{
    setWindowTitle(tr("Sample info"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(346, 260);
    setStyleSheet(QLatin1String(kPackEditorBackground) + QLatin1String(kPackControlsStyle));
    titleLineEdit->setObjectName(QStringLiteral("titleLineEdit"));
    colorComboBox->setObjectName(QStringLiteral("colorComboBox"));
    durationLabel->setObjectName(QStringLiteral("durationLabel"));
    BPMLineEdit->setObjectName(QStringLiteral("BPMLineEdit"));
    sampleTypeComboBox->setObjectName(QStringLiteral("sampleTypeComboBox"));
    apply->setObjectName(QStringLiteral("apply"));
    cancel->setObjectName(QStringLiteral("cancel"));

    auto *outer = new QVBoxLayout(this);
    auto *form = new QGridLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(15);
    form->addWidget(formLabel(QStringLiteral("titleLabel"), tr("Name"), this), 0, 0, 1, 4);
    titleLineEdit->setFixedHeight(28);
    form->addWidget(titleLineEdit, 1, 0, 1, 4);
    form->addWidget(formLabel(QStringLiteral("keyLabel"), tr("Color"), this), 2, 0);
    // fillColors() derives the swatch size from this height, so it has to be fixed before that
    // call.
    colorComboBox->setFixedSize(69, 28);
    form->addWidget(colorComboBox, 2, 1);
    form->addWidget(separator(this), 3, 0, 1, 4);
    form->addWidget(formLabel(QStringLiteral("BPMLabel"), tr("Length"), this), 4, 0);
    durationLabel->setFixedSize(69, 28);
    durationLabel->setAlignment(Qt::AlignCenter);
    durationLabel->setStyleSheet(QStringLiteral("background: black;"));
    form->addWidget(durationLabel, 4, 1);
    form->addWidget(formLabel(QStringLiteral("BPMLabel_3"), tr("BPM"), this), 4, 2);
    BPMLineEdit->setFixedHeight(28);
    BPMLineEdit->setMaximumWidth(69);
    form->addWidget(BPMLineEdit, 4, 3);
    form->addWidget(separator(this), 5, 0, 1, 4);
    form->addWidget(formLabel(QStringLiteral("BPMLabel_2"), tr("Type"), this), 6, 0);
    sampleTypeComboBox->setFixedHeight(28);
    form->addWidget(sampleTypeComboBox, 6, 1, 1, 3);
    form->addWidget(separator(this), 7, 0, 1, 4);
    outer->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    apply->setDefault(true);
    apply->setFixedSize(90, 30);
    cancel->setFixedSize(90, 30);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);

    // Filled before onBPMtextChanged() is connected, so a stored tempo text is shown uncut even if
    // that slot would shorten it.
    titleLineEdit->setText(m_cell.title);
    BPMLineEdit->setText(m_cell.bpmText);
    durationLabel->setText(m_cell.lengthText);
    // Limits typing only; the setText() above is not checked by it. A number below 40 still counts
    // as unfinished input, since 1 may become 128, so apply_info() tests the range again.
    auto *validator = new QDoubleValidator(40.0, 300.0, 6, BPMLineEdit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    BPMLineEdit->setValidator(validator);
    fillPlayModes(sampleTypeComboBox, m_cell.info.playMode);
    fillColors();

    connect(apply, &QPushButton::clicked, this, &SampleInfoDialog::apply_info);
    connect(cancel, &QPushButton::clicked, this, &SampleInfoDialog::close_info);
    connect(BPMLineEdit, &QLineEdit::textChanged, this, &SampleInfoDialog::onBPMtextChanged);
}

void SampleInfoDialog::fillColors()
{
    // A height of 28 gives swatches of 14 by 14.
    const int side = colorComboBox->height() / 2;
    colorComboBox->setIconSize(QSize(side, side));
    // The items have no text: the colour name goes in as item data, by which it is found below and
    // read back in apply_info().
    for (const char *name : common::sampleColorNames)
        colorComboBox->addItem(swatch(QLatin1String(name), side), QString(), QLatin1String(name));
    int current = colorComboBox->findData(m_cell.info.name);
    // A colour of none of the nine names still shows, first.
    if (current < 0) {
        colorComboBox->insertItem(0, swatch(m_cell.info.name, side), QString(), m_cell.info.name);
        current = 0;
    }
    colorComboBox->setCurrentIndex(current);
}

void SampleInfoDialog::apply_info()
{
    m_cell.title = titleLineEdit->text();
    // A tempo outside 40-300, such as 35 or an empty field, keeps the old text while the other
    // changes are still taken.
    if (isPackTempo(BPMLineEdit->text()))
        m_cell.bpmText = BPMLineEdit->text();
    m_cell.info.name = colorComboBox->currentData().toString();
    m_cell.info.playMode = sampleTypeComboBox->currentData().toInt();
    // Set even when no field differs, so Ok alone makes the pack editor treat the cell as changed.
    m_cell.modified = true;
    accept();
}

void SampleInfoDialog::close_info()
{
    reject();
}

void SampleInfoDialog::colorComboHighlight(int index)
{
    QPalette palette = colorComboBox->palette();
    palette.setBrush(QPalette::All, QPalette::Highlight, QBrush(QColor(colorComboBox->itemData(index).toString())));
    colorComboBox->setPalette(palette);
    qDebug() << "Sample colour highlighted:" << index;
}

void SampleInfoDialog::onBPMtextChanged(const QString &text)
{
    bool ok = false;
    const double bpm = text.toDouble(&ok);
    // The lower limit is 0 and not 40, so that 1 and 12 pass on the way to 128. A text of 350 is
    // above 300 and is cut to 35, and a lone 0 is cut to nothing.
    if ((ok && bpm > 0.0 && bpm <= 300.0) || text.isEmpty())
        return;
    // Setting the text runs this slot again, so characters go from the end until a tempo or nothing is left.
    BPMLineEdit->setText(text.left(text.size() - 1));
}

} // namespace dj::dbase
