#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

// Writes the datagram of a community-based (SNMPv1/v2c) GetRequest,
// GetNextRequest or GetBulkRequest for one object, byte for byte as Net-SNMP's
// snmp_build writes it, without building a library PDU first: every poll of
// every device sends one, and the library's way costs several allocations
// per request. Anything it does not cover (other PDUs, an identifier whose
// first two numbers the library would refuse or encode otherwise, a very
// long community) gives an empty result, and the caller takes the library's way.
QByteArray EncodeSnmpGetRequest(int pduType, long version, QByteArrayView community, quint32 requestId,
                                const unsigned long *name, size_t nameLength, int maxRepetitions = 0);
