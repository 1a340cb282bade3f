/*
 * Runs the control's jobs. LoadColumns resets the model and starts one walk over all columns.
 * RefreshColumn queues single-column re-reads, which processQueue starts one at a time whenever
 * the control is idle. The walker's Finished goes to finishLoad or finishRefresh depending on
 * mRefreshColumnId, and its Failed goes to onFailed. Handlers may delete the control or start
 * another load, so every signal loop checks a QPointer guard and mGeneration and stops at once if
 * either changed. Widths are kept per column id through model resets. The view's selection is
 * mirrored into Row, Col, RowSel and ColSel, with rows shifted by one for the heading row.
 */
#include "gui/views/mibtablecontrol.h"

#include "gui/views/floodbardelegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

MibTableControl::MibTableControl(SnmpControl &snmp, QWidget *parent)
    : QWidget(parent)
    , mWalker(snmp)
{
    mModel = new MibTableModel(this);
    mView = new QTableView(this);
    mView->setObjectName(QStringLiteral("MibTableGrid"));
    mView->setModel(mModel);
    // Parented to the view, so it lives as long as the grid.
    mView->setItemDelegate(new FloodBarDelegate(mView));
    mView->verticalHeader()->hide();
    mView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height: the font's height plus 6 px.
    mView->verticalHeader()->setDefaultSectionSize(mView->fontMetrics().height() + 6);
    mView->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // A header click sorts by that column; the sort holds through re-reads.
    mView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    mView->setSortingEnabled(true);
    mView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mView->setWordWrap(false);
    mView->horizontalHeader()->setStretchLastSection(true);
    mView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    mView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mView);

    // Sorts, column moves and added rows or columns reset the model; every
    // column keeps its width through them.
    connect(mModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (int c = 0; c < Cols(); ++c)
            mWidths.insert(mModel->columnId(c), mView->columnWidth(c));
    });
    connect(mModel, &QAbstractItemModel::modelReset, this, &MibTableControl::restoreWidths);
    connect(mView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Changes made by syncSelectionToView are ignored here, so they do not feed back into the
        // members.
        if (mSyncingSelection)
            return;
        const QModelIndexList selected = mView->selectionModel()->selectedIndexes();
        if (selected.isEmpty())
            return;
        // Takes the bounding box of the selected cells. View rows are grid rows minus one, hence
        // the +1 on the rows below.
        int r1 = INT_MAX, c1 = INT_MAX, r2 = -1, c2 = -1;
        for (const QModelIndex &i : selected) {
            r1 = std::min(r1, i.row());
            c1 = std::min(c1, i.column());
            r2 = std::max(r2, i.row());
            c2 = std::max(c2, i.column());
        }
        mRow = r1 + 1;
        mCol = c1;
        mRowSel = r2 + 1;
        mColSel = c2;
    });
    connect(&mWalker, &MibTableWalker::Finished, this, &MibTableControl::onFinished);
    connect(&mWalker, &MibTableWalker::Failed, this, &MibTableControl::onFailed);
}

MibTableControl::~MibTableControl() = default;

// ---- loading -----------------------------------------------------------

void MibTableControl::LoadColumns(const QString &columns)
{
    // A new load replaces whatever was going on.
    mWalker.Cancel();
    mRefreshQueue.clear();
    mRefreshColumnId = 0;
    // A new generation makes any pending failure callback, and any handler loop of the old job,
    // stop without touching the new grid.
    ++mGeneration;
    mFailed = false;
    mFailureText.clear();

    QStringList unknown;
    const QList<const MibObjects::MibObject *> objects = MibObjects::parseColumnList(columns, &unknown);
    QStringList names;
    for (const MibObjects::MibObject *object : objects)
        names << object->Name();
    // The new columns get fresh ids, so widths kept for the old ids would never match again.
    mWidths.clear();
    mModel->resetColumns(names);
    mObjects.clear();
    // objects[c - 1] because column 0 is the index; names was built from objects, so the counts
    // agree.
    for (int c = 1; c < mModel->Cols(); ++c)
        mObjects.insert(mModel->columnId(c), objects[c - 1]);
    mRow = mCol = mRowSel = mColSel = 0;

    mBusy = true;
    Q_EMIT Busy(true);

    // Unknown names fail on the next event-loop turn instead of inside this call. Callers
    // therefore see Busy(true) first and the failure afterwards. The generation check drops the
    // failure if another load started in between.
    if (!unknown.isEmpty()) {
        const quint64 generation = mGeneration;
        const QString text = QStringLiteral("Unknown MIB object %1").arg(unknown.join(QStringLiteral(", ")));
        QTimer::singleShot(0, this, [this, text, generation] {
            if (generation == mGeneration)
                onFailed(text);
        });
        return;
    }
    mWalker.Start(objects);
}

