#pragma once

#include <QDataStream>
#include <QImage>
#include <QMetaType>
#include <QPixmap>
#include <QString>

class QMimeData;

namespace dj::common {

// The payload of every drag between the program's views: a number chosen by the
// drag source (such as its deck) and a text (such as a track path).
struct DragAndDropData
{
    qint32 number = 0;
    QString text;
};

QDataStream &operator<<(QDataStream &out, const DragAndDropData &record);
QDataStream &operator>>(QDataStream &in, DragAndDropData &record);

inline constexpr char dragAndDropMimeType[] = "application/quavex-dnd";

// A new MIME object owned by the caller (normally handed to a QDrag).
QMimeData *createDragAndDropMime(qint32 number, const QString &text);

// Reads the payload. Data that is missing, cut short, malformed or longer than
// the record gives 0 and a null text, and false.
bool readDragAndDropData(DragAndDropData &record, const QMimeData *mime);

// The library's view of tracks that a drag picture needs.
class TrackDragSource
{
public:
    virtual ~TrackDragSource();
    // False when the library does not know the path.
    virtual bool trackTitle(const QString &path, QString *title) const = 0;
    // The cover cached for the path; a null image when there is none.
    virtual QImage cachedCover(const QString &path) const = 0;
};

// Installs the source that createTrackDragPixmap asks; nullptr removes it. The
// source must outlive its installation.
void setTrackDragSource(const TrackDragSource *source);

// 200 x 200 drag pictures; GUI thread only, like every QPixmap.
QPixmap drawTextOnImage(const QImage &image, const QString &text);
QPixmap createTrackDragPixmap(const QString &trackPath);

} // namespace dj::common

Q_DECLARE_METATYPE(dj::common::DragAndDropData)
