#pragma once

#include "core/mibtables/mibtablewalker.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

// Codes of the flex-grid members, shared by the model and the control.
struct MibGridCodes {
    // Cell settings for Cell / setCell.
    enum CellSetting {
        CellText,
        CellRawValue,
        CellPicture,      // QPixmap or QIcon
        CellAlignment,    // flex-grid code, see Alignment
        CellForeColor,    // QColor
        CellFontBold,     // bool
        CellFloodPercent, // double, 0 to 100
        CellFloodColor,   // QColor
    };
    // Flex-grid alignment codes.
    enum Alignment {
        AlignLeftTop, AlignLeftCenter, AlignLeftBottom,
        AlignCenterTop, AlignCenterCenter, AlignCenterBottom,
        AlignRightTop, AlignRightCenter, AlignRightBottom,
        AlignGeneral, // numbers right, text left
    };
    // Flex-grid sort orders for ColSort.
    enum SortOrder {
        SortNone, SortGenericAscending, SortGenericDescending, SortNumericAscending, SortNumericDescending,
        SortStringNoCaseAscending, SortStringNoCaseDescending, SortStringAscending, SortStringDescending,
    };
};

// The grid of a MIB table window, in the classic flex-grid shape: grid row 0
// holds the column headings (the view's horizontal header), grid rows 1 and
// on are the view's rows 0 and on; column 0 is the table index. Each cell
// keeps a display text beside its raw value, plus picture, alignment, text
// colour, bold and a flood bar (percentage and colour). Every column has a
// stable id, the object it was read from ("Index" for column 0, empty for
// columns added later), an alignment and a sort order; every data row keeps
// the table index it was read for, so a re-read column finds its rows after
// sorts and moves.
//
// Changes of single cells raise dataChanged (or headerDataChanged for row 0);
// changes of shape (rows, columns, sort, column moves) reset the model.
class MibTableModel : public QAbstractTableModel, public MibGridCodes
{
    Q_OBJECT

public:
    enum Role {
        RawRole = Qt::UserRole,  // the cell's raw value
        FloodRole,               // flood percentage, 0 to 100
        FloodColorRole,          // flood colour
    };

    explicit MibTableModel(QObject *parent = nullptr);
    ~MibTableModel() override;

    // Grid shape: Rows and Cols count the heading row and the index column.
    int Rows() const { return int(mCells.size()); }
    void setRows(int rows);
    int Cols() const { return int(mColumns.size()); }
    void setCols(int cols);
    int AddRow();
    int AddColumn();

    QVariant Cell(CellSetting setting, int row, int col) const;
    void setCell(CellSetting setting, int row, int col, const QVariant &value);
    QString TextMatrix(int row, int col) const;
    // Writes a cell's text without a change signal; notifyChanged tells the
    // views afterwards, once for a whole batch.
    void writeText(int row, int col, const QString &text);
    void notifyChanged(int row1, int col1, int row2, int col2);
    // Writes text and raw value of every row whose table index `values` holds
    // into column `col`, with one change signal.
    void setColumnValues(int col, const QHash<QString, MibTableWalker::Cell> &values);

    int ColAlignment(int col) const;
    void setColAlignment(int col, int alignment);
    int ColSort(int col) const;
    void setColSort(int col, int order);
    // Moves column col to position; the columns between shift by one.
    void setColPosition(int col, int position);
    QString ColObject(int col) const;
    int columnId(int col) const;
    int columnOfId(int id) const;

    // Sorts the data rows: first by the column the user chose (rows without a
    // table index, such as a totals row, then stay at the bottom), then by
    // every column that has a ColSort, left to right. The views keep their
    // selection through it.
    void Sort();

    // The user's sort (a header click): kept by the column's heading, so it
    // holds through re-read columns and reloads. A column of -1 forgets it.
    // Numbers sort as numbers (a column with bars by its bars), other cells
    // as text without case.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool hasUserSort() const { return !mUserSortHeading.isNull(); }
    // The column the user's sort is on (-1 when none or its heading is gone).
    int userSortColumn() const;
    Qt::SortOrder userSortOrder() const { return mUserSortOrder; }
    // Text of the rectangle (r1, c1)-(r2, c2): cells separated by tabs, rows by CR.
    QString Clip(int row1, int col1, int row2, int col2) const;

    // Loading: a fresh grid with the index column and one column per object,
    // headed by the object names; then the rows, one per table index.
    void resetColumns(const QStringList &objects);
    void setTableIndices(const QStringList &indices);
    QString tableIndex(int row) const;
    // Row of a table index, or -1.
    int rowOfIndex(const QString &index) const;
    // Index column's raw value: the index as a number when it is one.
    static QVariant indexValue(const QString &index);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct GridCell {
        QString text;
        QVariant raw;
        QVariant picture;
        int alignment = -1; // -1: the column's
        QColor foreColor;
        bool bold = false;
        double flood = 0;
        QColor floodColor;
    };
    struct ColumnInfo {
        int id = 0;
        QString object;
        int alignment = AlignGeneral;
        int sort = SortNone;
    };
    struct GridRow {
        QString index;
        std::vector<GridCell> cells;
    };

    QVariant cellData(const GridCell &cell, int col, int role) const;
    // Compares two cells the way a header click sorts: -1, 0 or 1.
    static int compareForUser(const GridCell &a, const GridCell &b);
    // A cell's number when it shows one.
    static std::optional<double> numberOf(const GridCell &cell);

    std::vector<GridRow> mCells; // [row], row 0 = headings
    QList<ColumnInfo> mColumns;
    int mNextColumnId = 1;
    QString mUserSortHeading; // null: no user sort
    Qt::SortOrder mUserSortOrder = Qt::AscendingOrder;
};
