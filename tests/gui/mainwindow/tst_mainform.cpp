#include "support/manualclock.h"
#include "mainformfixture.h"

#include <QAbstractItemModelTester>

#include "core/common/clock.h"
#include "core/common/registry.h"
#include "gui/mainwindow/devicegriddelegate.h"
#include "gui/mainwindow/devicegridmodel.h"
#include "gui/mainwindow/devicegridview.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "support/pgtestserver.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QDialog>
#include <QClipboard>
#include <QFile>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <cmath>

namespace {

const QString kFoundryLoad = QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.52.0");

QStringList headerCaptions(const QTableView *table)
{
    QStringList captions;
    const QHeaderView *header = table->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        captions << table->model()->headerData(header->logicalIndex(visual), Qt::Horizontal).toString();
    return captions;
}

QStringList columnTexts(const QTableView *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        texts << table->model()->index(row, column).data().toString();
    return texts;
}

// Paints one cell with the grid's delegate and returns the picture.
QImage paintCell(QTableView *table, const QModelIndex &index, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.rect = QRect(QPoint(0, 0), size);
    option.state &= ~QStyle::State_Selected;
    table->itemDelegate()->paint(&painter, option, index);
    painter.end();
    return image;
}

bool isBarGreen(const QImage &image, int x)
{
    return image.pixelColor(x, image.height() / 4) == DeviceGridDelegate::barColour();
}

} // namespace

