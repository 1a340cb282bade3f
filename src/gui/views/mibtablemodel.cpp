/*
 * Holds the grid as rows of cells. Row 0 is the heading row and never reaches the view as data:
 * rowCount is Rows() - 1, data reads one row further down, and headerData reads row 0. Every
 * column carries an id from mNextColumnId that moves with it, so the control can key widths,
 * objects and re-reads by id. Shape changes reset the model, while cell writes report through
 * notifyChanged as dataChanged or headerDataChanged. Rows are ordered by the user's header sort,
 * which is found by heading text, and then by each column's ColSort. Sorting moves rows as a
 * layout change and remaps the view's persistent indexes.
 */
#include "gui/views/mibtablemodel.h"

#include <QFont>

#include <algorithm>
#include <numeric>

namespace {

// Any code outside the nine named ones, such as AlignGeneral, aligns numbers right and text left,
// both vertically centred.
Qt::Alignment toQt(int code, bool numeric)
{
    switch (code) {
    case MibGridCodes::AlignLeftTop: return Qt::AlignLeft | Qt::AlignTop;
    case MibGridCodes::AlignLeftCenter: return Qt::AlignLeft | Qt::AlignVCenter;
    case MibGridCodes::AlignLeftBottom: return Qt::AlignLeft | Qt::AlignBottom;
    case MibGridCodes::AlignCenterTop: return Qt::AlignHCenter | Qt::AlignTop;
    case MibGridCodes::AlignCenterCenter: return Qt::AlignCenter;
    case MibGridCodes::AlignCenterBottom: return Qt::AlignHCenter | Qt::AlignBottom;
    case MibGridCodes::AlignRightTop: return Qt::AlignRight | Qt::AlignTop;
    case MibGridCodes::AlignRightCenter: return Qt::AlignRight | Qt::AlignVCenter;
    case MibGridCodes::AlignRightBottom: return Qt::AlignRight | Qt::AlignBottom;
    default: return (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }
}

QFont boldFont()
{
    QFont font;
    font.setBold(true);
    return font;
}

} // namespace

MibTableModel::MibTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    setCols(1);
    setRows(1);
    // The index column is named and headed "Index" from the start.
    mColumns[0].object = QStringLiteral("Index");
    mCells[0].cells[0].text = QStringLiteral("Index");
}

MibTableModel::~MibTableModel() = default;

// ---- shape -------------------------------------------------------------

void MibTableModel::setRows(int rows)
{
    // The heading row is always kept. Shrinking drops rows from the bottom; new rows get one empty
    // cell per column.
    rows = std::max(1, rows);
    beginResetModel();
    const size_t old = mCells.size();
    mCells.resize(size_t(rows));
    for (size_t r = old; r < mCells.size(); ++r)
        mCells[r].cells.resize(size_t(mColumns.size()));
    endResetModel();
}

void MibTableModel::setCols(int cols)
{
    // The index column is always kept. Shrinking drops columns from the right; each new column
    // gets a fresh id and default settings.
    cols = std::max(1, cols);
    beginResetModel();
    const qsizetype old = mColumns.size();
    mColumns.resize(cols);
    for (qsizetype c = old; c < cols; ++c) {
        mColumns[c] = ColumnInfo();
        mColumns[c].id = mNextColumnId++;
    }
    for (GridRow &row : mCells)
        row.cells.resize(size_t(cols));
    endResetModel();
}

int MibTableModel::AddRow()
{
    setRows(Rows() + 1);
    return Rows() - 1;
}

int MibTableModel::AddColumn()
{
    setCols(Cols() + 1);
    return Cols() - 1;
}

