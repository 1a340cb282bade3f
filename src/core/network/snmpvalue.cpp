#include "core/network/snmpvalue.h"

#include <cmath>
#include <limits>

bool SnmpValue::hasNumber() const
{
    switch (mKind) {
    case Kind::Number: return true;
    case Kind::NotNumber: return false;
    case Kind::Text: break;
    }
    qsizetype start = 0;
    return leadingNumberEnd(mText, start) > start;
}

qsizetype SnmpValue::leadingNumberEnd(const QString &text, qsizetype &start)
{
    // Optional blanks and sign, digits, an optional fraction and exponent.
    // Anything else ends it.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    start = i;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128)
        ++i;
    qsizetype digits = i - digitsStart;
    if (i < n && text.at(i) == u'.') {
        ++i;
        const qsizetype fractionStart = i;
        while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128)
            ++i;
        digits += i - fractionStart;
    }
    if (digits == 0)
        return start;
    qsizetype end = i;
    if (i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text.at(j) == u'+' || text.at(j) == u'-'))
            ++j;
        const qsizetype exponentStart = j;
        while (j < n && text.at(j).isDigit() && text.at(j).unicode() < 128)
            ++j;
        if (j > exponentStart)
            end = j;
    }
    return end;
}

double SnmpValue::parseNumber(const QString &text)
{
    qsizetype start = 0;
    const qsizetype end = leadingNumberEnd(text, start);
    if (end == start)
        return 0.0;
    bool ok = false;
    const double value = text.mid(start, end - start).toDouble(&ok);
    // A number too large for a double still is a number: it reads as the
    // largest one of its sign, so narrowing clamps it like any other huge value.
    if (std::isinf(value))
        return std::copysign(std::numeric_limits<double>::max(), value);
    return ok && std::isfinite(value) ? value : 0.0;
}
