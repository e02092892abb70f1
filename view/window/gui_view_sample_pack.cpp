// The main window base's answer to a deck's sample pack (property 135): the
// pack editor, the save into the samples folder, after which the deck loads
// the saved pack, and the export as one archive file.
#include "view/window/gui_view.h"

#include "common/text_utils.h"
#include "dbase/sample_pack_file.h"
#include "dbase/vplaylist_database.h"
#include "view/deck/sample_pack_info_dialog.h"
#include "view/deck/sample_pack_widget.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace dj::view {

// Mode 0 edits the pack, mode 1 saves it and then loads the result into the deck, and mode 2
// exports it to a file the user chooses first.
void GUIView::save_sample_pack(int channel, const AUDIOPackInfo &pack)
{
    if (pack.mode == 0) {
        edit_sample_pack(channel, pack);
        return;
    }
    auto *dialog = new sample_pack_widget(pack, this);
    // The mode is captured by value because pack is only a reference and the dialog finishes long
    // after this call has returned. The pack name has to be read before the dialog is deleted.
    connect(dialog, &QDialog::finished, this, [this, dialog, channel, mode = pack.mode] {
        if (mode == 1)
            load_saved_pack(channel, dialog->pack_name());
        dialog->deleteLater();
    });
    if (pack.mode != 2) {
        dialog->open();
        return;
    }
    const QString suggestion = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/')
                               + pack.media.title + QStringLiteral(".djz");
    auto *chooser = new QFileDialog(this, tr("Save Sample Pack"), suggestion, tr("Sample Packs (*.djz)"));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    // The pack dialog already exists but stays hidden until a file is chosen. value(0) yields an
    // empty string when nothing is selected, which is treated like a cancel.
    connect(chooser, &QFileDialog::finished, this, [chooser, dialog](int result) {
        const QString file = result == QDialog::Accepted ? chooser->selectedFiles().value(0) : QString();
        chooser->deleteLater();
        // A cancelled choice exports nothing and shows no progress.
        if (file.isEmpty()) {
            // The dialog was never opened, so its finished handler will not run and it has to be
            // deleted here.
            dialog->deleteLater();
            return;
        }
        dialog->start_pack(file);
        dialog->open();
    });
    chooser->open();
}

void GUIView::edit_sample_pack(int channel, const AUDIOPackInfo &pack)
{
    // A copy, because exec runs an event loop in which a new samplers property can replace the
    // deck's list. The channel must be 1 to 4.
    const QVector<SamplerSlotInfo> samplers = m_deckSamplers[size_t(channel - 1)].samplerSlots;
    dbase::SamplePackInfoDialog editor(pack, samplers, channel, this);
    // The editor's actions go straight to the engine.
    connect(&editor, &dbase::SamplePackInfoDialog::send_ui_action, this, &GUIView::send_ui_action);
    if (editor.exec() != QDialog::Accepted)
        return;
    control_value value = control_value::text_value(pack.media.path, 1);
    emit send_ui_action(UI_DATABASE, channel, value);
    // A quantization of 0 means off: no size is sent, only the toggle with 0. With 0.5 the engine
    // gets the size 0.5 first and then the toggle with 1.
    const double quantization = editor.quantization();
    if (quantization != 0.0) {
        // The same value is sent again, so it still carries the pack's path beside the size.
        value.value = quantization;
        emit send_ui_action(UI_SAMPLER_QUANTIZATION_SIZE, channel, value);
    }
    control_value toggle;
    toggle.kind = CV_SET;
    toggle.value = quantization != 0.0 ? 1.0 : 0.0;
    emit send_ui_action(UI_TOGGLE_SAMPLER_QUANTIZATION, channel, toggle);
}

// Loads the "default.djs" inside the folder into the deck. An empty folder name or a missing file
// ends it quietly, so the deck keeps what it has.
void GUIView::load_saved_pack(int channel, const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QString path = common::normalizePath(folder + QStringLiteral("/default.djs"));
    if (!QFileInfo::exists(path))
        return;
    QVector<QVector<PackSample>> samples;
    // The library is given the samples before the deck is told to load. If reading them fails,
    // only this step is skipped and the load request still goes out.
    if (getSamplerFromXML(path, samples)) {
        float quantization = 0.0f;
        bool quantizationOn = false;
        int defaultType = 0;
        dbase::VPlaylistDatabase::instance()->loadSamplePack(QFileInfo(path).absolutePath(), samples, path,
                                                             quantization, quantizationOn, defaultType);
    }
    control_value value;
    value.kind = CV_AUTO;
    value.text = path;
    emit send_ui_action(UI_LOAD, channel, value);
}

} // namespace dj::view
