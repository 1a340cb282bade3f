#include "core/network/snmpanswer.h"
#include "core/network/berscan.h"
#include "core/network/snmpcontrol.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

QString oidToText(const oid *name, size_t length)
{
    // Written digit by digit into one buffer: every answer names an object,
    // and a string per number would cost an allocation each.
    if (length > MAX_OID_LEN)
        length = MAX_OID_LEN; // the library's own bound on what it decodes
    char16_t buffer[MAX_OID_LEN * 21];
    char16_t *p = buffer;
    for (size_t i = 0; i < length; ++i) {
        if (i)
            *p++ = u'.';
        char16_t digits[20];
        int count = 0;
        qulonglong n = static_cast<qulonglong>(name[i]);
        do {
            digits[count++] = char16_t(u'0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0)
            *p++ = digits[--count];
    }
    return QString(reinterpret_cast<const QChar *>(buffer), p - buffer);
}

// At most this many bytes of a value are shown as hexadecimal: an agent may
// send tens of kilobytes of binary data, which as text would be three times
// as long and slow to build for every answer.
constexpr size_t MaxHexBytes = 1024;

QString hexText(const unsigned char *data, size_t length)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const size_t shown = std::min(length, MaxHexBytes);
    QString out;
    out.reserve(qsizetype(shown) * 3 + 32);
    for (size_t i = 0; i < shown; ++i) {
        if (i)
            out += QLatin1Char(' ');
        out += QLatin1Char(digits[data[i] >> 4]);
        out += QLatin1Char(digits[data[i] & 0x0f]);
    }
    if (shown < length)
        out += QStringLiteral(" ... (%1 bytes)").arg(qulonglong(length));
    return out;
}

// The number an Opaque value wraps as a float or double (the encoding
// Net-SNMP agents use: 9F 78 04 <float> or 9F 79 08 <double>, big-endian
// IEEE numbers). Nothing for any other value.
std::optional<double> opaqueNumber(const netsnmp_variable_list *var)
{
    if (var->type == ASN_OPAQUE_FLOAT && var->val.floatVal)
        return double(*var->val.floatVal);
    if (var->type == ASN_OPAQUE_DOUBLE && var->val.doubleVal)
        return *var->val.doubleVal;
    if (var->type != ASN_OPAQUE || !var->val.string || var->val_len < 3 || var->val.string[0] != 0x9f)
        return std::nullopt;
    const unsigned char *b = var->val.string;
    quint64 bits = 0;
    for (size_t i = 3; i < var->val_len; ++i)
        bits = (bits << 8) | b[i];
    if (b[1] == 0x78 && b[2] == 4 && var->val_len == 7) {
        float value = 0;
        const auto word = quint32(bits);
        std::memcpy(&value, &word, sizeof value);
        return double(value);
    }
    if (b[1] == 0x79 && b[2] == 8 && var->val_len == 11) {
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    return std::nullopt;
}

QString opaqueNumberText(const netsnmp_variable_list *var, double number)
{
    const bool single = var->type == ASN_OPAQUE_FLOAT || (var->type == ASN_OPAQUE && var->val_len == 7);
    return QString::number(number, 'g', single ? std::numeric_limits<float>::digits10
                                               : std::numeric_limits<double>::digits10);
}

// Octet strings are shown as text when they read as text (UTF-8 without
// control characters other than white space; trailing NULs dropped), else
// as hexadecimal bytes "0A 1B ...".
QString octetText(const unsigned char *data, size_t length)
{
    size_t n = length;
    while (n > 0 && data[n - 1] == 0)
        --n;
    bool printable = true;
    for (size_t i = 0; i < n && printable; ++i) {
        const unsigned char c = data[i];
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
            printable = false;
        else if (c == 0x7f)
            printable = false;
    }
    if (printable) {
        const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(n));
        const QString text = QString::fromUtf8(bytes);
        if (!text.contains(QChar::ReplacementCharacter))
            return text;
        if (n == length)
            return hexText(data, length);
    }
    return hexText(data, length);
}

QString valueText(const netsnmp_variable_list *var)
{
    switch (var->type) {
    case ASN_INTEGER:
        return QString::number(static_cast<qlonglong>(*var->val.integer));
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return QString::number(static_cast<qulonglong>(static_cast<unsigned long>(*var->val.integer) & 0xffffffffUL));
    case ASN_COUNTER64: {
        const quint64 v = (quint64(var->val.counter64->high & 0xffffffffUL) << 32) | (var->val.counter64->low & 0xffffffffUL);
        return QString::number(v);
    }
    case ASN_OBJECT_ID:
        return oidToText(var->val.objid, var->val_len / sizeof(oid));
    case ASN_IPADDRESS:
        if (var->val_len == 4) {
            const unsigned char *b = var->val.string;
            return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
        }
        return hexText(var->val.string, var->val_len);
    case ASN_OCTET_STR:
        return octetText(var->val.string, var->val_len);
    case ASN_NULL:
        return {};
    default:
        if (const std::optional<double> number = opaqueNumber(var))
            return opaqueNumberText(var, *number);
        return var->val.string ? hexText(var->val.string, var->val_len) : QString();
    }
}

// The value with its number, for the types that carry one.
SnmpValue typedValue(const netsnmp_variable_list *var)
{
    const QString text = valueText(var);
    switch (var->type) {
    case ASN_INTEGER:
        return {text, double(*var->val.integer)};
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return {text, double(static_cast<unsigned long>(*var->val.integer) & 0xffffffffUL)};
    case ASN_COUNTER64:
        return {text, double((quint64(var->val.counter64->high & 0xffffffffUL) << 32) | (var->val.counter64->low & 0xffffffffUL))};
    case ASN_OCTET_STR:
        return text;
    default:
        if (const std::optional<double> number = opaqueNumber(var))
            return {text, *number};
        // Addresses, object identifiers, opaque bytes: no number, whatever
        // their text starts with.
        return SnmpValue::notNumber(text);
    }
}

// Whether a signed INTEGER's content fits 32 bits.
bool fitsInteger32(size_t length)
{
    return length >= 1 && length <= 4;
}

// Whether an unsigned number's content fits `bytes` bytes: not negative, and
// at most one leading zero byte beyond them.
bool fitsUnsigned(const unsigned char *content, size_t length, size_t bytes)
{
    if (length < 1 || (content[0] & 0x80))
        return false;
    return length <= bytes || (length == bytes + 1 && content[0] == 0);
}

bool valueFits(unsigned char tag, const unsigned char *content, size_t length)
{
    switch (tag) {
    case ASN_INTEGER:
        return fitsInteger32(length);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return fitsUnsigned(content, length, 4);
    case ASN_COUNTER64:
        return fitsUnsigned(content, length, 8);
    default:
        return true;
    }
}

} // namespace

