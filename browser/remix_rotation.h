#pragma once

#include "dbase/track_record.h"

#include <QObject>
#include <QString>
#include <QVector>

namespace dj::dbase {

class SearchTableModel;

// The source of the browser's Dorez Aduzivuz lists. No such service answers
// in this program: a request does nothing and no signal is ever sent, so the
// category gets neither lists nor tracks.
class RemixRotation : public QObject
{
    Q_OBJECT
public:
    explicit RemixRotation(SearchTableModel *parent);

    void requestList(const QString &category);

signals:
    void setRRDescriptions(QVector<QString> descriptions);
    void setRRTracks(dj::dbase::TrackList tracks);
    void showWheel();
    void hideWheel();
    void sendNotification(QString notification);
};

} // namespace dj::dbase
