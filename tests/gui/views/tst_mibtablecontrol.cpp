/*
 * Runs MibTableControl against recorded SNMP agents and checks the grid it builds. Each test
 * points a table at an agent through a shared SnmpControl, loads a comma-separated list of
 * MODULE:object columns, waits for Busy(false), and then checks the cells' text, their raw data,
 * the captions and the failure text. Row 0 holds the headings and column 0 the row's index, so
 * data starts at row 1. Busy brackets every load and refresh, FormatCell and ColumnCaption let
 * handlers rewrite text through a reference, and EventLog records the order of those signals.
 * Later tests cover the window's post-processing (sorting, moved or added columns and rows, cell
 * properties, selection clips), refreshes that queue, a load that replaces one still running,
 * deleting the control from inside its own handlers, and the item model's contract.
 */
#include "support/testagents.h"
#include "support/testenvironment.h"
#include "core/network/snmpcontrol.h"
#include "gui/views/mibtablecontrol.h"
#include "gui/views/mibtablemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Four objects of one module; with the index column they make the five columns checked by Cols().
const QString CiscoColumns = QStringLiteral(
    "CISCO-PROCESS-MIB:cpmProcessName,CISCO-PROCESS-MIB:cpmProcExtUtil1Min,"
    "CISCO-PROCESS-MIB:cpmProcExtUtil5Min,CISCO-PROCESS-MIB:cpmProcExtPriority");

// Records the control's events in order.
struct EventLog {
    // Repeated FormatCell or ColumnCaption signals collapse into one entry, so a whole load logs
    // at most busy, format, caption, idle, however many cells it fills.
    QStringList events;
    void attach(MibTableControl &table)
    {
        // The table is the connection context, so these lambdas are disconnected when the table is
        // destroyed.
        QObject::connect(&table, &MibTableControl::Busy, &table,
                         [this](bool busy) { events << (busy ? QStringLiteral("busy") : QStringLiteral("idle")); });
        QObject::connect(&table, &MibTableControl::FormatCell, &table,
                         [this](int, int, const QVariant &, QString &) {
                             if (events.isEmpty() || events.last() != QStringLiteral("format"))
                                 events << QStringLiteral("format");
                         });
        QObject::connect(&table, &MibTableControl::ColumnCaption, &table, [this](int, int, QString &) {
            if (events.isEmpty() || events.last() != QStringLiteral("caption"))
                events << QStringLiteral("caption");
        });
    }
};

} // namespace

class TestMibTableControl : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnv;
    // The control the tables read through, as the monitor's shared one.
    std::unique_ptr<SnmpControl> mSnmp;

    // Port, timeout and retries are set on the shared SnmpControl, not on the table, so they apply
    // to every table that reads through it. Each call sets the row limit back to 0, so a limit set
    // by an earlier case does not carry over.
    void aimAt(MibTableControl &table, TestAgents::Family family)
    {
        const auto agent = TestAgents::agent(family);
        table.setHostAddress(agent.address);
        table.setCommunity(agent.community);
        mSnmp->setPort(agent.port);
        mSnmp->setTimeout(2000);
        mSnmp->setRetries(1);
        table.setDeviceName(QStringLiteral("test"));
        table.setRowLimit(0);
    }

    // The spy is made before LoadColumns so that it catches the Busy signals raised during the
    // call. The result is false when no Busy(false) arrives within 30 seconds.
    static bool load(MibTableControl &table, const QString &columns)
    {
        QSignalSpy idle(&table, &MibTableControl::Busy);
        table.LoadColumns(columns);
        // Waits on the last entry, not the first: a recorded Busy(true) alone keeps the wait going
        // until the matching false arrives.
        return QTest::qWaitFor([&] { return !idle.isEmpty() && !idle.last().at(0).toBool(); }, 30000);
    }

