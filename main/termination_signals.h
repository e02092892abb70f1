#pragma once

#include <QObject>

class QSocketNotifier;

namespace dj::main {

// Turns SIGTERM and SIGINT into the signal terminationRequested on the GUI
// thread: the handler only writes one byte into a pipe.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace dj::main
