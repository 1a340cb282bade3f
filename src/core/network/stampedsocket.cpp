#include "core/network/stampedsocket.h"

#include <cstring>
#include <ctime>

#include <sys/uio.h>

void EnableReceiveStamps(int fd)
{
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

qint64 WallClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 MicrosecondsSince(qint64 stampNs)
{
    if (stampNs <= 0)
        return 0;
    const qint64 since = (WallClockNs() - stampNs) / 1000;
    return since > 0 ? since : 0;
}

qint64 ReceiveStampOf(msghdr &message)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp {};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            return qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        }
    }
    return 0;
}

ssize_t ReceiveStamped(int fd, void *buffer, size_t size, sockaddr *from, socklen_t *fromLength, qint64 *stampNs)
{
    iovec part{buffer, size};
    alignas(cmsghdr) unsigned char control[ReceiveStampSpace];
    msghdr message{};
    message.msg_name = from;
    message.msg_namelen = fromLength ? *fromLength : 0;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd, &message, 0);
    *stampNs = 0;
    if (got < 0)
        return got;
    if (fromLength)
        *fromLength = message.msg_namelen;
    *stampNs = ReceiveStampOf(message);
    return got;
}