class TestMainForm_ : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    PgTestServer mServer;
    std::unique_ptr<MainFormFixture> mFix;

    MainFormFixture &fix() { return *mFix; }
    DeviceGridView *table() { return fix().form->Table(); }
    DeviceGridModel *model() { return fix().form->gridModel(); }

    void start(const QList<DeviceRow> &rows, const QString &columns = QString())
    {
        if (!columns.isNull())
            fix().settings->setColumns(columns);
        fix().start(rows);
    }

    int columnOf(int id) { return model()->indexOfColumnId(id); }

    // The user's hands: the window on screen, clicks on the header and the
    // cells, right-clicks as the windowing system delivers them.
    bool showForm()
    {
        fix().form->show();
        return QTest::qWaitForWindowExposed(fix().form.get());
    }
    QPoint headerPoint(int column)
    {
        const QHeaderView *header = table()->horizontalHeader();
        return {header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2};
    }
    QPoint cellPoint(int row, int column) { return table()->visualRect(model()->index(row, column)).center(); }
    void clickHeader(int column)
    {
        QTest::mouseClick(table()->horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(column));
    }
    void rightClickHeader(int column) { rightClick(table()->horizontalHeader()->viewport(), headerPoint(column)); }
    void clickCell(int row, int column, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, modifiers, cellPoint(row, column));
    }
    void rightClickCell(int row, int column) { rightClick(table()->viewport(), cellPoint(row, column)); }
    static void rightClick(QWidget *widget, const QPoint &pos)
    {
        QTest::mousePress(widget, Qt::RightButton, {}, pos);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
        QApplication::sendEvent(widget, &menu);
        QTest::mouseRelease(widget, Qt::RightButton, {}, pos);
    }
    // The device names of the grid's rows, top to bottom.
    QStringList rowNames()
    {
        QStringList names;
        for (int row = 0; row < model()->rowCount(); ++row)
            names << fix().devices().Item(NetDevice::KeyFor(model()->rowKey(row)))->Name();
        return names;
    }

    // Lets the window rewrite the rows of the devices that changed.
    void settle() { QTRY_VERIFY(!fix().form->updatesPending()); }

    // Shows the window and opens the editor of the first row's first cell;
    // null when no editor (with that object name, when given) appears.
    QLineEdit *openEditor(const QString &name = QString())
    {
        fix().form->show();
        if (!QTest::qWaitForWindowExposed(fix().form.get()))
            return nullptr;
        const QModelIndex cell = model()->index(0, 0);
        table()->setCurrentIndex(cell);
        table()->edit(cell);
        QLineEdit *editor = nullptr;
        const bool found =
            QTest::qWaitFor([&] { return (editor = table()->findChild<QLineEdit *>(name)) != nullptr; });
        return found ? editor : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        mEnv.clearSettings();
        mEnv.installClock(QDateTime(QDate(2026, 6, 1), QTime(15, 5)));
        mFix = std::make_unique<MainFormFixture>(mEnv.path());
    }

    void cleanup() { mFix.reset(); }

    void defaultColumnsHeaders()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}});
        QCOMPARE(headerCaptions(table()),
                 QStringList({QStringLiteral("IP Address"), QStringLiteral("Status"), QStringLiteral("System Name"),
                              QStringLiteral("Type"), QStringLiteral("Machine Type"),
                              QStringLiteral("Response Time"), QStringLiteral("% Load"),
                              QStringLiteral("Max\nCPU load today"), QStringLiteral("Last Error")}));
        // Only the editable columns have blue headers.
        QCOMPARE(model()->headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
        QCOMPARE(model()->headerData(2, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
        // Widths in character widths: the IP column is 13 X wide, the status column 7.
        const int x = fix().form->fontMetrics().horizontalAdvance(QLatin1Char('X'));
        QCOMPARE(table()->columnWidth(0), 13 * x);
        QCOMPARE(table()->columnWidth(1), 7 * x);
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("10.0.0.1"));
        QCOMPARE(model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
        QVERIFY(model()->index(0, 1).data(DeviceGridModel::PictureRole).isValid());
        QVERIFY(model()->index(0, 1).data().toString().isEmpty());
    }

    void loadTextAndBar_data()
    {
        QTest::addColumn<int>("load");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << -1 << QString();
        QTest::newRow("42") << 42 << QStringLiteral("42 %");
        QTest::newRow("full") << 100 << QStringLiteral("100 %");
    }

    void loadTextAndBar()
    {
        QFETCH(int, load);
        QFETCH(QString, text);
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}},
              QStringLiteral("0,9,19"));
        NetDevice *device = fix().device(1);
        QVERIFY(device);
        if (load >= 0)
            device->SNMPReply(kFoundryLoad, QString::number(load), QStringLiteral("OK"));
        QCOMPARE(device->CurrentLoad(), qint16(load));
        settle();

        QCOMPARE(model()->index(0, 1).data().toString(), text);
        QCOMPARE(model()->index(0, 2).data().toString(), text);
        QCOMPARE(model()->index(0, 2).data(DeviceGridModel::BarRole).toInt(), load);
        QVERIFY(!model()->index(0, 1).data(DeviceGridModel::BarRole).isValid());

        const QImage cell = paintCell(table(), model()->index(0, 2), QSize(102, 20));
        QCOMPARE(isBarGreen(cell, 5), load > 5);
        QCOMPARE(isBarGreen(cell, 38), load > 40);
        QCOMPARE(isBarGreen(cell, 96), load == 100);
    }

    // A Net-SNMP host's row follows every load it reports, not only a new
    // daily maximum, and empties when a poll reads nothing.
    void netSnmpRowFollowsEveryLoad()
    {
        start({{DEVICETYPE_NETSNMP_SERVER, QStringLiteral("10.0.0.3"), QStringLiteral("linux1")}},
              QStringLiteral("0,9,15"));
        NetDevice *device = fix().device(1);
        QVERIFY(device);
        const QString idle = QStringLiteral("1.3.6.1.4.1.2021.11.11.0");
        for (const auto &[answer, shown] :
             {std::pair{"37", "63 %"}, std::pair{"81", "19 %"}, std::pair{"60", "40 %"}}) {
            // A poll reads ssCpuUser and ssCpuSystem beside ssCpuIdle.
            device->SNMPReply(idle, QString::fromLatin1(answer), QStringLiteral("OK"));
            device->SNMPReply(QStringLiteral("1.3.6.1.4.1.2021.11.9.0"), QStringLiteral("1"), QStringLiteral("OK"));
            device->SNMPReply(QStringLiteral("1.3.6.1.4.1.2021.11.10.0"), QStringLiteral("1"), QStringLiteral("OK"));
            settle();
            QCOMPARE(model()->index(0, 1).data().toString(), QString::fromLatin1(shown));
        }
        QVERIFY(model()->index(0, 2).data().toString().startsWith(QStringLiteral("63 %")));
        device->SNMPReply(idle, QString(), QStringLiteral("Timeout: no answer from 10.0.0.3 after 3 tries"));
        settle();
        QCOMPARE(model()->index(0, 1).data().toString(), QString());
        QVERIFY(model()->index(0, 2).data().toString().startsWith(QStringLiteral("63 %")));
    }

    void responseTimeColour()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}},
              QStringLiteral("14"));
        NetDevice *device = fix().device(1);
        device->ICMPReply(-1, QStringLiteral("Request timed out"));
        settle();
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("Request timed out"));
        QCOMPARE(model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        device->ICMPReply(7, QStringLiteral("OK"));
        settle();
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("7 ms"));
        QCOMPARE(model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
    }

    void cellTextsAndRowHeight()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}},
              QStringLiteral("2,15,11,7"));
        NetDevice *device = fix().device(1);
        // Before any load the maximum cell is empty.
        QVERIFY(model()->index(0, 1).data().toString().isEmpty());
        const QString description = QStringLiteral("Cisco IOS Software\r\nRelease 12.2\r\nTechnical Support\r\nBuilt today");
        device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.1.0"), description, QStringLiteral("OK"));
        device->SNMPReply(kFoundryLoad, QStringLiteral("85"), QStringLiteral("OK"));
        settle();
        // The clock stands at 15:05.
        QCOMPARE(model()->index(0, 1).data().toString(), QStringLiteral("85 % at 3:05 PM"));
        QCOMPARE(model()->index(0, 2).data().toString(), QStringLiteral("1"));
        QVERIFY(model()->index(0, 3).data().toString().startsWith(QLatin1Char(' ')));
        // Every line of the description fits: measured in the font the cell is
        // drawn with, the row is at least as tall as the text the delegate draws.
        QStyleOptionViewItem option;
        option.initFrom(table());
        const QString shown = model()->index(0, 0).data().toString();
        QCOMPARE(shown.count(QLatin1Char('\n')), 3);
        const QSize text = table()->itemDelegate()->sizeHint(option, model()->index(0, 0));
        QVERIFY2(table()->rowHeight(0) >= text.height(),
                 qPrintable(QStringLiteral("%1 < %2").arg(table()->rowHeight(0)).arg(text.height())));
        // Without the description column the row keeps one and a half lines.
        fix().settings->setColumns(QStringLiteral("15"));
        QCOMPARE(table()->rowHeight(0), int(std::lround(1.5 * QFontMetrics(table()->font()).height())));
    }

    void rowsFollowTheCollection()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")},
               {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.2"), QStringLiteral("edge2")}},
              QStringLiteral("0,1"));
        QCOMPARE(model()->rowCount(), 2);
        fix().device(2)->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("core2"), QStringLiteral("OK"));
        settle();
        QCOMPARE(model()->index(1, 1).data().toString(), QStringLiteral("core2"));
        QCOMPARE(model()->rowOf(2), 1);
        fix().devices().Remove(NetDevice::KeyFor(1));
        settle();
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->rowKey(0), 2);
        fix().application->CloseDatabase();
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(!table()->isVisibleTo(fix().form.get()));
    }

    void removalsInOneBatchKeepTheIndex()
    {
        QList<DeviceRow> rows;
        for (int i = 1; i <= 6; ++i)
            rows.append(DeviceRow(DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.%1").arg(i), QString()));
        start(rows, QStringLiteral("0"));
        for (int id : {1, 3, 4, 6})
            fix().devices().Remove(NetDevice::KeyFor(id));
        settle();
        QCOMPARE(columnTexts(table(), 0), QStringList({QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.5")}));
        QCOMPARE(model()->rowOf(2), 0);
        QCOMPARE(model()->rowOf(5), 1);
        QCOMPARE(model()->rowOf(4), -1);
        fix().device(5)->setIP(QStringLiteral("10.0.0.55"));
        settle();
        QCOMPARE(model()->index(1, 0).data().toString(), QStringLiteral("10.0.0.55"));
    }

    void gridModelKeepsTheModelContract()
    {
        // Every change the grid goes through, watched by Qt's model checker.
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<DeviceRow> rows;
        for (int i = 1; i <= 5; ++i)
            rows.append(DeviceRow(DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.%1").arg(i), QString()));
        start(rows, QStringLiteral("0,16,1,8"));
        fix().device(2)->ICMPReply(1, QStringLiteral("OK"));
        fix().device(2)->SNMPReply(kFoundryLoad, QStringLiteral("5"), QStringLiteral("OK"));
        settle();
        // Sorts, as the user asks for them: clicks on the column headings.
        fix().form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fix().form.get()));
        QHeaderView *header = table()->horizontalHeader();
        const auto clickHeading = [&](int id) {
            const int column = columnOf(id);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                     header->height() / 2));
        };
        clickHeading(0);
        QCOMPARE(model()->rowKey(0), 5); // the largest address on top
        clickHeading(16);
        clickHeading(16);
        for (int id : {1, 4})
            fix().devices().Remove(NetDevice::KeyFor(id));
        settle();
        table()->horizontalHeader()->moveSection(0, 2);
        QTRY_COMPARE(fix().settings->Columns(), QStringLiteral("16,1,0,8"));
        fix().settings->setColumns(QStringLiteral("0,1"));
        settle();
        fix().application->CloseDatabase();
        QCOMPARE(model()->rowCount(), 0);
    }

    void columnMenuCaptionsAndChecks()
    {
        start({}, QStringLiteral("0,16,1"));
        QVERIFY(showForm());
        rightClickHeader(1);
        QCOMPARE(fix().form->lastPopup, fix().form->findChild<QMenu *>(QStringLiteral("ColumnsMenu")));
        const QList<QAction *> items = fix().form->lastPopup->actions();
        QCOMPARE(items.size(), 21);
        QCOMPARE(items.at(1)->text(), QStringLiteral("Current CPU Load Graph"));
        QCOMPARE(items.at(19)->text(), QStringLiteral("Alert"));
        QCOMPARE(items.at(20)->text(), QStringLiteral("Device Profile"));
        QCOMPARE(items.at(15)->text(), QStringLiteral("Maxmimum CPU Load Today"));
        QStringList checked;
        for (QAction *item : items) {
            if (item->isChecked())
                checked << item->text();
        }
        QCOMPARE(checked, QStringList({QStringLiteral("IP Address"), QStringLiteral("System Name"),
                                       QStringLiteral("Status Icon")}));
        // "1" must not match "11" or "16".
        fix().settings->setColumns(QStringLiteral("11,16"));
        rightClickHeader(0);
        QVERIFY(!fix().form->findChild<QAction *>(QStringLiteral("ColumnPopup_2"))->isChecked());
        QVERIFY(fix().form->findChild<QAction *>(QStringLiteral("ColumnPopup_12"))->isChecked());
    }

    void columnMenuAddsAfterRightClickedColumn()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}});
        QVERIFY(showForm());
        // Right-click the header of the second column, choose "System Description".
        rightClickHeader(1);
        fix().form->findChild<QAction *>(QStringLiteral("ColumnPopup_3"))->trigger();
        QCOMPARE(fix().settings->Columns(), QStringLiteral("0,16,2,1,8,7,14,19,15,13"));
        QCOMPARE(headerCaptions(table()).at(2), QStringLiteral("Description"));
        QCOMPARE(model()->rowCount(), 1);
        // Choosing a shown column removes it.
        rightClickHeader(0);
        fix().form->findChild<QAction *>(QStringLiteral("ColumnPopup_17"))->trigger();
        QCOMPARE(fix().settings->Columns(), QStringLiteral("0,2,1,8,7,14,19,15,13"));
    }

    void removingTheOnlyColumnLeavesTheAddress()
    {
        start({}, QStringLiteral("1"));
        QVERIFY(showForm());
        rightClickHeader(0);
        fix().form->findChild<QAction *>(QStringLiteral("ColumnPopup_2"))->trigger();
        QCOMPARE(fix().settings->Columns(), QStringLiteral("0"));
        QCOMPARE(headerCaptions(table()), QStringList({QStringLiteral("IP Address")}));
    }

    void columnMovePersists()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}});
        table()->horizontalHeader()->moveSection(0, 2);
        QTRY_COMPARE(fix().settings->Columns(), QStringLiteral("16,1,0,8,7,14,19,15,13"));
        QTRY_COMPARE(headerCaptions(table()).at(2), QStringLiteral("IP Address"));
        QCOMPARE(model()->columnId(2), 0);
        QCOMPARE(model()->rowCount(), 1);
        // A new settings object (the next start) reads the moved order.
        QCOMPARE(Settings().Columns(), QStringLiteral("16,1,0,8,7,14,19,15,13"));
    }

    void customSortAlternates()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.1.10.3"), QStringLiteral("b")},
               {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.1.2.3"), QStringLiteral("a")},
               {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("9.200.1.1"), QStringLiteral("c")}},
              QStringLiteral("0,16,1"));
        // Device 2 answers (Up), the others do not (Down).
        fix().device(2)->ICMPReply(1, QStringLiteral("OK"));
        fix().device(2)->SNMPReply(kFoundryLoad, QStringLiteral("5"), QStringLiteral("OK"));
        QVERIFY(fix().device(2)->Active());
        settle();
        QVERIFY(showForm());

        clickHeader(columnOf(0));
        QCOMPARE(table()->sortOrder(), qint16(1));
        QCOMPARE(columnTexts(table(), 0),
                 QStringList({QStringLiteral("10.1.10.3"), QStringLiteral("10.1.2.3"), QStringLiteral("9.200.1.1")}));
        clickHeader(columnOf(0));
        QCOMPARE(table()->sortOrder(), qint16(-1));
        QCOMPARE(columnTexts(table(), 0),
                 QStringList({QStringLiteral("9.200.1.1"), QStringLiteral("10.1.2.3"), QStringLiteral("10.1.10.3")}));

        // The direction alternates across columns: the status column now sorts
        // with the largest key ("Up") on top, then the other way round.
        clickHeader(columnOf(16));
        QCOMPARE(table()->sortOrder(), qint16(1));
        QCOMPARE(columnTexts(table(), 0).first(), QStringLiteral("10.1.2.3"));
        clickHeader(columnOf(16));
        QCOMPARE(table()->sortOrder(), qint16(-1));
        QCOMPARE(columnTexts(table(), 0).last(), QStringLiteral("10.1.2.3"));

        // A plain column resets the custom direction.
        clickHeader(columnOf(1));
        QCOMPARE(table()->sortOrder(), qint16(0));
        QCOMPARE(columnTexts(table(), 2), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

        // The index follows the rows: an update lands in the device's row.
        fix().device(3)->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("zz"), QStringLiteral("OK"));
        settle();
        QCOMPARE(model()->index(model()->rowOf(3), 2).data().toString(), QStringLiteral("zz"));
        QCOMPARE(model()->index(model()->rowOf(3), 0).data().toString(), QStringLiteral("9.200.1.1"));
    }

    void editingRules()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}},
              QStringLiteral("0,1,3,4,17"));
        QVERIFY(model()->flags(model()->index(0, 0)) & Qt::ItemIsEditable);
        QVERIFY(!(model()->flags(model()->index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(model()->flags(model()->index(0, 4)) & Qt::ItemIsEditable);
        QVERIFY(model()->setData(model()->index(0, 4), QStringLiteral("private")));
        QCOMPARE(fix().device(1)->Community(), QStringLiteral("private"));
    }

    void addressEditorRefusesBadAddress()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}},
              QStringLiteral("0,1"));
        QLineEdit *editor = openEditor(QStringLiteral("AddressEditor"));
        QVERIFY(editor);
        editor->setText(QStringLiteral("10.1.2"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(fix().ui.messages.size(), 1);
        QCOMPARE(fix().ui.messages.at(0).text, QStringLiteral("10.1.2 is not a valid IP address."));
        QCOMPARE(fix().ui.messages.at(0).icon, UserInterface::Icon::Exclamation);
        QPointer<QLineEdit> open = editor;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(open);
        QVERIFY(open->isVisible());
        QCOMPARE(open->text(), QStringLiteral("10.1.2"));
        QCOMPARE(fix().device(1)->IP(), QStringLiteral("10.0.0.1"));

        editor->setText(QStringLiteral("10.1.2.9"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(fix().device(1)->IP(), QStringLiteral("10.1.2.9"));
        QCOMPARE(fix().ui.messages.size(), 1);
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("10.1.2.9"));
    }

    void wrongAddressCommittedElsewhereIsNotShown()
    {
        // Losing the window's focus closes the editor with whatever it holds;
        // a wrong address must not stay in the cell.
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}},
              QStringLiteral("0,1"));
        model()->setData(model()->index(0, 0), QStringLiteral("10.1.2"));
        QCOMPARE(fix().device(1)->IP(), QStringLiteral("10.0.0.1"));
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("10.0.0.1"));
    }

    void deviceRemovedWhileItsRowIsEdited()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")},
               {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.2"), QStringLiteral("edge2")}},
              QStringLiteral("0,1"));
        QPointer<QLineEdit> editor = openEditor(QStringLiteral("AddressEditor"));
        QVERIFY(editor);
        editor->setText(QStringLiteral("10.1.2"));
        // While the wrong-address message is up, the device goes and its row
        // with the editor.
        auto *delegate = qobject_cast<DeviceGridDelegate *>(table()->itemDelegate());
        QVERIFY(delegate);
        delegate->setInvalidAddressHandler([this](const QString &) {
            fix().devices().Remove(NetDevice::KeyFor(1));
            fix().form->flushPendingUpdates();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!editor);
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("10.0.0.2"));
        QCOMPARE(fix().devices().Count(), 1);
    }

    void windowDestroyedWhileEditing()
    {
        // Closing the program with a cell editor open: the typing is thrown
        // away as when the cell is left without Enter, and nothing the grid
        // raises while it goes reaches a window that is half destroyed.
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}},
              QStringLiteral("0,1"));
        QLineEdit *editor = openEditor(QStringLiteral("AddressEditor"));
        QVERIFY(editor);
        editor->setText(QStringLiteral("10.1.2.9"));
        MainForm *form = fix().form.get();
        QStringList late; // grid signals raised after the window's own part was gone
        auto whole = [&late, form](const char *what) {
            // Once MainForm's destructor has run, the object is a plain widget.
            if (!qobject_cast<MainForm *>(form))
                late << QString::fromLatin1(what);
        };
        connect(model(), &DeviceGridModel::cellEdited, this, [whole] { whole("cellEdited"); });
        connect(model(), &QAbstractItemModel::dataChanged, this, [whole] { whole("dataChanged"); });
        connect(table(), &DeviceGridView::commandRowsChanged, this, [whole] { whole("commandRowsChanged"); });
        fix().form.reset();
        QVERIFY2(late.isEmpty(), qPrintable(late.join(QLatin1Char(' '))));
        QCOMPARE(fix().device(1)->IP(), QStringLiteral("10.0.0.1"));
        QVERIFY(fix().ui.messages.isEmpty());
    }

    void rowUpdateKeepsTheTyping()
    {
        // With a single column every update of the row rewrites the edited cell.
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}},
              QStringLiteral("3"));
        QLineEdit *editor = openEditor();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("noc@example.net"));
        fix().device(1)->SNMPReply(kFoundryLoad, QStringLiteral("12"), QStringLiteral("OK"));
        settle();
        QCOMPARE(editor->text(), QStringLiteral("noc@example.net"));
    }

    void menusWithoutDatabase()
    {
        fix().openDatabase = false;
        fix().start({});
        QCOMPARE(fix().form->windowTitle(), QStringLiteral("Mirelant"));
        for (const char *name : {"CloseSelection", "PrintSelection", "PrintPreviewSelection", "SendTo", "ExportMenu",
                                 "DevicesMenu", "EditMenu", "PublishSelection", "SettingsSelection", "ExportButton",
                                 "PrintButton", "AddButton", "RefreshButton", "ToolsButton", "SettingsButton"})
            QVERIFY2(!fix().action(QString::fromLatin1(name))->isEnabled(), name);
        for (const char *name : {"NewSelection", "OpenSelection", "ExitSelection", "HelpMenu", "HelpButton"})
            QVERIFY2(fix().action(QString::fromLatin1(name))->isEnabled(), name);
        QVERIFY(!table()->isVisibleTo(fix().form.get()));
    }

    void menuCaptionsAndTooltips()
    {
        start({});
        QCOMPARE(fix().form->windowTitle(), QStringLiteral("Mirelant [Test.CPUDB]"));
        QCOMPARE(fix().action(QStringLiteral("NewSelection"))->text(), QStringLiteral("&New CPU-Load Database ..."));
        QCOMPARE(fix().action(QStringLiteral("ExportMethods"))->text(), QStringLiteral("no export methods installed"));
        QCOMPARE(fix().action(QStringLiteral("SendToItem"))->text(), QStringLiteral("no items installed"));
        QCOMPARE(fix().action(QStringLiteral("DeletePopup"))->text(), QStringLiteral("&Delete Selected Nodes"));
        QCOMPARE(fix().action(QStringLiteral("SettingsButton"))->toolTip(), QStringLiteral("Applicaiton Settings"));
        QCOMPARE(fix().action(QStringLiteral("RefreshButton"))->toolTip(),
                 QStringLiteral("Refresh details for all devices"));
        QCOMPARE(fix().action(QStringLiteral("AddButton"))->toolTip(), QStringLiteral("Add device to monitor"));
        QVERIFY(fix().action(QStringLiteral("DevicesMenu"))->isEnabled());
        // The export engine has filled its menus and enabled its commands.
        QVERIFY(fix().action(QStringLiteral("PrintSelection"))->isEnabled());
        QVERIFY(fix().action(QStringLiteral("PublishSelection"))->isEnabled());
    }

    void deviceMenus_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("processors");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        QTest::addColumn<QString>("procsCaption");
        QTest::addColumn<QString>("servicesCaption");
        QTest::addColumn<QString>("packagesCaption");
        QTest::addColumn<bool>("servicesPopup");
        QTest::addColumn<bool>("packagesPopup");

        QTest::newRow("cisco") << DEVICETYPE_CISCO_ROUTER << 1
                               << QStringList{QStringLiteral("ProcsSelection"),      QStringLiteral("ProcsPopup"),
                                              QStringLiteral("EditDeviceSelection"), QStringLiteral("GraphSelection"),
                                              QStringLiteral("RemoveSelection"),     QStringLiteral("ToolsMenu")}
                               << QStringList{QStringLiteral("ProcessorSelection"), QStringLiteral("ProcessorPopup"),
                                              QStringLiteral("ServicesSelection"),  QStringLiteral("PackagesSelection"),
                                              QStringLiteral("SessionsSelection"),  QStringLiteral("SessionsPopup")}
                               << QStringLiteral("Processes &Running on core1 ...") << QStringLiteral("&Services ...")
                               << QStringLiteral("Software &Packages ...") << false << false;
        QTest::newRow("windows, two processors")
            << DEVICETYPE_WINDOWS_SERVER << 2
            << QStringList{QStringLiteral("ProcessorSelection"), QStringLiteral("ProcessorPopup"),
                           QStringLiteral("ProcsSelection"),     QStringLiteral("ServicesSelection"),
                           QStringLiteral("PackagesSelection"),  QStringLiteral("SessionsSelection"),
                           QStringLiteral("SessionsPopup"),      QStringLiteral("ProcsPopup")}
            << QStringList{} << QStringLiteral("Processes &Running on core1 ...")
            << QStringLiteral("&Services on core1 ...") << QStringLiteral("Software &Packages Installed on core1 ...")
            << true << true;
        // One processor, but the host serves the processor, process and
        // software tables a Windows server serves (not the LAN Manager ones).
        QTest::newRow("net-snmp") << DEVICETYPE_NETSNMP_SERVER << 1
                                  << QStringList{QStringLiteral("ProcessorSelection"), QStringLiteral("ProcessorPopup"),
                                                 QStringLiteral("ProcsSelection"),     QStringLiteral("ProcsPopup"),
                                                 QStringLiteral("PackagesSelection"),  QStringLiteral("PackagesPopup")}
                                  << QStringList{QStringLiteral("ServicesSelection"),
                                                 QStringLiteral("SessionsSelection"), QStringLiteral("SessionsPopup")}
                                  << QStringLiteral("Processes &Running on core1 ...")
                                  << QStringLiteral("&Services  ...")
                                  << QStringLiteral("Software &Packages Installed on core1 ...") << false << true;
        QTest::newRow("foundry") << DEVICETYPE_FOUNDRY_ROUTER << 1 << QStringList{QStringLiteral("GraphSelection")}
                                 << QStringList{QStringLiteral("ProcsSelection"), QStringLiteral("ProcsPopup"),
                                                QStringLiteral("ServicesSelection"),
                                                QStringLiteral("ProcessorSelection")}
                                 << QStringLiteral("Processes  ...") << QStringLiteral("&Services  ...")
                                 << QStringLiteral("Software ...") << false << false;
    }

    void deviceMenus()
    {
        QFETCH(int, type);
        QFETCH(int, processors);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        QFETCH(QString, procsCaption);
        QFETCH(QString, servicesCaption);
        QFETCH(QString, packagesCaption);
        QFETCH(bool, servicesPopup);
        QFETCH(bool, packagesPopup);

        start({{type, QStringLiteral("10.0.0.1"), QStringLiteral("core1"), QStringLiteral("public"), processors}},
              QStringLiteral("0,1"));
        QVERIFY(showForm());
        // The grid has the focus and a current cell, but nothing is
        // highlighted: the device commands are off.
        table()->setFocus();
        QVERIFY(table()->currentIndex().isValid() || model()->rowCount() == 1);
        QVERIFY(!fix().action(QStringLiteral("EditDeviceSelection"))->isEnabled());
        QVERIFY(!fix().action(QStringLiteral("RemoveSelection"))->isEnabled());
        QVERIFY(!fix().action(QStringLiteral("PingSelection"))->isEnabled());
        QVERIFY(!fix().action(QStringLiteral("DeviceAlertLevelsAction"))->isEnabled());
        QVERIFY(!fix().action(QStringLiteral("DeviceMaintenanceAction"))->isEnabled());
        QCOMPARE(fix().action(QStringLiteral("ProcsSelection"))->text(), QStringLiteral("&Running Processes ..."));

        // A right-click on the row picks the device and shows its popup.
        rightClickCell(0, 1);
        QCOMPARE(fix().form->lastPopup, fix().form->findChild<QMenu *>(QStringLiteral("DevicePopup")));
        QCOMPARE(fix().form->currentDevice(), fix().device(1));
        for (const QString &name : enabled)
            QVERIFY2(fix().action(name)->isEnabled(), qPrintable(name));
        for (const QString &name : disabled)
            QVERIFY2(!fix().action(name)->isEnabled(), qPrintable(name));
        QCOMPARE(fix().action(QStringLiteral("ProcsSelection"))->text(), procsCaption);
        QCOMPARE(fix().action(QStringLiteral("ServicesSelection"))->text(), servicesCaption);
        QCOMPARE(fix().action(QStringLiteral("PackagesSelection"))->text(), packagesCaption);
        QCOMPARE(fix().action(QStringLiteral("ServicesPopup"))->isVisible(), servicesPopup);
        QCOMPARE(fix().action(QStringLiteral("PackagesPopup"))->isVisible(), packagesPopup);
        for (const char *name : {"CopyPopup", "AddDevicePopup", "DeletePopup", "GraphPopup", "DeviceAlertLevelsAction",
                                 "DeviceMaintenanceAction"})
            QVERIFY2(fix().action(QString::fromLatin1(name))->isEnabled(), name);

        // Right-clicking the header keeps the highlighted device.
        rightClickHeader(0);
        QCOMPARE(fix().form->lastPopup, fix().form->findChild<QMenu *>(QStringLiteral("ColumnsMenu")));
        QCOMPARE(fix().form->currentDevice(), fix().device(1));
    }

    void deviceCommandsOpenWindows()
    {
        start({{DEVICETYPE_WINDOWS_SERVER, QStringLiteral("10.0.0.1"), QStringLiteral("core1")}},
              QStringLiteral("0,1"));
        QVERIFY(showForm());
        // Without a highlighted device the commands are off and do nothing.
        fix().action(QStringLiteral("EditDeviceSelection"))->trigger();
        fix().action(QStringLiteral("ServicesSelection"))->trigger();
        QVERIFY(fix().ui.windows.isEmpty());
        QVERIFY(fix().ui.messages.isEmpty());

        clickCell(0, 1);
        QCOMPARE(fix().form->currentDevice(), fix().device(1));
        QCOMPARE(fix().form->GetSelectedNetDevice(), fix().device(1));
        fix().action(QStringLiteral("ServicesSelection"))->trigger();
        fix().action(QStringLiteral("ProcsPopup"))->trigger();
        fix().action(QStringLiteral("GraphSelection"))->trigger();
        QCOMPARE(fix().ui.windows.size(), 3);
        QCOMPARE(fix().ui.windows.at(0).first, UserInterface::DeviceWindow::WindowsServices);
        QCOMPARE(fix().ui.windows.at(1).first, UserInterface::DeviceWindow::WindowsProcesses);
        QCOMPARE(fix().ui.windows.at(2).first, UserInterface::DeviceWindow::HistoricalGraph);
        QCOMPARE(fix().ui.windows.at(2).second, fix().device(1));
    }

    void copyAllTwoDevicesThreeColumns()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")},
               {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.2"), QStringLiteral("edge2"),
                QStringLiteral("private")}},
              QStringLiteral("0,1,17"));
        fix().action(QStringLiteral("CopyAllSelection"))->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("IP Address\tSystem Name\tCommunity String\r\n"
                                "10.0.0.1\tedge1\tpublic\r\n"
                                "10.0.0.2\tedge2\tprivate"));
        // The whole grid stays selected.
        QCOMPARE(table()->selectionModel()->selectedIndexes().size(), 6);

        // Copy Selection copies the selected range only; pictures give empty text.
        fix().settings->setColumns(QStringLiteral("16,0"));
        table()->selectionModel()->select(QItemSelection(model()->index(1, 0), model()->index(1, 1)),
                                          QItemSelectionModel::ClearAndSelect);
        fix().action(QStringLiteral("CopySelection"))->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("\t10.0.0.2"));
    }

    void removeAsksFirst()
    {
        const QList<DeviceRow> rows = {{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("a")},
                                       {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.2"), QStringLiteral("b")},
                                       {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.3"), QStringLiteral("c")}};
        start(rows, QStringLiteral("0,1"));
        QVERIFY(showForm());
        // Nothing highlighted: Remove is off, and Delete does nothing.
        QVERIFY(!fix().action(QStringLiteral("RemoveSelection"))->isEnabled());
        table()->setFocus();
        QTest::keyClick(table(), Qt::Key_Delete);
        QVERIFY(fix().ui.questions.isEmpty());

        clickCell(0, 0);
        clickCell(1, 1, Qt::ShiftModifier);
        fix().ui.answerYes = false;
        QTest::keyClick(table(), Qt::Key_Delete);
        QCOMPARE(fix().ui.questions.size(), 1);
        QCOMPARE(fix().ui.questions.at(0).text,
                 QStringLiteral("Are you sure you want to delete the selected Devices ?\r\n\r\n"
                                "2 devices will be removed:\r\n  a (10.0.0.1)\r\n  b (10.0.0.2)"));
        QCOMPARE(fix().ui.questions.at(0).title, QStringLiteral("Remove Selected Devices"));
        QCOMPARE(fix().devices().Count(), 3);
        QCOMPARE(model()->rowCount(), 3);

        fix().ui.answerYes = true;
        rightClickCell(1, 0);
        fix().action(QStringLiteral("DeletePopup"))->trigger();
        settle();
        QCOMPARE(fix().devices().Count(), 1);
        QCOMPARE(rowNames(), QStringList({QStringLiteral("c")}));
        QSqlQuery query(fix().application->DB());
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM NetDevices")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 1);
    }

    // Ctrl+click adds one row to the highlight and Shift+click extends it from
    // the last click: Delete names and removes exactly the highlighted rows,
    // and Copy takes only those rows.
    void ctrlClickHighlightsSingleRows()
    {
        QList<DeviceRow> rows;
        for (const char *name : {"a", "b", "c", "d", "e", "f", "g"})
            rows.append(DeviceRow(DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.%1").arg(rows.size() + 1),
                                  QString::fromLatin1(name)));
        start(rows, QStringLiteral("0,1"));
        QVERIFY(showForm());
        clickCell(0, 0);
        clickCell(5, 0, Qt::ControlModifier);
        QCOMPARE(table()->selectedRowKeys(), QList<qint32>({1, 6}));
        fix().action(QStringLiteral("CopySelection"))->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10.0.0.1\r\n10.0.0.6"));

        // A second Ctrl+click on a highlighted row takes it out again.
        clickCell(3, 0, Qt::ControlModifier);
        clickCell(3, 0, Qt::ControlModifier);
        QCOMPARE(table()->selectedRowKeys(), QList<qint32>({1, 6}));

        fix().ui.answerYes = true;
        QTest::keyClick(table(), Qt::Key_Delete);
        settle();
        QCOMPARE(fix().ui.questions.size(), 1);
        QVERIFY2(fix().ui.questions.at(0).text.endsWith(
                     QStringLiteral("2 devices will be removed:\r\n  a (10.0.0.1)\r\n  f (10.0.0.6)")),
                 qPrintable(fix().ui.questions.at(0).text));
        QCOMPARE(rowNames(), QStringList({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                          QStringLiteral("e"), QStringLiteral("g")}));

        // Shift+click still highlights the whole run between two clicks.
        clickCell(1, 1);
        clickCell(3, 1, Qt::ShiftModifier);
        QCOMPARE(table()->selectedRowKeys(), QList<qint32>({3, 4, 5}));
    }

    // Every menu can be reached from the keyboard: each entry of a menu has
    // an access key of its own, and Shift+F10 opens the row's menu.
    void keyboardReachesTheMenus()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("a")}}, QStringLiteral("0,1"));
        QVERIFY(showForm());
        const auto accessKey = [](const QString &text) {
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
        };
        QList<QMenu *> menus;
        QStringList bar;
        for (QAction *entry : fix().form->menuBar()->actions()) {
            bar << entry->text();
            if (entry->menu())
                menus << entry->menu();
        }
        QSet<QChar> barKeys;
        for (const QString &text : bar) {
            QVERIFY2(!accessKey(text).isNull(), qPrintable(text));
            QVERIFY2(!barKeys.contains(accessKey(text)), qPrintable(text));
            barKeys.insert(accessKey(text));
        }
        for (qsizetype i = 0; i < menus.size(); ++i) {
            QSet<QChar> keys;
            for (QAction *entry : menus.at(i)->actions()) {
                if (entry->menu())
                    menus << entry->menu();
                const QChar key = accessKey(entry->text());
                if (entry->isSeparator() || key.isNull())
                    continue;
                QVERIFY2(!keys.contains(key), qPrintable(menus.at(i)->title() + QStringLiteral(": ") + entry->text()));
                keys.insert(key);
            }
        }

        clickCell(0, 1);
        fix().form->lastPopup = nullptr;
        QTest::keyClick(table(), Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(fix().form->lastPopup, fix().form->findChild<QMenu *>(QStringLiteral("DevicePopup")));
        QCOMPARE(fix().form->currentDevice(), fix().device(1));
    }

    // A header click sorts and highlights nothing: a right-click on one device
    // afterwards removes that device and no other.
    void sortThenRemoveOne()
    {
        QList<DeviceRow> rows;
        for (const char *name : {"f", "c", "a", "e", "b", "d"})
            rows.append(DeviceRow(DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.%1").arg(rows.size() + 1),
                                  QString::fromLatin1(name)));
        start(rows, QStringLiteral("0,1"));
        QVERIFY(showForm());
        clickHeader(1);
        QCOMPARE(rowNames(), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                          QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")}));
        QVERIFY(table()->selectionModel()->selectedIndexes().isEmpty());
        QVERIFY(!fix().action(QStringLiteral("RemoveSelection"))->isEnabled());

        rightClickCell(2, 1);
        QCOMPARE(fix().form->lastPopup, fix().form->findChild<QMenu *>(QStringLiteral("DevicePopup")));
        fix().ui.answerYes = true;
        fix().action(QStringLiteral("DeletePopup"))->trigger();
        settle();
        QCOMPARE(fix().ui.questions.size(), 1);
        QVERIFY2(fix().ui.questions.at(0).text.contains(QStringLiteral("1 device will be removed:\r\n  c (10.0.0.2)")),
                 qPrintable(fix().ui.questions.at(0).text));
        QCOMPARE(rowNames(), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d"),
                                          QStringLiteral("e"), QStringLiteral("f")}));
        QCOMPARE(fix().devices().Count(), 5);
    }

    void updatesOfOnePassReachTheViewAsRuns()
    {
        // The rows rewritten in one pass are announced together, one
        // dataChanged per run of neighbouring rows where the devices stand
        // after the user's sort, and the sort stays as it was.
        QList<DeviceRow> rows;
        for (const char *name : {"f", "c", "a", "e", "b", "d"})
            rows.append(DeviceRow(DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.%1").arg(rows.size() + 1),
                                  QString::fromLatin1(name)));
        start(rows, QStringLiteral("0,1,9"));
        QVERIFY(showForm());
        clickHeader(1);
        const QStringList sorted = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                    QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")};
        QCOMPARE(rowNames(), sorted);
        QSignalSpy spy(model(), &QAbstractItemModel::dataChanged);
        // Devices a, b, c (rows 0 to 2) and e (row 4) answer.
        for (const int id : {3, 5, 2, 4})
            fix().device(id)->SNMPReply(kFoundryLoad, QString::number(10 * id), QStringLiteral("OK"));
        settle();
        QTRY_COMPARE(spy.size(), 2);
        QList<QPair<int, int>> runs;
        for (const auto &args : spy) {
            const auto topLeft = args.at(0).value<QModelIndex>();
            const auto bottomRight = args.at(1).value<QModelIndex>();
            QCOMPARE(topLeft.column(), 0);
            QCOMPARE(bottomRight.column(), model()->columnCount() - 1);
            runs.append({topLeft.row(), bottomRight.row()});
        }
        QCOMPARE(runs, (QList<QPair<int, int>>{{0, 2}, {4, 4}}));
        QCOMPARE(rowNames(), sorted);
        QCOMPARE(model()->rowOf(4), 4);
        QVERIFY2(model()->index(4, columnOf(9)).data().toString().contains(QStringLiteral("40")),
                 qPrintable(model()->index(4, columnOf(9)).data().toString()));
        QVERIFY(!spy.wait(100)); // nothing announced twice
    }

    // Double-click or Enter on a row opens its details; they never edit the cell.
    void doubleClickAndEnterOpenDetails()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}},
              QStringLiteral("0,1"));
        QVERIFY(showForm());
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, cellPoint(0, 0));
        QCOMPARE(fix().ui.windows.size(), 1);
        QCOMPARE(fix().ui.windows.at(0).first, UserInterface::DeviceWindow::DeviceDetails);
        QVERIFY(!table()->findChild<QLineEdit *>(QStringLiteral("AddressEditor")));
        QTest::keyClick(table(), Qt::Key_Return);
        QCOMPARE(fix().ui.windows.size(), 2);
        QCOMPARE(fix().ui.windows.at(1).second, fix().device(1));
    }

    // The sort arrow belongs to a sorted grid: a new column layout puts the
    // rows back in their first order, and the arrow goes with it.
    void columnChangeClearsTheSortArrow()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.2"), QStringLiteral("b")},
               {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("a")}},
              QStringLiteral("0,1"));
        QVERIFY(showForm());
        clickHeader(1);
        QVERIFY(table()->horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), 1);
        fix().settings->setColumns(QStringLiteral("1,0,17"));
        QCOMPARE(rowNames(), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
        QVERIFY(!table()->horizontalHeader()->isSortIndicatorShown());
    }

    void pingAnswers()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("core1")}});
        // Without a highlighted device there is nothing to ping.
        QVERIFY(!fix().action(QStringLiteral("PingSelection"))->isEnabled());

        Q_EMIT fix().form->ICMP().Reply(QStringLiteral("10.0.0.1"), 3, 0, QStringLiteral("PING:core1"));
        QCOMPARE(fix().ui.messages.size(), 1);
        QCOMPARE(fix().ui.messages.at(0).icon, UserInterface::Icon::Information);
        QCOMPARE(fix().ui.messages.at(0).title, QStringLiteral("PING core1"));
        QCOMPARE(fix().ui.messages.at(0).text, QStringLiteral("core1 responded in 3 milliseconds"));

        Q_EMIT fix().form->ICMP().Reply(QStringLiteral("10.0.0.1"), 0, 1, QStringLiteral("PING:core1"));
        QCOMPARE(fix().ui.messages.size(), 2);
        QCOMPARE(fix().ui.messages.at(1).icon, UserInterface::Icon::Exclamation);
        QCOMPARE(fix().ui.messages.at(1).title, QStringLiteral("PING core1"));
        QVERIFY(fix().ui.messages.at(1).text.startsWith(QStringLiteral("No response from core1\r\n")));

        // Device replies are not the user's ping.
        Q_EMIT fix().form->ICMP().Reply(QStringLiteral("10.0.0.1"), 3, 0, QStringLiteral("ND:1"));
        QCOMPARE(fix().ui.messages.size(), 2);
    }

    void pollTimerRunsTheArchiveStepWhenDue()
    {
        start({});
        QCOMPARE(fix().form->pollTimer()->interval(), 20000);
        QVERIFY(fix().form->pollTimer()->isActive());
        const QDateTime due = fix().settings->NextArchive();
        auto *clock = mEnv.installClock(due.addSecs(-1));
        fix().application->monitor().PollTimerTick();
        QCOMPARE(fix().settings->NextArchive(), due);
        clock->set(due.addSecs(1));
        fix().application->monitor().PollTimerTick();
        QCOMPARE(fix().settings->NextArchive(), due.addSecs(3601));
    }

    void newAndOpenDatabase()
    {
        fix().openDatabase = false;
        fix().start({});
        fix().form->nextFile.clear();
        fix().action(QStringLiteral("NewSelection"))->trigger();
        QCOMPARE(fix().form->fileDialogs, 1);
        QVERIFY(!fix().application->DB().isValid());

        fix().form->nextFile = mEnv.path(QStringLiteral("Lab.CPUDB"));
        fix().action(QStringLiteral("NewSelection"))->trigger();
        QVERIFY(fix().application->DB().isValid());
        QCOMPARE(fix().form->windowTitle(), QStringLiteral("Mirelant [Lab.CPUDB]"));
        QVERIFY(table()->isVisibleTo(fix().form.get()));

        fix().action(QStringLiteral("CloseSelection"))->trigger();
        QCOMPARE(fix().form->windowTitle(), QStringLiteral("Mirelant"));

        const QString other = fix().createDatabase(
            QStringLiteral("Other.CPUDB"), {{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.9"), QString()}});
        fix().form->nextFile = other;
        fix().action(QStringLiteral("OpenSelection"))->trigger();
        QCOMPARE(fix().form->windowTitle(), QStringLiteral("Mirelant [Other.CPUDB]"));
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("10.0.0.9"));

        // A file that is not a statistics database is refused with its reason;
        // the database in use stays open with its devices.
        QFile notes(mEnv.path(QStringLiteral("notes.CPUDB")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("shopping list\n");
        notes.close();
        fix().form->nextFile = notes.fileName();
        fix().action(QStringLiteral("OpenSelection"))->trigger();
        QCOMPARE(fix().ui.messages.size(), 1);
        QVERIFY2(fix().ui.messages.at(0).text.startsWith(QStringLiteral("Cannot open ") + notes.fileName()),
                 qPrintable(fix().ui.messages.at(0).text));
        QCOMPARE(fix().form->windowTitle(), QStringLiteral("Mirelant [Other.CPUDB]"));
        QVERIFY(fix().application->DB().isValid());
        QCOMPARE(fix().devices().Count(), 1);
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(fix().settings->DatabaseName(), QStringLiteral("Other.CPUDB"));
    }

    // File › Connect to a Database Server: an address with a password is
    // refused in the dialog (and the password taken off the screen); a
    // server that cannot be reached is told in a box and the database in use
    // stays; a server database opens, named in the status bar and title.
    void connectToServer()
    {
        MIRELANT_REQUIRE_PG(mServer);
        QString error;
        QVERIFY2(mServer.createDatabase(QStringLiteral("window"), &error), qPrintable(error));
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}});
        const QString file = fix().application->DatabaseFilename();

        // Types `addresses` one after the other into the dialog, pressing
        // Connect after each; what the dialog said each time is kept.
        QStringList said;
        QStringList shown;
        QStringList clipped;
        const auto answer = [&](const QStringList &addresses) {
            QTimer::singleShot(0, this, [&, addresses] {
                auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("ServerAddress"));
                auto *message = dialog->findChild<QLabel *>(QStringLiteral("ServerMessage"));
                for (const QString &address : addresses) {
                    field->selectAll();
                    QTest::keyClick(field, Qt::Key_Delete);
                    QTest::keyClicks(field, address);
                    QTest::keyClick(field, Qt::Key_Return);
                    said << (message->isVisible() ? message->text() : QString());
                    shown << field->text();
                    // The message makes room for itself: no wrapped text is cut.
                    for (const QLabel *label : dialog->findChildren<QLabel *>())
                        if (label->isVisible() && label->wordWrap()
                            && label->height() < label->heightForWidth(label->width()))
                            clipped << label->text();
                }
                if (dialog->isVisible())
                    dialog->reject();
            });
        };

        answer({QStringLiteral("postgresql://monitor:Secret42@dbhost/stats"), QStringLiteral("/tmp/Lab.CPUDB")});
        fix().action(QStringLiteral("ConnectSelection"))->trigger();
        QCOMPARE(said.size(), 2);
        QCOMPARE(clipped, QStringList());
        QVERIFY2(said.at(0).contains(QStringLiteral("password")), qPrintable(said.at(0)));
        QVERIFY2(!shown.at(0).contains(QStringLiteral("Secret42")), qPrintable(shown.at(0)));
        QVERIFY2(said.at(1).contains(QStringLiteral("postgresql://")), qPrintable(said.at(1)));
        QCOMPARE(fix().application->DatabaseFilename(), file);

        said.clear();
        const QString nowhere =
            QStringLiteral("postgresql:///stats?host=%1&user=monitor").arg(mEnv.path(QStringLiteral("no-server")));
        answer({nowhere});
        fix().action(QStringLiteral("ConnectSelection"))->trigger();
        QCOMPARE(said, QStringList{QString()});
        QCOMPARE(fix().ui.messages.size(), 1);
        QVERIFY2(fix().ui.messages.at(0).text.contains(QStringLiteral("Cannot connect to ") + nowhere),
                 qPrintable(fix().ui.messages.at(0).text));
        QCOMPARE(fix().application->DatabaseFilename(), file);
        QCOMPARE(fix().devices().Count(), 1);

        const QString uri = mServer.uri(QStringLiteral("window"));
        answer({uri});
        fix().action(QStringLiteral("ConnectSelection"))->trigger();
        QCOMPARE(fix().application->DatabaseFilename(), uri);
        QCOMPARE(fix().devices().Count(), 0);
        QCOMPARE(fix().form->findChild<QLabel *>(QStringLiteral("DatabaseStatus"))->text(),
                 QStringLiteral("Statistics database: ") + uri);
        QCOMPARE(fix().form->windowTitle(), QStringLiteral("Mirelant [postgresql:///window]"));
        QCOMPARE(fix().settings->DatabaseFilename(), uri);
        fix().application->CloseDatabase();
    }

    void settingsCommandRebuildsGrid()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}});
        fix().action(QStringLiteral("SettingsSelection"))->trigger();
        QCOMPARE(fix().ui.settingsDialogs, 1);
        QCOMPARE(model()->rowCount(), 1);
        fix().settings->setSNMPTimeout(1234);
        QCOMPARE(fix().form->SNMP().Timeout(), 1234);
        fix().settings->setSNMPRetries(4);
        QCOMPARE(fix().form->SNMP().Retries(), 4);
    }

    void placementSavedOnCloseAndRestored()
    {
        start({});
        // First start: the default placement, not the constructor's size.
        QVERIFY(fix().form->width() > 0);
        fix().form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fix().form.get()));
        fix().form->setGeometry(100, 120, 640, 480);
        QCoreApplication::processEvents();
        fix().form->close();
        const QString saved = GetMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Settings"),
                                              QStringLiteral("FormSize_MainForm"));
        QCOMPARE(saved.split(QLatin1Char(',')).size(), 4);
        QVERIFY(saved != QStringLiteral("0,0,0,0"));
        QCOMPARE(GetMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Settings"),
                                 QStringLiteral("WindowState_MainForm")),
                 QStringLiteral("0"));

        // The next window opens with the saved size.
        mFix.reset();
        mFix = std::make_unique<MainFormFixture>(mEnv.path());
        fix().openDatabase = false;
        fix().start({});
        QCOMPARE(fix().form->size(), QSize(640, 480));
    }

    // File > Exit is a way out like the close button: the placement is kept.
    void exitKeepsThePlacement()
    {
        start({});
        QVERIFY(showForm());
        fix().form->setGeometry(90, 110, 700, 500);
        QCoreApplication::processEvents();
        fix().action(QStringLiteral("ExitSelection"))->trigger();
        QVERIFY(!fix().form->isVisible());
        mFix.reset();
        mFix = std::make_unique<MainFormFixture>(mEnv.path());
        fix().openDatabase = false;
        fix().start({});
        QCOMPARE(fix().form->size(), QSize(700, 500));
    }

    void sharedEngineIdSaidOnce()
    {
        // The network layer reports each shared engine ID once; the window
        // tells the user which two devices it is about.
        fix().start({});
        Q_EMIT fix().form->SNMP().engineIdShared(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"),
                                                  QStringLiteral("80001f8880aa"));
        QTRY_COMPARE(fix().ui.messages.size(), 1);
        const QString text = fix().ui.messages.at(0).text;
        QVERIFY(text.contains(QStringLiteral("10.0.0.1")) && text.contains(QStringLiteral("10.0.0.2"))
                && text.contains(QStringLiteral("80001f8880aa")));
        QCOMPARE(fix().ui.messages.at(0).icon, UserInterface::Icon::Exclamation);
    }

    void databaseWriteFailuresInStatusBar()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}});
        Q_EMIT fix().devices().DatabaseWriteFailed(QStringLiteral("disk I/O error"));
        Q_EMIT fix().devices().DatabaseWriteFailed(QStringLiteral("disk I/O error"));
        QVERIFY(fix().ui.messages.isEmpty());
        auto *label = fix().form->statusBar()->findChild<QLabel *>(QStringLiteral("DatabaseStatus"));
        QVERIFY(label);
        QVERIFY(label->text().contains(QStringLiteral("disk I/O error")));
        Q_EMIT fix().devices().DatabaseWritesRecovered();
        QVERIFY(!label->text().contains(QStringLiteral("disk I/O error")));
    }

    // A read-only database is told once when opened; the window keeps it
    // marked and offers nothing that would write.
    void readOnlyDatabaseOffersNoWrites()
    {
        fix().openDatabase = false;
        fix().start({});
        const QString file = fix().createDatabase(
            QStringLiteral("Archive.CPUDB"), {{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.9"), QStringLiteral("edge")}});
        {
            // A write version above SQLite's own: the engine opens the file read-only for anyone.
            QFile patch(file);
            QVERIFY(patch.open(QIODevice::ReadWrite));
            QVERIFY(patch.seek(18));
            QCOMPARE(patch.write("\x03", 1), 1);
        }
        fix().form->nextFile = file;
        fix().action(QStringLiteral("OpenSelection"))->trigger();
        QCOMPARE(fix().ui.messages.size(), 1);
        QVERIFY(fix().ui.messages.first().text.contains(QStringLiteral("is read-only")));
        auto *label = fix().form->statusBar()->findChild<QLabel *>(QStringLiteral("DatabaseStatus"));
        QVERIFY(label->text().contains(QStringLiteral("is read-only")));
        QVERIFY(label->styleSheet().contains(QStringLiteral("255, 0, 0")));
        QCOMPARE(model()->rowCount(), 1);
        for (const char *name : {"AddButton", "AddDeviceSelection", "AddDevicePopup"})
            QVERIFY2(!fix().action(QString::fromLatin1(name))->isEnabled(), name);
        clickCell(0, 0);
        QVERIFY(fix().action(QStringLiteral("PingSelection"))->isEnabled());
        for (const char *name : {"RemoveSelection", "EditDeviceSelection"})
            QVERIFY2(!fix().action(QString::fromLatin1(name))->isEnabled(), name);
        QCOMPARE(fix().ui.messages.size(), 1);
    }

    // The open file is deleted: the user is told so and asked to save what the
    // program still holds to a new database, which then is the open one.
    void deletedDatabaseCanBeSaved()
    {
        start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")}});
        QVERIFY(QFile::remove(fix().application->DatabaseFilename()));
        fix().ui.answerYes = true;
        const QString saved = mEnv.path(QStringLiteral("Saved.CPUDB"));
        QFile::remove(saved);
        fix().form->nextFile = saved;
        NetDevice *device = fix().devices().Item(1);
        device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("renamed"), QStringLiteral("OK"));
        fix().devices().Sync();
        QTRY_COMPARE(fix().ui.questions.size(), 1);
        QVERIFY(fix().ui.questions.first().text.contains(QStringLiteral("was deleted or replaced")));
        QTRY_COMPARE(fix().form->windowTitle(), QStringLiteral("Mirelant [Saved.CPUDB]"));
        QVERIFY(fix().application->DatabaseProtection().isEmpty());
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("10.0.0.1"));
        QCOMPARE(fix().ui.questions.size(), 1);
        QVERIFY(fix().ui.messages.isEmpty());
    }
};

QTEST_MAIN(TestMainForm_)
#include "tst_mainform.moc"
