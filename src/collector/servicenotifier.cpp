/*
 * Reports the service's state to systemd with sd_notify. When the watchdog is enabled for this
 * process, the constructor starts a timer that sends WATCHDOG=1 at half the watchdog interval
 * until stopping() stops it. Each message is one or more NAME=value lines joined by newlines.
 */
#include "servicenotifier.h"

#include <QTimer>

#include <systemd/sd-daemon.h>

#include <ctime>

ServiceNotifier::ServiceNotifier(QObject *parent)
    : QObject(parent)
{
    uint64_t microseconds = 0;
    // sd_watchdog_enabled gives the interval in microseconds; dividing by 2000 gives half of it in
    // milliseconds (30,000,000 µs gives 15000 ms), and the floor of 1 ms keeps a tiny interval
    // from becoming a 0 ms timer.
    if (sd_watchdog_enabled(0, &microseconds) > 0 && microseconds > 0) {
        mWatchdog = new QTimer(this);
        mWatchdog->setInterval(int(std::max<uint64_t>(microseconds / 2000, 1)));
        connect(mWatchdog, &QTimer::timeout, this, [this] { send(QStringLiteral("WATCHDOG=1")); });
        mWatchdog->start();
    }
}

void ServiceNotifier::ready(const QString &status)
{
    send(status.isEmpty() ? QStringLiteral("READY=1") : QStringLiteral("READY=1\nSTATUS=") + status);
}

void ServiceNotifier::status(const QString &text)
{
    QString line = text;
    // A newline would start a new NAME=value assignment in the message, so the text is kept on one
    // line.
    line.replace(u'\n', u' ');
    send(QStringLiteral("STATUS=") + line);
}

void ServiceNotifier::reloading()
{
    // The monotonic time lets a newer systemd match the reload to its request.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds become microseconds, so 12 s and 345678000 ns give 12345678.
    const qulonglong microseconds = qulonglong(now.tv_sec) * 1000000ULL + qulonglong(now.tv_nsec) / 1000ULL;
    send(QStringLiteral("RELOADING=1\nMONOTONIC_USEC=") + QString::number(microseconds));
}

void ServiceNotifier::stopping()
{
    // Stopped first, so no watchdog ping follows STOPPING=1.
    if (mWatchdog)
        mWatchdog->stop();
    send(QStringLiteral("STOPPING=1"));
}

void ServiceNotifier::send(const QString &state)
{
    sd_notify(0, state.toUtf8().constData());
}
