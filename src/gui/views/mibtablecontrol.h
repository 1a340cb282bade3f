#pragma once

#include "core/mibtables/mibtablewalker.h"
#include "gui/views/mibtablemodel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QTableView;
class SnmpControl;

// Walks columns of one SNMP table into a grid, one row per table index.
//
// Set-up: HostAddress, Community, DeviceName, MIBName, RowLimit (0 = all
// rows), then LoadColumns("MODULE:object,MODULE:object,..."). The object
// names come from the core's MIB dictionary (core/mibtables/mibobjects.h); the
// columns are read by a MibTableWalker through the SNMP control given at
// construction, usually the monitor's shared one, with its port, version,
// time-out and retries.
//
// The grid is a MibTableModel shown in a table view (Grid()) with a flood-bar
// delegate; the flex-grid members below work on that model: row 0 holds the
// column headings, column 0 the table index (headed "Index"); Rows and Cols
// count them.
//
// Events, in this order for a load: Busy(true); when every column has been
// walked, FormatCell for each cell, ColumnCaption for each column (the
// handler may replace the text it is given); Busy(false), after which Failed
// and FailureText tell how it went (a table of which the agent serves no row
// counts as failed, with words that say so). RefreshColumn re-reads one column
// the same way (Busy, FormatCell for that column's rows, Busy) and may be
// called several times in a row: the re-reads run one after another. A load
// that fails still raises ColumnCaption, so an empty grid keeps its headings.
// A click on a heading sorts by that column (see MibTableModel::sort); the
// sort is applied again after every load and re-read, once the Busy(false)
// handlers have written their cells. The control may be deleted from inside
// any of its handlers.
class MibTableControl : public QWidget, public MibGridCodes
{
    Q_OBJECT

public:
    // `snmp` is the control every request goes through; the control copes with
    // its going away first (the table then fails to read).
    explicit MibTableControl(SnmpControl &snmp, QWidget *parent = nullptr);
    ~MibTableControl() override;

    // Set-up.
    QString HostAddress() const { return mWalker.HostAddress(); }
    void setHostAddress(const QString &address) { mWalker.setHostAddress(address); }
    QString Community() const { return mWalker.Community(); }
    void setCommunity(const QString &community) { mWalker.setCommunity(community); }
    // The agent's version and SNMPv3 profile (see MibTableWalker::setAccess).
    void setAccess(const SnmpAccess &access, const QString &defaultVersion, const Credentials *credentials)
    {
        mWalker.setAccess(access, defaultVersion, credentials);
    }
    QString DeviceName() const { return mDeviceName; }
    void setDeviceName(const QString &name) { mDeviceName = name; }
    QString MIBName() const { return mMIBName; }
    void setMIBName(const QString &name) { mMIBName = name; }
    // Most rows to read per column; 0 reads the whole table.
    int RowLimit() const { return mWalker.RowLimit(); }
    void setRowLimit(int rows) { mWalker.setRowLimit(rows); }

    void LoadColumns(const QString &columns);
    void RefreshColumn(int col);

    bool Failed() const { return mFailed; }
    QString FailureText() const { return mFailureText; }
    bool IsBusy() const { return mBusy; }

    // Grid.
    int Rows() const { return mModel->Rows(); }
    void setRows(int rows) { mModel->setRows(rows); }
    int Cols() const { return mModel->Cols(); }
    void setCols(int cols) { mModel->setCols(cols); }
    int Row() const { return mRow; }
    void setRow(int row);
    int Col() const { return mCol; }
    void setCol(int col);
    int RowSel() const { return mRowSel; }
    void setRowSel(int row);
    int ColSel() const { return mColSel; }
    void setColSel(int col);

    QVariant Cell(CellSetting setting, int row, int col) const { return mModel->Cell(setting, row, col); }
    void setCell(CellSetting setting, int row, int col, const QVariant &value) { mModel->setCell(setting, row, col, value); }
    QString TextMatrix(int row, int col) const { return mModel->TextMatrix(row, col); }
    void setTextMatrix(int row, int col, const QString &text) { setCell(CellText, row, col, text); }
    QVariant CellData(int row, int col) const { return Cell(CellRawValue, row, col); }
    void setCellData(int row, int col, const QVariant &raw) { setCell(CellRawValue, row, col, raw); }

    int ColWidth(int col) const;
    void setColWidth(int col, int width);
    int ColAlignment(int col) const { return mModel->ColAlignment(col); }
    void setColAlignment(int col, int alignment) { mModel->setColAlignment(col, alignment); }
    int ColSort(int col) const { return mModel->ColSort(col); }
    void setColSort(int col, int order) { mModel->setColSort(col, order); }
    // Moves column col to position; the columns between shift by one.
    void setColPosition(int col, int position) { mModel->setColPosition(col, position); }
    // The object a column was read from ("Index" for column 0, empty for added columns).
    QString ColObject(int col) const { return mModel->ColObject(col); }

    // Sorts the data rows by every column that has a ColSort, left to right.
    void Sort() { mModel->Sort(); }
    // Fits the width of the columns from col1 to col2 (-1: the last) to their contents.
    void AutoSize(int col1, int col2 = -1);
    // Adds a row at the bottom (or a column at the right) and returns its index.
    int AddRow() { return mModel->AddRow(); }
    int AddColumn() { return mModel->AddColumn(); }
    // Text of the selection Row..RowSel x Col..ColSel: cells separated by tabs, rows by CR.
    QString Clip() const { return mModel->Clip(mRow, mCol, mRowSel, mColSel); }
    // The inner grid, for printing and export.
    QTableView *Grid() const { return mView; }
    MibTableModel *model() const { return mModel; }

Q_SIGNALS:
    void Busy(bool busy);
    void FormatCell(int row, int col, const QVariant &rawValue, QString &text);
    void ColumnCaption(int col, int row, QString &caption);

private:
    void onFinished(const MibTableWalker::Result &result);
    void onFailed(const QString &text);
    void finishLoad(const MibTableWalker::Result &result);
    void finishRefresh(const MibTableWalker::Result &result);
    // Raises ColumnCaption for every column; false when a handler deleted the
    // control or started a new load.
    bool applyCaptions();
    // Raises FormatCell for the cells of `rows` x `cols`; false when a handler
    // deleted the control or started a new load.
    bool formatCells(const QList<int> &rows, const QList<int> &cols);
    void processQueue();
    void endJob();
    void restoreWidths();
    void syncSelectionToView();

    QString mDeviceName, mMIBName;
    bool mFailed = false;
    QString mFailureText;
    bool mBusy = false;

    // The object read for each column id (a column's stand-in once the load found it).
    QHash<int, const MibObjects::MibObject *> mObjects;
    QHash<int, int> mWidths; // by column id
    int mRow = 0, mCol = 0, mRowSel = 0, mColSel = 0;

    // The job in progress: a full load (mRefreshColumnId 0) or one column.
    int mRefreshColumnId = 0;
    QList<int> mRefreshQueue;
    quint64 mGeneration = 0;

    MibTableWalker mWalker;
    MibTableModel *mModel = nullptr;
    QTableView *mView = nullptr;
    bool mSyncingSelection = false;
};
