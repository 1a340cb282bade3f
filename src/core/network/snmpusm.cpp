/*
 * Secures, encodes and parses SNMPv3 messages with Net-SNMP's user-based security model. Key work
 * is split in two: keysReady queues derivations of user keys from pass phrases, and deriveSome
 * runs them in timed passes on the event loop; localKeys then localises those keys per engine and
 * caches them. Every SnmpUsm shares one library user entry, and installUser rewrites it with the
 * request's user, protocols, engine ID and keys before each encode or read. Agents are tracked by
 * peer: a probe finds each engine ID (noteProbe, probePacket, readProbeAnswer, learnEngine),
 * encode and read need that ID, and sweep drops idle agents with their engine time and keys.
 */
#include "core/network/snmpusm.h"
#include "core/network/berscan.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/lcd_time.h>
#include <net-snmp/library/snmp_secmod.h>
#include <net-snmp/library/snmpusm.h>
#include <net-snmp/library/transform_oids.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// The default level is info, so the debug lines about engines and reports appear only when the
// category is enabled.
Q_LOGGING_CATEGORY(lcSnmp, "mirelant.snmp", QtInfoMsg)

namespace {

// One pass of key derivations stops after this long; the rest follow on the
// next turns of the event loop.
constexpr int DerivationBudgetMs = 20;
// Size of the buffer a localised key is written to, and the limit given to the library when it
// extends a key; it holds a 64-byte SHA-512 key as well as the 32 bytes of AES-256.
constexpr size_t KeyBufferSize = 128;

// Writes zeros over key material before its memory is given back.
void wipe(void *data, size_t length)
{
    // explicit_bzero is used because the compiler may drop a plain memset on memory that is about
    // to be freed.
    if (data && length != 0)
        explicit_bzero(data, length);
}

// Only the sole holder's bytes are wiped; a buffer still shared with another QByteArray is left
// untouched, not even cleared.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached())
        return; // another holder still uses it
    wipe(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// A library OID array and its length; a null id means that no protocol matched.
struct ProtocolOid
{
    oid *id = nullptr;
    size_t length = 0;
};

// The final return is reached only for a value outside the enum, and its null id makes refusal()
// report the protocol as unavailable and makes deriveSome store an empty key.
ProtocolOid authOid(SnmpSecurity::Auth auth)
{
    switch (auth) {
    case SnmpSecurity::Auth::None:
        return {usmNoAuthProtocol, USM_AUTH_PROTO_NOAUTH_LEN};
    case SnmpSecurity::Auth::MD5:
        return {usmHMACMD5AuthProtocol, USM_AUTH_PROTO_MD5_LEN};
    case SnmpSecurity::Auth::SHA1:
        return {usmHMACSHA1AuthProtocol, USM_AUTH_PROTO_SHA_LEN};
    case SnmpSecurity::Auth::SHA224:
        return {usmHMAC128SHA224AuthProtocol, OID_LENGTH(usmHMAC128SHA224AuthProtocol)};
    case SnmpSecurity::Auth::SHA256:
        return {usmHMAC192SHA256AuthProtocol, OID_LENGTH(usmHMAC192SHA256AuthProtocol)};
    case SnmpSecurity::Auth::SHA384:
        return {usmHMAC256SHA384AuthProtocol, OID_LENGTH(usmHMAC256SHA384AuthProtocol)};
    case SnmpSecurity::Auth::SHA512:
        return {usmHMAC384SHA512AuthProtocol, OID_LENGTH(usmHMAC384SHA512AuthProtocol)};
    }
    return {};
}

struct PrivacyScheme
{
    oid *id = nullptr;
    size_t length = 0;
    size_t keyLength = 0; // bytes of localised key the protocol uses
    int extension = 0;    // the library's key extension for keys longer than one hash
};

// For example, AES256 needs 32 bytes with the Blumenthal extension, so a 20-byte localised SHA-1
// key has to be extended; DES and AES128 use the first 16 bytes and need no extension.
PrivacyScheme privacyScheme(SnmpSecurity::Privacy privacy)
{
    switch (privacy) {
    case SnmpSecurity::Privacy::None:
        return {usmNoPrivProtocol, USM_PRIV_PROTO_NOPRIV_LEN, 0, 0};
    case SnmpSecurity::Privacy::DES:
        return {usmDESPrivProtocol, USM_PRIV_PROTO_DES_LEN, 16, 0};
    case SnmpSecurity::Privacy::AES128:
        return {usmAESPrivProtocol, USM_PRIV_PROTO_AES_LEN, 16, 0};
    case SnmpSecurity::Privacy::AES192:
        return {usmAES192PrivProtocol, OID_LENGTH(usmAES192PrivProtocol), 24, USM_CREATE_USER_PRIV_AES192};
    case SnmpSecurity::Privacy::AES256:
        return {usmAES256PrivProtocol, OID_LENGTH(usmAES256PrivProtocol), 32, USM_CREATE_USER_PRIV_AES256};
    case SnmpSecurity::Privacy::AES192Reeder:
        return {usmAES192CiscoPrivProtocol, OID_LENGTH(usmAES192CiscoPrivProtocol), 24,
                USM_CREATE_USER_PRIV_AES192_CISCO};
    case SnmpSecurity::Privacy::AES256Reeder:
        return {usmAES256CiscoPrivProtocol, OID_LENGTH(usmAES256CiscoPrivProtocol), 32,
                USM_CREATE_USER_PRIV_AES256_CISCO};
    }
    return {};
}

// A value outside the enum falls back to no authentication.
int libraryLevel(SnmpSecurity::Level level)
{
    switch (level) {
    case SnmpSecurity::Level::NoAuthNoPriv:
        return SNMP_SEC_LEVEL_NOAUTH;
    case SnmpSecurity::Level::AuthNoPriv:
        return SNMP_SEC_LEVEL_AUTHNOPRIV;
    case SnmpSecurity::Level::AuthPriv:
        return SNMP_SEC_LEVEL_AUTHPRIV;
    }
    return SNMP_SEC_LEVEL_NOAUTH;
}

// Allocates at least one byte, so an empty value still gives a non-null field with length 0; if
// the allocation fails, the field is null and the length is 0. For keys, updateKey wipes the old
// bytes before calling this.
void setBytes(u_char *&field, size_t &length, QByteArrayView bytes)
{
    free(field);
    field = static_cast<u_char *>(malloc(size_t(std::max<qsizetype>(1, bytes.size()))));
    if (field && !bytes.isEmpty())
        std::memcpy(field, bytes.data(), size_t(bytes.size()));
    length = field ? size_t(bytes.size()) : 0;
}

// Writes a NUL-terminated copy; the length is set only when a pointer to it is given.
void setText(char *&field, size_t *length, QByteArrayView text)
{
    free(field);
    field = static_cast<char *>(malloc(size_t(text.size()) + 1));
    if (!field) {
        if (length)
            *length = 0;
        return;
    }
    if (!text.isEmpty())
        std::memcpy(field, text.data(), size_t(text.size()));
    field[text.size()] = '\0';
    if (length)
        *length = size_t(text.size());
}

// The library's user entry keeps what it has when the next message is for
// the same user: most are.
void updateText(char *&field, QByteArrayView text)
{
    // Compares up to the stored string's terminating NUL, so a field that holds the same text
    // keeps its allocation.
    if (field && std::strlen(field) == size_t(text.size()) && std::memcmp(field, text.data(), size_t(text.size())) == 0)
        return;
    setText(field, nullptr, text);
}

// Messages to agents of other engines follow each other: a field of the
// same length (engine IDs and keys of one protocol mostly are) is written
// over where it is.
void updateBytes(u_char *&field, size_t &length, QByteArrayView bytes)
{
    // A new value of length 0 goes through setBytes, which allocates its one byte.
    if (field && length == size_t(bytes.size()) && length != 0) {
        std::memcpy(field, bytes.data(), length);
        return;
    }
    setBytes(field, length, bytes);
}

// An empty key removes the library entry's key, wiping it first. A key of the same size is copied
// over the old bytes; a key of another size wipes the old bytes before they are freed and
// reallocated.
void updateKey(u_char *&field, size_t &length, const QByteArray &key)
{
    if (key.isEmpty()) {
        wipe(field, length);
        free(field);
        field = nullptr;
        length = 0;
        return;
    }
    if (field && length == size_t(key.size())) {
        std::memcpy(field, key.constData(), length);
        return;
    }
    wipe(field, length);
    setBytes(field, length, key);
}

// A protocol equal to the one installed keeps its copy; otherwise the library makes a new copy of
// the OID.
void updateProtocol(oid *&field, size_t &length, const oid *id, size_t idLength)
{
    if (field && snmp_oid_compare(field, length, id, idLength) == 0)
        return;
    free(field);
    field = snmp_duplicate_objid(id, idLength);
    length = field ? idLength : 0;
}


// The message id and the security engine ID of a v3 message.
bool peekHeader(const unsigned char *data, size_t length, quint32 &messageId, QByteArrayView *engineId)
{
    unsigned char tag = 0;
    const unsigned char *content = nullptr;
    size_t n = 0;
    BerScan outer(data, length);
    if (!outer.next(tag, content, n) || tag != 0x30)
        return false;
    BerScan message(content, n);
    quint32 version = 0;
    if (!message.unsigned32(ASN_INTEGER, version) || version != SNMP_VERSION_3)
        return false;
    if (!message.next(tag, content, n) || tag != 0x30)
        return false;
    BerScan header(content, n);
    if (!header.unsigned32(ASN_INTEGER, messageId))
        return false;
    if (!engineId)
        return true;
    if (!message.next(tag, content, n) || tag != ASN_OCTET_STR)
        return false;
    BerScan wrapped(content, n);
    if (!wrapped.next(tag, content, n) || tag != 0x30)
        return false;
    BerScan parameters(content, n);
    if (!parameters.next(tag, content, n) || tag != ASN_OCTET_STR)
        return false;
    *engineId = QByteArrayView(content, qsizetype(n));
    return true;
}

// The library's user entry that gets the credentials of the message at hand.
usmUser *libraryUser()
{
    // Created and registered only once per process. installUser overwrites the name and engine ID
    // set here before any message uses the entry.
    static usmUser *user = [] {
        usmUser *u = usm_create_user();
        u->userStatus = RS_ACTIVE;
        setText(u->name, nullptr, "mirelant");
        setText(u->secName, nullptr, "mirelant");
        setBytes(u->engineID, u->engineIDLen, QByteArrayView("\x80\0\0\0\0", 5));
        return usm_add_user(u);
    }();
    return user;
}

// The library's USM decoder, and what the scoped PDU it last checked and
// decrypted held: the library folds over-long numbers into their types as it
// reads them, so they are looked at in the plain encoding first. Messages are
// parsed on the thread that parses them from start to end.
SecmodInMsg *usmDecode = nullptr;
// parseMessage sets this to Plain before each parse and reads it afterwards; if decoding fails or
// yields no scoped PDU, it stays Plain.
thread_local SnmpNumberEncoding scopedPduNumbers = SnmpNumberEncoding::Plain;

// The scan runs only after the library's decoder succeeds and has produced a non-empty scoped PDU,
// which for an encrypted message is the decrypted one.
int decodeAndScan(snmp_secmod_incoming_params *parms)
{
    const int rc = usmDecode(parms);
    if (rc == SNMPERR_SUCCESS && parms->scopedPdu && *parms->scopedPdu && parms->scopedPduLen)
        scopedPduNumbers = ScanSnmpNumbers(*parms->scopedPdu, *parms->scopedPduLen);
    return rc;
}

// Whose user and keys for which engine the library's user entry holds: every
// SnmpUsm shares the one entry.
struct InstalledUser
{
    quint64 identity = 0;
    QByteArray engineId;
};

InstalledUser &installedUser()
{
    // One record for the process, so installUser in one SnmpUsm sees what another installed in the
    // shared entry and rewrites it.
    static InstalledUser installed;
    return installed;
}

// Credentials get serial numbers that no other SnmpUsm gives out either.
quint64 nextIdentitySerial()
{
    // The counter is atomic, so instances on different threads never give out the same serial; the
    // first serial is 1.
    static std::atomic<quint64> next{0};
    return ++next;
}

// A session as the library sets it up, for its encoder and parser.
const netsnmp_session &plainSession()
{
    // snmp_sess_init runs once; callers copy the session and set their own version.
    static const netsnmp_session session = [] {
        netsnmp_session plain;
        snmp_sess_init(&plain);
        return plain;
    }();
    return session;
}

// The view is valid only while the PDU lives.
QByteArrayView engineIdOf(const netsnmp_pdu *pdu)
{
    return QByteArrayView(pdu->securityEngineID, qsizetype(pdu->securityEngineIDLen));
}

// usmStats objects 1.3.6.1.6.3.15.1.1.n.0.
constexpr oid UsmStatsPrefix[] = {1, 3, 6, 1, 6, 3, 15, 1, 1};

// Dotted decimal: {1, 3, 6} gives "1.3.6", and a length of 0 gives an empty string.
QString oidText(const oid *name, size_t length)
{
    QString out;
    for (size_t i = 0; i < length; ++i) {
        if (i)
            out += QLatin1Char('.');
        out += QString::number(qulonglong(name[i]));
    }
    return out;
}

} // namespace

void SnmpUsm::PduDeleter::operator()(snmp_pdu *pdu) const
{
    snmp_free_pdu(pdu);
}

// The library is set up before anything else uses it; queueKey and deriveSome restart the
// single-shot timer with 0 ms so that derivation runs on the next turn of the event loop.
SnmpUsm::SnmpUsm()
{
    initialiseLibrary();
    mDeriveTimer.setSingleShot(true);
    mDeriveTimer.callOnTimeout([this] { deriveSome(); });
}

// sweep never removes an agent whose count is above 0, so the agent pointer stays valid for the
// request's lifetime.
SnmpUsm::Request::~Request()
{
    if (agent)
        --agent->requests;
}

// An agent's LocalKeys share buffers with mLocalKeys, and wipe skips shared buffers, so the
// entries are wiped only once the agents are gone.
SnmpUsm::~SnmpUsm()
{
    // The agents' copies go first, so that the keys below are the last holders.
    mAgents.clear();
    for (QByteArray &key : mUserKeys)
        wipe(key);
    for (auto &engineKeys : mLocalKeys)
        for (QByteArray &key : engineKeys)
            wipe(key);
    for (Derivation &d : mDerivationQueue)
        wipe(d.passphrase);
    // The library entry is shared by every SnmpUsm: resetting the installed record makes any other
    // instance reinstall its user and keys on its next message.
    clearLibraryUser();
    if (mEncodeBuffer)
        wipe(mEncodeBuffer, mEncodeBufferLength);
    free(mEncodeBuffer);
    if (!mParseBuffer.empty())
        wipe(mParseBuffer.data(), mParseBuffer.size());
}

// Runs once per process, whichever instance or thread comes first.
void SnmpUsm::initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // No snmp.conf, no ~/.snmp, no persistent state, no MIB files: the
        // library serves only to encode, decode and secure messages.
        for (int flag : {NETSNMP_DS_LIB_DONT_READ_CONFIGS, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD,
                         NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, NETSNMP_DS_LIB_DONT_PERSIST_STATE,
                         NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS})
            netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, flag, 1);
        // No MIB directories, and MIBS set empty while init_snmp runs, so no MIB modules are
        // loaded; MIBS is afterwards put back to its earlier value or unset again.
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, "");
        const QByteArray mibs = qgetenv("MIBS");
        const bool hadMibs = qEnvironmentVariableIsSet("MIBS");
        qputenv("MIBS", QByteArray());
        // The library's own messages (it names users whose digests fail) stay out of the log.
        snmp_disable_log();
        init_snmp("mirelant");
        // Every USM message the library decodes now passes through decodeAndScan, which calls the
        // original decoder first.
        if (snmp_secmod_def *usm = find_sec_mod(USM_SEC_MODEL_NUMBER); usm && usm->decode) {
            usmDecode = usm->decode;
            usm->decode = decodeAndScan;
        }
        if (hadMibs)
            qputenv("MIBS", mibs);
        else
            qunsetenv("MIBS");
        // Messages are built in reverse, the packet being the end of the buffer.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE, 1);
    });
}

