/*
 * Shows the per-processor load that the device's own polls have stored, as a two-column table of
 * label and percent. The constructor builds the table and menus, then ties the window to the
 * device: each Changed signal rebuilds the rows through fill, Refresh asks the device to poll, and
 * the device's destruction closes the window, which then deletes itself. Nothing is read from the
 * agent here.
 */
#include "gui/views/processorrowsform.h"

#include "core/devices/netdevice.h"
#include "gui/common/windowkeys.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenuBar>
#include <QTableWidget>

ProcessorRowsForm::ProcessorRowsForm(NetDevice &device, QWidget *parent)
    : QMainWindow(parent)
    , mDevice(&device)
{
    setObjectName(QStringLiteral("ProcessorRowsForm"));
    // Closing deletes the window, whether the user closes it or the device's destruction does.
    setAttribute(Qt::WA_DeleteOnClose);
    mTable = new QTableWidget(0, 2, this);
    mTable->setObjectName(QStringLiteral("ProcessorTable"));
    mTable->setHorizontalHeaderLabels({QStringLiteral("Processor"), QStringLiteral("Percent load")});
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->verticalHeader()->hide();
    mTable->horizontalHeader()->setStretchLastSection(true);
    // Processor order until the user clicks a heading.
    mTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    mTable->setSortingEnabled(true);
    setCentralWidget(mTable);
    buildMenus();
    // fill runs again on every change of the device; the rows are rebuilt each time, not updated
    // in place.
    connect(&device, &NetDevice::Changed, this, &ProcessorRowsForm::fill);
    connect(&device, &QObject::destroyed, this, &QWidget::close);
    fill();
    resize(420, 360);
}

void ProcessorRowsForm::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    QAction *exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("ExitSelection"));
    SetCloseKeys(exit);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    QAction *copy = edit->addAction(QStringLiteral("Copy &All"));
    copy->setObjectName(QStringLiteral("CopyAllSelection"));
    connect(copy, &QAction::triggered, this, &ProcessorRowsForm::copyAll);
    QAction *refresh = edit->addAction(QStringLiteral("&Refresh Entire List"));
    refresh->setObjectName(QStringLiteral("RefreshSelection"));
    refresh->setShortcut(QKeySequence::Refresh);
    // The rows change only when the device later signals Changed, not in this handler.
    connect(refresh, &QAction::triggered, this, [this] {
        if (mDevice)
            mDevice->Poll();
    });
}

void ProcessorRowsForm::fill()
{
    // mDevice is a QPointer and turns null once the device is destroyed; the table then keeps its
    // last rows.
    if (!mDevice)
        return;
    setWindowTitle(QStringLiteral("Load for each processor in ") + mDevice->Name());
    // Rows are filled in processor order; the sort the user chose is put back after.
    mTable->setSortingEnabled(false);
    const qint16 processors = mDevice->Processors();
    // The row count follows the device's processor count, so rows beyond a smaller count are
    // dropped. Processors are numbered from 1, so processor 3 goes into row 2.
    mTable->setRowCount(processors);
    for (qint16 i = 1; i <= processors; ++i) {
        qint16 processor = i;
        const qint16 load = mDevice->ProcessorLoad(processor);
        auto *label = new QTableWidgetItem(mDevice->ProcessorLabel(i));
        auto *value = new QTableWidgetItem;
        // A number sorts as one; an unknown load shows empty.
        if (load >= 0)
            value->setData(Qt::DisplayRole, int(load));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mTable->setItem(i - 1, 0, label);
        mTable->setItem(i - 1, 1, value);
    }
    mTable->setSortingEnabled(true);
}

// Copies a heading line and every row, tab separated, in the order the table shows them, which
// follows the user's sort. Every line, the last included, ends with a newline.
void ProcessorRowsForm::copyAll() const
{
    QStringList lines{QStringLiteral("Processor\tPercent load")};
    for (int row = 0; row < mTable->rowCount(); ++row)
        lines << mTable->item(row, 0)->text() + QLatin1Char('\t') + mTable->item(row, 1)->text();
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}