// Drops every data row and starts a fresh heading row. All columns get new ids, and their headings
// start as the object names.
void MibTableModel::resetColumns(const QStringList &objects)
{
    beginResetModel();
    mColumns.clear();
    mCells.assign(1, GridRow());
    ColumnInfo index;
    index.id = mNextColumnId++;
    index.object = QStringLiteral("Index");
    mColumns.append(index);
    for (const QString &object : objects) {
        ColumnInfo info;
        info.id = mNextColumnId++;
        info.object = object;
        mColumns.append(info);
    }
    mCells[0].cells.resize(size_t(mColumns.size()));
    for (qsizetype c = 0; c < mColumns.size(); ++c)
        mCells[0].cells[size_t(c)].text = mColumns[c].object;
    endResetModel();
}

void MibTableModel::setTableIndices(const QStringList &indices)
{
    beginResetModel();
    mCells.resize(1);
    // resize(1) keeps only the heading row before the new rows are appended.
    mCells.reserve(size_t(indices.size()) + 1);
    for (const QString &index : indices) {
        GridRow row;
        row.index = index;
        row.cells.resize(size_t(mColumns.size()));
        row.cells[0].text = index;
        // Sorts and compares by number when the whole index is an integer: "12" becomes 12, while
        // "1.3" stays text.
        row.cells[0].raw = indexValue(index);
        mCells.push_back(std::move(row));
    }
    endResetModel();
}

QVariant MibTableModel::indexValue(const QString &index)
{
    bool numeric = false;
    const qlonglong n = index.toLongLong(&numeric);
    return numeric ? QVariant(n) : QVariant(index);
}

QString MibTableModel::tableIndex(int row) const
{
    // Row 0 and out-of-range rows have no index.
    return row > 0 && row < Rows() ? mCells[size_t(row)].index : QString();
}

int MibTableModel::rowOfIndex(const QString &index) const
{
    // Rows with no index, such as added rows, are never matched.
    if (index.isEmpty())
        return -1;
    for (int r = 1; r < Rows(); ++r)
        if (mCells[size_t(r)].index == index)
            return r;
    return -1;
}

// ---- cells -------------------------------------------------------------

QVariant MibTableModel::Cell(CellSetting setting, int row, int col) const
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols())
        return {};
    const GridCell &cell = mCells[size_t(row)].cells[size_t(col)];
    switch (setting) {
    case CellText: return cell.text;
    case CellRawValue: return cell.raw;
    case CellPicture: return cell.picture;
    // A cell alignment below 0 means unset, and the column's alignment applies.
    case CellAlignment: return cell.alignment >= 0 ? cell.alignment : mColumns[col].alignment;
    // Reads black when no colour was set; the view, by contrast, gets no value and uses its
    // palette.
    case CellForeColor: return cell.foreColor.isValid() ? cell.foreColor : QColor(Qt::black);
    case CellFontBold: return cell.bold;
    case CellFloodPercent: return cell.flood;
    case CellFloodColor: return cell.floodColor;
    }
    return {};
}

void MibTableModel::setCell(CellSetting setting, int row, int col, const QVariant &value)
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols())
        return;
    GridCell &cell = mCells[size_t(row)].cells[size_t(col)];
    switch (setting) {
    case CellText: cell.text = value.toString(); break;
    case CellRawValue: cell.raw = value; break;
    case CellPicture: cell.picture = value; break;
    case CellAlignment: cell.alignment = value.toInt(); break;
    case CellForeColor: cell.foreColor = value.value<QColor>(); break;
    case CellFontBold: cell.bold = value.toBool(); break;
    // Flood values are kept within 0..100 whatever is passed in.
    case CellFloodPercent: cell.flood = std::clamp(value.toDouble(), 0.0, 100.0); break;
    case CellFloodColor: cell.floodColor = value.value<QColor>(); break;
    }
    notifyChanged(row, col, row, col);
}

QString MibTableModel::TextMatrix(int row, int col) const
{
    return Cell(CellText, row, col).toString();
}

// Changes the text without a signal; the caller reports the changed range afterwards.
void MibTableModel::writeText(int row, int col, const QString &text)
{
    if (row >= 0 && row < Rows() && col >= 0 && col < Cols())
        mCells[size_t(row)].cells[size_t(col)].text = text;
}

