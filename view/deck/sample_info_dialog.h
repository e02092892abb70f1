#pragma once

#include "view/deck/sample_pack_cell.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dj::view {
class SuperViewComboBox;
}

namespace dj::dbase {

// Edits one cell of the pack editor: its name, colour, tempo and play mode,
// showing its length. Changes only its own copy, which the editor takes back
// once the dialog was accepted.
class SampleInfoDialog : public QDialog
{
    Q_OBJECT
public:
    SampleInfoDialog(SamplePackCell cell, QWidget *parent);

    SamplePackCell cell() const { return m_cell; }

public slots:
    void apply_info();
    void close_info();
    void colorComboHighlight(int index);
    void onBPMtextChanged(const QString &text);

private:
    void fillColors();

    SamplePackCell m_cell;
    QLineEdit *titleLineEdit;
    view::SuperViewComboBox *colorComboBox;
    QLabel *durationLabel;
    QLineEdit *BPMLineEdit;
    view::SuperViewComboBox *sampleTypeComboBox;
    QPushButton *apply;
    QPushButton *cancel;
};

} // namespace dj::dbase
