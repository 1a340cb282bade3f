#pragma once

#include <QtGlobal>

#include <cstddef>

// Reads BER elements (tag, definite length, content) one after the other
// from a buffer, never past its end: the SNMP answers and the SNMPv3 message
// headers come from the network and may be cut short or garbled.
class BerScan
{
public:
    BerScan(const unsigned char *data, size_t length)
        : mPos(data)
        , mEnd(data + length)
    {
    }
    BerScan(const unsigned char *data, const unsigned char *end)
        : mPos(data)
        , mEnd(end)
    {
    }

    bool atEnd() const { return mPos >= mEnd; }

    // Reads one definite-length element; false when it does not fit.
    bool next(unsigned char &tag, const unsigned char *&content, size_t &length)
    {
        if (mEnd - mPos < 2)
            return false;
        tag = *mPos++;
        size_t n = *mPos++;
        if (n & 0x80) {
            const size_t count = n & 0x7f;
            if (count == 0 || count > 4 || size_t(mEnd - mPos) < count)
                return false;
            n = 0;
            for (size_t i = 0; i < count; ++i)
                n = (n << 8) | *mPos++;
        }
        if (size_t(mEnd - mPos) < n)
            return false;
        content = mPos;
        length = n;
        mPos += n;
        return true;
    }

    // Reads an element of tag `integerTag` holding a non-negative number of
    // at most 32 bits; false for anything else.
    bool unsigned32(unsigned char integerTag, quint32 &value)
    {
        unsigned char tag = 0;
        const unsigned char *content = nullptr;
        size_t n = 0;
        if (!next(tag, content, n) || tag != integerTag || n == 0 || n > 5 || (content[0] & 0x80))
            return false;
        quint64 v = 0;
        for (size_t i = 0; i < n; ++i)
            v = (v << 8) | content[i];
        if (v > 0xffffffffULL)
            return false;
        value = quint32(v);
        return true;
    }

private:
    const unsigned char *mPos;
    const unsigned char *mEnd;
};