SnmpNumberEncoding ScanSnmpNumbers(const unsigned char *data, size_t length)
{
    unsigned char tag = 0;
    const unsigned char *content = nullptr;
    size_t n = 0;
    BerScan outer(data, length);
    if (!outer.next(tag, content, n) || tag != 0x30)
        return SnmpNumberEncoding::Plain;
    BerScan message(content, n);
    // version and community (a scoped PDU: context engine ID and name), then the PDU
    if (!message.next(tag, content, n) || !message.next(tag, content, n) || !message.next(tag, content, n))
        return SnmpNumberEncoding::Plain;
    BerScan pdu(content, n);
    if (!pdu.next(tag, content, n) || tag != ASN_INTEGER)
        return SnmpNumberEncoding::Plain;
    if (!fitsInteger32(n))
        return SnmpNumberEncoding::OverlongId;
    // error-status and error-index
    for (int i = 0; i < 2; ++i) {
        if (!pdu.next(tag, content, n) || tag != ASN_INTEGER)
            return SnmpNumberEncoding::Plain;
        if (!fitsInteger32(n))
            return SnmpNumberEncoding::OverlongNumber;
    }
    if (!pdu.next(tag, content, n) || tag != 0x30)
        return SnmpNumberEncoding::Plain;
    BerScan list(content, n);
    while (!list.atEnd()) {
        if (!list.next(tag, content, n) || tag != 0x30)
            return SnmpNumberEncoding::Plain;
        BerScan binding(content, n);
        if (!binding.next(tag, content, n) || !binding.next(tag, content, n))
            return SnmpNumberEncoding::Plain;
        if (!valueFits(tag, content, n))
            return SnmpNumberEncoding::OverlongNumber;
    }
    return SnmpNumberEncoding::Plain;
}

