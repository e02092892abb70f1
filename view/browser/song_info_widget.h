#pragma once

#include "common/control_value.h"
#include "dbase/track_record.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QTableWidgetItem;

namespace dj {

// The browser's side panel with one track's information: the cover beside
// title, artist and album, then key, time, tempo, year, energy, genre, the
// file's facts and the comment. "OK" writes the edits into the track's
// record and queues it for saving; it stays disabled while a number field
// the user changed holds a value outside its range. "Cancel" only closes.
class SongInfoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SongInfoWidget(QWidget *parent);

    void setTrack(dbase::TrackPtr track);
    void refresh();
    QString currentTrackPath() const;
    void syncKeyNotation();

    static void styleItem(QTableWidgetItem *item, const QColor &colour, const QFont &font, Qt::ItemFlags flags,
                          const QString &text);
    static void styleTable(QTableView *table);
    // The style sheets of the outer table and of the summary beside the cover.
    static QString tableSheet();
    static QString summarySheet();

    QTableWidget *infoTable() const { return table; }
    QTableWidget *summary() const { return summaryTable; }
    QComboBox *keyChooser() const { return keyBox; }
    QLineEdit *bpmField() const { return bpmEdit; }
    QLineEdit *yearField() const { return yearEdit; }
    QLineEdit *energyField() const { return energyEdit; }
    QLabel *cover() const { return coverLabel; }
    QPushButton *okControl() const { return okButton; }

signals:
    void applyChanges(dj::control_value val);
    void cancelChanges();

private slots:
    void applyChanges();
    // OK is enabled only while every number field can be written.
    void updateOkButton();

private:
    void buildItems();
    void fitColumns();

    bool keyNotationShown = false;
    QComboBox *keyBox = nullptr;
    QTableWidget *table = nullptr;
    QTableWidget *summaryTable = nullptr;
    QTableWidgetItem *titleItem = nullptr;
    QTableWidgetItem *artistItem = nullptr;
    QTableWidgetItem *albumItem = nullptr;
    QTableWidgetItem *timeItem = nullptr;
    QTableWidgetItem *genreItem = nullptr;
    QTableWidgetItem *fileTypeItem = nullptr;
    QTableWidgetItem *sizeItem = nullptr;
    QTableWidgetItem *sampleRateItem = nullptr;
    QTableWidgetItem *bitrateItem = nullptr;
    QTableWidgetItem *locationItem = nullptr;
    QTableWidgetItem *commentItem = nullptr;
    QLineEdit *bpmEdit = nullptr;
    QLineEdit *yearEdit = nullptr;
    QLineEdit *energyEdit = nullptr;
    QLabel *coverLabel = nullptr;
    QPushButton *okButton = nullptr;
    dbase::TrackPtr track;
    qint64 trackDateMs = 0;
};

} // namespace dj
