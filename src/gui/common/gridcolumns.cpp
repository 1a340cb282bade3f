/*
 * Holds the device grid's column layouts and the lists of columns a user can pick, and converts
 * the Columns option between its comma text and ids. table is a static array indexed by column id,
 * so its entries must stay in Id order; column looks an id up there and returns a shared unknown
 * entry for anything out of range. choosableColumns is the one list of choosable columns;
 * menuEntries and settingsColumnIds filter it by its inMenu and inSettings flags and keep the
 * result from the first call. columnsContain checks membership on the raw option text without
 * parsing it.
 */
#include "gui/common/gridcolumns.h"

#include <algorithm>
#include <array>

namespace GridColumns {

namespace {

// known is set true for every table entry, which sets them apart from the default-built unknown
// Column.
Column make(int id, const char *caption, int width, bool columnCentred, bool editable, bool customSort)
{
    Column c;
    c.id = id;
    c.caption = QString::fromUtf8(caption);
    c.widthInX = width;
    c.columnCentred = columnCentred;
    c.editable = editable;
    c.customSort = customSort;
    c.known = true;
    return c;
}

// Index equals id, since column() returns table()[id]: entry n must be made with id n, and the
// size 22 covers ids 0 to 21.
const std::array<Column, 22> &table()
{
    static const std::array<Column, 22> columns = {
        make(IPAddress, "IP Address", 13, false, true, true),
        make(SystemName, "System Name", 19, false, false, false),
        make(Description, "Description", 31, false, false, false),
        make(Contact, "Contact", 23, false, true, false),
        make(Location, "Location", 16, false, true, false),
        make(UpTime, "Up Time", 21, false, false, true),
        make(LastBoot, "Last Boot", 19, false, false, true),
        make(MachineType, "Machine Type", 17, false, false, false),
        make(TypeIcon, "Type", 5, true, false, true),
        make(Load, "% Load", 11, true, false, true),
        make(ProcessorNumber, "Processor #", 7, true, false, false),
        make(Processors, "Number of\nProcessors", 12, true, false, false),
        make(SystemOID, "System OID", 17, false, false, false),
        make(LastError, "Last Error", 23, false, false, false),
        make(ResponseTime, "Response Time", 15, true, false, true),
        make(MaxLoadToday, "Max\nCPU load today", 20, true, false, true),
        make(Status, "Status", 7, true, false, true),
        make(Community, "Community String", 17, false, true, false),
        make(NextPoll, "Next Poll", 19, false, false, true),
        make(LoadBar, "% Load", 9, true, false, true),
        make(Alert, "Alert", 14, true, false, true),
        make(DeviceProfile, "Profile", 14, false, false, false),
    };
    return columns;
}

} // namespace

const Column &column(int id)
{
    static const Column unknown;
    // An id such as -1 or 22 gets the default Column: id -1, no caption, known false.
    if (id < 0 || id >= int(table().size()))
        return unknown;
    return table()[std::size_t(id)];
}

QList<int> parseColumns(const QString &columns)
{
    QList<int> ids;
    // An empty option gives no ids, where splitting would give one empty part and so one 0.
    if (columns.isEmpty())
        return ids;
    const QStringList parts = columns.split(QLatin1Char(','));
    ids.reserve(parts.size());
    for (const QString &part : parts)
        ids << part.trimmed().toInt();
    return ids;
}

QString joinColumns(const QList<int> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (int id : ids)
        parts << QString::number(id);
    // The reverse of parseColumns, without spaces: ids 0, 19, 9 give "0,19,9".
    return parts.join(QLatin1Char(','));
}

// The order here is the column menu's order, not id order; the flags keep LoadBar out of the
// settings and ProcessorNumber out of the menu.
const QList<MenuEntry> &choosableColumns()
{
    static const QList<MenuEntry> entries = {
        {QStringLiteral("IP Address"), IPAddress},
        {QStringLiteral("Current CPU Load Graph"), LoadBar, true, false},
        {QStringLiteral("Current CPU Load"), Load},
        {QStringLiteral("System Name"), SystemName},
        {QStringLiteral("System Description"), Description},
        {QStringLiteral("System Contact"), Contact},
        {QStringLiteral("System Location"), Location},
        {QStringLiteral("Machine Type Icon"), TypeIcon},
        {QStringLiteral("Machine Type"), MachineType},
        {QStringLiteral("Response Time"), ResponseTime},
        {QStringLiteral("Up Time"), UpTime},
        {QStringLiteral("Last Reboot"), LastBoot},
        {QStringLiteral("Number of Processors"), Processors},
        {QStringLiteral("Processor Number"), ProcessorNumber, false, true},
        {QStringLiteral("System OID"), SystemOID},
        {QStringLiteral("Last Error"), LastError},
        {QStringLiteral("Maxmimum CPU Load Today"), MaxLoadToday},
        {QStringLiteral("Status Icon"), Status},
        {QStringLiteral("SNMP Community String"), Community},
        {QStringLiteral("Next Status Poll"), NextPoll},
        {QStringLiteral("Alert"), Alert},
        {QStringLiteral("Device Profile"), DeviceProfile},
    };
    return entries;
}

namespace {

// offered points at one of MenuEntry's bool members, so one loop serves both filters.
QList<MenuEntry> entriesWhere(bool MenuEntry::*offered)
{
    QList<MenuEntry> entries;
    for (const MenuEntry &entry : choosableColumns()) {
        if (entry.*offered)
            entries << entry;
    }
    return entries;
}

} // namespace

const QList<MenuEntry> &menuEntries()
{
    // Filtered once, on the first call.
    static const QList<MenuEntry> entries = entriesWhere(&MenuEntry::inMenu);
    return entries;
}

const QList<int> &settingsColumnIds()
{
    static const QList<int> ids = [] {
        QList<int> offered;
        for (const MenuEntry &entry : entriesWhere(&MenuEntry::inSettings))
            offered << entry.id;
        // Sorted because choosableColumns is in menu order and the settings dialog lists ids in id
        // order.
        std::sort(offered.begin(), offered.end());
        return offered;
    }();
    return ids;
}

bool columnsContain(const QString &columns, int id)
{
    // Commas at both ends match whole ids only: "1,19" holds 19 but not 9, as ",9," is not in
    // ",1,19,". Nothing is trimmed here, so "1, 19" does not hold 19.
    const QString list = QLatin1Char(',') + columns + QLatin1Char(',');
    const QString item = QLatin1Char(',') + QString::number(id) + QLatin1Char(',');
    return list.contains(item);
}

} // namespace GridColumns