// problem() is checked first. authOid and privacyScheme give a null id only for a value outside
// their switch, so the other two messages cover enum values they do not know.
QString SnmpUsm::refusal(const SnmpSecurity &security)
{
    if (const QString problem = security.problem(); !problem.isEmpty())
        return problem;
    if (security.level != SnmpSecurity::Level::NoAuthNoPriv && !authOid(security.auth).id)
        return QStringLiteral("The authentication protocol %1 is not available")
            .arg(SnmpSecurity::authName(security.auth));
    if (security.level == SnmpSecurity::Level::AuthPriv && !privacyScheme(security.privacy).id)
        return QStringLiteral("The privacy protocol %1 is not available")
            .arg(SnmpSecurity::privacyName(security.privacy));
    return {};
}

// SHA-256 over one byte of the authentication protocol followed by the pass phrase, used as the
// key for cached user keys, so that pass phrases are not kept as map keys. The same pass phrase
// under MD5 and SHA-256 gives two ids; equal authentication and privacy pass phrases give one id
// and one derivation, since the privacy key is also derived through the authentication hash.
QByteArray SnmpUsm::userKeyId(SnmpSecurity::Auth auth, const QByteArray &passphrase) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const char protocol = char(auth);
    hash.addData(QByteArrayView(&protocol, 1));
    hash.addData(passphrase);
    return hash.result();
}