void MibTableControl::RefreshColumn(int col)
{
    // The column is checked by its current position; from then on it is tracked only by id.
    if (col < 1 || col >= Cols() || !mObjects.contains(mModel->columnId(col)))
        return; // nothing to read for the index or an added column
    // Queued by id, so a column moved before its turn is still found. Asking for the same column
    // twice queues two reads.
    mRefreshQueue.append(mModel->columnId(col));
    if (!mBusy)
        processQueue();
}

void MibTableControl::processQueue()
{
    // Each Start sets mBusy, so at most one read leaves the loop. Entries whose column has since
    // disappeared are dropped.
    while (!mBusy && !mRefreshQueue.isEmpty()) {
        const int id = mRefreshQueue.takeFirst();
        if (mModel->columnOfId(id) < 0)
            continue;
        mFailed = false;
        mFailureText.clear();
        mRefreshColumnId = id;
        mBusy = true;
        Q_EMIT Busy(true);
        mWalker.Start({mObjects.value(id)});
    }
}

void MibTableControl::onFinished(const MibTableWalker::Result &result)
{
    // A non-zero id means the job was a single-column re-read.
    if (mRefreshColumnId != 0)
        finishRefresh(result);
    else
        finishLoad(result);
}

bool MibTableControl::formatCells(const QList<int> &rows, const QList<int> &cols)
{
    QPointer<MibTableControl> guard(this);
    const quint64 generation = mGeneration;
    for (int r : rows) {
        for (int c : cols) {
            // Bounds are checked on every cell because a handler may have shrunk the grid.
            if (r >= Rows() || c >= Cols())
                continue;
            QString text = TextMatrix(r, c);
            // Handlers get the text by reference; whatever they leave in it is stored.
            Q_EMIT FormatCell(r, c, CellData(r, c), text);
            if (!guard || generation != mGeneration)
                return false;
            // Written without a signal; one notification at the end covers the whole block from
            // the first to the last row and the lowest to the highest column.
            mModel->writeText(r, c, text);
        }
    }
    if (!rows.isEmpty() && !cols.isEmpty())
        mModel->notifyChanged(rows.constFirst(), *std::min_element(cols.begin(), cols.end()), rows.constLast(),
                              *std::max_element(cols.begin(), cols.end()));
    return true;
}

void MibTableControl::finishLoad(const MibTableWalker::Result &result)
{
    // Replaces all data rows; each column's values are then matched to rows by table index.
    mModel->setTableIndices(result.indices);
    for (qsizetype i = 0; i < result.columns.size(); ++i) {
        const int col = int(i) + 1;
        // The walker's read object replaces the requested one, so later re-reads of this column
        // use it.
        mObjects.insert(mModel->columnId(col), result.columns[i].read);
        mModel->setColumnValues(col, result.columns[i].rows);
    }
    // An empty answer still goes through formatting and captions. Busy(false) handlers then see
    // Failed with this text, naming the host address when no device name is set.
    if (result.indices.isEmpty()) {
        mFailed = true;
        mFailureText = QStringLiteral("%1 does not serve this table: it answered with no rows")
                           .arg(mDeviceName.isEmpty() ? mWalker.HostAddress() : mDeviceName);
    }

    QList<int> rows, cols;
    for (int r = 1; r < Rows(); ++r)
        rows << r;
    for (int c = 0; c < Cols(); ++c)
        cols << c;
    // A handler deleted the control or started a new load; this job ends without its own
    // Busy(false).
    if (!formatCells(rows, cols))
        return;
    if (!applyCaptions())
        return;
    // Sized after the captions are written, so the headings count in the widths.
    mView->resizeColumnsToContents();
    endJob();
}

bool MibTableControl::applyCaptions()
{
    QPointer<MibTableControl> guard(this);
    const quint64 generation = mGeneration;
    for (int c = 0; c < Cols(); ++c) {
        QString caption = TextMatrix(0, c);
        Q_EMIT ColumnCaption(c, 0, caption);
        if (!guard || generation != mGeneration)
            return false;
        if (c < Cols())
            mModel->setCell(CellText, 0, c, caption);
    }
    return true;
}

