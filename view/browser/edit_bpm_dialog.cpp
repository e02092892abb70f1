#include "view/browser/edit_bpm_dialog.h"

#include "common/dialog_styles.h"
#include "dbase/vplaylist_database.h"
#include "platform/runtime_assert.h"
#include "ui_edit_bpm_dialog.h"

#include <QMessageBox>
#include <QRegularExpression>

#include <algorithm>

namespace dj::dbase {

namespace {

// The single-precision number nearest to the step.
constexpr float Step = 0.04f;

// The text as a tempo, a comma taken for the point; 0 when it is no number.
float bpmOf(const QString &text)
{
    return QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toFloat();
}

} // namespace

EditBPMDialog::EditBPMDialog(TrackPtr edited, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::EditBPMDialog>())
    , track(std::move(edited))
{
    ui->setupUi(this);
    if (QUAVEX_ASSERT(track))
        ui->m_bpm->setText(track->value(TrackField::bpm));
    setWindowModality(Qt::WindowModal);
}

EditBPMDialog::~EditBPMDialog() = default;

QString EditBPMDialog::storedBpm(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\d+([.,]\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return {};
    const QString pointed = QString(trimmed).replace(QLatin1Char(','), QLatin1Char('.'));
    const double bpm = pointed.toDouble();
    return bpm == 0.0 || (bpm >= 20.0 && bpm <= 999.0) ? pointed : QString();
}

void EditBPMDialog::step(float (*change)(float))
{
    ui->m_bpm->setText(QString::number(double(change(bpmOf(ui->m_bpm->text()))), 'f', 2));
}

void EditBPMDialog::DecreaseBPM()
{
    step([](float bpm) { return std::max(bpm - Step, 0.0f); });
}

void EditBPMDialog::IncreaseBPM()
{
    step([](float bpm) { return bpm + Step; });
}

void EditBPMDialog::HalfBPM()
{
    step([](float bpm) { return bpm * 0.5f; });
}

void EditBPMDialog::DoubleBPM()
{
    step([](float bpm) { return bpm * 2.0f; });
}

void EditBPMDialog::accept()
{
    const QString bpm = storedBpm(ui->m_bpm->text());
    if (bpm.isEmpty()) {
        // Any other text would read as no tempo at all: the record keeps its own.
        QMessageBox box(QMessageBox::Warning, windowTitle(), tr("The BPM must be 0 or a number from 20 to 999."),
                        QMessageBox::Ok, this);
        box.setStyleSheet(QLatin1String(common::blackDialogStyle) + QLatin1String(common::darkButtonStyle));
        box.exec();
        return;
    }
    if (track && bpm != track->value(TrackField::bpm)) {
        track->setValue(TrackField::bpm, bpm);
        // Kept only in memory, the tempo would be gone at the next start.
        if (VPlaylistDatabase *library = VPlaylistDatabase::existingInstance())
            library->saveTrackAsync(track);
    }
    QDialog::accept();
}

} // namespace dj::dbase