namespace {

// True when the datagram starts like an SNMPv1 or v2c message: a SEQUENCE
// whose first element is the version 0 or 1. Anything else (v3 with its
// security processing, stray traffic) is dropped before the library parses it.
bool isCommunityMessage(const unsigned char *data, size_t length)
{
    if (length < 5 || data[0] != 0x30)
        return false;
    size_t pos = 2;
    if (data[1] & 0x80) {
        const size_t lengthBytes = data[1] & 0x7f;
        if (lengthBytes == 0 || lengthBytes > 4)
            return false;
        pos += lengthBytes;
    }
    return length >= pos + 3 && data[pos] == 0x02 && data[pos + 1] == 0x01 && data[pos + 2] <= 1;
}

// What ties an answer to its request. A community equal to the one the
// caller expects shares its bytes (no copy for the usual answer).
void identify(SnmpAnswer &answer, const netsnmp_pdu *pdu, const QByteArray &likelyCommunity = {})
{
    answer.requestId = quint32(pdu->reqid);
    answer.version = pdu->version;
    if (pdu->community_len == 0)
        return;
    const QByteArrayView community(reinterpret_cast<const char *>(pdu->community), qsizetype(pdu->community_len));
    answer.community = community == likelyCommunity ? likelyCommunity : community.toByteArray();
}

bool isException(int type)
{
    return type == SNMP_NOSUCHOBJECT || type == SNMP_NOSUCHINSTANCE || type == SNMP_ENDOFMIBVIEW;
}

} // namespace

SnmpAnswer DecodeSnmpAnswer(QByteArrayView datagram)
{
    // The library parses from a writable buffer.
    QByteArray bytes = datagram.toByteArray();
    return DecodeSnmpAnswerInPlace(reinterpret_cast<unsigned char *>(bytes.data()), size_t(bytes.size()));
}

SnmpAnswer DecodeSnmpAnswerInPlace(unsigned char *data, size_t length, const QByteArray &likelyCommunity)
{
    SnmpAnswer answer;
    if (!isCommunityMessage(data, length))
        return answer;
    const SnmpNumberEncoding encoding = ScanSnmpNumbers(data, length);
    if (encoding == SnmpNumberEncoding::OverlongId)
        return answer; // the library would fold it into some request's id
    std::unique_ptr<netsnmp_pdu, decltype(&snmp_free_pdu)> pdu(
        static_cast<netsnmp_pdu *>(calloc(1, sizeof(netsnmp_pdu))), &snmp_free_pdu);
    if (!pdu)
        return answer;
    pdu->transport_data = nullptr;
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_DEFAULT_VERSION;
    if (snmp_parse(nullptr, &session, pdu.get(), data, length) != 0)
        return answer; // not SNMP, or garbled
    if (pdu->command != SNMP_MSG_RESPONSE)
        return answer;
    return SnmpAnswerFromPdu(pdu.get(), encoding, likelyCommunity);
}

SnmpAnswer SnmpAnswerFromPdu(const snmp_pdu *pdu, SnmpNumberEncoding numbers, const QByteArray &likelyCommunity)
{
    SnmpAnswer answer;
    identify(answer, pdu, likelyCommunity);
    if (numbers == SnmpNumberEncoding::OverlongNumber) {
        answer.kind = SnmpAnswer::Kind::Malformed;
        return answer;
    }
    answer.kind = SnmpAnswer::Kind::Answer;
    answer.errorStatus = pdu->errstat;
    if (answer.errorStatus != SNMP_ERR_NOERROR)
        return answer; // the objects of a failed request are not shown
    for (const netsnmp_variable_list *var = pdu->variables; var; var = var->next_variable) {
        SnmpAnswerBinding b;
        b.oid = oidToText(var->name, var->name_length);
        b.type = var->type;
        if (var->type == ASN_OCTET_STR && var->val.string)
            b.raw = QByteArray(reinterpret_cast<const char *>(var->val.string), qsizetype(var->val_len));
        if (!isException(var->type))
            b.value = typedValue(var);
        answer.bindings.append(std::move(b));
    }
    return answer;
}

