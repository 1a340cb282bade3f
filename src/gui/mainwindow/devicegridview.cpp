#include "gui/mainwindow/devicegridview.h"

#include "core/settings/settings.h"
#include "gui/common/gridcolumns.h"
#include "gui/mainwindow/devicegriddelegate.h"
#include "gui/mainwindow/devicegridmodel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <cmath>
#include <set>

DeviceGridView::DeviceGridView(Settings &settings, DeviceGridModel &model, QWidget *parent)
    : QTableView(parent)
    , mSettings(settings)
    , mModel(model)
{
    setObjectName(QStringLiteral("Table"));
    setModel(&mModel);
    mDelegate = new DeviceGridDelegate(this);
    setItemDelegate(mDelegate);
    // Ctrl+click toggles a cell, Shift+click extends from the last click: the
    // highlighted rows are the devices the commands act on.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A double-click opens the device's details; typing or F2 starts an edit.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Cells keep their own line breaks (descriptions) but never wrap: an
    // object identifier or an address must not break at its dots.
    setWordWrap(false);
    setAlternatingRowColors(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(8);

    QHeaderView *header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setStretchLastSection(false);
    header->setTextElideMode(Qt::ElideNone);
    // A click on a header sorts. The table would also highlight the whole
    // column, and the device commands would then act on every row.
    disconnect(header, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(header, &QHeaderView::sectionEntered, this, nullptr);

    mColumnsMenu = new QMenu(this);
    mColumnsMenu->setObjectName(QStringLiteral("ColumnsMenu"));

    connect(this, &QWidget::customContextMenuRequested, this, &DeviceGridView::onContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint &pos) {
        Q_EMIT columnsMenuRequested(header->logicalIndexAt(pos), header->mapToGlobal(pos));
    });
    connect(header, &QHeaderView::sectionClicked, this, &DeviceGridView::sortColumn);
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        // The grid is rebuilt from the stored list; do it once the header has
        // finished its own work on the move.
        if (mColumnMovePending || mLayingOut)
            return;
        mColumnMovePending = true;
        QTimer::singleShot(0, this, &DeviceGridView::onColumnMoved);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &DeviceGridView::commandRowsChanged);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &DeviceGridView::commandRowsChanged);
}

void DeviceGridView::LayoutGrid()
{
    const QList<int> ids = GridColumns::parseColumns(mSettings.Columns());
    mModel.setColumns(ids);
    // The stored list is the column order: columns the user dragged go back to
    // their places in the model.
    QHeaderView *header = horizontalHeader();
    if (header->sectionsMoved()) {
        mLayingOut = true;
        for (int logical = 0; logical < header->count(); ++logical)
            header->moveSection(header->visualIndex(logical), logical);
        mLayingOut = false;
    }
    // The rows are in the order they were added again.
    mSortOrder = 0;
    mTextSortColumn = -1;
    header->setSortIndicatorShown(false);
    header->setSortIndicator(-1, Qt::AscendingOrder);

    QFont gridFont(QStringLiteral("Arial"));
    if (parentWidget())
        gridFont.setPointSizeF(parentWidget()->font().pointSizeF());
    setFont(gridFont);
    header->setFont(gridFont);

    const int lineHeight = fontMetrics().height();
    header->setFixedHeight(int(std::lround(2.5 * lineHeight)));
    verticalHeader()->setDefaultSectionSize(int(std::lround(1.5 * lineHeight)));

    const int xWidth = fontMetrics().horizontalAdvance(QLatin1Char('X'));
    for (int i = 0; i < ids.size(); ++i) {
        const GridColumns::Column &column = GridColumns::column(ids.at(i));
        if (column.known && column.widthInX > 0)
            header->resizeSection(i, column.widthInX * xWidth);
    }
}

void DeviceGridView::applyRowHeight(int row)
{
    if (row < 0 || mModel.indexOfColumnId(GridColumns::Description) < 0)
        return;
    // The cells are drawn in the grid's own font: measure with it.
    const int lines = mModel.descriptionLineBreaks(row);
    setRowHeight(row, int(std::lround((lines + 1.5) * fontMetrics().height())));
}

void DeviceGridView::applyAllRowHeights()
{
    if (mModel.indexOfColumnId(GridColumns::Description) < 0)
        return;
    for (int row = 0; row < mModel.rowCount(); ++row)
        applyRowHeight(row);
}

QList<qint32> DeviceGridView::selectedRowKeys() const
{
    std::set<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.insert(row);
    }
    QList<qint32> keys;
    for (int row : rows) {
        if (const qint32 key = mModel.rowKey(row); key > 0)
            keys << key;
    }
    return keys;
}

qint32 DeviceGridView::commandRowKey() const
{
    const QList<qint32> keys = selectedRowKeys();
    if (keys.isEmpty())
        return 0;
    if (const QModelIndex current = currentIndex(); current.isValid()) {
        const qint32 key = mModel.rowKey(current.row());
        if (keys.contains(key))
            return key;
    }
    return keys.constFirst();
}