void MibTableModel::setColumnValues(int col, const QHash<QString, MibTableWalker::Cell> &values)
{
    if (col < 0 || col >= Cols())
        return;
    for (size_t r = 1; r < mCells.size(); ++r) {
        const auto found = values.constFind(mCells[r].index);
        // Rows with no index, and indices missing from the answer, keep their previous text and
        // value.
        if (found == values.constEnd() || mCells[r].index.isEmpty())
            continue;
        GridCell &cell = mCells[r].cells[size_t(col)];
        cell.text = found->text;
        cell.raw = found->raw;
    }
    notifyChanged(1, col, Rows() - 1, col);
}

void MibTableModel::notifyChanged(int row1, int col1, int row2, int col2)
{
    // An empty or reversed range reports nothing.
    if (row2 < row1 || col2 < col1)
        return;
    // Grid rows become view rows minus one. Rows 0..5 emit dataChanged for view rows 0..4, plus
    // headerDataChanged because row 0 is included.
    if (row2 >= 1)
        Q_EMIT dataChanged(index(std::max(0, row1 - 1), col1), index(row2 - 1, col2));
    if (row1 == 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, col1, col2);
}

// ---- columns -----------------------------------------------------------

int MibTableModel::ColAlignment(int col) const
{
    return col >= 0 && col < Cols() ? mColumns[col].alignment : AlignGeneral;
}

void MibTableModel::setColAlignment(int col, int alignment)
{
    if (col < 0 || col >= Cols())
        return;
    mColumns[col].alignment = alignment;
    // Only data rows change; the heading keeps its fixed centred alignment.
    notifyChanged(1, col, Rows() - 1, col);
}

int MibTableModel::ColSort(int col) const
{
    return col >= 0 && col < Cols() ? mColumns[col].sort : SortNone;
}

void MibTableModel::setColSort(int col, int order)
{
    // No signal is sent; the key takes effect at the next Sort.
    if (col >= 0 && col < Cols())
        mColumns[col].sort = order;
}

QString MibTableModel::ColObject(int col) const
{
    return col >= 0 && col < Cols() ? mColumns[col].object : QString();
}

int MibTableModel::columnId(int col) const
{
    return col >= 0 && col < Cols() ? mColumns[col].id : 0;
}

int MibTableModel::columnOfId(int id) const
{
    for (qsizetype c = 0; c < mColumns.size(); ++c)
        if (mColumns[c].id == id)
            return int(c);
    return -1;
}

void MibTableModel::setColPosition(int col, int position)
{
    if (col < 0 || col >= Cols())
        return;
    position = std::clamp(position, 0, Cols() - 1);
    if (col == position)
        return;
    beginResetModel();
    // The heading row's cells move with the column, as do the column's settings and id.
    mColumns.move(col, position);
    for (GridRow &row : mCells) {
        GridCell cell = std::move(row.cells[size_t(col)]);
        row.cells.erase(row.cells.begin() + col);
        row.cells.insert(row.cells.begin() + position, std::move(cell));
    }
    endResetModel();
}

// ---- sort and clip -----------------------------------------------------

