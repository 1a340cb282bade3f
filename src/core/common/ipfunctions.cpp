/*
 * Checks dotted IPv4 address text and turns it into a number for ordering.
 */
#include "core/common/ipfunctions.h"

#include <QStringList>

bool IsValidIPAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const short value = part.trimmed().toShort(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

double IPSortKey(const QString &text)
{
    QString digits;
    // Only digits and dots are kept, so any other character vanishes before splitting.
    for (const QChar c : text) {
        if (c == u'.' || (c >= u'0' && c <= u'9'))
            digits += c;
    }
    QStringList fields = digits.split(QLatin1Char('.'));
    if (fields.size() > 5) {
        // The fifth field takes the rest of the text.
        const QString rest = fields.mid(4).join(QLatin1Char('.'));
        fields = fields.mid(0, 4);
        fields.append(rest);
    }
    if (fields.size() < 4)
        return 0.0;
    double key = 0.0;
    for (int i = 0; i < 4; ++i) {
        // An empty field is skipped rather than counted as zero: 10..2.3 gives 10002003.
        if (fields.at(i).isEmpty())
            continue;
        key = key * 1000.0 + fields.at(i).toDouble();
    }
    return key;
}
