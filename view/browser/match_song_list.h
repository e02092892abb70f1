#pragma once

#include "dbase/track_record.h"

#include <QFont>
#include <QListWidget>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QVariant>
#include <QWidget>

class QDrag;
class QMimeData;
class QFrame;
class QLabel;

namespace dj {

// The colour of an energy level 1 to 6; "#646464" for any other.
QString energyColor(int energy);

// One suggestion: cover, title, artist, tempo and key between two bars that
// take the track's energy colour.
class SongItem : public QWidget
{
    Q_OBJECT
public:
    SongItem(QWidget *parent, const dbase::TrackPtr &track, const QFont &font, bool useEnergyColors);

    QString path() const { return trackPath; }
    int energy() const;

public slots:
    void receiveUpdateCoverForTrack(QString trackPath, QSize resolution, QVariant data);

private:
    void buildForm();
    // Shows the cover the cache holds; false when it holds none.
    bool showCachedCover();

    QString trackPath;
    bool useEnergyColors;
    dbase::TrackPtr track;
    QLabel *labelCoverImage = nullptr;
    QLabel *labelTitle = nullptr;
    QLabel *labelArtist = nullptr;
    QLabel *labelBpm = nullptr;
    QLabel *labelKey = nullptr;
    QFrame *line = nullptr;
    QFrame *line2 = nullptr;
};

// The assistant's list: the matcher's answer, best score first, at most
// maxRows tracks of the library. In smart mix a row dragged off the list is
// taken out of the automix queue.
class MatchSongList : public QListWidget
{
    Q_OBJECT
public:
    MatchSongList(QWidget *parent, const QFont &font, bool useEnergyColors);

    void setResults(const QMap<int, QString> &results);
    void setMaxRows(int rows) { maxRows = rows; }
    void setSmartMixMode(bool on) { smartMix = on; }
    void setUseEnergyColors(bool on) { useEnergyColors = on; }
    void selectNextRow();
    void selectPreviousRow();
    QString selectedPath() const;
    void applySelectionColor(SongItem *row);
    void rebuildRows();
    void addRow(const dbase::TrackPtr &track);
    // What a drag of the path carries: the marker "REMOVE_FROM_MIX" in smart
    // mix, else the file's URL with its base name as text.
    QMimeData *dragData(const QString &path) const;

signals:
    void loadTrack(QString path);
    void removeTrack(QString path);

public slots:
    void onItemDoubleClicked(QListWidgetItem *item);
    void onItemSelectionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    SongItem *rowWidget(QListWidgetItem *item) const;
    // Only this list's own smart-mix drags may land on it.
    bool acceptsDrop(QDropEvent *event) const;

    int maxRows = 5;
    bool useEnergyColors;
    QMap<int, QString> results;
    QPoint dragStart;
    bool smartMix = false;
    QPointer<QDrag> drag;
};

} // namespace dj