// Returns true only when a key is already stored, including an empty one from a failed derivation.
// Otherwise the id is queued once, with its own detached copy of the pass phrase, so that wipe can
// clear that copy after derivation.
bool SnmpUsm::queueKey(const QByteArray &id, SnmpSecurity::Auth auth, const QByteArray &passphrase)
{
    if (mUserKeys.contains(id))
        return true;
    if (!mQueued.contains(id)) {
        mQueued.insert(id);
        mDerivationQueue.push_back({id, int(auth), passphrase});
        mDerivationQueue.back().passphrase.detach();
        if (!mDeriveTimer.isActive())
            mDeriveTimer.start(0);
    }
    return false;
}

// The cache is keyed by the credentials' address; the weak owner tells reuse of a freed address
// from the same credentials. When the map reaches the threshold, expired entries go and the next
// threshold is max(1024, twice the survivors): 300 left gives 1024, 800 left gives 1600.
void SnmpUsm::identify(Request &request)
{
    const SnmpSecurity *key = request.security.get();
    auto it = mIdentities.find(key);
    if (it == mIdentities.end() || it->second.owner.lock().get() != key) {
        // New credentials, or new ones at the address of credentials that are gone.
        const SnmpSecurity &security = *request.security;
        Identity identity;
        identity.owner = request.security;
        identity.serial = nextIdentitySerial();
        identity.userName = security.userName.toUtf8();
        identity.contextName = security.contextName.toUtf8();
        if (security.level != SnmpSecurity::Level::NoAuthNoPriv)
            identity.authKeyId = userKeyId(security.auth, security.authPassphrase);
        // The privacy key comes from its pass phrase through the authentication hash.
        if (security.level == SnmpSecurity::Level::AuthPriv)
            identity.privKeyId = userKeyId(security.auth, security.privPassphrase);
        if (mIdentities.size() >= mIdentitiesPruneAt) {
            std::erase_if(mIdentities, [](const auto &entry) { return entry.second.owner.expired(); });
            mIdentitiesPruneAt = std::max<size_t>(1024, 2 * mIdentities.size());
        }
        it = mIdentities.insert_or_assign(key, std::move(identity)).first;
    }
    // Entries go only when their credentials are gone, which the request's
    // own pointer to them prevents: the request may keep its entry.
    request.identity = &it->second;
    request.userName = it->second.userName;
    request.authKeyId = it->second.authKeyId;
    request.privKeyId = it->second.privKeyId;
}

