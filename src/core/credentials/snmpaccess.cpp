/*
 * Decides how a request reaches an agent. effectiveVersion() takes the access's own version, else
 * the program default, else "2c", and apply() puts that version on an SnmpControl, attaching
 * security only for v3. security() asks Credentials for the profile and gives a reason whenever it
 * returns null. snmpToolConfiguration() writes the same security as snmp.conf directives for
 * Net-SNMP's tools.
 */
#include "core/credentials/snmpaccess.h"

#include "core/credentials/credentials.h"
#include "core/network/snmpcontrol.h"

#include <QStringList>

QString SnmpAccess::effectiveVersion(const QString &defaultVersion) const
{
    // Example: version "" with default "V1" gives "1"; with both empty or unknown the result is
    // "2c".
    const QString own = normalVersion(version);
    if (!own.isEmpty())
        return own;
    const QString fallback = normalVersion(defaultVersion);
    return fallback.isEmpty() ? QStringLiteral("2c") : fallback;
}

QString SnmpAccess::normalVersion(const QString &text)
{
    QString version = text.trimmed().toLower();
    // "v3" becomes "3" and "V2C" becomes "2c"; anything else outside the three versions gives
    // empty.
    if (version.startsWith(u'v'))
        version.remove(0, 1);
    if (version == u"1" || version == u"2c" || version == u"3")
        return version;
    return {};
}

QStringList SnmpAccess::versions()
{
    return {QStringLiteral("1"), QStringLiteral("2c"), QStringLiteral("3")};
}

bool SnmpAccess::apply(SnmpControl &snmp, const QString &defaultVersion, const Credentials *credentials,
                       QString *problem) const
{
    const QString used = effectiveVersion(defaultVersion);
    if (used != u"3") {
        // Clears any security an earlier v3 request left on the same control.
        snmp.setSecurity(nullptr);
        snmp.setSnmpVersion(used == u"1" ? SnmpControl::Version::V1 : SnmpControl::Version::V2c);
        return true;
    }
    // For v3 the control gets the found security, or null when there is none, and the result says
    // whether it was found; no version is set on this path.
    SnmpSecurityPtr found = security(credentials, problem);
    const bool ok = bool(found);
    snmp.setSecurity(std::move(found));
    return ok;
}

SnmpSecurityPtr SnmpAccess::security(const Credentials *credentials, QString *problem) const
{
    SnmpSecurityPtr security;
    QString reason;
    // A blank profile fails before any Credentials object is asked.
    if (profile.trimmed().isEmpty())
        reason = QStringLiteral("no SNMPv3 credential profile is chosen for it");
    else if (!credentials)
        reason = QStringLiteral("no SNMPv3 credentials are available to this program");
    else
        security = credentials->security(profile, &reason);
    // When the Credentials object returns null without a reason, the message still names the
    // profile.
    if (!security && problem)
        *problem = reason.isEmpty() ? QStringLiteral("the credentials of profile \"%1\" are not available").arg(profile)
                                    : reason;
    return security;
}

namespace {

// One value of an snmp.conf line: the line ends at a line break, so none may
// be inside; quotes keep blanks in a pass phrase.
QString confValue(const QString &text)
{
    QString value = text;
    // Line breaks would end the snmp.conf line early, so they are dropped.
    value.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString toolPrivacyName(SnmpSecurity::Privacy privacy)
{
    // Net-SNMP's tools name the Reeder key extension with a "-C" suffix.
    switch (privacy) {
    case SnmpSecurity::Privacy::AES192Reeder:
        return QStringLiteral("AES-192-C");
    case SnmpSecurity::Privacy::AES256Reeder:
        return QStringLiteral("AES-256-C");
    default:
        return SnmpSecurity::privacyName(privacy);
    }
}

} // namespace

QString snmpToolConfiguration(const SnmpSecurity &security)
{
    QString conf = QStringLiteral("defVersion 3\ndefSecurityName ") + confValue(security.userName)
                   + QStringLiteral("\ndefSecurityLevel ") + SnmpSecurity::levelName(security.level)
                   + QLatin1Char('\n');
    if (!security.contextName.isEmpty())
        conf += QStringLiteral("defContext ") + confValue(security.contextName) + QLatin1Char('\n');
    // Directives follow the level, as in the credentials file: auth only above noAuthNoPriv,
    // privacy only for authPriv.
    if (security.level != SnmpSecurity::Level::NoAuthNoPriv) {
        conf += QStringLiteral("defAuthType ") + SnmpSecurity::authName(security.auth)
                + QStringLiteral("\ndefAuthPassphrase ") + confValue(QString::fromUtf8(security.authPassphrase))
                + QLatin1Char('\n');
    }
    if (security.level == SnmpSecurity::Level::AuthPriv) {
        conf += QStringLiteral("defPrivType ") + toolPrivacyName(security.privacy)
                + QStringLiteral("\ndefPrivPassphrase ") + confValue(QString::fromUtf8(security.privPassphrase))
                + QLatin1Char('\n');
    }
    return conf;
}
