#pragma once

#include <QByteArray>
#include <QString>

// Minimal BER writer, enough to write an agent's answer (or a request) by
// hand: one element of a tag and its content, an INTEGER, an OBJECT IDENTIFIER.
QByteArray tlv(quint8 tag, const QByteArray &content);
QByteArray berInteger(qint64 value);
// Dotted identifier ("1.3.6.1.2.1.1.1.0") as an encoded OBJECT IDENTIFIER.
QByteArray berOid(const QString &dotted);