// A true result is remembered in the identity, so later requests with the same credentials skip
// both lookups.
bool SnmpUsm::keysReady(Request &request)
{
    if (!request.identity)
        identify(request);
    if (request.identity->keysReady)
        return true;
    const SnmpSecurity &security = *request.security;
    bool ready = true;
    if (security.level != SnmpSecurity::Level::NoAuthNoPriv)
        ready = queueKey(request.authKeyId, security.auth, security.authPassphrase);
    if (security.level == SnmpSecurity::Level::AuthPriv)
        ready = queueKey(request.privKeyId, security.auth, security.privPassphrase) && ready;
    request.identity->keysReady = ready;
    return ready;
}

// The budget is checked only between derivations, so one slow derivation can run past 20 ms.
// keysDerived is called after every pass, including one that leaves keys still queued.
void SnmpUsm::deriveSome()
{
    QElapsedTimer pass;
    pass.start();
    while (!mDerivationQueue.empty() && pass.elapsed() < DerivationBudgetMs) {
        Derivation d = std::move(mDerivationQueue.front());
        mDerivationQueue.pop_front();
        mQueued.remove(d.id);
        const ProtocolOid protocol = authOid(SnmpSecurity::Auth(d.auth));
        u_char key[SNMP_MAXBUF_SMALL];
        size_t keyLength = sizeof key;
        QElapsedTimer one;
        one.start();
        // A key that cannot be derived stays empty: its requests cannot be
        // encoded and fail after their time-out instead of waiting for ever.
        QByteArray derived;
        if (protocol.id
            && generate_Ku(protocol.id, u_int(protocol.length),
                           reinterpret_cast<const u_char *>(d.passphrase.constData()), size_t(d.passphrase.size()), key,
                           &keyLength)
                   == SNMPERR_SUCCESS) {
            derived = QByteArray(reinterpret_cast<const char *>(key), qsizetype(keyLength));
        }
        // A failed derivation is stored empty, so queueKey reports it as done and never queues it
        // again.
        mUserKeys.insert(d.id, derived);
        mDerivationNs += one.nsecsElapsed();
        wipe(key, sizeof key);
        wipe(d.passphrase);
    }
    if (!mDerivationQueue.empty())
        mDeriveTimer.start(0);
    if (keysDerived)
        keysDerived();
}

