#pragma once

#include <QtGlobal>

#include <sys/socket.h>
#include <ctime>
#include <sys/types.h>

// Datagram reads with the kernel's arrival stamp. A round trip taken from the
// stamp does not include the time the datagram waited for a busy event loop.

// Asks the kernel to stamp each datagram the socket receives.
void EnableReceiveStamps(int fd);

// The wall clock (the clock of the stamps) in nanoseconds.
qint64 WallClockNs();

// How long ago a datagram stamped stampNs arrived, in microseconds (0 without a
// stamp, or when the wall clock was set back meanwhile).
qint64 MicrosecondsSince(qint64 stampNs);

// Room for the stamp in a message's control buffer.
constexpr size_t ReceiveStampSpace = CMSG_SPACE(sizeof(timespec));

// The arrival stamp of a message read with recvmsg or recvmmsg whose control
// buffer had ReceiveStampSpace; 0 when the kernel gave none.
qint64 ReceiveStampOf(msghdr &message);

// One datagram read without blocking, as recvfrom does; *stampNs is the wall
// clock at its arrival, or 0 when the kernel gave none.
ssize_t ReceiveStamped(int fd, void *buffer, size_t size, sockaddr *from, socklen_t *fromLength, qint64 *stampNs);
