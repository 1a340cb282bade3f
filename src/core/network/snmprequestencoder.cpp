#include "core/network/snmprequestencoder.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace {

// Writes BER from the end of a fixed buffer towards its start, as each
// element's length is known only once its content is written.
class BackWriter
{
public:
    bool ok() const { return mOk; }
    size_t mark() const { return mPos; }
    QByteArray bytes() const
    {
        return QByteArray(reinterpret_cast<const char *>(mBuffer + mPos), qsizetype(sizeof mBuffer - mPos));
    }

    void byte(unsigned char b)
    {
        if (mPos == 0) {
            mOk = false;
            return;
        }
        mBuffer[--mPos] = b;
    }

    void bytes(const char *data, size_t n)
    {
        while (n > 0)
            byte(static_cast<unsigned char>(data[--n]));
    }

    // The tag and length of the element whose content runs from here to `end`.
    void header(unsigned char tag, size_t end)
    {
        size_t n = end - mPos;
        if (n < 0x80) {
            byte(static_cast<unsigned char>(n));
        } else {
            unsigned char count = 0;
            while (n > 0) {
                byte(static_cast<unsigned char>(n & 0xff));
                n >>= 8;
                ++count;
            }
            byte(static_cast<unsigned char>(0x80 | count));
        }
        byte(tag);
    }

    // A non-negative INTEGER in the fewest bytes.
    void integer(unsigned long value)
    {
        const size_t end = mPos;
        do {
            byte(static_cast<unsigned char>(value & 0xff));
            value >>= 8;
        } while (value != 0);
        if (mBuffer[mPos] & 0x80)
            byte(0);
        header(ASN_INTEGER, end);
    }

    // One number of an object identifier: base 128, high groups first.
    void subidentifier(unsigned long value)
    {
        byte(static_cast<unsigned char>(value & 0x7f));
        value >>= 7;
        while (value != 0) {
            byte(static_cast<unsigned char>(0x80 | (value & 0x7f)));
            value >>= 7;
        }
    }

private:
    unsigned char mBuffer[2048];
    size_t mPos = sizeof mBuffer;
    bool mOk = true;
};

} // namespace

QByteArray EncodeSnmpGetRequest(int pduType, long version, QByteArrayView community, quint32 requestId,
                                const unsigned long *name, size_t nameLength, int maxRepetitions)
{
    if (pduType != SNMP_MSG_GET && pduType != SNMP_MSG_GETNEXT && pduType != SNMP_MSG_GETBULK)
        return {};
    if (version != SNMP_VERSION_1 && version != SNMP_VERSION_2c)
        return {};
    if (nameLength < 2 || nameLength > MAX_OID_LEN || name[0] > 1 || name[1] >= 40)
        return {};
    if (community.size() > 255 || maxRepetitions < 0 || requestId > 0x7fffffffU)
        return {};
    BackWriter w;
    const size_t messageEnd = w.mark();
    const size_t pduEnd = w.mark();
    const size_t listEnd = w.mark();
    const size_t bindingEnd = w.mark();
    w.byte(0); // NULL: the value of a requested object
    w.byte(ASN_NULL);
    const size_t nameEnd = w.mark();
    for (size_t i = nameLength; i-- > 2;) {
        if (name[i] > 0xffffffffUL)
            return {};
        w.subidentifier(name[i]);
    }
    w.subidentifier(name[0] * 40 + name[1]);
    w.header(ASN_OBJECT_ID, nameEnd);
    w.header(ASN_SEQUENCE | ASN_CONSTRUCTOR, bindingEnd);
    w.header(ASN_SEQUENCE | ASN_CONSTRUCTOR, listEnd);
    // error-index and error-status; a GetBulk's max-repetitions and non-repeaters
    w.integer(pduType == SNMP_MSG_GETBULK ? static_cast<unsigned long>(maxRepetitions) : 0);
    w.integer(0);
    w.integer(requestId);
    w.header(static_cast<unsigned char>(pduType), pduEnd);
    const size_t communityEnd = w.mark();
    w.bytes(community.data(), size_t(community.size()));
    w.header(ASN_OCTET_STR, communityEnd);
    w.integer(static_cast<unsigned long>(version));
    w.header(ASN_SEQUENCE | ASN_CONSTRUCTOR, messageEnd);
    return w.ok() ? w.bytes() : QByteArray();
}