// Localised keys are cached per engine ID. A privacy key's cache entry also carries the privacy
// protocol, since one user key gives 16 bytes for DES and 32 extended bytes for AES-256. A missing
// or empty user key (pending or failed derivation) gives false.
bool SnmpUsm::localKeys(const Request &request, const QByteArray &engineId, LocalKeys &keys)
{
    const SnmpSecurity &security = *request.security;
    if (security.level == SnmpSecurity::Level::NoAuthNoPriv) {
        keys = LocalKeys();
        return true;
    }
    const int privacy = security.level == SnmpSecurity::Level::AuthPriv ? int(security.privacy) : -1;
    // The keys kept in the caller's LocalKeys are reused as they are when they were made for the
    // same credential serial and engine.
    if (keys.identity == request.identity->serial && keys.engineId == engineId && !keys.authKey.isEmpty())
        return true;
    const ProtocolOid protocol = authOid(security.auth);
    auto localise = [&](const QByteArray &id, const PrivacyScheme *scheme, QByteArray &out) {
        QByteArray cacheKey = id;
        if (scheme)
            cacheKey += char(security.privacy);
        QHash<QByteArray, QByteArray> &engineKeys = mLocalKeys[engineId];
        if (const auto found = engineKeys.constFind(cacheKey); found != engineKeys.cend()) {
            out = found.value();
            return true;
        }
        const auto ku = mUserKeys.constFind(id);
        if (ku == mUserKeys.cend() || ku->isEmpty())
            return false;
        auto *buffer = static_cast<u_char *>(malloc(KeyBufferSize));
        size_t length = KeyBufferSize;
        bool ok =
            buffer
            && generate_kul(protocol.id, u_int(protocol.length), reinterpret_cast<const u_char *>(engineId.constData()),
                            size_t(engineId.size()), reinterpret_cast<const u_char *>(ku->constData()),
                            size_t(ku->size()), buffer, &length)
                   == SNMPERR_SUCCESS;
        if (ok && scheme) {
            if (scheme->keyLength > length) {
                // AES-192/256 need more than one hash: the agent's way of extending.
                QByteArray engine = engineId;
                ok = netsnmp_extend_kul(u_int(scheme->keyLength), protocol.id, u_int(protocol.length),
                                        scheme->extension, reinterpret_cast<u_char *>(engine.data()),
                                        u_int(engine.size()), &buffer, &length, u_int(KeyBufferSize))
                     == SNMPERR_SUCCESS;
            }
            // Cut to the protocol's key size: a 64-byte SHA-512 localised key gives 32 bytes for
            // AES-256 and 16 bytes for DES.
            length = std::min(length, scheme->keyLength);
        }
        if (ok) {
            out = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(length));
            engineKeys.insert(cacheKey, out);
        }
        if (buffer)
            wipe(buffer, KeyBufferSize);
        free(buffer);
        return ok;
    };
    LocalKeys found;
    if (!localise(request.authKeyId, nullptr, found.authKey))
        return false;
    if (privacy >= 0) {
        const PrivacyScheme scheme = privacyScheme(security.privacy);
        if (!localise(request.privKeyId, &scheme, found.privKey))
            return false;
    }
    found.identity = request.identity->serial;
    found.engineId = engineId;
    keys = std::move(found);
    return true;
}

// Rewrites only what changed in the shared entry: names and protocols when the credential serial
// differs, and the engine ID and keys when the serial or the engine differs. A second message from
// the same user to another engine rewrites only the engine ID and keys.
bool SnmpUsm::installUser(const Request &request, const QByteArray &engineId, LocalKeys &keys)
{
    const SnmpSecurity &security = *request.security;
    if (!localKeys(request, engineId, keys))
        return false;
    usmUser *user = libraryUser();
    InstalledUser &installed = installedUser();
    const quint64 identity = request.identity->serial;
    if (installed.identity != identity) {
        updateText(user->name, request.userName);
        updateText(user->secName, request.userName);
        const bool auth = security.level != SnmpSecurity::Level::NoAuthNoPriv;
        const ProtocolOid a = authOid(auth ? security.auth : SnmpSecurity::Auth::None);
        updateProtocol(user->authProtocol, user->authProtocolLen, a.id, a.length);
        const bool priv = security.level == SnmpSecurity::Level::AuthPriv;
        const PrivacyScheme p = privacyScheme(priv ? security.privacy : SnmpSecurity::Privacy::None);
        updateProtocol(user->privProtocol, user->privProtocolLen, p.id, p.length);
    }
    if (installed.identity != identity || installed.engineId != engineId) {
        updateBytes(user->engineID, user->engineIDLen, engineId);
        updateKey(user->authKey, user->authKeyLen, keys.authKey);
        updateKey(user->privKey, user->privKeyLen, keys.privKey);
    }
    installed.identity = identity;
    installed.engineId = engineId;
    return true;
}

