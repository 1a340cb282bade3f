/*
 * Keeps the device grid's cells as a vector of rows with one cell per column id, and serves them
 * to Qt views through the table roles. fillDevices and FillDeviceRow turn a device into cells
 * through writeRow; rewritten rows are only queued for announcement, while new rows are announced
 * at once by an insertion. The key-to-row hash must match the vector after every insertion,
 * removal and sort, so each of these updates or rebuilds it, and reorder moves persistent indexes
 * along with the rows.
 */
#include "gui/mainwindow/devicegridmodel.h"

#include "core/alerts/alertevaluator.h"
#include "core/common/commonfunctions.h"
#include "core/common/ipfunctions.h"
#include "core/devices/netdevice.h"
#include "gui/alerts/alertcolours.h"
#include "gui/common/gridcolumns.h"

#include <QCollator>
#include <QLocale>
#include <QPixmap>

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

// Three-way comparison of sort keys: numbers numerically, texts as texts; a
// cell without a key sorts below every other.
int compareKeys(const QVariant &a, const QVariant &b)
{
    // When exactly one key is invalid the result is -1 or 1 by which one is missing; two invalid
    // keys tie.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    const bool numeric = a.typeId() != QMetaType::QString && b.typeId() != QMetaType::QString;
    if (numeric) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString());
}

} // namespace

DeviceGridModel::DeviceGridModel(GridPictures &pictures, QObject *parent)
    : QAbstractTableModel(parent)
    , mPictures(pictures)
{
}

DeviceGridModel::~DeviceGridModel() = default;

void DeviceGridModel::setColumns(const QList<int> &ids)
{
    mChangedKeys.clear(); // the reset tells the views of every row
    beginResetModel();
    mColumnIds = ids;
    // Every row goes because its cells are positioned by the old column list; the devices must be
    // filled again.
    mRows.clear();
    mRowOfKey.clear();
    endResetModel();
}

int DeviceGridModel::columnId(int column) const
{
    return column >= 0 && column < mColumnIds.size() ? mColumnIds.at(column) : -1;
}

int DeviceGridModel::indexOfColumnId(int id) const
{
    return int(mColumnIds.indexOf(id));
}

void DeviceGridModel::clearRows()
{
    if (mRows.empty())
        return;
    mChangedKeys.clear();
    beginResetModel();
    mRows.clear();
    mRowOfKey.clear();
    endResetModel();
}

void DeviceGridModel::fillDevices(const QList<NetDevice *> &devices)
{
    std::vector<Row> added;
    for (NetDevice *device : devices) {
        if (!device)
            continue;
        // A device already in the grid is rewritten in place and announced later through
        // markChanged; only new devices are collected for the single insertion.
        const int existing = rowOf(device->ID());
        if (existing >= 0) {
            FillDeviceRow(*device);
            continue;
        }
        Row row;
        row.key = device->ID();
        writeRow(row, *device);
        // The index entry is set before the row exists, to the position it takes once appended:
        // with 3 rows and two new devices they get rows 3 and 4.
        mRowOfKey.insert(row.key, int(mRows.size() + added.size()));
        added.push_back(std::move(row));
    }
    if (added.empty())
        return;
    const int first = int(mRows.size());
    // One insertion covers every new row; they skip markChanged because the insertion already
    // tells the views of them.
    beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
    std::move(added.begin(), added.end(), std::back_inserter(mRows));
    endInsertRows();
}

int DeviceGridModel::FindDeviceRow(const NetDevice &device)
{
    const int existing = rowOf(device.ID());
    if (existing >= 0)
        return existing;
    // The row goes at the bottom with its cells sized to the columns before endInsertRows, so
    // data() can index them; writing them is left to the caller.
    const int row = int(mRows.size());
    beginInsertRows(QModelIndex(), row, row);
    Row entry;
    entry.key = device.ID();
    entry.cells.resize(std::size_t(mColumnIds.size()));
    mRows.push_back(std::move(entry));
    mRowOfKey.insert(device.ID(), row);
    endInsertRows();
    return row;
}

void DeviceGridModel::FillDeviceRow(const NetDevice &device)
{
    const int row = FindDeviceRow(device);
    writeRow(mRows[std::size_t(row)], device);
    markChanged(row);
}