std::optional<double> MibTableModel::numberOf(const GridCell &cell)
{
    // A bar shows the cell's share: that is what the user sees and compares.
    if (cell.floodColor.isValid())
        return cell.flood;
    const QString text = cell.text.trimmed();
    // Only text that starts with a digit, or with "-" followed by a digit, counts as a number.
    // "n/a" and "-" do not.
    if (text.isEmpty() || !(text.at(0).isDigit() || (text.size() > 1 && text.at(0) == u'-' && text.at(1).isDigit())))
        return std::nullopt;
    // "9.4 Kbytes" is worth its raw kilobytes; "37 %" its leading number.
    bool ok = false;
    // A numeric raw value takes precedence over the displayed text.
    switch (cell.raw.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return cell.raw.toDouble();
    default:
        break;
    }
    // Otherwise the first space-separated word is parsed: "37 %" gives 37, while "12abc" gives no
    // number.
    const double value = text.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

int MibTableModel::compareForUser(const GridCell &a, const GridCell &b)
{
    const std::optional<double> x = numberOf(a);
    const std::optional<double> y = numberOf(b);
    if (x && y)
        return *x < *y ? -1 : *x > *y ? 1 : 0;
    // A number against a word puts the number first, before the order is applied.
    if (x || y)
        return x ? -1 : 1; // numbers before words
    // Two words compare case-insensitively.
    return a.text.compare(b.text, Qt::CaseInsensitive);
}

void MibTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= Cols()) {
        mUserSortHeading = QString();
        return;
    }
    // The sort is remembered by heading text, not position. It therefore follows the column
    // through moves and reloads for as long as that text matches.
    mUserSortHeading = mCells[0].cells[size_t(column)].text;
    // An empty heading is stored as an empty but non-null string, keeping it apart from the null
    // string that clears the sort.
    if (mUserSortHeading.isNull())
        mUserSortHeading = QStringLiteral("");
    mUserSortOrder = order;
    Sort();
}

int MibTableModel::userSortColumn() const
{
    if (!hasUserSort())
        return -1;
    for (int c = 0; c < Cols(); ++c)
        if (mCells[0].cells[size_t(c)].text == mUserSortHeading)
            return c;
    return -1;
}

void MibTableModel::Sort()
{
    QList<int> keys;
    for (int c = 0; c < Cols(); ++c)
        if (mColumns[c].sort != SortNone)
            keys << c;
    const int userColumn = userSortColumn();
    // Fewer than two data rows leave nothing to order.
    if ((keys.isEmpty() && userColumn < 0) || Rows() < 3)
        return;
    auto less = [&](const GridRow &a, const GridRow &b) {
        if (userColumn >= 0) {
            // A row that stands for no table row (totals) stays at the bottom.
            if (a.index.isEmpty() != b.index.isEmpty())
                return b.index.isEmpty();
            int result = compareForUser(a.cells[size_t(userColumn)], b.cells[size_t(userColumn)]);
            // Descending flips the comparison but not the rule that keeps totals at the bottom.
            if (mUserSortOrder == Qt::DescendingOrder)
                result = -result;
            if (result != 0)
                return result < 0;
        }
        // The ColSort keys break ties, left to right, after the user's column.
        for (int c : keys) {
            const QString &x = a.cells[size_t(c)].text;
            const QString &y = b.cells[size_t(c)].text;
            int result = 0;
            const int sort = mColumns[c].sort;
            switch (sort) {
            case SortGenericAscending:
            case SortGenericDescending: {
                bool nx = false, ny = false;
                const double dx = x.toDouble(&nx), dy = y.toDouble(&ny);
                // Generic compares as numbers only when both texts parse completely; otherwise it
                // compares locale-aware.
                result = nx && ny ? (dx < dy ? -1 : dx > dy ? 1 : 0) : x.localeAwareCompare(y);
                break;
            }
            case SortNumericAscending:
            case SortNumericDescending: {
                // Numeric sorting treats text that does not parse as 0.
                const double dx = x.toDouble(), dy = y.toDouble();
                result = dx < dy ? -1 : dx > dy ? 1 : 0;
                break;
            }
            case SortStringNoCaseAscending:
            case SortStringNoCaseDescending:
                result = x.compare(y, Qt::CaseInsensitive);
                break;
            default:
                // Any other code compares case-sensitively.
                result = x.compare(y, Qt::CaseSensitive);
                break;
            }
            if (sort == SortGenericDescending || sort == SortNumericDescending || sort == SortStringNoCaseDescending
                || sort == SortStringDescending)
                result = -result;
            if (result != 0)
                return result < 0;
        }
        // Rows that are fully equal return false, so stable_sort keeps their previous order.
        return false;
    };
    // Rows move as a layout change, so the views keep what was selected.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The order holds grid rows 1..n; the heading row is left out and put back first.
    std::vector<int> order(mCells.size() - 1);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i) + 1;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return less(mCells[size_t(a)], mCells[size_t(b)]); });
    // Maps each old grid row to its new one: if old row 3 sorts first, newRowOf[3] is 1.
    std::vector<int> newRowOf(mCells.size());
    std::vector<GridRow> sorted;
    sorted.reserve(mCells.size());
    sorted.push_back(std::move(mCells[0]));
    for (size_t i = 0; i < order.size(); ++i) {
        newRowOf[size_t(order[i])] = int(i) + 1;
        sorted.push_back(std::move(mCells[size_t(order[i])]));
    }
    mCells = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after << index.sibling(newRowOf[size_t(index.row()) + 1] - 1, index.column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString MibTableModel::Clip(int row1, int col1, int row2, int col2) const
{
    // Either corner may come first. Negative starts are clamped to 0, and ends past the grid stop
    // at its last row or column.
    const int r1 = std::max(0, std::min(row1, row2)), r2 = std::max(row1, row2);
    const int c1 = std::max(0, std::min(col1, col2)), c2 = std::max(col1, col2);
    QStringList lines;
    for (int r = r1; r <= r2 && r < Rows(); ++r) {
        QStringList cells;
        // A heading of two lines stays on the one line of its row.
        for (int c = c1; c <= c2 && c < Cols(); ++c)
            cells << QString(mCells[size_t(r)].cells[size_t(c)].text)
                         .replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                         .replace(QLatin1Char('\n'), QLatin1Char(' '))
                         .replace(QLatin1Char('\r'), QLatin1Char(' '));
        lines << cells.join(QLatin1Char('\t'));
    }
    // There is no trailing CR after the last row.
    return lines.join(QLatin1Char('\r'));
}

// ---- the view's side ---------------------------------------------------

int MibTableModel::rowCount(const QModelIndex &parent) const
{
    // The heading row is not counted as a view row.
    return parent.isValid() ? 0 : Rows() - 1;
}

int MibTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Cols();
}