// The buffer is kept across calls and starts at 2048 bytes; snmp_build gets its address and size,
// so the library can grow it. With reverse encoding, offset counts the bytes written at the
// buffer's end, and those bytes are copied out.
QByteArray SnmpUsm::encodePdu(netsnmp_pdu *pdu)
{
    netsnmp_session session = plainSession();
    session.version = SNMP_VERSION_3;
    if (!mEncodeBuffer) {
        mEncodeBufferLength = 2048;
        mEncodeBuffer = static_cast<u_char *>(malloc(mEncodeBufferLength));
        if (!mEncodeBuffer) {
            mEncodeBufferLength = 0;
            return {};
        }
    }
    size_t offset = 0;
    // Encoded backwards from the end of the buffer (which may grow).
    if (snmp_build(&mEncodeBuffer, &mEncodeBufferLength, &offset, &session, pdu) != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(mEncodeBuffer + mEncodeBufferLength - offset), qsizetype(offset));
}

// snmp_parse fills a PDU the caller provides, so it starts zeroed. The default version lets the
// version on the wire decide, and the session is not authoritative, as a manager's session is. On
// failure the library's error number comes back through error.
SnmpUsm::PduPtr SnmpUsm::parseMessage(const unsigned char *data, size_t length, int *error, SnmpNumberEncoding *numbers)
{
    PduPtr pdu(static_cast<netsnmp_pdu *>(calloc(1, sizeof(netsnmp_pdu))));
    if (!pdu)
        return {};
    netsnmp_session session = plainSession();
    session.version = SNMP_DEFAULT_VERSION;
    session.isAuthoritative = SNMP_SESS_NONAUTHORITATIVE;
    // The library parses from a writable buffer.
    mParseBuffer.assign(data, data + length);
    scopedPduNumbers = SnmpNumberEncoding::Plain;
    const int rc = snmp_parse(nullptr, &session, pdu.get(), mParseBuffer.data(), length);
    if (rc != 0) {
        if (error)
            *error = session.s_snmp_errno;
        return {};
    }
    if (numbers)
        *numbers = scopedPduNumbers;
    return pdu;
}

// The installed record is reset first, so the next installUser rewrites names, protocols, engine
// ID and keys. Only the keys are wiped and freed here.
void SnmpUsm::clearLibraryUser()
{
    installedUser() = InstalledUser();
    usmUser *user = libraryUser();
    wipe(user->authKey, user->authKeyLen);
    wipe(user->privKey, user->privKeyLen);
    free(user->authKey);
    free(user->privKey);
    user->authKey = nullptr;
    user->privKey = nullptr;
    user->authKeyLen = 0;
    user->privKeyLen = 0;
}

// The host is recorded only when the agent is first created.
SnmpUsm::Agent &SnmpUsm::agent(const PeerKey &peer, const QString &host)
{
    const auto [it, added] = mAgents.try_emplace(peer);
    if (added) {
        it->second.peer = peer;
        it->second.host = host;
    }
    return it->second;
}

SnmpUsm::Agent *SnmpUsm::findAgent(const PeerKey &peer)
{
    const auto it = mAgents.find(peer);
    return it == mAgents.end() ? nullptr : &it->second;
}

// A request is counted once, however often it is bound; ~Request takes it off again.
SnmpUsm::Agent &SnmpUsm::bind(Request &request, const PeerKey &peer, const QString &host, qint64 nowMs)
{
    if (!request.agent) {
        request.agent = &agent(peer, host);
        ++request.agent->requests;
    }
    request.agent->lastUsedMs = nowMs;
    return *request.agent;
}

// Runs at most once every SweepEveryMs. It removes agents that have no requests and have been idle
// longer than IdleAgentMs, together with their probe and engine ownership. Then, for each removed
// engine that no remaining agent uses, it drops the library's time record for that engine and the
// cached localised keys.
int SnmpUsm::sweep(qint64 nowMs)
{
    if (nowMs - mLastSweepMs < SweepEveryMs)
        return 0;
    mLastSweepMs = nowMs;
    std::vector<QByteArray> engines;
    int gone = 0;
    for (auto it = mAgents.begin(); it != mAgents.end();) {
        Agent &a = it->second;
        if (a.requests > 0 || nowMs - a.lastUsedMs <= IdleAgentMs) {
            ++it;
            continue;
        }
        if (a.probeId)
            mProbes.remove(a.probeId);
        if (!a.engineId.isEmpty()) {
            if (mEngineOwners.value(a.engineId) == a.peer)
                mEngineOwners.remove(a.engineId);
            engines.push_back(a.engineId);
        }
        it = mAgents.erase(it);
        ++gone;
    }
    if (engines.empty())
        return gone;
    // Engines that another agent still answers with keep their time and keys.
    QSet<QByteArray> inUse;
    for (const auto &entry : mAgents)
        inUse.insert(entry.second.engineId);
    for (QByteArray &engine : engines) {
        if (inUse.contains(engine))
            continue;
        inUse.insert(engine); // once per engine
        free_enginetime(reinterpret_cast<unsigned char *>(engine.data()), size_t(engine.size()));
        if (auto keys = mLocalKeys.find(engine); keys != mLocalKeys.end()) {
            for (QByteArray &key : *keys)
                wipe(key);
            mLocalKeys.erase(keys);
        }
    }
    return gone;
}

// Null if no probe has that id, or if its agent has since been swept.
SnmpUsm::Agent *SnmpUsm::agentForProbe(quint32 probeId)
{
    const auto it = mProbes.constFind(probeId);
    return it == mProbes.cend() ? nullptr : findAgent(it.value());
}

// The previous probe id is dropped, so an answer to an older probe no longer finds this agent.
void SnmpUsm::noteProbe(Agent &agent, quint32 probeId, qint64 nowMs)
{
    if (agent.probeId)
        mProbes.remove(agent.probeId);
    agent.probeId = probeId;
    agent.probeSentMs = nowMs;
    agent.discovering = true;
    mProbes.insert(probeId, agent.peer);
}