QString DeviceGridView::selectionText(bool withHeader) const
{
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty() && !withHeader)
        return {};
    // The rows and the columns that hold a highlighted cell; rows and columns
    // left out of a Ctrl+click selection stay out of the text.
    std::set<int> rows;
    std::set<int> shownColumns;
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.insert(row);
        for (int column = range.left(); column <= range.right(); ++column)
            shownColumns.insert(column);
    }
    if (withHeader) {
        rows.clear();
        shownColumns.clear();
        for (int row = 0; row < mModel.rowCount(); ++row)
            rows.insert(row);
        for (int column = 0; column < mModel.columnCount(); ++column)
            shownColumns.insert(column);
    }
    // Cells go in the order the user sees the columns.
    const QHeaderView *header = horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (shownColumns.count(logical) != 0)
            columns << logical;
    }
    // A line break inside a cell would split the row; it becomes a blank.
    auto oneLine = [](QString text) {
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text;
    };
    QStringList lines;
    if (withHeader) {
        QStringList cells;
        for (int column : columns)
            cells << oneLine(mModel.headerData(column, Qt::Horizontal).toString());
        lines << cells.join(QLatin1Char('\t'));
    }
    for (int row : rows) {
        QStringList cells;
        for (int column : columns)
            cells << oneLine(mModel.index(row, column).data().toString());
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QStringLiteral("\r\n"));
}

void DeviceGridView::sortColumn(int column)
{
    QHeaderView *header = horizontalHeader();
    const int id = mModel.columnId(column);
    if (GridColumns::column(id).customSort) {
        mSortOrder = (mSortOrder == 0 || mSortOrder == -1) ? 1 : -1;
        mTextSortColumn = -1;
        mModel.sortByKeys(column, mSortOrder);
        header->setSortIndicator(column, mSortOrder > 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    } else {
        mSortOrder = 0;
        mTextSortOrder = (mTextSortColumn == column && mTextSortOrder == Qt::AscendingOrder) ? Qt::DescendingOrder
                                                                                             : Qt::AscendingOrder;
        mTextSortColumn = column;
        mModel.sortByText(column, mTextSortOrder);
        header->setSortIndicator(column, mTextSortOrder);
    }
    header->setSortIndicatorShown(true);
    applyAllRowHeights();
}

void DeviceGridView::onColumnMoved()
{
    mColumnMovePending = false;
    const QHeaderView *header = horizontalHeader();
    QList<int> ids;
    for (int visual = 0; visual < header->count(); ++visual)
        ids << mModel.columnId(header->logicalIndex(visual));
    mSettings.setColumns(GridColumns::joinColumns(ids));
}

QMenu *DeviceGridView::columnsMenu(int column)
{
    mMenuColumn = column;
    mColumnsMenu->clear();
    const QString columns = mSettings.Columns();
    for (const GridColumns::MenuEntry &entry : GridColumns::menuEntries()) {
        QAction *item = mColumnsMenu->addAction(entry.caption);
        item->setObjectName(QStringLiteral("ColumnPopup_") + QString::number(entry.id + 1));
        item->setData(QString::number(entry.id));
        item->setCheckable(true);
        item->setChecked(GridColumns::columnsContain(columns, entry.id));
        const int id = entry.id;
        connect(item, &QAction::triggered, this, [this, id] { chooseColumnMenuItem(id); });
    }
    return mColumnsMenu;
}

void DeviceGridView::chooseColumnMenuItem(int id)
{
    const bool shown = GridColumns::columnsContain(mSettings.Columns(), id);
    const QHeaderView *header = horizontalHeader();
    QList<int> ids;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const int current = mModel.columnId(logical);
        if (shown && current == id)
            continue;
        ids << current;
        if (!shown && logical == mMenuColumn)
            ids << id;
    }
    // Right-clicked beside the columns: the new column goes at the end.
    if (!shown && !ids.contains(id))
        ids << id;
    QString list = GridColumns::joinColumns(ids);
    if (list.isEmpty())
        list = QStringLiteral("0");
    mSettings.setColumns(list);
}

void DeviceGridView::onContextMenu(const QPoint &pos)
{
    const QModelIndex index = indexAt(pos);
    const QPoint globalPos = viewport()->mapToGlobal(pos);
    if (!index.isValid()) {
        Q_EMIT columnsMenuRequested(columnAt(pos.x()), globalPos);
        return;
    }
    // A right-click outside the highlighted cells highlights the clicked one;
    // inside them it keeps the highlight, so the menu acts on all of its rows.
    if (!selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    Q_EMIT rowMenuRequested(globalPos);
}

void DeviceGridView::keyPressEvent(QKeyEvent *event)
{
    // Shift+F10 and the menu key open the row's menu at the current cell.
    const bool menuKey =
        event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && state() != QAbstractItemView::EditingState) {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            scrollTo(current);
            onContextMenu(visualRect(current).center());
        }
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && state() != QAbstractItemView::EditingState && event->modifiers() == Qt::NoModifier) {
        if (commandRowKey() != 0)
            Q_EMIT detailsRequested();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DeviceGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (indexAt(event->position().toPoint()).isValid() && commandRowKey() != 0)
        Q_EMIT detailsRequested();
}

void DeviceGridView::closeOpenEditor()
{
    if (state() != EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}