QVariant MibTableModel::cellData(const GridCell &cell, int col, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return cell.text;
    case RawRole:
        return cell.raw;
    case Qt::DecorationRole:
        return cell.picture;
    case Qt::TextAlignmentRole: {
        const int code = cell.alignment >= 0 ? cell.alignment : mColumns[col].alignment;
        bool numeric = false;
        // The text must parse whole as a number for general alignment to go right: "42" aligns
        // right, "37 %" aligns left.
        cell.text.toDouble(&numeric);
        return QVariant::fromValue(toQt(code, numeric));
    }
    case Qt::ForegroundRole:
        // An unset colour returns no value, so the view falls back to its palette.
        return cell.foreColor.isValid() ? QVariant(cell.foreColor) : QVariant();
    case Qt::FontRole:
        return cell.bold ? QVariant(boldFont()) : QVariant();
    case FloodRole:
        return cell.flood;
    case FloodColorRole:
        return cell.floodColor;
    default:
        return {};
    }
}

QVariant MibTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // One is added to skip the heading row.
    return cellData(mCells[size_t(index.row()) + 1].cells[size_t(index.column())], index.column(), role);
}

QVariant MibTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections get the base class's answer.
    if (orientation != Qt::Horizontal || section < 0 || section >= Cols())
        return QAbstractTableModel::headerData(section, orientation, role);
    const GridCell &heading = mCells[0].cells[size_t(section)];
    switch (role) {
    case Qt::DisplayRole:
        // Headings may break their line with CR LF; the header breaks at LF only.
        return QString(heading.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    case Qt::FontRole:
        return heading.bold ? QVariant(boldFont()) : QVariant();
    case Qt::TextAlignmentRole:
        // Headings are always centred, whatever the column's alignment.
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::InitialSortOrderRole:
        // Numbers come largest first, so the busiest process is one click away.
        return Rows() > 1 && numberOf(mCells[1].cells[size_t(section)]) ? int(Qt::DescendingOrder)
                                                                        : int(Qt::AscendingOrder);
    default:
        return {};
    }
}
