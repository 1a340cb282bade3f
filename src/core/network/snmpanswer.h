#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include "core/network/snmpvalue.h"

// Reading an agent's datagram, apart from any socket: what SnmpControl does
// with every packet that arrives, so that it can also be fed bytes directly
// (the decoder tests and the fuzz targets).

// One object of an answer.
struct SnmpAnswerBinding {
    QString oid;   // dotted, without a leading dot
    int type = 0;  // the ASN.1 tag of the value (SnmpControl::VarBind explains them)
    SnmpValue value; // text and, for the numeric types, the number; empty for the exceptions
    QByteArray raw;  // an octet string's bytes
};

struct SnmpAnswer {
    enum class Kind {
        NotAnAnswer, // not a v1/v2c response, garbled, or with a request id that does not fit 32 bits
        Malformed,   // a response whose error-status, error-index or a value does not fit its type
        Answer,
    };
    Kind kind = Kind::NotAnAnswer;
    // For Malformed and Answer: what ties the answer to its request.
    quint32 requestId = 0;
    long version = 0;
    QByteArray community;
    // For Answer only.
    long errorStatus = 0;
    QList<SnmpAnswerBinding> bindings;
};

// Decodes one datagram from an agent.
SnmpAnswer DecodeSnmpAnswer(QByteArrayView datagram);
// The same, reading (and possibly writing) the caller's buffer in place, with
// no copy. An answer whose community equals likelyCommunity shares its bytes.
SnmpAnswer DecodeSnmpAnswerInPlace(unsigned char *data, size_t length, const QByteArray &likelyCommunity = {});

// What a look at a message's own encoding finds, before Net-SNMP reads it.
// Net-SNMP folds numbers that are longer than their type into 32 bits: a
// request id of id + 2^32 would pass as the id, an error-status of 2^32 as
// noError, a Counter32 of 2^32 as 0. Such encodings are told apart here.
enum class SnmpNumberEncoding {
    Plain,          // nothing over-long (or not a message this scan follows: the library judges it)
    OverlongId,     // the request id does not fit 32 bits: not an answer to any request
    OverlongNumber, // an error-status, error-index or value does not fit its type
};
// Scans a v1/v2c message or an SNMPv3 scoped PDU (after its security
// processing): both are a SEQUENCE of two elements and then the PDU.
SnmpNumberEncoding ScanSnmpNumbers(const unsigned char *data, size_t length);

struct snmp_pdu;
// The answer a response PDU the library has read holds (an SNMPv3 response
// after its security processing; Malformed when `numbers` says so).
SnmpAnswer SnmpAnswerFromPdu(const snmp_pdu *pdu, SnmpNumberEncoding numbers = SnmpNumberEncoding::Plain,
                             const QByteArray &likelyCommunity = {});

// What a Get, GetNext or Set request is told about an Answer (never call it
// for the other kinds): the SnmpControl reply code, the object the answer
// names (the requested one on failure), the value (only for a good answer)
// and the status in words.
struct SnmpReplyOutcome {
    int code = 0;
    QString oid;
    SnmpValue value;
    QString status;
};
SnmpReplyOutcome SnmpAnswerOutcome(const SnmpAnswer &answer, const QString &requestedOid);

// The reply code of an agent's error-status and the status in words.
int SnmpAgentErrorCode(long status);
QString SnmpAgentErrorText(long status);
