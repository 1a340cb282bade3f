/*
 * Wraps recvmsg so that each datagram read also yields the kernel's SO_TIMESTAMPNS arrival stamp
 * and a flag telling whether the SO_RXQ_OVFL drop count grew. EnableReceiveStamps must be applied
 * to the socket first; without it the control buffer comes back empty, stamps read as 0 and no
 * drop is ever reported. The DropCounter passed to ReceiveStamped keeps the last count seen
 * between reads.
 */
#include "core/network/stampedsocket.h"

#include <cstring>
#include <ctime>

#include <sys/uio.h>

void EnableReceiveStamps(int fd)
{
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

int RaiseReceiveBuffer(int fd, int bytes)
{
    // SO_RCVBUFFORCE may exceed the system limit but needs privilege; when it fails, SO_RCVBUF is
    // tried, which the kernel caps at its limit.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t length = sizeof granted;
    // The size is read back rather than trusted, since Linux reports the buffer it set, which is
    // double the request, and may cap it.
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0)
        return 0;
    return granted;
}

void SetReceiveBuffer(int fd, int bytes)
{
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

qint64 WallClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // tv_sec is widened before the multiply so the nanosecond product is computed in 64 bits.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 MicrosecondsSince(qint64 stampNs)
{
    // A stamp of 0 means the kernel gave none, so there is nothing to measure from.
    if (stampNs <= 0)
        return 0;
    // Truncating division: 1500 ns ago reads as 1 µs; a negative span after the clock was set back
    // is reported as 0.
    const qint64 since = (WallClockNs() - stampNs) / 1000;
    return since > 0 ? since : 0;
}

qint64 ReceiveStampOf(msghdr &message)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp {};
            // The payload of a control message need not be aligned for timespec, so it is copied
            // out.
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            return qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        }
    }
    return 0;
}

bool ReceiveDropsOf(msghdr &message, quint32 &drops)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
            std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
            return true;
        }
    }
    return false;
}

bool DropCounter::grew(msghdr &message)
{
    quint32 drops = 0;
    // The kernel attaches the count only once there are drops, and then on every message; an
    // unchanged count is not news. The first count seen, say 3, differs from the initial 0 and
    // counts as growth.
    if (!ReceiveDropsOf(message, drops) || drops == mDrops)
        return false;
    mDrops = drops;
    return true;
}

ssize_t ReceiveStamped(int fd, void *buffer, size_t size, sockaddr *from, socklen_t *fromLength, qint64 *stampNs,
                       DropCounter &drops, bool *dropped)
{
    iovec part{buffer, size};
    // CMSG_FIRSTHDR walks this buffer as cmsghdr records, hence the alignment.
    alignas(cmsghdr) unsigned char control[ReceiveStampSpace];
    msghdr message{};
    message.msg_name = from;
    // msg_namelen is in and out: the room in `from` going in, the address length coming back.
    message.msg_namelen = fromLength ? *fromLength : 0;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd, &message, 0);
    *stampNs = 0;
    *dropped = false;
    if (got < 0)
        return got;
    if (fromLength)
        *fromLength = message.msg_namelen;
    *stampNs = ReceiveStampOf(message);
    *dropped = drops.grew(message);
    return got;
}