void MibTableControl::finishRefresh(const MibTableWalker::Result &result)
{
    // Looked up by id because the column may have moved while it was read. It is -1 if the column
    // was removed.
    const int col = mModel->columnOfId(mRefreshColumnId);
    mRefreshColumnId = 0;
    if (col >= 0 && !result.columns.isEmpty()) {
        mModel->setColumnValues(col, result.columns.constFirst().rows);
        QList<int> rows;
        // Only rows whose index came back in the answer are formatted again.
        for (int r = 1; r < Rows(); ++r)
            if (result.columns.constFirst().rows.contains(mModel->tableIndex(r)))
                rows << r;
        if (!formatCells(rows, {col}))
            return;
    }
    endJob();
}

void MibTableControl::onFailed(const QString &text)
{
    // Decided before the id is cleared: only a failed full load rewrites the headings.
    const bool wholeLoad = mRefreshColumnId == 0;
    mRefreshColumnId = 0;
    // One failure also drops every queued re-read.
    mRefreshQueue.clear();
    mFailed = true;
    mFailureText = text;
    // An empty table still has its headings, not the objects' names.
    if (wholeLoad) {
        if (!applyCaptions())
            return;
        mView->resizeColumnsToContents();
    }
    // Unlike endJob, no re-sort and no next queued read follow a failure.
    mBusy = false;
    Q_EMIT Busy(false);
}

void MibTableControl::endJob()
{
    // Cleared before the signal so a handler can start the next job. The !mBusy test below then
    // skips the re-sort when one did.
    mBusy = false;
    QPointer<MibTableControl> guard(this);
    Q_EMIT Busy(false);
    if (!guard)
        return;
    // The handlers have written what they show: the user's sort holds.
    if (!mBusy && mModel->hasUserSort()) {
        mModel->Sort();
        if (const int col = mModel->userSortColumn(); col >= 0) {
            QHeaderView *header = mView->horizontalHeader();
            // Signals are blocked so that setting the indicator does not make the view call sort
            // again.
            const QSignalBlocker blocker(header);
            header->setSortIndicator(col, mModel->userSortOrder());
        }
    }
    // Starts the next queued re-read, if any.
    processQueue();
}

// ---- grid --------------------------------------------------------------

void MibTableControl::restoreWidths()
{
    for (auto it = mWidths.cbegin(); it != mWidths.cend(); ++it) {
        const int col = mModel->columnOfId(it.key());
        // Ids of columns that no longer exist are skipped.
        if (col >= 0)
            mView->setColumnWidth(col, it.value());
    }
}

int MibTableControl::ColWidth(int col) const
{
    return col >= 0 && col < Cols() ? mView->columnWidth(col) : 0;
}

void MibTableControl::setColWidth(int col, int width)
{
    if (col < 0 || col >= Cols())
        return;
    mWidths.insert(mModel->columnId(col), width);
    mView->setColumnWidth(col, width);
}

void MibTableControl::AutoSize(int col1, int col2)
{
    // -1 or any out-of-range end means the last column.
    if (col2 < 0 || col2 >= Cols())
        col2 = Cols() - 1;
    for (int c = std::max(0, col1); c <= col2; ++c) {
        mView->resizeColumnToContents(c);
        // The fitted width is recorded so it survives the next model reset.
        mWidths.insert(mModel->columnId(c), mView->columnWidth(c));
    }
}

void MibTableControl::setRow(int row)
{
    // The model always keeps at least one row, so the clamp range is never empty.
    mRow = std::clamp(row, 0, Rows() - 1);
    syncSelectionToView();
}

void MibTableControl::setCol(int col)
{
    mCol = std::clamp(col, 0, Cols() - 1);
    syncSelectionToView();
}

void MibTableControl::setRowSel(int row)
{
    mRowSel = std::clamp(row, 0, Rows() - 1);
    syncSelectionToView();
}

void MibTableControl::setColSel(int col)
{
    mColSel = std::clamp(col, 0, Cols() - 1);
    syncSelectionToView();
}

void MibTableControl::syncSelectionToView()
{
    // Row 0, the headings, has no view row, so the range starts at 1. Row 0 with RowSel 3 selects
    // view rows 0..2, which are grid rows 1..3.
    const int r1 = std::max(1, std::min(mRow, mRowSel));
    const int r2 = std::max(mRow, mRowSel);
    const int c1 = std::min(mCol, mColSel);
    const int c2 = std::max(mCol, mColSel);
    mSyncingSelection = true;
    mView->selectionModel()->clearSelection();
    // Nothing is selected when the range ends on the heading row or past the last row.
    if (r2 >= 1 && r2 < Rows())
        mView->selectionModel()->select(QItemSelection(mModel->index(r1 - 1, c1), mModel->index(r2 - 1, c2)),
                                        QItemSelectionModel::Select);
    mSyncingSelection = false;
}