void DeviceGridModel::markChanged(int row)
{
    // With no columns there is no cell to announce, as the flush would ask for column -1.
    if (mColumnIds.isEmpty())
        return;
    // The key is kept, not the row number, because a sort or removal can move the row before the
    // flush runs.
    mChangedKeys.push_back(mRows[std::size_t(row)].key);
    // Only the first change of a pass queues a flush; later ones just add their key, and the
    // queued call runs once control is back in the event loop.
    if (std::exchange(mFlushQueued, true))
        return;
    QMetaObject::invokeMethod(this, &DeviceGridModel::flushChangedRows, Qt::QueuedConnection);
}

void DeviceGridModel::flushChangedRows()
{
    mFlushQueued = false;
    if (mChangedKeys.empty())
        return;
    std::vector<int> rows;
    rows.reserve(mChangedKeys.size());
    for (const qint32 key : std::exchange(mChangedKeys, {})) {
        const int row = rowOf(key);
        if (row >= 0)
            rows.push_back(row);
    }
    // Sorted and deduplicated, then split into runs: rows 7, 2, 3, 3, 4, 9 give 2..4, 7 and 9,
    // three dataChanged signals each spanning every column.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int lastColumn = int(mColumnIds.size()) - 1;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i + 1;
        while (j < rows.size() && rows[j] == rows[j - 1] + 1)
            ++j;
        Q_EMIT dataChanged(index(rows[i], 0), index(rows[j - 1], lastColumn));
        i = j;
    }
}

void DeviceGridModel::writeRow(Row &row, const NetDevice &device)
{
    using namespace GridColumns;
    // Resizing keeps existing cells, and each case sets only its own fields; the untouched ones
    // were written by the same case before, since setColumns drops every row when the columns
    // change.
    row.cells.resize(std::size_t(mColumnIds.size()));
    const AlertState alert = mAlerts ? mAlerts->state(device.ID()) : AlertState();
    row.background = AlertColours::background(alert.severity());
    for (int j = 0; j < mColumnIds.size(); ++j) {
        Cell &cell = row.cells[std::size_t(j)];
        switch (mColumnIds.at(j)) {
        case IPAddress:
            cell.text = device.IP();
            cell.colour = kBlue;
            cell.sortKey = IPSortKey(device.IP());
            break;
        case SystemName:
            cell.text = device.SysName();
            break;
        case Description:
            cell.text = device.SysDescription();
            // Stored on the row for descriptionLineBreaks, counted from the raw text before data()
            // turns carriage returns into line feeds.
            row.lineBreaks = CountLineBreaks(cell.text);
            break;
        case Contact:
            cell.text = device.SysContact();
            cell.colour = kBlue;
            break;
        case Location:
            cell.text = device.SysLocation();
            cell.colour = kBlue;
            break;
        case UpTime:
            cell.text = device.UpTime();
            cell.sortKey = ToDaySerial(device.LastBoot());
            break;
        case LastBoot:
            cell.text = FormatShortDateTime(device.LastBoot());
            cell.sortKey = ToDaySerial(device.LastBoot());
            break;
        case MachineType:
            cell.text = QLatin1Char(' ') + device.Vendor();
            break;
        case TypeIcon:
            cell.picture = mPictures.vendorIconKey(device.SysObjectID());
            cell.sortKey = device.Vendor();
            break;
        case Load:
            cell.text = FormatLoad(device.CurrentLoad());
            cell.sortKey = int(device.CurrentLoad());
            break;
        case Processors:
            cell.text = QString::number(device.Processors());
            break;
        case SystemOID:
            cell.text = device.SysObjectID();
            break;
        case LastError:
            cell.text = device.LastError();
            cell.colour = kRed;
            break;
        case ResponseTime:
            cell.text = device.ResponseTimeString();
            cell.colour = device.ResponseTime() < 0 ? kRed : kBlack;
            cell.sortKey = int(device.ResponseTime());
            break;
        case MaxLoadToday:
            if (device.MaxLoadTime().isValid()) {
                cell.text = QString::number(device.MaxLoadToday()) + QStringLiteral(" % at ")
                            + device.MaxLoadTime().time().toString(QStringLiteral("h:mm AP"));
                cell.sortKey = int(device.MaxLoadToday());
            } else {
                cell.text.clear();
                // -1 puts a device with no recorded maximum below any recorded maximum of 0 or
                // more.
                cell.sortKey = -1;
            }
            break;
        case Status:
            cell.picture = device.Active() ? QStringLiteral("Up") : QStringLiteral("Down");
            // The status sorts as the text "Up" or "Down", so with order 1 the Up rows go to the
            // top.
            cell.sortKey = cell.picture;
            break;
        case Community:
            cell.text = device.Community();
            cell.colour = kBlue;
            break;
        case NextPoll:
            cell.text = FormatShortDateTime(device.NextPoll());
            cell.sortKey = ToDaySerial(device.NextPoll());
            break;
        case LoadBar:
            cell.text = FormatLoad(device.CurrentLoad());
            // A negative load gives the empty bar -1; above 100 the bar is capped while the text
            // keeps the real value, so a load of 130 fills the bar completely.
            cell.bar = device.CurrentLoad() < 0 ? qint16(-1) : std::min<qint16>(device.CurrentLoad(), 100);
            cell.sortKey = int(device.CurrentLoad());
            break;
        case Alert:
            cell.text = AlertEvaluator::severityText(alert.severity());
            if (alert.active() && alert.acknowledged)
                cell.text += QStringLiteral(" (acknowledged)");
            // Maintenance stands alone when the severity gives no text, and is added in brackets
            // otherwise.
            if (mAlerts && mAlerts->inMaintenance(device.ID()))
                cell.text += cell.text.isEmpty() ? QStringLiteral("maintenance") : QStringLiteral(" (maintenance)");
            cell.sortKey = AlertEvaluator::urgency(alert.severity());
            break;
        case DeviceProfile:
            cell.text = device.DeviceProfileName();
            break;
        default: // the processor number column and unknown ids stay empty
            break;
        }
    }
}

