#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal delivered by the event loop. The
// POSIX handler only writes the signal number to a socket pair (the one
// async-signal-safe thing it does); a socket notifier reads it on the
// object's thread and raises Received. One object per process: constructing
// a second one is refused (isValid() false). catchHangUp() adds SIGHUP (a
// service's "reload"), raised through Received as well.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isValid() const { return mNotifier != nullptr; }
    void catchHangUp();

Q_SIGNALS:
    void Received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *mNotifier = nullptr;
};
