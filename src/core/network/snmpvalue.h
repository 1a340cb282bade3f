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
        , mTyped(true)
    {
    }

    const QString &text() const { return mText; }
    // True when the agent sent a number, not text.
    bool isTypedNumber() const { return mTyped; }
    // The number the agent sent; for text, the text's leading number (0 when
    // there is none).
    double toNumber() const { return mTyped ? mNumber : parseNumber(mText); }

    // The leading number of a text: optional blanks and sign, digits, an
    // optional fraction and exponent; 0 when there is none.
    static double parseNumber(const QString &text);

private:
    QString mText;
    double mNumber = 0.0;
    bool mTyped = false;
};

Q_DECLARE_METATYPE(SnmpValue)