void DeviceGridModel::removeDeviceRow(qint32 id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    mRows.erase(mRows.begin() + row);
    mRowOfKey.remove(id);
    // Every index entry above the removed row moves up one, keeping the hash equal to the vector
    // without a full rebuild.
    for (auto it = mRowOfKey.begin(); it != mRowOfKey.end(); ++it) {
        if (it.value() > row)
            --it.value();
    }
    endRemoveRows();
}

void DeviceGridModel::removeDeviceRows(const QSet<qint32> &ids)
{
    // A single id takes the per-row path with its incremental index update.
    if (ids.size() == 1) {
        removeDeviceRow(*ids.cbegin());
        return;
    }
    // From the bottom up, one removal per run of neighbouring rows.
    int row = int(mRows.size()) - 1;
    while (row >= 0) {
        if (!ids.contains(mRows[std::size_t(row)].key)) {
            --row;
            continue;
        }
        const int last = row;
        // The run grows upwards while the row above is in the set too; going bottom-up keeps
        // unvisited rows in place, so keys at rows 1, 2 and 4 of six give two removals, 4 then
        // 1..2.
        while (row > 0 && ids.contains(mRows[std::size_t(row - 1)].key))
            --row;
        beginRemoveRows(QModelIndex(), row, last);
        mRows.erase(mRows.begin() + row, mRows.begin() + last + 1);
        endRemoveRows();
        --row;
    }
    // The hash is stale during the loop and rebuilt once here; ids without a row are simply never
    // met.
    rebuildIndex();
}

qint32 DeviceGridModel::rowKey(int row) const
{
    return row >= 0 && row < int(mRows.size()) ? mRows[std::size_t(row)].key : 0;
}

int DeviceGridModel::descriptionLineBreaks(int row) const
{
    if (row < 0 || row >= int(mRows.size()) || !mColumnIds.contains(GridColumns::Description))
        return 0;
    return mRows[std::size_t(row)].lineBreaks;
}

int DeviceGridModel::CountLineBreaks(const QString &text)
{
    const auto carriageReturns = text.count(QLatin1Char('\r'));
    // Counting carriage returns first keeps a CRLF pair from counting twice: "a\r\nb\r\nc" gives
    // 2, "a\nb" gives 1.
    return int(carriageReturns > 0 ? carriageReturns : text.count(QLatin1Char('\n')));
}

