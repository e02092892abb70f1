#pragma once

// One cell of the sample-pack editor as its dialogs edit it, and what both
// editors share: the play modes they list and their look.

#include "common/engine_types.h"

#include <QString>
#include <QStringList>

class QComboBox;

namespace dj::dbase {

struct SamplePackCell
{
    QString file;
    QString title;
    QString bpmText;
    QString lengthText;
    SampleCellInfo info;
    bool modified = false;
};

// The six play modes by value 0-5, each its bracketed name and what it does.
QStringList playModeTexts();

// Fills box with the play modes, their values as item data, and selects mode.
void fillPlayModes(QComboBox *box, int mode);

// The pack dialogs' labels, dark line edits and buttons with a blue frame.
extern const char *const kPackControlsStyle;
// The editors' dark background under kPackControlsStyle.
inline constexpr const char *kPackEditorBackground = "QDialog {font: 11px 'Roboto Bold'; background: #262626; color: #b3b3b3;}";

// A tempo the editors take: a number from 40 to 300.
bool isPackTempo(const QString &text);

} // namespace dj::dbase
