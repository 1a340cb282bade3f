#pragma once

#include <QtGlobal>

#include <sys/socket.h>
#include <ctime>
#include <sys/types.h>

// Datagram reads with the kernel's arrival stamp and its count of datagrams
// the socket dropped. A round trip taken from the stamp does not include the
// time the datagram waited for a busy event loop; a growing drop count tells
// that answers were lost because the receive buffer was full.

// Asks the kernel to stamp each datagram the socket receives and to attach
// the socket's drop count (SO_RXQ_OVFL) to it.
void EnableReceiveStamps(int fd);

// Raises the socket's receive buffer toward `bytes` (beyond the system's
// limit where the process may); returns the size the kernel granted.
int RaiseReceiveBuffer(int fd, int bytes);

// Asks for a receive buffer of `bytes` as it is (tests make it tiny to cause drops).
void SetReceiveBuffer(int fd, int bytes);

// The wall clock (the clock of the stamps) in nanoseconds.
qint64 WallClockNs();

// How long ago a datagram stamped stampNs arrived, in microseconds (0 without a
// stamp, or when the wall clock was set back meanwhile).
qint64 MicrosecondsSince(qint64 stampNs);

// Room for the stamp and the drop count in a message's control buffer.
constexpr size_t ReceiveStampSpace = CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(quint32));

// The arrival stamp of a message read with recvmsg or recvmmsg whose control
// buffer had ReceiveStampSpace; 0 when the kernel gave none.
qint64 ReceiveStampOf(msghdr &message);

// The socket's drops so far as the kernel attached them to a message read with
// a control buffer of ReceiveStampSpace (it attaches them once there are any);
// false when the message carries none.
bool ReceiveDropsOf(msghdr &message, quint32 &drops);

// Follows a socket's drop count: true when it grew since the last message
// that carried one.
class DropCounter
{
public:
    bool grew(msghdr &message);

private:
    quint32 mDrops = 0;
};

// One datagram read without blocking, as recvfrom does; *stampNs is the wall
// clock at its arrival, or 0 when the kernel gave none; *dropped tells whether
// `drops` saw the socket's drop count grow.
ssize_t ReceiveStamped(int fd, void *buffer, size_t size, sockaddr *from, socklen_t *fromLength, qint64 *stampNs,
                       DropCounter &drops, bool *dropped);