// Probe state is cleared even when the engine ID did not change. The first agent to claim an
// engine owns it; a second live agent with the same ID is reported once per engine and leaves the
// owner as it is. If the recorded owner has gone or has since moved to another engine, this agent
// takes ownership.
void SnmpUsm::learnEngine(Agent &agent, const QByteArray &engineId)
{
    if (agent.engineId != engineId)
        qCDebug(lcSnmp).noquote() << QStringLiteral("SNMP engine of %1: %2 (was %3)")
                                         .arg(agent.host, QString::fromLatin1(engineId.toHex()),
                                              agent.engineId.isEmpty() ? QStringLiteral("unknown")
                                                                       : QString::fromLatin1(agent.engineId.toHex()));
    if (agent.probeId)
        mProbes.remove(agent.probeId);
    agent.probeId = 0;
    agent.discovering = false;
    if (agent.engineId == engineId)
        return;
    if (!agent.engineId.isEmpty() && mEngineOwners.value(agent.engineId) == agent.peer)
        mEngineOwners.remove(agent.engineId);
    agent.engineId = engineId;
    const auto owner = mEngineOwners.constFind(engineId);
    if (owner != mEngineOwners.cend() && !(owner.value() == agent.peer)) {
        const Agent *other = findAgent(owner.value());
        if (other && other->engineId == engineId) {
            if (!mSharedEngines.contains(engineId)) {
                mSharedEngines.insert(engineId);
                const QString hex = QString::fromLatin1(engineId.toHex());
                qCWarning(lcSnmp).noquote()
                    << QStringLiteral(
                           "The SNMP agents at %1 and %2 answer with the same engine ID %3; their SNMPv3 clocks "
                           "get mixed up. Give each agent its own engine ID.")
                           .arg(other->host, agent.host, hex);
                if (engineIdShared)
                    engineIdShared(other->host, agent.host, hex);
            }
            return;
        }
    }
    mEngineOwners.insert(engineId, agent.peer);
}

// Dropping the library's time record means the next authenticated message needs the agent's time
// again. The cached localised keys for the engine are kept.
void SnmpUsm::forgetEngine(Agent &agent)
{
    qCDebug(lcSnmp).noquote() << QStringLiteral("SNMP engine of %1 forgotten with its time").arg(agent.host);
    if (!agent.engineId.isEmpty()) {
        QByteArray engine = agent.engineId;
        free_enginetime(reinterpret_cast<unsigned char *>(engine.data()), size_t(engine.size()));
        if (mEngineOwners.value(agent.engineId) == agent.peer)
            mEngineOwners.remove(agent.engineId);
    }
    agent.engineId.clear();
    agent.keys = LocalKeys();
    agent.discovering = false;
    agent.probeSentMs = -1;
}

// A GET with no authentication, empty user and context names, no engine ID and no variables;
// readProbeAnswer takes the engine ID from the Report that the agent sends back.
QByteArray SnmpUsm::probePacket(quint32 probeId)
{
    PduPtr pdu(snmp_pdu_create(SNMP_MSG_GET));
    pdu->version = SNMP_VERSION_3;
    pdu->msgid = long(probeId);
    pdu->reqid = long(probeId);
    pdu->securityModel = SNMP_SEC_MODEL_USM;
    pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    pdu->flags |= UCD_MSG_FLAG_EXPECT_RESPONSE;
    // The copies are made with malloc because the PDU owns these strings and snmp_free_pdu frees
    // them with it.
    setText(pdu->securityName, &pdu->securityNameLen, "");
    setText(pdu->contextName, &pdu->contextNameLen, "");
    return encodePdu(pdu.get());
}

// Without a known engine ID, or keys that can be localised for it, the result is empty, and
// nothing is built. The message id and the request id are both the id given here, which read()
// checks.
QByteArray SnmpUsm::encode(Request &request, quint32 id, Agent &agent)
{
    const SnmpSecurity &security = *request.security;
    const QByteArray &engineId = agent.engineId;
    if (!request.identity)
        identify(request);
    if (engineId.isEmpty() || !installUser(request, engineId, agent.keys))
        return {};
    netsnmp_pdu *pdu = request.pdu.get();
    pdu->version = SNMP_VERSION_3;
    pdu->msgid = long(id);
    pdu->reqid = long(id);
    pdu->securityModel = SNMP_SEC_MODEL_USM;
    pdu->securityLevel = libraryLevel(security.level);
    pdu->flags |= UCD_MSG_FLAG_EXPECT_RESPONSE;
    // The user and context names and the engine ID are lent to the PDU while
    // it is encoded (the encoder only reads them), instead of a copy of each
    // in every request; they are taken back before anything else sees the PDU.
    const QByteArray &contextName = request.identity->contextName;
    auto *engine = reinterpret_cast<u_char *>(const_cast<char *>(engineId.constData()));
    pdu->securityName = const_cast<char *>(request.userName.constData()); // ends in a NUL, as the user lookup wants
    pdu->securityNameLen = size_t(request.userName.size());
    pdu->contextName = const_cast<char *>(contextName.constData());
    pdu->contextNameLen = size_t(contextName.size());
    pdu->securityEngineID = engine;
    pdu->securityEngineIDLen = size_t(engineId.size());
    pdu->contextEngineID = engine;
    pdu->contextEngineIDLen = size_t(engineId.size());
    QByteArray packet = encodePdu(pdu);
    // Cleared whether encoding worked or not, so that freeing the PDU never releases memory owned
    // by these QByteArrays.
    pdu->securityName = nullptr;
    pdu->securityNameLen = 0;
    pdu->contextName = nullptr;
    pdu->contextNameLen = 0;
    pdu->securityEngineID = nullptr;
    pdu->securityEngineIDLen = 0;
    pdu->contextEngineID = nullptr;
    pdu->contextEngineIDLen = 0;
    return packet;
}

