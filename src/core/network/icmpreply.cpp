#include "core/network/icmpreply.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>

quint16 IcmpChecksum(const unsigned char *data, std::size_t length)
{
    quint32 sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i] << 8 | data[i + 1]);
    if (length & 1)
        sum += quint32(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum & 0xffff);
}

bool IcmpChecksumValid(QByteArrayView message)
{
    // Summed over the whole message, the checksum field included, a correct
    // checksum makes the ones' complement sum all ones.
    return message.size() >= qsizetype(sizeof(icmphdr))
           && IcmpChecksum(reinterpret_cast<const unsigned char *>(message.data()), std::size_t(message.size())) == 0;
}

std::optional<IcmpEchoReply> ReadIcmpEchoReply(QByteArrayView datagram, bool raw)
{
    const auto *data = reinterpret_cast<const unsigned char *>(datagram.data());
    const auto length = std::size_t(datagram.size());
    std::size_t offset = 0;
    if (raw) {
        if (length < sizeof(iphdr))
            return std::nullopt;
        offset = std::size_t(data[0] & 0x0f) * 4; // the IP header length, in 32-bit words
    }
    if (length < offset + sizeof(icmphdr) || (raw && offset < sizeof(iphdr)))
        return std::nullopt;
    if (raw && !IcmpChecksumValid(datagram.sliced(qsizetype(offset))))
        return std::nullopt; // damaged on the way: not an answer
    icmphdr header;
    std::memcpy(&header, data + offset, sizeof header);
    if (header.type != ICMP_ECHOREPLY)
        return std::nullopt;
    return IcmpEchoReply {ntohs(header.un.echo.id), ntohs(header.un.echo.sequence)};
}
