/*
 * Holds the style sheet, the play mode list and the tempo check that both pack dialogs use. A play
 * mode's number is its place in playModeTexts(), which fillPlayModes() stores with each item, so
 * the order of the texts fixes what each number means.
 */
#include "view/deck/sample_pack_cell.h"

#include <QComboBox>
#include <QCoreApplication>

namespace dj::dbase {

const char *const kPackControlsStyle =
    "QLabel {font-weight: bold; color: #b3b3b3;}"
    "QLineEdit {background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 #212121, stop:1 #121212);"
    " color: #b3b3b3; selection-color: white; selection-background-color: #60b1d6; border: 1px solid #333333;"
    " font: 11px 'Roboto Bold';}"
    "QPushButton {background-color: #191919; border: 1px solid #60b1d6; border-radius: 1px; padding: 6px;"
    " font: bold 12px 'roboto'; color: #b3b3b3;}"
    "QPushButton:hover {background-color: #2b2b2b; color: #ffffff;}"
    "QPushButton:pressed {background-color: #141414; color: #4C4C4C;}";

QStringList playModeTexts()
{
    // Looks the texts up under the dialog's translation context, as a free function has none of
    // its own.
    const auto tr = [](const char *text) { return QCoreApplication::translate("dj::dbase::SamplePackInfoDialog", text); };
    return {tr("[Trigger Loop] ") + tr("Play when pressed and keeps looping, restarts from beginning when pressed again."),
            tr("[Trigger] ") + tr("Play when pressed, restarts from beginning when pressed again."),
            tr("[Gate Loop] ") + tr("Play and loops while pressed, stops when released."),
            tr("[Gate] ") + tr("Play while pressed, stops when released."),
            tr("[Toggle Loop] ") + tr("Play when pressed and loops. Stops when pressed again."),
            tr("[Toggle] ") + tr("Play when pressed. Stops when pressed again.")};
}

void fillPlayModes(QComboBox *box, int mode)
{
    const QStringList texts = playModeTexts();
    for (int value = 0; value < texts.size(); ++value)
        box->addItem(texts.at(value), value);
    // findData() gives -1 for an unknown mode, which leaves the box with nothing selected.
    box->setCurrentIndex(box->findData(mode));
}

bool isPackTempo(const QString &text)
{
    bool ok = false;
    const double bpm = text.toDouble(&ok);
    // Empty text fails through ok, 39.9 through the range; both ends count as valid.
    return ok && bpm >= 40.0 && bpm <= 300.0;
}

} // namespace dj::dbase