private Q_SLOTS:
    void initTestCase() { MIRELANT_REQUIRE_AGENTS(); }
    // init and cleanup run around every test function and every data row, so each one starts with
    // a fresh control and no leftover version, port or timeout.
    void init() { mSnmp = std::make_unique<SnmpControl>(); }
    void cleanup() { mSnmp.reset(); }

    // One row reads with version 2c and one with version 1; the row names say which request kind
    // each one uses.
    void ciscoProcessTable_data()
    {
        QTest::addColumn<bool>("v1");
        QTest::newRow("v2c get-bulk") << false;
        QTest::newRow("v1 get-next") << true;
    }

    void ciscoProcessTable()
    {
        QFETCH(bool, v1);
        MibTableControl table(*mSnmp);
        aimAt(table, TestAgents::CiscoProcess);
        table.setMIBName(QStringLiteral("CISCO-PROCESS-MIB"));
        // Set after aimAt, on the shared control, because the version belongs to the control
        // rather than to the table.
        mSnmp->setSnmpVersion(v1 ? SnmpControl::Version::V1 : SnmpControl::Version::V2c);
        if (v1)
            table.setRowLimit(40); // keeps the one-object-at-a-time walk short
        EventLog log;
        log.attach(table);
        // The window's hooks: headings by object name, a text rewrite.
        connect(&table, &MibTableControl::ColumnCaption, this, [](int, int row, QString &caption) {
            QCOMPARE(row, 0);
            if (caption == QStringLiteral("Index"))
                caption = QStringLiteral("Process ID");
            else if (caption == QStringLiteral("cpmProcessName"))
                caption = QStringLiteral("Process");
            else if (caption == QStringLiteral("cpmProcExtUtil5Min"))
                caption = QStringLiteral("CPU Usage\r\nPast 5 minutes");
        });
        QList<QVariant> rawPriorities;
        // Column 4 is cpmProcExtPriority. Enumerations come out as text like active(1): indexOf
        // gives 6, so left(6) keeps "active". Text without a parenthesis gives -1, and
        // QString::left then returns the whole string. The raw value stays in CellData.
        connect(&table, &MibTableControl::FormatCell, this, [&](int, int col, const QVariant &raw, QString &text) {
            if (col == 4) {
                rawPriorities << raw;
                text = text.left(text.indexOf(QLatin1Char('(')));
            }
        });

        QVERIFY(load(table, CiscoColumns));
        QVERIFY2(!table.Failed(), qPrintable(table.FailureText()));
        // Every cell is formatted before any heading gets its caption, and both happen before
        // idle.
        QCOMPARE(log.events, (QStringList{QStringLiteral("busy"), QStringLiteral("format"), QStringLiteral("caption"),
                                          QStringLiteral("idle")}));
        QCOMPARE(table.Cols(), 5);
        // In the version 1 case the limit of 40 data rows plus the heading row gives 41.
        QCOMPARE(table.Rows(), v1 ? 41 : 336);
        QCOMPARE(table.TextMatrix(0, 0), QStringLiteral("Process ID"));
        QCOMPARE(table.TextMatrix(0, 1), QStringLiteral("Process"));
        QCOMPARE(table.TextMatrix(0, 2), QStringLiteral("cpmProcExtUtil1Min"));
        QCOMPARE(table.TextMatrix(0, 3), QStringLiteral("CPU Usage\r\nPast 5 minutes"));
        // The object name stays available by column after the caption hook has replaced the
        // heading text.
        QCOMPARE(table.ColObject(3), QStringLiteral("cpmProcExtUtil5Min"));
        // Row 1 is process 1 of CPU 1.
        QCOMPARE(table.TextMatrix(1, 0), QStringLiteral("1.1"));
        QCOMPARE(table.TextMatrix(1, 1), QStringLiteral("Chunk Manager"));
        QCOMPARE(table.TextMatrix(1, 4), QStringLiteral("critical"));
        // CellData keeps the agent's value, which the FormatCell rewrite of the text leaves
        // untouched.
        QCOMPARE(table.CellData(1, 4).toInt(), 1);
        QCOMPARE(table.CellData(1, 2).typeId(), QMetaType::LongLong);
        QVERIFY(!rawPriorities.isEmpty());
        // Index order is numeric: 1.2 comes before 1.10.
        QCOMPARE(table.TextMatrix(2, 0), QStringLiteral("1.2"));
        QCOMPARE(table.TextMatrix(5, 1), QStringLiteral("Timers")); // 1.1, 1.2, 1.4, 1.5, 1.6
        // The view's model leaves out the heading row, so it has one row fewer than the grid.
        QCOMPARE(table.Grid()->model()->rowCount(), table.Rows() - 1);
    }

    void windowsServices()
    {
        MibTableControl table(*mSnmp);
        aimAt(table, TestAgents::Windows);
        // 51 rows are 50 services plus the heading row.
        QVERIFY(load(table, QStringLiteral("LanMgr-Mib-II-MIB:svSvcName,LanMgr-Mib-II-MIB:svSvcOperatingState")));
        QVERIFY(!table.Failed());
        QCOMPARE(table.Rows(), 51);
        QStringList names;
        for (int r = 1; r < table.Rows(); ++r) {
            names << table.TextMatrix(r, 1);
            // With no FormatCell handler, every state keeps its enumeration form, which ends in
            // the number's closing parenthesis.
            QVERIFY2(table.TextMatrix(r, 2).endsWith(QLatin1Char(')')), qPrintable(table.TextMatrix(r, 2)));
        }
        QVERIFY(names.contains(QStringLiteral("Server")));
        QVERIFY(names.contains(QStringLiteral("Event Log")));
        QCOMPARE(table.TextMatrix(1, 2), QStringLiteral("active(1)"));

        // Sorted by name, case-insensitively.
        table.setColSort(1, MibTableControl::SortStringNoCaseAscending);
        // Sort uses the per-column sort set just before, so the check compares neighbours pairwise
        // from row 1 onwards.
        table.Sort();
        for (int r = 2; r < table.Rows(); ++r)
            QVERIFY(table.TextMatrix(r - 1, 1).compare(table.TextMatrix(r, 1), Qt::CaseInsensitive) <= 0);
    }

    void datesAndProcessorLoads()
    {
        MibTableControl table(*mSnmp);
        aimAt(table, TestAgents::Windows);
        QVERIFY(load(table, QStringLiteral("HOST-RESOURCES-MIB:hrSWInstalledName,HOST-RESOURCES-MIB:hrSWInstalledDate")));
        QVERIFY(!table.Failed());
        QCOMPARE(table.Rows(), 157);
        QCOMPARE(table.TextMatrix(1, 2), QStringLiteral("2013-01-26 01:09:28"));

        // The same table is aimed at a second agent; the new load replaces the earlier 157 rows.
        aimAt(table, TestAgents::LinuxRecording);
        QVERIFY(load(table, QStringLiteral("HOST-RESOURCES-MIB:hrProcessorLoad")));
        // Two processors plus the heading row; column 0 shows each row's index, not a position.
        QCOMPARE(table.Rows(), 3);
        QCOMPARE(table.TextMatrix(1, 0), QStringLiteral("768"));
        QCOMPARE(table.CellData(1, 1).toInt(), 13);
        QCOMPARE(table.CellData(2, 1).toInt(), 9);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown object") << "HOST-RESOURCES-MIB:hrNoSuchThing" << false << "Unknown MIB object";
        QTest::newRow("wrong module") << "CISCO-PROCESS-MIB:hrProcessorLoad" << false << "Unknown MIB object";
        // The silent row sends requests to a local socket that never answers, so the control gives
        // up with a timeout.
        QTest::newRow("no answer") << "HOST-RESOURCES-MIB:hrProcessorLoad" << true << "Timeout";
    }

    void failures()
    {
        QFETCH(QString, columns);
        QFETCH(bool, silent);
        QFETCH(QString, text);
        MibTableControl table(*mSnmp);
        aimAt(table, TestAgents::Windows);
        // Binding to port 0 lets the operating system choose a free port. The socket never reads
        // or replies, and the 100 ms timeout with no retries keeps the wait short.
        QUdpSocket silentSocket;
        if (silent) {
            QVERIFY(silentSocket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
            table.setHostAddress(QStringLiteral("127.0.0.1"));
            mSnmp->setPort(silentSocket.localPort());
            mSnmp->setTimeout(100);
            mSnmp->setRetries(0);
        }
        EventLog log;
        log.attach(table);
        QVERIFY(load(table, columns));
        QVERIFY(table.Failed());
        QVERIFY2(table.FailureText().contains(text), qPrintable(table.FailureText()));
        // No cells, but the headings are given their captions: an empty grid
        // keeps the window's headings, not the objects' names.
        QCOMPARE(log.events, (QStringList{QStringLiteral("busy"), QStringLiteral("caption"), QStringLiteral("idle")}));
    }

    // One row for each place the handler may delete the control: cell formatting, captions, the
    // end of a load, and the end of a refresh while another refresh waits in the queue.
    void deletedInsideHandler_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("FormatCell") << "format";
        QTest::newRow("ColumnCaption") << "caption";
        QTest::newRow("Busy false") << "idle";
        QTest::newRow("Busy false after a refresh") << "refresh";
    }

    void deletedInsideHandler()
    {
        QFETCH(QString, event);
        // The window that owns the control may close from any of its handlers.
        auto *table = new MibTableControl(*mSnmp);
        QPointer<MibTableControl> alive(table);
        aimAt(*table, TestAgents::Windows);
        // The load finishes before the handler is connected, so the handler first fires at the end
        // of the first refresh, while the second one is still queued.
        if (event == QStringLiteral("refresh")) {
            QVERIFY(load(*table, QStringLiteral("LanMgr-Mib-II-MIB:svSvcName,LanMgr-Mib-II-MIB:svSvcOperatingState")));
            table->RefreshColumn(2);
            table->RefreshColumn(1); // queued behind the first
        }
        int handled = 0;
        // Deletes the control from inside its own signal. handled must stay at 1, so no later
        // signal from the dead control may reach this lambda.
        auto close = [&] {
            ++handled;
            delete table;
        };
        if (event == QStringLiteral("format"))
            connect(table, &MibTableControl::FormatCell, this, close);
        else if (event == QStringLiteral("caption"))
            connect(table, &MibTableControl::ColumnCaption, this, close);
        else
            connect(table, &MibTableControl::Busy, this, [&](bool busy) {
                if (!busy)
                    close();
            });
        if (event != QStringLiteral("refresh"))
            table->LoadColumns(QStringLiteral("LanMgr-Mib-II-MIB:svSvcName,LanMgr-Mib-II-MIB:svSvcOperatingState"));
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
        // The extra 200 ms gives any late answer or queued refresh time to arrive after the
        // deletion.
        QTest::qWait(200);
        QCOMPARE(handled, 1);
    }

    void reloadWhileLoading()
    {
        // A second load replaces the first; late answers of the first are ignored.
        MibTableControl table(*mSnmp);
        aimAt(table, TestAgents::Windows);
        // Not awaited: load starts the second read at once, while the first is still under way.
        table.LoadColumns(QStringLiteral("LanMgr-Mib-II-MIB:svSvcName"));
        QVERIFY(load(table, QStringLiteral("HOST-RESOURCES-MIB:hrSWInstalledName")));
        QVERIFY2(!table.Failed(), qPrintable(table.FailureText()));
        // Two columns (index and hrSWInstalledName) show that only the second list was kept.
        QCOMPARE(table.Cols(), 2);
        QCOMPARE(table.ColObject(1), QStringLiteral("hrSWInstalledName"));
        QCOMPARE(table.Rows(), 157);
        // The row count is checked again after 300 ms, so late answers to the first load have had
        // time to arrive and must not add rows.
        QTest::qWait(300);
        QCOMPARE(table.Rows(), 157);
        QVERIFY(!table.IsBusy());
    }

    void refreshColumnsOneAfterAnother()
    {
        MibTableControl table(*mSnmp);
        aimAt(table, TestAgents::CiscoProcess);
        QVERIFY(load(table, CiscoColumns));
        // The window's post-processing sorts and moves columns; refreshes follow the object.
        table.setColPosition(3, 1);
        QCOMPARE(table.ColObject(1), QStringLiteral("cpmProcExtUtil5Min"));
        table.setColSort(2, MibTableControl::SortStringNoCaseAscending);
        table.Sort();
        const QString firstName = table.TextMatrix(1, 2);
        const QString firstIndex = table.TextMatrix(1, 0);
        // Stale text in the two columns to be refreshed shows that the refresh rewrites them.
        table.setTextMatrix(1, 1, QStringLiteral("stale"));
        table.setTextMatrix(1, 3, QStringLiteral("stale too"));

        QSet<int> formattedColumns;
        connect(&table, &MibTableControl::FormatCell, this,
                [&](int, int col, const QVariant &, QString &) { formattedColumns.insert(col); });
        QSignalSpy busy(&table, &MibTableControl::Busy);
        // Refreshes name their columns by current position. The second one waits for the first, so
        // Busy runs true, false, true, false.
        table.RefreshColumn(1);
        table.RefreshColumn(3);
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 4, 20000);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
        QCOMPARE(busy.at(2).at(0).toBool(), true);
        QCOMPARE(busy.at(3).at(0).toBool(), false);
        QVERIFY(!table.Failed());
        // FormatCell reports the columns' current positions, 1 and 3, not their positions at load
        // time.
        QCOMPARE(formattedColumns, (QSet<int>{1, 3}));
        // The name and index of sorted row 1 are unchanged, so refreshed values land in the row
        // with the matching index and do not reorder the grid.
        QCOMPARE(table.TextMatrix(1, 2), firstName);
        QCOMPARE(table.TextMatrix(1, 0), firstIndex);
        QVERIFY(table.TextMatrix(1, 1) != QStringLiteral("stale"));
        QVERIFY(table.TextMatrix(1, 3) != QStringLiteral("stale too"));
    }

    void modelKeepsTheModelContract()
    {
        // A load, the windows' post-processing and column refreshes, watched by
        // Qt's model checker.
        MibTableControl table(*mSnmp);
        // Reports a model that breaks Qt's rules as a failure of this test.
        QAbstractItemModelTester tester(table.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        aimAt(table, TestAgents::Windows);
        QVERIFY(load(table, QStringLiteral("HOST-RESOURCES-MIB:hrSWRunName,HOST-RESOURCES-MIB:hrSWRunPerfMem,"
                                           "HOST-RESOURCES-MIB:hrSWRunPerfCPU")));
        QVERIFY2(!table.Failed(), qPrintable(table.FailureText()));
        // 34 model rows, with the heading row excluded from the model.
        QCOMPARE(table.model()->rowCount(), 34);
        table.setColSort(1, MibTableControl::SortStringNoCaseAscending);
        table.Sort();
        const int total = table.AddRow();
        table.setTextMatrix(total, 1, QStringLiteral(" Total Memory Used"));
        table.setCell(MibTableControl::CellFontBold, total, 1, true);
        // AddColumn returns 4 here. Moving it to position 3 pushes hrSWRunPerfCPU to 4, so the
        // refreshes below reload memory (2) and CPU (4).
        const int col = table.AddColumn();
        table.setTextMatrix(0, col, QStringLiteral("Current CPU Usage"));
        table.setColPosition(col, 3);
        table.setCell(MibTableControl::CellFloodPercent, 1, 2, 40);
        QSignalSpy busy(&table, &MibTableControl::Busy);
        table.RefreshColumn(2);
        table.RefreshColumn(4);
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 4, 20000);
        QVERIFY(!table.Failed());
        QCOMPARE(table.model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Current CPU Usage"));
        QCOMPARE(table.TextMatrix(total, 1), QStringLiteral(" Total Memory Used"));
        // Grid row 1 is model row 0; columns match one to one.
        QCOMPARE(table.model()->index(0, 2).data(MibTableModel::FloodRole).toDouble(), 40.0);
        // Shrinking the grid by hand and then loading again must still give the model's full 50
        // service rows.
        table.setRows(3);
        table.setCols(2);
        QVERIFY(load(table, QStringLiteral("LanMgr-Mib-II-MIB:svSvcName")));
        QCOMPARE(table.model()->rowCount(), 50);
    }

    void emptyTableSaysSo()
    {
        // The Windows recording has no session table: no rows is a failed read
        // whose text says why, not an empty grid without a word.
        MibTableControl table(*mSnmp);
        aimAt(table, TestAgents::Windows);
        // The device name leads the failure text checked below.
        table.setDeviceName(QStringLiteral("CRAY"));
        QVERIFY(load(table, QStringLiteral("LanMgr-Mib-II-MIB:svSesClientName,LanMgr-Mib-II-MIB:svSesTime")));
        QVERIFY(table.Failed());
        QVERIFY2(table.FailureText().startsWith(QStringLiteral("CRAY does not serve this table")),
                 qPrintable(table.FailureText()));
        // Only the heading row is left.
        QCOMPARE(table.Rows(), 1);
    }

    void gridMembers()
    {
        MibTableControl table(*mSnmp);
        // A grid filled by hand, without any load, tests the members on their own.
        table.setCols(3);
        table.setRows(4);
        const QStringList names{QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("gamma")};
        for (int r = 1; r < 4; ++r) {
            table.setTextMatrix(r, 0, QString::number(r));
            table.setTextMatrix(r, 1, names[r - 1]);
            table.setCellData(r, 2, r * 10);
        }
        table.setTextMatrix(0, 1, QStringLiteral("Name"));

        table.setCell(MibTableControl::CellFloodPercent, 2, 2, 150);
        // A flood percent above 100 is stored as 100.
        QCOMPARE(table.Cell(MibTableControl::CellFloodPercent, 2, 2).toDouble(), 100.0);
        table.setCell(MibTableControl::CellFloodColor, 2, 2, QColor(200, 200, 255));
        table.setCell(MibTableControl::CellFontBold, 2, 2, true);
        table.setCell(MibTableControl::CellForeColor, 2, 2, QColor(128, 128, 128));
        table.setColAlignment(2, MibTableControl::AlignCenterCenter);
        // A cell with no alignment of its own reports its column's alignment; setting the cell's
        // alignment then overrides it.
        QCOMPARE(table.Cell(MibTableControl::CellAlignment, 1, 2).toInt(), int(MibTableControl::AlignCenterCenter));
        table.setCell(MibTableControl::CellAlignment, 1, 2, MibTableControl::AlignRightCenter);
        QCOMPARE(table.Cell(MibTableControl::CellAlignment, 1, 2).toInt(), int(MibTableControl::AlignRightCenter));

        table.setColSort(1, MibTableControl::SortStringNoCaseAscending);
        table.Sort();
        QCOMPARE(table.TextMatrix(1, 1), QStringLiteral("Alpha"));
        // Sorting puts Alpha, which was at row 2, at row 1. Its data 20 and the bold flag set on
        // cell (2,2) move with it.
        QCOMPARE(table.CellData(1, 2).toInt(), 20); // cells travel with their row
        QVERIFY(table.Cell(MibTableControl::CellFontBold, 1, 2).toBool());
        QCOMPARE(table.TextMatrix(0, 1), QStringLiteral("Name")); // headings stay

        const int col = table.AddColumn();
        // Columns 0 to 2 already exist, so the new one gets index 3; moving it to 1 shifts Name to
        // 2.
        QCOMPARE(col, 3);
        table.setTextMatrix(0, col, QStringLiteral("Current CPU Usage"));
        table.setColPosition(col, 1);
        QCOMPARE(table.TextMatrix(0, 1), QStringLiteral("Current CPU Usage"));
        QCOMPARE(table.TextMatrix(0, 2), QStringLiteral("Name"));
        const int row = table.AddRow();
        QCOMPARE(row, 4);
        QCOMPARE(table.Rows(), 5);
        table.setTextMatrix(row, 2, QStringLiteral(" Total"));

        table.setRow(0);
        table.setCol(0);
        table.setRowSel(table.Rows() - 1);
        table.setColSel(table.Cols() - 1);
        const QString clip = table.Clip();
        // Five rows give four row separators, so rows are joined by '\r' with none at the end.
        QCOMPARE(clip.count(QLatin1Char('\r')), 4);
        // Column 0's heading reads Index although nothing set it.
        QVERIFY2(clip.startsWith(QStringLiteral("Index\tCurrent CPU Usage\tName\t")), qPrintable(clip));
        table.setRow(1);
        table.setRowSel(1);
        table.setCol(2);
        table.setColSel(3);
        // Row 1, columns 2 to 3: Alpha, a tab, then the moved data column. Clip takes cell text,
        // and setCellData gave that column values but no text, so the second cell is empty.
        QCOMPARE(table.Clip(), QStringLiteral("Alpha\t"));

        table.setColWidth(1, 77);
        QCOMPARE(table.ColWidth(1), 77);
        table.AutoSize(1);
        // Only a positive width is required here.
        QVERIFY(table.ColWidth(2) > 0);
    }
};

QTEST_MAIN(TestMibTableControl)
#include "tst_mibtablecontrol.moc"
