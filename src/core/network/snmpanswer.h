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

struct snmp_pdu;
// The answer a response PDU the library has read holds (an SNMPv3 response
// after its security processing).
SnmpAnswer SnmpAnswerFromPdu(const snmp_pdu *pdu);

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
