// The main window base's answers to the mix recorder: the save question when
// a recording has ended, and the compressed recording made for sharing.
#include "view/window/gui_view.h"

#include "view/window/encoding_options.h"

#include <QDebug>
#include <QMessageBox>
#include <QMetaMethod>

namespace dj::view {

void GUIView::confirm_recording(int channel)
{
    // A question already open takes the new one as its Save button.
    if (isSignalConnected(QMetaMethod::fromSignal(&GUIView::recording_started))) {
        emit recording_started();
        return;
    }
    auto *dialog = new audio::Encoding_options;
    m_recordConfirmation = dialog;
    connect(this, &GUIView::recording_started, dialog, &audio::Encoding_options::saveBTn_pressed);
    connect(dialog, &QDialog::finished, this, [this, dialog, channel] {
        disconnect(this, &GUIView::recording_started, dialog, nullptr);
        control_value value;
        value.kind = CV_AUTO;
        value.extra = dialog->getChoice();
        emit send_ui_action(UI_ENCODE_START, channel, value);
        dialog->deleteLater();
    });
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
}

void GUIView::share_recording(const QString &path)
{
    // The mix services' upload dialogs are not part of the program yet: the
    // user learns where the compressed mix is.
    qInfo() << "Compressed mix ready to share:" << path;
    auto *box = new QMessageBox(QMessageBox::Information, tr("QUAVEX"),
                                tr("The compressed mix was saved as %1").arg(path), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace dj::view
