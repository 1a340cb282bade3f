#pragma once

#include <QHostAddress>
#include <QString>

// Parses an address literal the way the rest of the program reads addresses:
// a dotted IPv4 address is four decimal parts, so "010.001.002.003" is
// 10.1.2.3 (the C library and QHostAddress would read the leading zeros as
// octal and reach 8.1.2.3). Other literals (IPv6, shortened IPv4 forms) are
// left to QHostAddress. Returns a null address for anything else, such as a
// host name.
QHostAddress ParseAddressLiteral(const QString &text);

// The common spelling of an IPv4 address, four numbers of one to three digits
// from 0 to 255 with nothing else around them, read without building any
// string or address object (every request of every device goes through
// here). False for any other text, which ParseAddressLiteral may still read.
bool ReadPlainIPv4(QStringView text, quint32 &address);

// Whether text is written like an IPv4 address: decimal digits and dots only
// (blanks around it aside), with at least one dot. No host name looks like
// that, so such a text is never handed to the resolver.
bool IsDottedNumberText(const QString &text);

// Why a host text can be neither an address nor a name, such as
// "127.1.280.1" (a dotted text that is no address); empty when it may be one.
QString InvalidHostReason(const QString &text);
