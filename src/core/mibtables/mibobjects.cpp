/*
 * Holds a fixed table of SNMP column objects and turns answered values into display text. find
 * scans the table linearly and returns pointers into it, which stay valid for the life of the
 * program. standIn and parseColumnList both resolve names through find. displayText chooses by the
 * object's syntax: dateText handles DateAndTime values, and codePageText handles text bytes that
 * fail as UTF-8.
 */
#include "core/mibtables/mibobjects.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace MibObjects {

namespace {

// Value lists shared by more than one column below.
const std::initializer_list<EnumValue> SoftwareTypes = {
    {1, "unknown"}, {2, "operatingSystem"}, {3, "deviceDriver"}, {4, "application"}};
const std::initializer_list<EnumValue> CiscoPriorities = {
    {0, "notAssigned"}, {1, "critical"}, {2, "high"}, {3, "normal"}, {4, "low"}};

const MibObject Objects[] = {
    // CISCO-PROCESS-MIB cpmProcessTable, cpmProcessExtTable and cpmProcessExtRevTable
    {"CISCO-PROCESS-MIB", "cpmProcessPID", "1.3.6.1.4.1.9.9.109.1.2.1.1.1", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcessName", "1.3.6.1.4.1.9.9.109.1.2.1.1.2", Syntax::Text, {}},
    {"CISCO-PROCESS-MIB", "cpmProcessuSecs", "1.3.6.1.4.1.9.9.109.1.2.1.1.4", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcessTimeCreated", "1.3.6.1.4.1.9.9.109.1.2.1.1.5", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcessAverageUSecs", "1.3.6.1.4.1.9.9.109.1.2.1.1.6", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtMemAllocated", "1.3.6.1.4.1.9.9.109.1.2.2.1.1", Syntax::Unsigned, {},
     "cpmProcExtMemAllocatedRev"},
    {"CISCO-PROCESS-MIB", "cpmProcExtMemFreed", "1.3.6.1.4.1.9.9.109.1.2.2.1.2", Syntax::Unsigned, {},
     "cpmProcExtMemFreedRev"},
    {"CISCO-PROCESS-MIB", "cpmProcExtInvoked", "1.3.6.1.4.1.9.9.109.1.2.2.1.3", Syntax::Unsigned, {},
     "cpmProcExtInvokedRev"},
    {"CISCO-PROCESS-MIB", "cpmProcExtRuntime", "1.3.6.1.4.1.9.9.109.1.2.2.1.4", Syntax::Unsigned, {},
     "cpmProcExtRuntimeRev"},
    {"CISCO-PROCESS-MIB", "cpmProcExtUtil5Sec", "1.3.6.1.4.1.9.9.109.1.2.2.1.5", Syntax::Unsigned, {},
     "cpmProcExtUtil5SecRev"},
    {"CISCO-PROCESS-MIB", "cpmProcExtUtil1Min", "1.3.6.1.4.1.9.9.109.1.2.2.1.6", Syntax::Unsigned, {},
     "cpmProcExtUtil1MinRev"},
    {"CISCO-PROCESS-MIB", "cpmProcExtUtil5Min", "1.3.6.1.4.1.9.9.109.1.2.2.1.7", Syntax::Unsigned, {},
     "cpmProcExtUtil5MinRev"},
    {"CISCO-PROCESS-MIB", "cpmProcExtPriority", "1.3.6.1.4.1.9.9.109.1.2.2.1.8", Syntax::Enum, CiscoPriorities,
     "cpmProcExtPriorityRev"},
    {"CISCO-PROCESS-MIB", "cpmProcExtMemAllocatedRev", "1.3.6.1.4.1.9.9.109.1.2.3.1.1", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtMemFreedRev", "1.3.6.1.4.1.9.9.109.1.2.3.1.2", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtInvokedRev", "1.3.6.1.4.1.9.9.109.1.2.3.1.3", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtRuntimeRev", "1.3.6.1.4.1.9.9.109.1.2.3.1.4", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtUtil5SecRev", "1.3.6.1.4.1.9.9.109.1.2.3.1.5", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtUtil1MinRev", "1.3.6.1.4.1.9.9.109.1.2.3.1.6", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtUtil5MinRev", "1.3.6.1.4.1.9.9.109.1.2.3.1.7", Syntax::Unsigned, {}},
    {"CISCO-PROCESS-MIB", "cpmProcExtPriorityRev", "1.3.6.1.4.1.9.9.109.1.2.3.1.8", Syntax::Enum, CiscoPriorities},
    // HOST-RESOURCES-MIB hrProcessorTable
    {"HOST-RESOURCES-MIB", "hrProcessorFrwID", "1.3.6.1.2.1.25.3.3.1.1", Syntax::Oid, {}},
    {"HOST-RESOURCES-MIB", "hrProcessorLoad", "1.3.6.1.2.1.25.3.3.1.2", Syntax::Integer, {}},
    // hrSWRunTable
    {"HOST-RESOURCES-MIB", "hrSWRunIndex", "1.3.6.1.2.1.25.4.2.1.1", Syntax::Integer, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunName", "1.3.6.1.2.1.25.4.2.1.2", Syntax::Text, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunID", "1.3.6.1.2.1.25.4.2.1.3", Syntax::Oid, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunPath", "1.3.6.1.2.1.25.4.2.1.4", Syntax::Text, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunParameters", "1.3.6.1.2.1.25.4.2.1.5", Syntax::Text, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunType", "1.3.6.1.2.1.25.4.2.1.6", Syntax::Enum, SoftwareTypes},
    {"HOST-RESOURCES-MIB", "hrSWRunStatus", "1.3.6.1.2.1.25.4.2.1.7", Syntax::Enum,
     {{1, "running"}, {2, "runnable"}, {3, "notRunnable"}, {4, "invalid"}}},
    // hrSWRunPerfTable
    {"HOST-RESOURCES-MIB", "hrSWRunPerfCPU", "1.3.6.1.2.1.25.5.1.1.1", Syntax::Integer, {}},
    {"HOST-RESOURCES-MIB", "hrSWRunPerfMem", "1.3.6.1.2.1.25.5.1.1.2", Syntax::Integer, {}},
    // hrSWInstalledTable
    {"HOST-RESOURCES-MIB", "hrSWInstalledIndex", "1.3.6.1.2.1.25.6.3.1.1", Syntax::Integer, {}},
    {"HOST-RESOURCES-MIB", "hrSWInstalledName", "1.3.6.1.2.1.25.6.3.1.2", Syntax::Text, {}},
    {"HOST-RESOURCES-MIB", "hrSWInstalledID", "1.3.6.1.2.1.25.6.3.1.3", Syntax::Oid, {}},
    {"HOST-RESOURCES-MIB", "hrSWInstalledType", "1.3.6.1.2.1.25.6.3.1.4", Syntax::Enum, SoftwareTypes},
    {"HOST-RESOURCES-MIB", "hrSWInstalledDate", "1.3.6.1.2.1.25.6.3.1.5", Syntax::DateAndTime, {}},
    // LanMgr-Mib-II-MIB svSvcTable
    {"LanMgr-Mib-II-MIB", "svSvcName", "1.3.6.1.4.1.77.1.2.3.1.1", Syntax::Text, {}},
    {"LanMgr-Mib-II-MIB", "svSvcInstalledState", "1.3.6.1.4.1.77.1.2.3.1.2", Syntax::Enum,
     {{1, "uninstalled"}, {2, "install-pending"}, {3, "uninstall-pending"}, {4, "installed"}}},
    {"LanMgr-Mib-II-MIB", "svSvcOperatingState", "1.3.6.1.4.1.77.1.2.3.1.3", Syntax::Enum,
     {{1, "active"}, {2, "continue-pending"}, {3, "pause-pending"}, {4, "paused"}}},
    {"LanMgr-Mib-II-MIB", "svSvcCanBeUninstalled", "1.3.6.1.4.1.77.1.2.3.1.4", Syntax::Enum,
     {{1, "cannot-be-uninstalled"}, {2, "can-be-uninstalled"}}},
    {"LanMgr-Mib-II-MIB", "svSvcCanBePaused", "1.3.6.1.4.1.77.1.2.3.1.5", Syntax::Enum,
     {{1, "cannot-be-paused"}, {2, "can-be-paused"}}},
    // svSessionTable
    {"LanMgr-Mib-II-MIB", "svSesClientName", "1.3.6.1.4.1.77.1.2.20.1.1", Syntax::Text, {}},
    {"LanMgr-Mib-II-MIB", "svSesUserName", "1.3.6.1.4.1.77.1.2.20.1.2", Syntax::Text, {}},
    {"LanMgr-Mib-II-MIB", "svSesNumConns", "1.3.6.1.4.1.77.1.2.20.1.3", Syntax::Integer, {}},
    {"LanMgr-Mib-II-MIB", "svSesNumOpens", "1.3.6.1.4.1.77.1.2.20.1.4", Syntax::Integer, {}},
    {"LanMgr-Mib-II-MIB", "svSesTime", "1.3.6.1.4.1.77.1.2.20.1.5", Syntax::Unsigned, {}},
    {"LanMgr-Mib-II-MIB", "svSesIdleTime", "1.3.6.1.4.1.77.1.2.20.1.6", Syntax::Unsigned, {}},
    {"LanMgr-Mib-II-MIB", "svSesClientType", "1.3.6.1.4.1.77.1.2.20.1.7", Syntax::Enum,
     {{1, "other"}, {2, "dos-lm"}, {3, "dos-lm-2"}, {4, "os2-lm-1"}, {5, "os2-lm-2"}, {6, "dos-lm-2-1"},
      {7, "os2-lm-2-1"}, {8, "afp-1-1"}, {9, "afp-2-0"}, {10, "nt-3-1"}}},
    {"LanMgr-Mib-II-MIB", "svSesState", "1.3.6.1.4.1.77.1.2.20.1.8", Syntax::Enum, {{1, "active"}, {2, "deleted"}}},
};

// DateAndTime: 8 or 11 octets; some agents send it as text already
// ("2013-1-26,1:9:28.0"). Both come out as "yyyy-MM-dd hh:mm:ss".
QString dateText(const QByteArray &raw, const QString &fallback)
{
    QDate date;
    QTime time;
    // The 8 octets hold the year (two bytes, high byte first), month, day, hour, minutes, seconds
    // and deci-seconds; the 11-octet form adds the zone, which is ignored here. For example, bytes
    // 0x07 0xDD give (7 << 8) | 221 = 2013.
    if (raw.size() == 8 || raw.size() == 11) {
        const auto byte = [&raw](int i) { return int(static_cast<unsigned char>(raw.at(i))); };
        date = QDate((byte(0) << 8) | byte(1), byte(2), byte(3));
        time = QTime(byte(4), byte(5), byte(6));
    }
    // Bytes of another length, or bytes that make no valid date (such as month 0), fall back to
    // the text form. Only its leading fields are parsed, so "2013-1-26,1:9:28.0" gives "2013-01-26
    // 01:09:28".
    if (!date.isValid() || !time.isValid()) {
        // Static, so the pattern is compiled once and shared by every call.
        static const QRegularExpression text(
            QStringLiteral("^(\\d{1,4})-(\\d{1,2})-(\\d{1,2}),(\\d{1,2}):(\\d{1,2}):(\\d{1,2})"));
        const auto m = text.match(fallback);
        // Text that matches neither form is shown as it arrived.
        if (!m.hasMatch())
            return fallback;
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!date.isValid() || !time.isValid())
            return fallback;
    }
    return QDateTime(date, time).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The text of bytes that are no UTF-8: agents of older systems (a package
// name with a registered sign, an accented letter) fill text objects in the
// Windows code page 1252, whose upper half is Latin-1 but for 0x80 to 0x9F.
// Empty when the bytes hold control characters or codes that page leaves
// undefined: such a value is no text and stays in hexadecimal.
QString codePageText(QByteArray bytes)
{
    static const char16_t upper[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    // Trailing NULs of a padded string are dropped first; otherwise they would count as control
    // characters and reject the whole value.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    QString text;
    text.reserve(bytes.size());
    for (const char c : std::as_const(bytes)) {
        const auto b = static_cast<unsigned char>(c);
        // Tab, carriage return and line feed are the only control characters allowed.
        if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7f)
            return {};
        if (b >= 0x80 && b < 0xa0) {
            // A zero in the table marks a code the page leaves undefined.
            if (upper[b - 0x80] == 0)
                return {};
            text += QChar(upper[b - 0x80]);
        } else {
            // Outside 0x80 to 0x9F, a byte is its own Latin-1 code point.
            text += QChar(char16_t(b));
        }
    }
    return text;
}

} // namespace

const MibObject *find(const QString &module, const QString &name)
{
    // The name must match exactly and the module in any case; the first match in table order wins.
    for (const MibObject &o : Objects)
        if (name == QLatin1String(o.name) && module.compare(QLatin1String(o.module), Qt::CaseInsensitive) == 0)
            return &o;
    return nullptr;
}

const MibObject *standIn(const MibObject &object)
{
    return object.standIn ? find(QLatin1String(object.module), QLatin1String(object.standIn)) : nullptr;
}

QList<const MibObject *> parseColumnList(const QString &columns, QStringList *unknown)
{
    QList<const MibObject *> objects;
    // Only items with nothing between two commas are skipped; an item of blanks still reaches the
    // lookup.
    const QStringList items = columns.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const QString trimmed = item.trimmed();
        // An item needs a module before its colon, so "foo" and ":foo" are both unknown, while "
        // HOST-RESOURCES-MIB : hrSWRunName " trims to the hrSWRunName object.
        const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
        const MibObject *object =
            colon > 0 ? find(trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed()) : nullptr;
        if (object)
            objects.append(object);
        else if (unknown)
            unknown->append(trimmed);
    }
    return objects;
}

// Every path writes *raw, so raw must not be null.
QString displayText(const MibObject &object, const SnmpControl::VarBind &binding, QVariant *raw)
{
    switch (object.syntax) {
    case Syntax::Integer:
    case Syntax::Unsigned:
        *raw = binding.value.toLongLong();
        return binding.value;
    case Syntax::Enum: {
        const int number = binding.value.toInt();
        *raw = number;
        for (const EnumValue &v : object.values)
            if (v.number == number)
                return QStringLiteral("%1(%2)").arg(QLatin1String(v.name)).arg(number);
        return binding.value;
    }
    case Syntax::DateAndTime: {
        const QString text = dateText(binding.raw, binding.value);
        *raw = text;
        return text;
    }
    case Syntax::Text:
        // Only bytes that UTF-8 decoding turns into a replacement character are tried as the code
        // page. An empty code-page result means the bytes are no text, and the value falls through
        // unchanged.
        if (!binding.raw.isEmpty() && QString::fromUtf8(binding.raw).contains(QChar::ReplacementCharacter)) {
            if (const QString text = codePageText(binding.raw); !text.isEmpty()) {
                *raw = text;
                return text;
            }
        }
        break;
    // Identifiers are shown as answered.
    case Syntax::Oid:
        break;
    }
    *raw = binding.value;
    return binding.value;
}

} // namespace MibObjects