bool SnmpUsm::isV3Message(const unsigned char *data, size_t length)
{
    quint32 id = 0;
    return peekHeader(data, length, id, nullptr);
}

quint32 SnmpUsm::messageId(const unsigned char *data, size_t length)
{
    quint32 id = 0;
    return peekHeader(data, length, id, nullptr) ? id : 0;
}

QByteArray SnmpUsm::readProbeAnswer(const unsigned char *data, size_t length, quint32 probeId)
{
    const PduPtr pdu = parseMessage(data, length, nullptr);
    if (!pdu || pdu->command != SNMP_MSG_REPORT || quint32(pdu->msgid) != probeId)
        return {};
    return engineIdOf(pdu.get()).toByteArray();
}

// The message id is read without decoding, and a mismatch ends here. The user is installed for the
// engine the message names before parsing, so the library can check the digest and decrypt it: the
// agent's own engine uses agent.keys, and another engine uses keys made just for this message
// (cached in mLocalKeys all the same). A message with an empty engine ID installs nothing.
SnmpUsm::Incoming SnmpUsm::read(Request &request, quint32 id, Agent &agent, const unsigned char *data, size_t length)
{
    const QByteArray &engineId = agent.engineId;
    Incoming in;
    const SnmpSecurity &security = *request.security;
    quint32 messageId = 0;
    QByteArrayView messageEngine;
    if (!peekHeader(data, length, messageId, &messageEngine) || messageId != id)
        return in;
    // Reports of an agent whose engine ID changed carry the new one: its
    // keys are localised for it (a report without authentication needs none).
    const bool agentsEngine = messageEngine == QByteArrayView(engineId);
    if (agentsEngine) {
        if (!installUser(request, engineId, agent.keys))
            return in;
    } else if (!messageEngine.isEmpty()) {
        LocalKeys otherKeys;
        if (!installUser(request, messageEngine.toByteArray(), otherKeys))
            return in;
    }
    int error = 0;
    SnmpNumberEncoding numbers = SnmpNumberEncoding::Plain;
    in.pdu = parseMessage(data, length, &error, &numbers);
    if (!in.pdu) {
        // Only for the agent's own engine is a time-window failure reported as LostTime; for
        // another engine it is an empty result.
        if (error == SNMPERR_USM_NOTINTIMEWINDOW && agentsEngine)
            in.kind = Incoming::Kind::LostTime;
        return in;
    }
    const netsnmp_pdu *pdu = in.pdu.get();
    if (quint32(pdu->msgid) != id)
        return in;
    if (pdu->command == SNMP_MSG_REPORT) {
        in.kind = Incoming::Kind::Report;
        in.engineId = engineIdOf(pdu).toByteArray();
        qCDebug(lcSnmp).noquote() << QStringLiteral("SNMP report for request %1").arg(id)
                                  << (pdu->variables ? oidText(pdu->variables->name, pdu->variables->name_length)
                                                     : QString());
        const netsnmp_variable_list *var = pdu->variables;
        if (var) {
            in.reportOid = oidText(var->name, var->name_length);
            constexpr size_t prefix = sizeof UsmStatsPrefix / sizeof UsmStatsPrefix[0];
            // For example, 1.3.6.1.6.3.15.1.1.5.0 has eleven numbers with 5 in the tenth place, so
            // usmStat is 5.
            if (var->name_length == prefix + 2 && std::equal(UsmStatsPrefix, UsmStatsPrefix + prefix, var->name)
                && var->name[prefix] >= 1 && var->name[prefix] <= 6)
                in.usmStat = int(var->name[prefix]);
        }
        return in;
    }
    // An answer counts only with the user, level and engine the request used
    // (and a request id that is the request's, not folded into it).
    const QByteArray &name = request.userName;
    if (pdu->command != SNMP_MSG_RESPONSE || numbers == SnmpNumberEncoding::OverlongId || quint32(pdu->reqid) != id
        || pdu->securityModel != SNMP_SEC_MODEL_USM || pdu->securityLevel != libraryLevel(security.level)
        || engineIdOf(pdu) != QByteArrayView(engineId)
        || QByteArrayView(pdu->securityName, qsizetype(pdu->securityNameLen)) != QByteArrayView(name)) {
        in.pdu.reset();
        return in;
    }
    in.kind = Incoming::Kind::Response;
    in.numbers = numbers;
    return in;
}

// Takes the usmStat numbers 1 to 6 that read() sets from a report; any other number gives an empty
// string.
QString SnmpUsm::reportText(int usmStat, const SnmpSecurity &security)
{
    switch (usmStat) {
    case 1:
        return QStringLiteral("The agent does not accept the security level %1 for user \"%2\" (unsupportedSecLevel)")
            .arg(SnmpSecurity::levelName(security.level), security.userName);
    case 2:
        return QStringLiteral("The agent's clock and the request's time do not agree (notInTimeWindows)");
    case 3:
        return QStringLiteral("The agent does not know the user \"%1\" (unknownUserName)").arg(security.userName);
    case 4:
        return QStringLiteral("The agent does not know the engine ID the request was sent to (unknownEngineID)");
    case 5:
        return QStringLiteral("Wrong authentication pass phrase or protocol (wrongDigests)");
    case 6:
        return QStringLiteral("Wrong privacy pass phrase or protocol (decryptionErrors)");
    default:
        return {};
    }
}
