#pragma once

#include "core/network/snmpcontrol.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <memory>

class QTableView;

// Walks columns of one SNMP table into a grid, one row per table index.
//
// Set-up: HostAddress, Community, DeviceName, MIBName, RowLimit (0 = all
// rows), then LoadColumns("MODULE:object,MODULE:object,..."). The object names
// come from a built-in table that covers the drill-down windows' tables
// (CISCO-PROCESS-MIB processes, HOST-RESOURCES-MIB software and processors,
// LanMgr-Mib-II-MIB services and sessions). Columns are walked with GetBulk
// over v2c and GetNext over v1, all at once.
//
// The grid follows the classic flex-grid model: row 0 holds the column
// headings, column 0 the table index (headed "Index"); Rows and Cols count
// them. Each cell keeps a display text beside its raw value (a number for
// numeric objects, else the text), plus picture, alignment, text colour,
// bold and a flood bar (percentage and colour).
//
// Events, in this order for a load: Busy(true); when every column has been
// walked, FormatCell for each cell, ColumnCaption for each column (the
// handler may replace the text it is given); Busy(false), after which Failed
// and FailureText tell how it went. RefreshColumn re-reads one column the same
// way (Busy, FormatCell for that column, Busy) and may be called several times
// in a row: the re-reads run one after another.
class MibTableControl : public QWidget
{
    Q_OBJECT

public:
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

    explicit MibTableControl(QWidget *parent = nullptr);
    ~MibTableControl() override;

    // Set-up.
    QString HostAddress() const { return mHostAddress; }
    void setHostAddress(const QString &address) { mHostAddress = address; }
    QString Community() const { return mCommunity; }
    void setCommunity(const QString &community) { mCommunity = community; }
    QString DeviceName() const { return mDeviceName; }
    void setDeviceName(const QString &name) { mDeviceName = name; }
    QString MIBName() const { return mMIBName; }
    void setMIBName(const QString &name) { mMIBName = name; }
    // Most rows to read per column; 0 reads the whole table.
    int RowLimit() const { return mRowLimit; }
    void setRowLimit(int rows) { mRowLimit = rows < 0 ? 0 : rows; }

    // Transport, copied from the settings by the owner.
    quint16 Port() const { return mPort; }
    void setPort(quint16 port) { mPort = port; }
    SnmpControl::Version SnmpVersion() const { return mVersion; }
    void setSnmpVersion(SnmpControl::Version version) { mVersion = version; }
    int Timeout() const { return mTimeout; }
    void setTimeout(int milliseconds) { mTimeout = milliseconds; }
    int Retries() const { return mRetries; }
    void setRetries(int retries) { mRetries = retries; }

    void LoadColumns(const QString &columns);
    void RefreshColumn(int col);

    bool Failed() const { return mFailed; }
    QString FailureText() const { return mFailureText; }
    bool IsBusy() const { return mBusy; }

    // Grid.
    int Rows() const { return int(mCells.size()); }
    void setRows(int rows);
    int Cols() const { return int(mColumns.size()); }
    void setCols(int cols);
    int Row() const { return mRow; }
    void setRow(int row);
    int Col() const { return mCol; }
    void setCol(int col);
    int RowSel() const { return mRowSel; }
    void setRowSel(int row);
    int ColSel() const { return mColSel; }
    void setColSel(int col);

    QVariant Cell(CellSetting setting, int row, int col) const;
    void setCell(CellSetting setting, int row, int col, const QVariant &value);
    QString TextMatrix(int row, int col) const { return Cell(CellText, row, col).toString(); }
    void setTextMatrix(int row, int col, const QString &text) { setCell(CellText, row, col, text); }
    QVariant CellData(int row, int col) const { return Cell(CellRawValue, row, col); }
    void setCellData(int row, int col, const QVariant &raw) { setCell(CellRawValue, row, col, raw); }

    int ColWidth(int col) const;
    void setColWidth(int col, int width);
    int ColAlignment(int col) const;
    void setColAlignment(int col, int alignment);
    int ColSort(int col) const;
    void setColSort(int col, int order);
    // Moves column col to position; the columns between shift by one.
    void setColPosition(int col, int position);
    // The object a column was read from ("Index" for column 0, empty for added columns).
    QString ColObject(int col) const;

    // Sorts the data rows by every column that has a ColSort, left to right.
    void Sort();
    // Fits the width of the columns from col1 to col2 (-1: the last) to their contents.
    void AutoSize(int col1, int col2 = -1);
    // Adds a row at the bottom (or a column at the right) and returns its index.
    int AddRow();
    int AddColumn();
    // Text of the selection Row..RowSel x Col..ColSel: cells separated by tabs, rows by CR.
    QString Clip() const;
    // The inner grid, for printing and export.
    QTableView *Grid() const;

Q_SIGNALS:
    void Busy(bool busy);
    void FormatCell(int row, int col, const QVariant &rawValue, QString &text);
    void ColumnCaption(int col, int row, QString &caption);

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
        QString object; // "Index", an object name, or empty for added columns
        const void *definition = nullptr;
        int alignment = AlignGeneral;
        int sort = SortNone;
    };
    struct Walk;
    class Model;
    class Delegate;

    void startLoad();
    void startWalk(int columnId);
    void sendNext(Walk &walk);
    void onBulkReply(const QString &host, const QString &tag, int code, const QString &status,
                     const QList<SnmpControl::VarBind> &bindings);
    void walksFinished();
    void finishLoad();
    void finishRefresh(int columnId);
    void fail(const QString &text);
    void processQueue();
    int columnById(int id) const;
    void cellsChanged(int row1, int col1, int row2, int col2);
    void layoutChanged();
    void syncSelectionToView();
    QString displayText(const ColumnInfo &column, const SnmpControl::VarBind &binding, QVariant *raw) const;
    void prepareSnmp();

    QString mHostAddress, mCommunity, mDeviceName, mMIBName;
    int mRowLimit = 0;
    quint16 mPort = 161;
    SnmpControl::Version mVersion = SnmpControl::Version::V2c;
    int mTimeout = 2500;
    int mRetries = 2;

    bool mFailed = false;
    QString mFailureText;
    bool mBusy = false;

    QVector<QVector<GridCell>> mCells; // [row][col], row 0 = headings
    QVector<ColumnInfo> mColumns;
    QVector<QString> mRowIndex; // table index of each row (row 0 empty)
    QVector<int> mWidths;
    int mNextColumnId = 1;
    int mRow = 0, mCol = 0, mRowSel = 0, mColSel = 0;

    // The job in progress: a full load (refreshColumnId 0) or one column.
    std::vector<std::unique_ptr<Walk>> mWalks;
    int mRefreshColumnId = 0;
    QList<int> mRefreshQueue;
    quint64 mGeneration = 0;

    std::unique_ptr<SnmpControl> mSnmp;
    Model *mModel = nullptr;
    QTableView *mView = nullptr;
    bool mSyncingSelection = false;
};
