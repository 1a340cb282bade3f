#pragma once

#include <QMetaType>
#include <QString>

// One value of an agent's answer: the text shown to the user and, for the
// numeric types (INTEGER, Counter32, Gauge32, TimeTicks, Counter64), the
// number itself, so that a load or an uptime reaches the device without a
// round trip through text.
class SnmpValue
{
public:
    SnmpValue() = default;
    // A value known only as text (a fake agent's answer, or an agent that
    // serves a number as a string): its number is read from the text.
    // Implicit, so that text stands wherever a value is expected.
    SnmpValue(const QString &text) // NOLINT(google-explicit-constructor)
        : mText(text)
    {
    }
    // A value that arrived as a number; text is how it is shown.
    SnmpValue(const QString &text, double number)
        : mText(text)
        , mNumber(number)
        , mKind(Kind::Number)
    {
    }
    // A value of a type that is no number (an address, an object identifier,
    // opaque bytes), whatever its text looks like.
    static SnmpValue notNumber(const QString &text)
    {
        SnmpValue value(text);
        value.mKind = Kind::NotNumber;
        return value;
    }

    const QString &text() const { return mText; }
    // True when the agent sent a number, not text.
    bool isTypedNumber() const { return mKind == Kind::Number; }
    // The number the agent sent; for text, the text's leading number (0 when
    // there is none).
    double toNumber() const { return isTypedNumber() ? mNumber : parseNumber(mText); }
    // Whether the value carries a number at all: one the agent sent as a
    // number, or a text that starts with one. A value of a type that is no
    // number never does.
    bool hasNumber() const;

    // The leading number of a text: optional blanks and sign, digits, an
    // optional fraction and exponent; 0 when there is none.
    static double parseNumber(const QString &text);

private:
    // Where the leading number of a text ends (its start when there is none).
    static qsizetype leadingNumberEnd(const QString &text, qsizetype &start);
    QString mText;
    double mNumber = 0.0;
    enum class Kind { Text, Number, NotNumber };
    Kind mKind = Kind::Text;
};

Q_DECLARE_METATYPE(SnmpValue)
