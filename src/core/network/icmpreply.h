#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <cstddef>
#include <optional>

// Reading an ICMP datagram, apart from any socket: what IcmpControl does with
// every packet that arrives, so that it can also be fed bytes directly (the
// tests and the fuzz targets).

// The Internet checksum (ones' complement of the ones' complement sum of
// 16-bit words) of the bytes, in host byte order.
quint16 IcmpChecksum(const unsigned char *data, std::size_t length);

// Whether an ICMP message (from its type byte to its end) carries a correct
// Internet checksum. A raw socket sees replies before the system checks
// them, so a damaged one is told apart here.
bool IcmpChecksumValid(QByteArrayView message);

struct IcmpEchoReply {
    quint16 identifier = 0;
    quint16 sequence = 0;
};

// The echo reply a datagram carries, or nothing when it is none (too short,
// another ICMP type, or, from a raw socket, a bad IP header length or a
// damaged checksum). A raw socket's datagram starts with the IP header; a
// datagram socket's with the ICMP header, already checked by the system.
std::optional<IcmpEchoReply> ReadIcmpEchoReply(QByteArrayView datagram, bool raw);
