/*
 * Turns POSIX termination signals into the Received Qt signal. The handler writes the signal
 * number into one end of a socket pair, and a QSocketNotifier on the other end calls readSignal in
 * the event loop. Only the first live object installs anything, and destruction restores the
 * default handlers.
 */
#include "core/app/terminationsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index 0 is written by the handler and index 1 is read by the notifier.
int gSignalFds[2] = {-1, -1};
// exchange lets exactly one constructor win at a time.
std::atomic<bool> gInstalled {false};

extern "C" void onTerminationSignal(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe means a signal is already waiting to be handled: dropping this one is fine.
    [[maybe_unused]] const ssize_t written = ::write(gSignalFds[0], &byte, 1);
    errno = savedErrno;
}

void installHandler(int number)
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupted.
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

void restoreDefault(int number)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (gInstalled.exchange(true))
        return;
    // Non-blocking, so the handler's write never blocks and readSignal's loop ends once the pair
    // is drained. On failure the flag is cleared so a later object may try again.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalFds) != 0) {
        gInstalled = false;
        return;
    }
    mNotifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    installHandler(SIGTERM);
    installHandler(SIGINT);
}

void TerminationSignals::catchHangUp()
{
    if (mNotifier)
        installHandler(SIGHUP);
}

TerminationSignals::~TerminationSignals()
{
    if (!mNotifier)
        return;
    // The defaults are restored before the descriptors close, so the handler never writes to a
    // closed one.
    restoreDefault(SIGTERM);
    restoreDefault(SIGINT);
    restoreDefault(SIGHUP);
    delete mNotifier;
    ::close(gSignalFds[0]);
    ::close(gSignalFds[1]);
    gSignalFds[0] = gSignalFds[1] = -1;
    gInstalled = false;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    // Drains every pending byte, so several signals in one activation each emit Received.
    while (::read(gSignalFds[1], &byte, 1) == 1)
        Q_EMIT Received(int(byte));
}
