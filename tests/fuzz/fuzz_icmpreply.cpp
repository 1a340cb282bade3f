// Fuzz target: one datagram as an ICMP socket hands it over. The first byte
// chooses the socket kind (odd: raw, with the IP header in front; even: the
// datagram kind); the rest is the datagram.
#include "core/network/icmpreply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool raw = data[0] & 1;
    const QByteArrayView datagram(data + 1, qsizetype(size - 1));
    const std::optional<IcmpEchoReply> reply = ReadIcmpEchoReply(datagram, raw);
    // A raw socket's reply is taken only with a sound header and checksum.
    if (reply && raw) {
        const qsizetype offset = (data[1] & 0x0f) * 4;
        if (offset < 20 || !IcmpChecksumValid(datagram.sliced(offset)))
            std::abort();
    }
    return 0;
}