SnmpReplyOutcome SnmpAnswerOutcome(const SnmpAnswer &answer, const QString &requestedOid)
{
    SnmpReplyOutcome out {SnmpControl::ReplyCodeOK, requestedOid, SnmpValue(), QStringLiteral("OK")};
    if (answer.errorStatus != SNMP_ERR_NOERROR) {
        out.code = SnmpAgentErrorCode(answer.errorStatus);
        out.status = SnmpAgentErrorText(answer.errorStatus);
        return out;
    }
    if (answer.bindings.isEmpty()) {
        out.code = SnmpControl::ReplyCodeAgentError + SNMP_ERR_GENERR;
        out.status = QStringLiteral("Empty answer from the agent");
        return out;
    }
    const SnmpAnswerBinding &first = answer.bindings.constFirst();
    out.oid = first.oid;
    if (first.type == SNMP_NOSUCHOBJECT) {
        out.code = SnmpControl::ReplyCodeNoSuchObject;
        out.status = QStringLiteral("No such object on this agent (noSuchObject)");
    } else if (first.type == SNMP_NOSUCHINSTANCE) {
        out.code = SnmpControl::ReplyCodeNoSuchInstance;
        out.status = QStringLiteral("No such instance of this object (noSuchInstance)");
    } else if (first.type == SNMP_ENDOFMIBVIEW) {
        out.code = SnmpControl::ReplyCodeEndOfMibView;
        out.status = QStringLiteral("No more objects after this one (endOfMibView)");
    } else {
        out.value = first.value;
    }
    return out;
}

// The reply code of an agent's error-status: known statuses keep their
// number; anything else (a negative one, or one beyond the codes kept for
// agent errors) shares the last agent error code. Clamped before the offset is
// added, so no status can overflow the code.
int SnmpAgentErrorCode(long status)
{
    constexpr long last = SnmpControl::ReplyCodeLastAgentError - SnmpControl::ReplyCodeAgentError;
    return SnmpControl::ReplyCodeAgentError + int(status >= 1 && status <= last ? status : last);
}

QString SnmpAgentErrorText(long status)
{
    switch (status) {
    case SNMP_ERR_TOOBIG: return QStringLiteral("Response too big (tooBig)");
    case SNMP_ERR_NOSUCHNAME: return QStringLiteral("No such object on this agent (noSuchName)");
    case SNMP_ERR_BADVALUE: return QStringLiteral("Bad value (badValue)");
    case SNMP_ERR_READONLY: return QStringLiteral("Object is read-only (readOnly)");
    case SNMP_ERR_GENERR: return QStringLiteral("General error on the agent (genErr)");
    case SNMP_ERR_NOACCESS: return QStringLiteral("No access (noAccess)");
    case SNMP_ERR_WRONGTYPE: return QStringLiteral("Wrong type for this object (wrongType)");
    case SNMP_ERR_WRONGLENGTH: return QStringLiteral("Wrong length for this object (wrongLength)");
    case SNMP_ERR_WRONGENCODING: return QStringLiteral("Wrong encoding (wrongEncoding)");
    case SNMP_ERR_WRONGVALUE: return QStringLiteral("Wrong value (wrongValue)");
    case SNMP_ERR_NOCREATION: return QStringLiteral("Object cannot be created (noCreation)");
    case SNMP_ERR_INCONSISTENTVALUE: return QStringLiteral("Inconsistent value (inconsistentValue)");
    case SNMP_ERR_RESOURCEUNAVAILABLE: return QStringLiteral("Resource unavailable (resourceUnavailable)");
    case SNMP_ERR_COMMITFAILED: return QStringLiteral("Commit failed (commitFailed)");
    case SNMP_ERR_UNDOFAILED: return QStringLiteral("Undo failed (undoFailed)");
    case SNMP_ERR_AUTHORIZATIONERROR: return QStringLiteral("Not authorised (authorizationError)");
    case SNMP_ERR_NOTWRITABLE: return QStringLiteral("Object is not writable (notWritable)");
    case SNMP_ERR_INCONSISTENTNAME: return QStringLiteral("Inconsistent name (inconsistentName)");
    default: return QStringLiteral("Agent error %1").arg(status);
    }
}

