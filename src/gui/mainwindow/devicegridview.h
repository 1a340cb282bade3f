#pragma once

#include <QList>
#include <QTableView>

class DeviceGridDelegate;
class DeviceGridModel;
class QMenu;
class Settings;

// The live device grid as the user works with it. A header click sorts and
// never selects; the column order, the columns menu and dragged columns follow
// the stored column list; cells are edited in place; a row is as tall as its
// description in the font the cell is drawn with; and the highlighted cells
// say which devices the commands act on and what Copy puts on the clipboard.
class DeviceGridView : public QTableView
{
    Q_OBJECT

public:
    DeviceGridView(Settings &settings, DeviceGridModel &model, QWidget *parent = nullptr);

    DeviceGridModel &gridModel() const { return mModel; }
    DeviceGridDelegate &gridDelegate() const { return *mDelegate; }

    // Rebuilds the columns from the stored list: order, fonts, widths. The rows
    // are back in the order they were added, so no column shows a sort arrow.
    void LayoutGrid();
    void applyRowHeight(int row);
    void applyAllRowHeights();

    // The device IDs of the rows that hold a highlighted cell, top to bottom.
    QList<qint32> selectedRowKeys() const;
    // The device ID the single-device commands act on: the current row when it
    // is highlighted, else the first highlighted row; 0 when nothing is.
    qint32 commandRowKey() const;

    // Tab-separated text of the rows and columns that hold a highlighted cell
    // (or of the whole grid with its header line), in the order the user sees
    // the columns.
    QString selectionText(bool withHeader) const;

    // 1 or -1 while a column with its own sort keys is sorted (descending
    // first), 0 otherwise.
    qint16 sortOrder() const { return mSortOrder; }

    // The columns menu for a right-click on header column `column` (-1 beside
    // the columns), with a checked entry per shown column.
    QMenu *columnsMenu(int column);

    // Closes an open cell editor the way leaving the cell does (the delegate
    // writes only an edit confirmed with Enter); nothing happens while no cell
    // is being edited.
    void closeOpenEditor();

Q_SIGNALS:
    // A right-click on a device row, after the row was highlighted.
    void rowMenuRequested(const QPoint &globalPos);
    // A right-click on the header or below the rows.
    void columnsMenuRequested(int column, const QPoint &globalPos);
    // Double-click on a row, or Enter while no cell is being edited.
    void detailsRequested();
    // The highlighted rows changed.
    void commandRowsChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void sortColumn(int column);
    void onColumnMoved();
    void chooseColumnMenuItem(int id);
    void onContextMenu(const QPoint &pos);

    Settings &mSettings;
    DeviceGridModel &mModel;
    DeviceGridDelegate *mDelegate = nullptr;
    QMenu *mColumnsMenu = nullptr;
    int mMenuColumn = -1;
    qint16 mSortOrder = 0;
    int mTextSortColumn = -1;
    Qt::SortOrder mTextSortOrder = Qt::DescendingOrder;
    bool mColumnMovePending = false;
    bool mLayingOut = false;
};
