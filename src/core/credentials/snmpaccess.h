#pragma once

#include <QString>

#include "core/network/snmpsecurity.h"

class Credentials;
class SnmpControl;

// How one agent is reached: the SNMP version and, for SNMPv3, the name of
// the credential profile. Devices, the add-device probes, the drill-down
// walkers and the SNMP walk tool all set up their requests through apply(),
// so that every request of a v3 agent carries its security and every other
// request carries none.
struct SnmpAccess
{
    // "1", "2c" or "3"; empty: the program's SNMP version setting (what the
    // devices of databases older than SNMPv3 support read).
    QString version;
    // SNMPv3 only: the credential profile.
    QString profile;

    bool isV3() const { return version == u"3"; }
    // The version requests use: version, or `defaultVersion` when it is empty.
    QString effectiveVersion(const QString &defaultVersion) const;
    bool operator==(const SnmpAccess &) const = default;

    // "1", "2c" or "3" for any spelling of a version ("v3", "2C", " 1 "); empty
    // for an empty or unknown text.
    static QString normalVersion(const QString &text);
    // The versions a user picks from, as stored.
    static QStringList versions();

    // Sets up `snmp` for the next request: the version, and the security of
    // the profile for SNMPv3 (none otherwise). False when a v3 request cannot
    // be made (no credentials, profile unknown, pass phrases not readable):
    // the control is then left without security and `problem` says why.
    // The security of the profile; null with the reason in `problem` when
    // it is not available.
    SnmpSecurityPtr security(const Credentials *credentials, QString *problem) const;
    bool apply(SnmpControl &snmp, const QString &defaultVersion, const Credentials *credentials,
               QString *problem) const;
};

// The snmp.conf lines that make Net-SNMP's command-line tools (the SNMP walk
// tool) use `security` over SNMPv3. The text holds the pass phrases: it goes
// only into a private configuration folder of the tool's run.
QString snmpToolConfiguration(const SnmpSecurity &security);
