#pragma once

#include "dbase/track_record.h"

#include <QDialog>

#include <memory>

namespace Ui {
class EditBPMDialog;
}

namespace dj::dbase {

// The manual tempo of one track: the BPM text with buttons that step it by
// 0.04, halve or double it. OK stores the text in the record, and saves it,
// when it is a tempo the program can use; Cancel changes nothing.
class EditBPMDialog : public QDialog
{
    Q_OBJECT
public:
    EditBPMDialog(TrackPtr track, QWidget *parent);
    ~EditBPMDialog() override;

    // A BPM the library can store: 0 (none) or 20 to 999, with a point or a
    // comma before the decimals; the text with a point, empty when it is none.
    static QString storedBpm(const QString &text);

public slots:
    void DecreaseBPM();
    void IncreaseBPM();
    void HalfBPM();
    void DoubleBPM();
    void accept() override;

private:
    void step(float (*change)(float));

    std::unique_ptr<Ui::EditBPMDialog> ui;
    TrackPtr track;
};

} // namespace dj::dbase
