/*
 * Hand-built BER: tlv frames a tag, a length and the content, and the other two build contents
 * framed as tags 0x02 and 0x06.
 */
#include "support/berwriter.h"

#include <QList>

QByteArray tlv(quint8 tag, const QByteArray &content)
{
    QByteArray out(1, char(tag));
    const qsizetype n = content.size();
    // One length byte below 128, otherwise 0x82 and two bytes; 200 gives 82 00 C8.
    if (n < 128) {
        out += char(n);
    } else {
        out += char(0x82);
        out += char((n >> 8) & 0xff);
        out += char(n & 0xff);
    }
    return out + content;
}

QByteArray berInteger(qint64 value)
{
    QByteArray bytes;
    do {
        bytes.prepend(char(value & 0xff));
        value >>= 8;
    } while (value != 0 && value != -1);
    // The shortest two's complement, plus a sign byte when the top bit disagrees with the sign:
    // 128 gives 00 80, -129 gives FF 7F.
    if ((value == 0 && (quint8(bytes.front()) & 0x80)) || (value == -1 && !(quint8(bytes.front()) & 0x80)))
        bytes.prepend(char(value & 0xff));
    return tlv(0x02, bytes);
}

QByteArray berOid(const QString &dotted)
{
    const QList<QStringView> parts = QStringView(dotted).split(u'.', Qt::SkipEmptyParts);
    QList<quint32> numbers;
    for (const QStringView part : parts)
        numbers.append(part.toUInt());
    QByteArray content;
    if (numbers.size() >= 2)
        numbers[1] += numbers[0] * 40; // the first two numbers share one
    for (qsizetype i = numbers.size() >= 2 ? 1 : 0; i < numbers.size(); ++i) {
        // Base 128 with high groups first and continuation bits set: 2021 gives 8F 65, and 1.3
        // gives 2B.
        quint32 n = numbers.at(i);
        QByteArray digits(1, char(n & 0x7f));
        while (n >>= 7)
            digits.prepend(char(0x80 | (n & 0x7f)));
        content += digits;
    }
    return tlv(0x06, content);
}