template <typename Less>
void DeviceGridModel::reorder(Less less)
{
    // Views are told before persistentIndexList is read and again after the indexes are moved, as
    // the layout change protocol requires.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> order(mRows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return less(mRows[std::size_t(a)], mRows[std::size_t(b)]); });
    std::vector<int> newRowOf(mRows.size());
    std::vector<Row> sorted;
    sorted.reserve(mRows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // newRowOf maps an old row to its new one: with order 2, 0, 1 the old row 2 becomes row 0,
        // old 0 row 1 and old 1 row 2.
        newRowOf[std::size_t(order[i])] = int(i);
        sorted.push_back(std::move(mRows[std::size_t(order[i])]));
    }
    mRows = std::move(sorted);
    rebuildIndex();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after << index(newRowOf[std::size_t(old.row())], old.column());
    // Persistent indexes, such as the selection and the current cell, follow their devices to the
    // new rows.
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DeviceGridModel::sortByKeys(int column, int order)
{
    if (column < 0 || column >= mColumnIds.size() || order == 0)
        return;
    const auto j = std::size_t(column);
    // A negative comparison puts A above B: with order 1 the larger key goes up.
    reorder([j, order](const Row &a, const Row &b) {
        // With order 1, keys 5 and 3 give c = 1 and result -1, so 5 goes above 3; equal keys
        // return false and the stable sort keeps them in place. A keyless cell counts as smallest.
        const int c = compareKeys(a.cells[j].sortKey, b.cells[j].sortKey);
        if (c == 0)
            return false;
        const int result = c < 0 ? order : -order;
        return result < 0;
    });
}

void DeviceGridModel::sortByText(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= mColumnIds.size())
        return;
    const auto j = std::size_t(column);
    QCollator collator;
    // Numeric mode puts "port2" before "port10"; case is ignored. Equal texts are less in neither
    // direction, so ties keep their order.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    reorder([&](const Row &a, const Row &b) {
        const int c = collator.compare(a.cells[j].text, b.cells[j].text);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
}

void DeviceGridModel::rebuildIndex()
{
    mRowOfKey.clear();
    mRowOfKey.reserve(qsizetype(mRows.size()));
    for (std::size_t i = 0; i < mRows.size(); ++i)
        mRowOfKey.insert(mRows[i].key, int(i));
}

int DeviceGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mRows.size());
}

int DeviceGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mColumnIds.size());
}

QVariant DeviceGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(mRows.size()) || index.column() >= mColumnIds.size())
        return {};
    const Cell &cell = mRows[std::size_t(index.row())].cells[std::size_t(index.column())];
    const GridColumns::Column &column = GridColumns::column(mColumnIds.at(index.column()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        QString text = cell.text;
        // CRLF is replaced before a lone CR so a pair becomes one line feed, not two: "a\r\nb\rc"
        // shows as three lines.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    }
    case Qt::ToolTipRole:
        return cell.text.isEmpty() ? QVariant() : QVariant(cell.text);
    case Qt::AccessibleTextRole:
        // A picture's words, for exports and screen readers: "Up" or "Down",
        // the vendor of a type icon.
        switch (mColumnIds.at(index.column())) {
        case GridColumns::TypeIcon:
        case GridColumns::Status:
            return cell.sortKey;
        default:
            return cell.text.isEmpty() ? QVariant() : QVariant(cell.text);
        }
    case Qt::ForegroundRole:
        return cell.colour.isValid() ? QVariant(cell.colour) : QVariant();
    case Qt::BackgroundRole:
        return mRows[std::size_t(index.row())].background;
    case Qt::TextAlignmentRole:
        return column.columnCentred ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case SortKeyRole:
        return cell.sortKey;
    case BarRole:
        // -2 marks a cell without a bar and gives an invalid value, so the delegate paints an
        // ordinary cell; -1 and 0..100 go out as the percent.
        return cell.bar >= -1 ? QVariant(int(cell.bar)) : QVariant();
    case PictureRole:
        // The cell holds only a picture key; the pixmap comes from GridPictures on each read.
        return cell.picture.isEmpty() ? QVariant() : QVariant(mPictures.picture(cell.picture));
    default:
        return {};
    }
}

bool DeviceGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    Row &row = mRows[std::size_t(index.row())];
    const QString text = value.toString();
    // Only the text changes; sort key, colour and picture keep their last written values until
    // FillDeviceRow rewrites the row.
    row.cells[std::size_t(index.column())].text = text;
    Q_EMIT dataChanged(index, index);
    // The signal names the column by id, not position, so a receiver need not know the column
    // order.
    Q_EMIT cellEdited(row.key, mColumnIds.at(index.column()), text);
    return true;
}

QVariant DeviceGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == RowKeyRole)
            return rowKey(section);
        return {};
    }
    if (section < 0 || section >= mColumnIds.size())
        return {};
    const GridColumns::Column &column = GridColumns::column(mColumnIds.at(section));
    switch (role) {
    case Qt::DisplayRole:
        return column.caption;
    case Qt::ForegroundRole:
        return column.editable ? kBlue : kBlack;
    case Qt::TextAlignmentRole:
        return QVariant(Qt::AlignCenter);
    case ColumnIdRole:
        return mColumnIds.at(section);
    default:
        return {};
    }
}

Qt::ItemFlags DeviceGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (GridColumns::column(columnId(index.column())).editable)
        flags |= Qt::ItemIsEditable;
    return flags;
}
