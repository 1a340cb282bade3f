/*
 * Turns host texts into IPv4 addresses, reading every dotted part as decimal. ReadPlainIPv4 is the
 * quick path for the usual spelling. ParseAddressLiteral tries it first, then the IsValidIPAddress
 * form, then QHostAddress. InvalidHostReason uses both to turn down dotted texts that are no
 * address, while names and other texts pass.
 */
#include "core/network/hostaddress.h"

#include "core/common/ipfunctions.h"

#include <QStringList>

bool ReadPlainIPv4(QStringView text, quint32 &address)
{
    quint32 value = 0;
    int parts = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (parts < 4) {
        quint32 part = 0;
        int digits = 0;
        // The digit limit of four lets "1234" be read whole, so it fails below instead of leaving
        // a digit behind.
        while (i < n && digits < 4 && text[i] >= u'0' && text[i] <= u'9') {
            part = part * 10 + quint32(text[i].unicode() - u'0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || part > 255)
            return false;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= n || text[i] != u'.')
                return false;
            ++i;
        }
    }
    // Anything left after the fourth part, even a blank, makes the text not plain.
    if (i != n)
        return false;
    address = value;
    return true;
}

QHostAddress ParseAddressLiteral(const QString &text)
{
    quint32 plain = 0;
    if (ReadPlainIPv4(text, plain))
        return QHostAddress(plain);
    const QString trimmed = text.trimmed();
    if (IsValidIPAddress(trimmed)) {
        quint32 value = 0;
        for (const QString &part : trimmed.split(QLatin1Char('.')))
            value = (value << 8) | part.trimmed().toUInt(nullptr, 10);
        return QHostAddress(value);
    }
    QHostAddress address;
    if (!address.setAddress(trimmed))
        return {};
    return address;
}

bool IsDottedNumberText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !trimmed.contains(QLatin1Char('.')))
        return false;
    for (const QChar c : trimmed) {
        if (c != u'.' && (c < u'0' || c > u'9'))
            return false;
    }
    return true;
}

QString InvalidHostReason(const QString &text)
{
    quint32 plain = 0;
    if (ReadPlainIPv4(text, plain))
        return {};
    if (IsDottedNumberText(text) && ParseAddressLiteral(text).isNull())
        return QStringLiteral("Invalid IP address %1").arg(text.trimmed());
    return {};
}
