#pragma once

#include <QList>
#include <QString>

#include <Qt>

// The device grid's columns, by column id (the ids of the Columns option).
namespace GridColumns {

enum Id : int {
    IPAddress = 0,
    SystemName = 1,
    Description = 2,
    Contact = 3,
    Location = 4,
    UpTime = 5,
    LastBoot = 6,
    MachineType = 7,
    TypeIcon = 8,
    Load = 9,
    ProcessorNumber = 10,
    Processors = 11,
    SystemOID = 12,
    LastError = 13,
    ResponseTime = 14,
    MaxLoadToday = 15,
    Status = 16,
    Community = 17,
    NextPoll = 18,
    LoadBar = 19,
    Alert = 20,
    DeviceProfile = 21,
};

struct Column
{
    int id = -1;
    QString caption;        // may hold a line break
    int widthInX = 0;       // width in capital X of the window's font; 0: none
    bool columnCentred = false; // every cell centred (else only the header)
    bool editable = false;  // blue header, in-place editing
    bool customSort = false;
    bool known = false;     // false for an id that has no column
};

// The layout of a column id; `known` is false for ids outside 0..21.
const Column &column(int id);

// Parses the Columns option: ids in order; an entry that is not a number gives 0.
QList<int> parseColumns(const QString &columns);
QString joinColumns(const QList<int> &ids);

// The columns a user can choose, in the column menu's order, with its
// captions. Both choosers offer them from this one list: the grid's column
// menu every entry but the processor number, the settings dialog every entry
// but the load bar graph (in id order, named by Settings::ColumnName).
struct MenuEntry
{
    QString caption;
    int id;
    bool inMenu = true;
    bool inSettings = true;
};
const QList<MenuEntry> &choosableColumns();
// The column menu's entries.
const QList<MenuEntry> &menuEntries();
// The ids the settings dialog offers, in id order.
const QList<int> &settingsColumnIds();

// True when "," + columns + "," contains "," + id + ",".
bool columnsContain(const QString &columns, int id);

} // namespace GridColumns
