#pragma once

#include "common/console_id.h"
#include "midi/mapping_model.h"

#include <QList>
#include <QString>
#include <QThread>

namespace dj {

// Finds the mapping files of one controller in the program's and the user's
// mapping folders, in a thread of its own; a start while it runs starts nothing.
class MidiFinderThread : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

    // Set by the page before every start, read by the run.
    console_id device;

    // The files of the two folders, program's first, each sorted by name ignoring case.
    static QStringList mappingFiles();

signals:
    void midi_finder_finished(QList<ConsoleMapping> mapping_list);

protected:
    void run() override;
};

} // namespace dj
