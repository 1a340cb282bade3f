#pragma once

#include "core/network/snmpcontrol.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

// The dictionary of the SNMP table objects that the drill-down views read:
// CISCO-PROCESS-MIB processes (and their newer revision), HOST-RESOURCES-MIB
// processors, running and installed software, LanMgr-Mib-II-MIB services and
// sessions. Each object has its module, name, column identifier (without the
// row index) and syntax, which says how an answered value is shown.
//
// An object may name a stand-in: the same column of a newer revision of its
// table, read in its place when the agent serves none of its rows.
namespace MibObjects {

enum class Syntax { Text, Integer, Unsigned, Enum, DateAndTime, Oid };

struct EnumValue {
    int number;
    const char *name;
};

struct MibObject {
    const char *module;
    const char *name;
    const char *oid;
    Syntax syntax;
    std::initializer_list<EnumValue> values;
    const char *standIn = nullptr; // name of the newer column in the same module, or none

    QString Name() const { return QLatin1String(name); }
    QString Oid() const { return QLatin1String(oid); }
};

// The object `name` of `module` (module compared without case), or null.
const MibObject *find(const QString &module, const QString &name);

// The object read in place of `object` when the agent has none of its rows, or null.
const MibObject *standIn(const MibObject &object);

// Splits a column list ("MODULE:object,MODULE:object,...") into objects, in
// order. Items that name no known object are left out and listed in `unknown`.
QList<const MibObject *> parseColumnList(const QString &columns, QStringList *unknown);

// The text shown for an answered value and the raw value kept beside it: a
// number for numeric objects, the number of an enumerated value (whose text is
// "name(number)"), a DateAndTime as "yyyy-MM-dd hh:mm:ss", otherwise the text.
QString displayText(const MibObject &object, const SnmpControl::VarBind &binding, QVariant *raw);

} // namespace MibObjects
