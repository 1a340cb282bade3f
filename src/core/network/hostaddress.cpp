#include "core/network/hostaddress.h"

#include "core/common/ipfunctions.h"

#include <QStringList>

QHostAddress ParseAddressLiteral(const QString &text)
{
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
    if (IsDottedNumberText(text) && ParseAddressLiteral(text).isNull())
        return QStringLiteral("Invalid IP address %1").arg(text.trimmed());
    return {};
}
