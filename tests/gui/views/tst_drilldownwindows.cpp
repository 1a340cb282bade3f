/*
 * Opens the process, processor, package, session and service windows through Application for
 * NetDevice objects, which are read from loopback test agents over the monitor's shared SNMP
 * control, while the clock is advanced by hand. device and deviceWithRows create and prime
 * devices, and pollRows hands a device its poll answers directly. openOne waits until a new
 * window's table is no longer busy, and nextTick waits for the status line a timer tick writes.
 * init builds Settings, Application and WidgetUserInterface and links them both ways. cleanup
 * closes and deletes the windows, then tears down the devices, interface, application and settings
 * in that order.
 */
#include "core/app/application.h"
#include "core/common/commonfunctions.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"
#include "core/storage/discoverydb.h"
#include "gui/shell/widgetuserinterface.h"
#include "gui/views/ciscoprocsform.h"
#include "core/devices/ciscorouter.h"
#include "gui/views/mibtablecontrol.h"
#include "gui/views/processorrowsform.h"
#include "gui/views/wingenericform.h"
#include "gui/views/winprocsform.h"
#include "support/closekeys.h"
#include "support/manualclock.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Devices take their name from an SNMPReply to this OID; window titles show that name, as in
// "Running Processes on Profiler3750".
const QString SysNameOid = QStringLiteral("1.3.6.1.2.1.1.5.0");

// Row 0 of a MibTableControl holds the headings, so TextMatrix(0, c) gives column c's heading.
QStringList headings(const MibTableControl &table)
{
    QStringList result;
    for (int c = 0; c < table.Cols(); ++c)
        result << table.TextMatrix(0, c);
    return result;
}

// Skips row 0, the headings, and returns one entry per data row.
QStringList columnTexts(const MibTableControl &table, int col)
{
    QStringList result;
    for (int r = 1; r < table.Rows(); ++r)
        result << table.TextMatrix(r, col);
    return result;
}

} // namespace

// The drill-down windows as the user meets them: opened through the
// application for a device, reading the loopback agents through the
// monitor's shared SNMP control, with time moved by the manual clock.
class TestDrillDownWindows : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    // Set by init from the installed clock; tests call advanceSeconds on it to run out a window's
    // countdown.
    ManualClock *mClock = nullptr;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<Application> mApp;
    std::unique_ptr<WidgetUserInterface> mUi;
    // Owns every device a test creates. The vector holds unique_ptrs, so the references handed out
    // stay valid as it grows. Clearing it removes the devices while their windows are still open.
    std::vector<std::unique_ptr<NetDevice>> mDevices;

    NetDevice &device(qint32 type, TestAgents::Family family, const QString &sysName,
                      const QString &community = QString())
    {
        // The family picks a test agent's address and community; a non-empty community argument
        // replaces the agent's.
        const TestAgents::Agent agent = TestAgents::agent(family);
        std::unique_ptr<NetDevice> device = mApp->NetDevices().CreateDevice(type);
        device->setIP(agent.address);
        device->setCommunity(community.isEmpty() ? agent.community : community);
        // Feeding the name reply directly gives the device its system name without a poll.
        device->SNMPReply(SysNameOid, sysName, QStringLiteral("OK"));
        mDevices.push_back(std::move(device));
        return *mDevices.back();
    }

    // Hands `device` the rows of `column` (index, value) as the agent's
    // GetBulk answer to the device's own request, the column ending there.
    static void answerColumn(NetDevice &device, const QString &column, const QList<std::pair<QString, QString>> &rows,
                             int type)
    {
        // Each binding is the column OID plus the row index, with the given value and type and an
        // empty last member.
        QList<SnmpControl::VarBind> bindings;
        for (const auto &[index, value] : rows)
            bindings.append({column + u'.' + index, value, type, {}});
        bindings.append({column + QStringLiteral(".end"), QString(), 130, {}}); // endOfMibView
        device.SNMPBulkReply(bindings, QStringLiteral("OK"));
    }

    // A device whose polls read processor rows: a Junos router read by its
    // profile (routing engines only, labelled by jnxOperatingDescr) or a
    // Cisco stack (cpmCPUTotal5minRev rows). `first` is the first row's load.
    NetDevice &deviceWithRows(const QString &kind, int first)
    {
        // Both kinds take the Windows agent's address and community; the processor rows the tests
        // check come from pollRows.
        const TestAgents::Agent agent = TestAgents::agent(TestAgents::Windows);
        const bool junos = kind == QLatin1String("Junos");
        // One kind is created from a named profile with DEVICETYPE_PROFILE, the other as
        // DEVICETYPE_CISCO_ROUTER.
        std::unique_ptr<NetDevice> created =
            junos ? mApp->NetDevices().CreateDevice(DEVICETYPE_PROFILE, QStringLiteral("Junos"))
                  : mApp->NetDevices().CreateDevice(DEVICETYPE_CISCO_ROUTER);
        // The reference is taken before the unique_ptr moves into mDevices; the object itself does
        // not move, so the reference stays good.
        NetDevice &dev = *created;
        mDevices.push_back(std::move(created));
        dev.setIP(agent.address);
        dev.setCommunity(agent.community);
        dev.SNMPReply(SysNameOid, junos ? QStringLiteral("mx-edge") : QStringLiteral("stack-2"), QStringLiteral("OK"));
        pollRows(dev, first);
        return dev;
    }

    static void pollRows(NetDevice &dev, int first)
    {
        // first becomes the first processor row's value in either layout. The other counted row
        // reads 6, so the device's load is (first + 6) / 2: 9 for 12, and 18 for 30.
        const QString number = QString::number(first);
        if (dev.DeviceType() == DEVICETYPE_PROFILE) {
            const QString cpu = QStringLiteral("1.3.6.1.4.1.2636.3.1.13.1.8");
            const QString descr = QStringLiteral("1.3.6.1.4.1.2636.3.1.13.1.5");
            // Poll starts the device's request; the two bulk answers then deliver the load column
            // and the description column for the same three row indexes.
            dev.Poll();
            answerColumn(dev, cpu,
                         {{QStringLiteral("7.1.0.0"), QStringLiteral("99")},
                          {QStringLiteral("9.1.0.0"), number},
                          {QStringLiteral("9.2.0.0"), QStringLiteral("6")}},
                         66);
            answerColumn(dev, descr,
                         {{QStringLiteral("7.1.0.0"), QStringLiteral("FPC: MPC7E 3D @ 0/*/*")},
                          {QStringLiteral("9.1.0.0"), QStringLiteral("Routing Engine 0")},
                          {QStringLiteral("9.2.0.0"), QStringLiteral("Routing Engine 1")}},
                         4);
            return;
        }
        // Any device that is not DEVICETYPE_PROFILE is treated as a CiscoRouter here;
        // deviceWithRows creates only these two kinds.
        auto &router = static_cast<CiscoRouter &>(dev);
        // An empty LoadOID means the router has not yet found its load column, so this first poll
        // also gets the single-row answer it learns the column from.
        if (router.LoadOID().isEmpty()) {
            // The discovery answer names the revised column's first row.
            dev.Poll();
            dev.SNMPReply(CiscoRouter::CPUTotal5minRev + QStringLiteral(".1"), number, QStringLiteral("OK"));
        } else {
            dev.Poll();
        }
        // Rows 1 and 1000 of the revised column appear in the window as CPU 1 and CPU 2.
        answerColumn(dev, CiscoRouter::CPUTotal5minRev,
                     {{QStringLiteral("1"), number}, {QStringLiteral("1000"), QStringLiteral("6")}}, 66);
    }

    // Renders each row as "processor=load" from columns 0 and 1; every cell must hold an item.
    static QStringList tableRows(const QTableWidget &table)
    {
        QStringList rows;
        for (int r = 0; r < table.rowCount(); ++r)
            rows << table.item(r, 0)->text() + u'=' + table.item(r, 1)->text();
        return rows;
    }

    // Lists every visible top-level window that qobject_cast accepts as Form, subclasses included.
    template <typename Form>
    static QList<Form *> windows()
    {
        QList<Form *> result;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<Form *>(w); form && form->isVisible())
                result << form;
        return result;
    }

    template <typename Form>
    Form *openOne(const std::function<void()> &open)
    {
        // open must create the window synchronously. Exactly one visible window of the type is
        // expected, so a window of that type still open from before also makes this return null.
        open();
        const QList<Form *> forms = windows<Form>();
        if (forms.size() != 1)
            return nullptr;
        // Waits up to 30 s for the first read to finish; returns null on timeout.
        if (!QTest::qWaitFor([&] { return !forms.constFirst()->table()->IsBusy(); }, 30000))
            return nullptr;
        return forms.constFirst();
    }

    // Returns null when the window has no action with that object name.
    static QAction *action(QWidget *window, const QString &name) { return window->findChild<QAction *>(name); }

    // The process window of the recorded Cisco router, read completely, with
    // the refresh rate at 60 seconds; null when it did not open or failed.
    CiscoProcsForm *openCiscoProcesses()
    {
        // The rate is set before opening so the window's later countdowns use 60 seconds.
        mSettings->setMIBTableRefreshRate(60);
        NetDevice &router = device(DEVICETYPE_CISCO_ROUTER, TestAgents::CiscoProcess, QStringLiteral("Profiler3750"));
        auto *form = openOne<CiscoProcsForm>([&] { mApp->ShowProcesses(&router); });
        // A failed read is logged with its reason and turned into null, so the caller's
        // QVERIFY(form) fails with that reason in the log.
        if (form && form->table()->Failed()) {
            qWarning("%s", qPrintable(form->table()->FailureText()));
            return nullptr;
        }
        return form;
    }

    // A click on a column's heading, as the user makes it.
    static void clickHeading(MibTableControl &table, int col)
    {
        // Scrolling the column into view first keeps its section's viewport position inside the
        // header, so the click lands on it.
        QHeaderView *header = table.Grid()->horizontalHeader();
        table.Grid()->scrollTo(table.Grid()->model()->index(0, col));
        const QPoint point(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
    }

    // A loopback port where no agent answers.
    static quint16 deadPort()
    {
        // Binding to port 0 lets the system pick a free loopback port; the socket closes on
        // return, leaving that port without a listener.
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        return socket.localPort();
    }

    // Lets the window's one-second timer tick once more.
    static bool nextTick(MibTableWindow *window, const QString &statusStart)
    {
        // Returns false after 5 s without a matching status text, so the caller's QVERIFY fails.
        return QTest::qWaitFor([&] { return window->statusText().startsWith(statusStart); }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Opens the discovery database once for the whole run.
        MIRELANT_REQUIRE_AGENTS();
        QVERIFY(OpenDiscoveryDB());
    }

    void init()
    {
        mEnv.clearSettings();
        // The clock starts at the same fixed moment in every test, so the times shown in tables
        // follow from Clock::now().
        mClock = mEnv.installClock(QDateTime(QDate(2026, 6, 1), QTime(15, 5)));
        mSettings = std::make_unique<Settings>();
        mApp = std::make_unique<Application>(*mSettings);
        mUi = std::make_unique<WidgetUserInterface>(nullptr, mSettings.get());
        // The interface and the application are linked both ways; cleanup unlinks them before
        // either is destroyed.
        mUi->setApplication(mApp.get());
        mApp->setUserInterface(mUi.get());
        // Every device in these tests is reached on the Windows agent's port, and the agents
        // differ by address. The timeout is 2000 ms with one retry unless a test sets its own.
        mApp->monitor().setSnmpPortOverride(TestAgents::agent(TestAgents::Windows).port);
        mApp->monitor().SNMP().setTimeout(2000);
        mApp->monitor().SNMP().setRetries(1);
    }

    void cleanup()
    {
        // Closing the windows queues their deletion; sending the DeferredDelete events deletes
        // them now, before the devices and the application they read from go.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<MibTableWindow *>(w) || qobject_cast<ProcessorRowsForm *>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Devices go before the application that created them, and the interface is unlinked from
        // the application before it is destroyed.
        mDevices.clear();
        mApp->setUserInterface(nullptr);
        mUi.reset();
        mApp.reset();
        mSettings.reset();
    }

    void windowForDeviceType_data()
    {
        // Type numbers are as the row names give them; an empty window column means the command
        // opens no table window for that type.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("window"); // object name, then the mode of a generic window
        QTest::newRow("processes of a Cisco router") << "ShowProcesses" << 1 << "CiscoProcsForm";
        QTest::newRow("processes of a Windows server") << "ShowProcesses" << 2 << "WinProcsForm";
        QTest::newRow("processes of a Net-SNMP host") << "ShowProcesses" << 3 << "WinProcsForm";
        QTest::newRow("processes of a Foundry switch") << "ShowProcesses" << 4 << "";
        QTest::newRow("processors of a Cisco router") << "ShowProcessors" << 1 << "CiscoProcsForm";
        QTest::newRow("processors of a Windows server") << "ShowProcessors" << 2 << "WinGenericForm Procs";
        QTest::newRow("processors of a Net-SNMP host") << "ShowProcessors" << 3 << "WinGenericForm Procs";
        QTest::newRow("processors of a RapidCity switch") << "ShowProcessors" << 5 << "";
        QTest::newRow("packages") << "ShowWindowsPackages" << 2 << "WinGenericForm Packages";
        QTest::newRow("sessions") << "ShowClientSessions" << 2 << "WinGenericForm Sessions";
        QTest::newRow("services") << "ShowWindowsServices" << 2 << "WinGenericForm Services";
    }

    void windowForDeviceType()
    {
        QFETCH(QString, command);
        QFETCH(int, type);
        QFETCH(QString, window);
        NetDevice &dev = device(type, TestAgents::Windows, QStringLiteral("CRAY"));
        // invokeMethod with a functor in mApp's own thread calls it at once, so any window it
        // opens exists when it returns.
        QVERIFY(QMetaObject::invokeMethod(mApp.get(), [&] {
            if (command == QLatin1String("ShowProcesses"))
                mApp->ShowProcesses(&dev);
            else if (command == QLatin1String("ShowProcessors"))
                mApp->ShowProcessors(&dev);
            else if (command == QLatin1String("ShowWindowsPackages"))
                mApp->ShowWindowsPackages(&dev);
            else if (command == QLatin1String("ShowClientSessions"))
                mApp->ShowClientSessions(&dev);
            else
                mApp->ShowWindowsServices(&dev);
        }));
        const QList<MibTableWindow *> open = windows<MibTableWindow>();
        if (window.isEmpty()) {
            QVERIFY(open.isEmpty());
            return;
        }
        QCOMPARE(open.size(), 1);
        QString shown = open.constFirst()->objectName();
        // The generic windows share one class, so the mode name is added to tell them apart.
        if (auto *generic = qobject_cast<WinGenericForm *>(open.constFirst()))
            shown += QLatin1Char(' ') + generic->modeName();
        QCOMPARE(shown, window);
    }

    // The load of each processor of a device that reads processor rows
    // itself, as the user meets it: opened by the processors command, sorted
    // by a click on a heading, following the device's next reading, copied
    // and closed from the keyboard.
    void processorRows_data()
    {
        // rows is the order on opening. byLoad is the order after a click on the load heading and
        // the device's next reading, which has 30 for the first row.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("byLoad");
        const auto texts = [](std::initializer_list<const char *> items) {
            QStringList list;
            for (const char *item : items)
                list << QString::fromUtf8(item);
            return list;
        };
        QTest::newRow("Junos profile") << "Junos"
                                       << "Load for each processor in mx-edge"
                                       << texts({"Routing Engine 0=12", "Routing Engine 1=6"})
                                       << texts({"Routing Engine 1=6", "Routing Engine 0=30"});
        QTest::newRow("Cisco stack") << "Cisco"
                                     << "Load for each processor in stack-2" << texts({"CPU 1=12", "CPU 2=6"})
                                     << texts({"CPU 2=6", "CPU 1=30"});
    }

    void processorRows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, byLoad);
        NetDevice &dev = deviceWithRows(kind, 12);
        // Two processors, and a load of 9 = (12 + 6) / 2.
        QCOMPARE(dev.Processors(), qint16(2));
        QCOMPARE(dev.CurrentLoad(), qint16(9));

        mApp->ShowProcessors(&dev);
        // These devices get a ProcessorRowsForm and no MibTableWindow, and the form is there as
        // soon as ShowProcessors returns.
        QCOMPARE(windows<ProcessorRowsForm>().size(), 1);
        // QPointer turns null when the form is deleted, which the close at the end waits for.
        QPointer<ProcessorRowsForm> form = windows<ProcessorRowsForm>().constFirst();
        QVERIFY(windows<MibTableWindow>().isEmpty());
        QCOMPARE(form->windowTitle(), title);
        QTableWidget &table = *form->table();
        QCOMPARE(table.horizontalHeaderItem(0)->text(), QStringLiteral("Processor"));
        QCOMPARE(table.horizontalHeaderItem(1)->text(), QStringLiteral("Percent load"));
        QCOMPARE(tableRows(table), rows);

        // A click on the load heading sorts by load, lowest first.
        QHeaderView *header = table.horizontalHeader();
        const QPoint point(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
        // Lowest first: the row reading 6 moves above the one reading 12.
        QCOMPARE(tableRows(table), (QStringList{rows.at(1), rows.at(0)}));

        // The device's next reading shows at once, in the order chosen.
        pollRows(dev, 30);
        // (30 + 6) / 2 = 18; the table shows the new values and keeps the load order, so 6 stays
        // above 30.
        QCOMPARE(dev.CurrentLoad(), qint16(18));
        QCOMPARE(tableRows(table), byLoad);

        action(form, QStringLiteral("CopyAllSelection"))->trigger();
        // The copy is a heading line, then one line per row with a tab between processor and load,
        // each line ending in a line feed.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Processor\tPercent load\n")
                                                        + QString(byLoad.join(u'\n')).replace(u'=', u'\t') + u'\n');

        // press returns false when the keys were not taken; QTRY_VERIFY then waits for the form to
        // be deleted.
        QVERIFY(CloseKeys::press(form, QKeySequence(Qt::Key_Escape)));
        QTRY_VERIFY(!form);
    }

    void processorRowsCloseWhenTheDeviceGoes()
    {
        NetDevice &dev = deviceWithRows(QStringLiteral("Junos"), 12);
        mApp->ShowProcessors(&dev);
        QPointer<ProcessorRowsForm> form = windows<ProcessorRowsForm>().value(0);
        QVERIFY(form);
        // Destroying the device is enough to close and delete the form.
        mDevices.clear();
        QTRY_VERIFY(!form);
    }

    void ciscoProcesses()
    {
        auto *form = openCiscoProcesses();
        QVERIFY(form);
        MibTableControl &table = *form->table();
        // The 336 rows are the heading row plus 335 processes; two headings break over two lines
        // with CR LF.
        QCOMPARE(form->windowTitle(), QStringLiteral("Running Processes on Profiler3750"));
        QCOMPARE(headings(table), (QStringList{QStringLiteral("Process ID"), QStringLiteral("Process"),
                                               QStringLiteral("CPU Usage\r\nPast 1 minute"),
                                               QStringLiteral("CPU Usage\r\nPast 5 minutes"),
                                               QStringLiteral("Prioriity")}));
        QCOMPARE(table.Rows(), 336);
        QCOMPARE(table.TextMatrix(1, 1), QStringLiteral("Chunk Manager"));
        // Bars follow the values: process 1.325 used 38 % over the last minute, 11 % over five.
        const int row = columnTexts(table, 0).indexOf(QStringLiteral("1.325")) + 1;
        QVERIFY(row > 0);
        QCOMPARE(table.Cell(MibTableControl::CellFloodPercent, row, 2).toDouble(), 38.0);
        QCOMPARE(table.Cell(MibTableControl::CellFloodPercent, row, 3).toDouble(), 11.0);
        // Utilisation cells get a flood bar in colour (200, 200, 255) whose length is the percent;
        // the first process shows 0.
        QCOMPARE(table.Cell(MibTableControl::CellFloodColor, row, 2).value<QColor>(), QColor(200, 200, 255));
        QCOMPARE(table.Cell(MibTableControl::CellFloodPercent, 1, 2).toDouble(), 0.0);
        QCOMPARE(table.ColAlignment(2), int(MibTableControl::AlignCenterCenter));
        QCOMPARE(table.Cell(MibTableControl::CellAlignment, row, 3).toInt(), int(MibTableControl::AlignCenterCenter));
        // The heading of the index column is not cut.
        QVERIFY(table.ColWidth(0) >= table.Grid()->horizontalHeader()->sectionSizeHint(0));

        // The countdown starts at 30 seconds whatever the rate; then the
        // utilisation columns are re-read and the rate applies.
        QTimer *timer = form->refreshTimer();
        QVERIFY(timer && timer->isActive());
        // The timer ticks every second to count down in the status line.
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(nextTick(form, QStringLiteral("CPU Statistics update in 30 seconds ...")));
        // The spy and the FormatCell handler are attached just before the countdown runs out, so
        // they see only the timed re-read.
        QSignalSpy busy(&table, &MibTableControl::Busy);
        QSet<int> formatted;
        connect(&table, &MibTableControl::FormatCell, this,
                [&](int, int col, const QVariant &, QString &) { formatted.insert(col); });
        // 31 seconds passes the first 30-second countdown; the next status then counts from the
        // configured 60.
        mClock->advanceSeconds(31);
        QVERIFY(nextTick(form, QStringLiteral("CPU Statistics update in 60 seconds ...")));
        // Four Busy signals, and FormatCell only for columns 2 and 3, show that only the two
        // utilisation columns are read again; the values and row count stay as they were.
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 4, 20000);
        QCOMPARE(formatted, (QSet<int>{2, 3}));
        QCOMPARE(table.Cell(MibTableControl::CellFloodPercent, row, 2).toDouble(), 38.0);
        QCOMPARE(table.Rows(), 336);
    }

    void sharedCommands()
    {
        NetDevice &router = device(DEVICETYPE_CISCO_ROUTER, TestAgents::CiscoProcess, QStringLiteral("Profiler3750"));
        auto *form = openOne<CiscoProcsForm>([&] { mApp->ShowProcesses(&router); });
        QVERIFY(form);
        MibTableControl &table = *form->table();

        // The export engine's table methods fill the Export submenu; the
        // template entry hides, and Publish and the prints are on.
        auto *exportMenu = form->findChild<QMenu *>(QStringLiteral("ExportMethod"));
        QVERIFY(exportMenu);
        QStringList methods;
        // Only entries that are both visible and enabled count; each entry's data holds its method
        // name.
        for (const QAction *item : exportMenu->actions()) {
            if (item->isVisible() && item->isEnabled())
                methods << item->data().toString();
        }
        for (const char *method : {"TXT", "CSV", "HTML", "PDF"})
            QVERIFY2(methods.contains(QLatin1String(method)), qPrintable(methods.join(u' ')));
        // The hidden template entry is the menu's first action.
        QVERIFY(!exportMenu->actions().constFirst()->isVisible());
        for (const char *name : {"PublishSelection", "PrintPreviewSelection", "PrintSelection", "PrintButton"})
            QVERIFY2(action(form, QLatin1String(name))->isEnabled(), name);
        auto *exportButton = form->findChild<QToolButton *>(QStringLiteral("ExportButton"));
        // The toolbar's export button opens the same menu.
        QCOMPARE(exportButton->menu(), exportMenu);
        QCOMPARE(exportButton->toolTip(), QStringLiteral("Export list of Running Processes ..."));
        QCOMPARE(action(form, QStringLiteral("PrintButton"))->toolTip(), QStringLiteral("Print list of Running Processes ..."));
        QCOMPARE(action(form, QStringLiteral("RefreshButton"))->toolTip(), QStringLiteral("Reload entire list of Processes"));
        QCOMPARE(action(form, QStringLiteral("HelpButton"))->toolTip(), QStringLiteral("On-Line Manual"));

        // Copy Selected: a click on a cell, then the command.
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QTableView *grid = table.Grid();
        // Model row 0 is the first process, which TextMatrix counts as row 1, since the headings
        // are not a model row.
        const QRect cell = grid->visualRect(grid->model()->index(0, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        action(form, QStringLiteral("CopySelection"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Chunk Manager"));

        // Copy All: headings included, one line per row ending in CR LF; a
        // heading of two lines stays on the line of the headings.
        action(form, QStringLiteral("CopyAllSelection"))->trigger();
        const QString all = QGuiApplication::clipboard()->text();
        QVERIFY2(all.startsWith(QStringLiteral("Process ID\tProcess\tCPU Usage Past 1 minute\tCPU Usage Past 5 "
                                               "minutes\tPrioriity\r\n")),
                 qPrintable(all.left(80)));
        // 336 lines joined by 335 CR LF, so the last row carries none; the heading's line break is
        // copied as a space.
        QCOMPARE(all.count(QStringLiteral("\r\n")), 335);
        QVERIFY(all.contains(QStringLiteral("\r\n1.325\t")));

        // Refresh Entire List reads everything again and restarts the countdown at 30 seconds.
        mClock->advanceSeconds(20);
        QSignalSpy busy(&table, &MibTableControl::Busy);
        QTest::mouseClick(form->findChild<QToolBar *>(QStringLiteral("Toolbar"))
                              ->widgetForAction(action(form, QStringLiteral("RefreshButton"))),
                          Qt::LeftButton);
        // The click emits Busy once at once and once more when the full read ends; the countdown
        // then starts again from 30, though 20 seconds had passed.
        QCOMPARE(busy.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 30000);
        QCOMPARE(table.Rows(), 336);
        QVERIFY(nextTick(form, QStringLiteral("CPU Statistics update in 30 seconds ...")));

        // Exit closes the window.
        QPointer<CiscoProcsForm> alive(form);
        // The pointer turns null once the form has been closed and deleted.
        action(form, QStringLiteral("ExitSelection"))->trigger();
        QTRY_VERIFY(alive.isNull());
    }

    void windowsProcessesBaselineAndTotals()
    {
        // With a rate of 30, the countdowns after the 120-second baseline run 30 seconds.
        mSettings->setMIBTableRefreshRate(30);
        NetDevice &server = device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("CRAY"));
        auto *form = openOne<WinProcsForm>([&] { mApp->ShowProcesses(&server); });
        QVERIFY(form);
        MibTableControl &table = *form->table();
        QVERIFY2(!table.Failed(), qPrintable(table.FailureText()));
        QCOMPARE(form->windowTitle(), QStringLiteral("Running Processes on CRAY"));
        // The added column stands where "Total CPU Time" stood.
        QCOMPARE(headings(table), (QStringList{QStringLiteral("Process ID"), QStringLiteral("Process"),
                                               QStringLiteral("Memory Usage"), QStringLiteral("Type"),
                                               QStringLiteral("Current CPU Usage"), QStringLiteral("Total CPU Time"),
                                               QStringLiteral("Path"), QStringLiteral("Parameters")}));
        // The heading row, 34 processes and one totals row.
        QCOMPARE(table.Rows(), 1 + 34 + 1);
        // Sorted by process name without case; the totals row (a leading blank) comes first.
        const QStringList names = columnTexts(table, 1);
        QCOMPARE(names.constFirst(), QStringLiteral(" Total Memory Used"));
        // Starting at 2 leaves the totals entry at index 0 out of the order check.
        for (qsizetype i = 2; i < names.size(); ++i)
            QVERIFY2(names[i - 1].compare(names[i], Qt::CaseInsensitive) <= 0, qPrintable(names[i]));
        // Enumerations without their number.
        QVERIFY(columnTexts(table, 3).contains(QStringLiteral("application")));
        // No cell of the Type column holds a parenthesis, so no numbered suffix is shown.
        QVERIFY(!columnTexts(table, 3).join(QString()).contains(QLatin1Char('(')));

        const auto checkTotals = [&] {
            // The totals row is the one with an empty process ID. It must occur exactly once and
            // be bold. Its memory text is formatted from the kilobyte value times 1024, and it has
            // no CPU text.
            int totals = 0;
            double sum = 0, bars = 0;
            for (int r = 1; r < table.Rows(); ++r) {
                if (table.TextMatrix(r, 0).isEmpty()) {
                    ++totals;
                    QCOMPARE(table.TextMatrix(r, 1), QStringLiteral(" Total Memory Used"));
                    QVERIFY(table.Cell(MibTableControl::CellFontBold, r, 1).toBool());
                    QVERIFY(table.Cell(MibTableControl::CellFontBold, r, 2).toBool());
                    QCOMPARE(table.TextMatrix(r, 2), FormatByteSize(table.CellData(r, 2).toDouble() * 1024,
                                                                    QStringLiteral("bytes"), true));
                    QVERIFY(table.TextMatrix(r, 4).isEmpty());
                    continue;
                }
                // The processes' memory shares, as flood percents, must add up to 100 within 0.01.
                sum += table.CellData(r, 2).toDouble();
                bars += table.Cell(MibTableControl::CellFloodPercent, r, 2).toDouble();
            }
            QCOMPARE(totals, 1);
            QVERIFY(sum > 0);
            QVERIFY(qAbs(bars - 100.0) < 0.01);
        };
        checkTotals();

        // The baseline: grey "baselining ..." cells, centred.
        for (int r = 2; r < table.Rows(); ++r) {
            QCOMPARE(table.TextMatrix(r, 4), QStringLiteral("baselining ..."));
            QCOMPARE(table.Cell(MibTableControl::CellForeColor, r, 4).value<QColor>(), QColor(128, 128, 128));
            QCOMPARE(table.Cell(MibTableControl::CellAlignment, r, 4).toInt(), int(MibTableControl::AlignCenterCenter));
        }
        // The baseline countdown starts at 120 seconds.
        QVERIFY(nextTick(form, QStringLiteral("Current CPU Usage baseline complete in 120 seconds ...")));

        // The recording's CPU times stand still: the refresh leaves the baseline
        // state, and the totals row stays single.
        QSignalSpy busy(&table, &MibTableControl::Busy);
        // 121 seconds run out the baseline countdown. After the four Busy signals of the re-read,
        // the countdown uses the rate of 30, the baseline is still incomplete, and there are still
        // 36 rows with one totals row.
        mClock->advanceSeconds(121);
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 4, 20000);
        QVERIFY(nextTick(form, QStringLiteral("Current CPU Usage baseline complete in 30 seconds ...")));
        QVERIFY(!form->BaselineComplete());
        QCOMPARE(table.Rows(), 36);
        checkTotals();
    }

    void netSnmpSharesAfterTheBaseline()
    {
        // A live host: its processes use CPU time between the two readings.
        NetDevice &host = device(DEVICETYPE_NETSNMP_SERVER, TestAgents::NetSnmp, QStringLiteral("live"));
        // The reply pins the host's current load at 40, the figure the shares must add up to at
        // the end.
        host.SNMPReply(QStringLiteral("1.3.6.1.4.1.2021.11.11.0"), QStringLiteral("60"), QStringLiteral("OK"));
        QCOMPARE(host.CurrentLoad(), qint16(40));
        auto *form = openOne<WinProcsForm>([&] { mApp->ShowProcesses(&host); });
        QVERIFY(form);
        MibTableControl &table = *form->table();
        QVERIFY2(!table.Failed(), qPrintable(table.FailureText()));
        // The column is found by its heading, so the check does not rest on its position.
        const int current = headings(table).indexOf(QStringLiteral("Current CPU Usage"));
        QVERIFY(current > 0);
        QVERIFY(columnTexts(table, current).contains(QStringLiteral("baselining ...")));

        // The agent keeps its process table for a while before it reads the
        // system again, so the window re-reads on its schedule until the
        // times have moved: until then it stays in the baseline state.
        mSettings->setMIBTableRefreshRate(30);
        mClock->advanceSeconds(121);
        QElapsedTimer waited;
        waited.start();
        // Runs for up to 60 s of real time. Each second, when no read is running, the clock jumps
        // 31 s to set off the next re-read. Meanwhile the status must show either a countdown or a
        // read in progress.
        while (!form->BaselineComplete() && waited.elapsed() < 60000) {
            QVERIFY(form->statusText().startsWith(QStringLiteral("Current CPU Usage baseline complete in "))
                    || form->statusText().startsWith(QStringLiteral("Collecting statistics")));
            QTest::qWait(1000);
            if (!form->table()->IsBusy())
                mClock->advanceSeconds(31);
        }
        QVERIFY(form->BaselineComplete());
        double sum = 0;
        for (int r = 1; r < table.Rows(); ++r) {
            // Skips the totals row, which has no process ID.
            if (table.TextMatrix(r, 0).isEmpty())
                continue;
            const QString text = table.TextMatrix(r, current);
            QVERIFY2(text.endsWith(QStringLiteral(" %")), qPrintable(text));
            // After the baseline, the values end in " %" and are drawn in black rather than grey.
            QCOMPARE(table.Cell(MibTableControl::CellForeColor, r, current).value<QColor>(), QColor(Qt::black));
            sum += table.Cell(MibTableControl::CellFloodPercent, r, current).toDouble();
        }
        // On a Net-SNMP host the shares add up to its current load.
        QVERIFY2(qAbs(sum - 40.0) < 0.1, qPrintable(QString::number(sum)));
        // Once the baseline is complete, the countdown names the CPU and memory update.
        QVERIFY(nextTick(form, QStringLiteral("Current CPU and Memory Usage update in ")));
    }

    void genericWindows_data()
    {
        // Each row gives the agent family (as int, cast back in the test), the device type, the
        // command and the title. It also gives the headings, the data rows without the heading
        // row, and the first row's two cells, which are empty for the sorted lists checked by
        // order instead.
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("heads");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("first"); // the first row's cells
        QTest::newRow("services") << int(TestAgents::Windows) << 2 << "ShowWindowsServices"
                                  << "Services running on CRAY"
                                  << QStringList{QString(), QStringLiteral("Service"), QStringLiteral("Status")} << 50
                                  << QStringList{};
        QTest::newRow("packages") << int(TestAgents::Windows) << 2 << "ShowWindowsPackages"
                                  << "Software installed on CRAY"
                                  << QStringList{QString(), QStringLiteral("Package"), QStringLiteral("Install Date")}
                                  << 156 << QStringList{};
        QTest::newRow("one processor") << int(TestAgents::Windows) << 2 << "ShowProcessors"
                                       << "Load for each processor in CRAY"
                                       << QStringList{QStringLiteral("Processor"), QStringLiteral("Percent load")} << 1
                                       << QStringList{QStringLiteral("5"), QStringLiteral("2")};
        QTest::newRow("two processors") << int(TestAgents::LinuxRecording) << 3 << "ShowProcessors"
                                        << "Load for each processor in CRAY"
                                        << QStringList{QStringLiteral("Processor"), QStringLiteral("Percent load")}
                                        << 2 << QStringList{QStringLiteral("768"), QStringLiteral("13")};
    }

    void genericWindows()
    {
        QFETCH(int, family);
        QFETCH(int, type);
        QFETCH(QString, command);
        QFETCH(QString, title);
        QFETCH(QStringList, heads);
        QFETCH(int, rows);
        QFETCH(QStringList, first);
        NetDevice &dev = device(type, TestAgents::Family(family), QStringLiteral("CRAY"));
        auto *form = openOne<WinGenericForm>([&] {
            if (command == QLatin1String("ShowWindowsServices"))
                mApp->ShowWindowsServices(&dev);
            else if (command == QLatin1String("ShowWindowsPackages"))
                mApp->ShowWindowsPackages(&dev);
            else
                mApp->ShowProcessors(&dev);
        });
        QVERIFY(form);
        MibTableControl &table = *form->table();
        QVERIFY2(!table.Failed(), qPrintable(table.FailureText()));
        QCOMPARE(form->windowTitle(), title);
        QCOMPARE(headings(table), heads);
        QCOMPARE(table.Rows() - 1, rows);
        // These windows have no refresh timer and do not re-read by themselves.
        QVERIFY(form->refreshTimer() == nullptr);
        if (!first.isEmpty()) {
            QCOMPARE(table.TextMatrix(1, 0), first.at(0));
            QCOMPARE(table.TextMatrix(1, 1), first.at(1));
            return;
        }
        // Services and packages: by name without case, without their index.
        const QStringList names = columnTexts(table, 1);
        for (qsizetype i = 1; i < names.size(); ++i)
            QVERIFY2(names[i - 1].compare(names[i], Qt::CaseInsensitive) <= 0, qPrintable(names[i]));
        // The index column holds a blank in every row.
        QCOMPARE(columnTexts(table, 0), QStringList(rows, QString()));
        // AutoSize: the longest name fits its column.
        QString longest;
        for (const QString &name : names)
            if (name.size() > longest.size())
                longest = name;
        // The name column is at least as wide as its longest name in the grid's font.
        QVERIFY(table.ColWidth(1) >= table.Grid()->fontMetrics().horizontalAdvance(longest));
        // The blank index column takes no room from the names.
        QVERIFY2(table.ColWidth(0) <= table.Grid()->fontMetrics().horizontalAdvance(QStringLiteral("XXXX")),
                 qPrintable(QString::number(table.ColWidth(0))));
    }

    void sessions()
    {
        // This device is given a community of its own.
        NetDevice &server = device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("FILESRV"),
                                   QStringLiteral("sessions"));
        auto *form = openOne<WinGenericForm>([&] { mApp->ShowClientSessions(&server); });
        QVERIFY(form);
        MibTableControl &table = *form->table();
        QVERIFY2(!table.Failed(), qPrintable(table.FailureText()));
        QCOMPARE(form->windowTitle(), QStringLiteral("Server Sessions on FILESRV"));
        QCOMPARE(headings(table),
                 (QStringList{QString(), QStringLiteral("Client Machine"), QStringLiteral("User Name"),
                              QStringLiteral("Files Open"), QStringLiteral("Connected"), QStringLiteral("Idle Time"),
                              QStringLiteral("Session State")}));
        // The heading row plus two sessions.
        QCOMPARE(table.Rows(), 3);
        // In the agent's order, without index; connected 90 seconds ago, idle 61 seconds.
        QCOMPARE(columnTexts(table, 0), (QStringList{QString(), QString()}));
        QCOMPARE(columnTexts(table, 1), (QStringList{QStringLiteral("WS-ANNA"), QStringLiteral("WS-BOB")}));
        // Clock::now() reads the manual clock, so the Connected times are that moment minus 90 and
        // 3600 seconds.
        const QDateTime now = Clock::now();
        QCOMPARE(table.TextMatrix(1, 4), FormatShortDateTime(now.addSecs(-90)));
        QCOMPARE(table.TextMatrix(2, 4), FormatShortDateTime(now.addSecs(-3600)));
        QCOMPARE(table.TextMatrix(1, 5), QStringLiteral("1 minutes, 1 seconds"));
        // The second session shows no idle time. Session State keeps the agent's enumeration as
        // "active(1)", unlike the process Type column.
        QCOMPARE(table.TextMatrix(2, 5), QString());
        QCOMPARE(table.TextMatrix(1, 6), QStringLiteral("active(1)"));
    }

    void failuresSayWhy_data()
    {
        // community is given to the device; status is how the status line must begin after the
        // first read fails.
        QTest::addColumn<QString>("community");
        QTest::addColumn<QString>("status");
        QTest::newRow("no session table") << "public" << "CRAY does not serve this table";
        QTest::newRow("wrong community") << "not-the-community" << "Cannot read svSesClientName from 127.0.0.13: Timeout";
    }

    void failuresSayWhy()
    {
        QFETCH(QString, community);
        QFETCH(QString, status);
        // A short timeout with no retries makes the failing read end quickly.
        mApp->monitor().SNMP().setTimeout(300);
        mApp->monitor().SNMP().setRetries(0);
        NetDevice &server = device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("CRAY"), community);
        auto *form = openOne<WinGenericForm>([&] { mApp->ShowClientSessions(&server); });
        QVERIFY(form);
        QVERIFY(form->table()->Failed());
        QVERIFY2(form->statusText().startsWith(status), qPrintable(form->statusText()));
        // The window stays usable: the user may try again.
        QSignalSpy busy(form->table(), &MibTableControl::Busy);
        // The refresh emits Busy at its start and at its end, and the same failure shows again.
        action(form, QStringLiteral("RefreshSelection"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 20000);
        QVERIFY(form->statusText().startsWith(status));
    }

    // A click on a heading sorts by that column, numbers largest first; the
    // order holds through the timed re-reads and a reload, and a second
    // click turns it round.
    void sortedProcessListStaysSorted()
    {
        auto *form = openCiscoProcesses();
        QVERIFY(form);
        MibTableControl &table = *form->table();
        // Finds the one-minute utilisation column by its heading constant.
        const int util = headings(table).indexOf(CiscoProcsForm::Util1MinHeading);
        QVERIFY(util > 0);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // The flood percents of that column, top row first.
        auto bars = [&] {
            QList<double> values;
            for (int r = 1; r < table.Rows(); ++r)
                values << table.Cell(MibTableControl::CellFloodPercent, r, util).toDouble();
            return values;
        };
        auto descending = [](QList<double> values) { return std::is_sorted(values.rbegin(), values.rend()); };
        // Before any click the rows are in the agent's order, not sorted by load.
        QVERIFY(!descending(bars()));
        clickHeading(table, util);
        QVERIFY(descending(bars()));
        QCOMPARE(bars().constFirst(), 38.0); // the busiest process on top
        // Keeps the busiest process's ID to check that it stays on top.
        const QString busiest = table.TextMatrix(1, 0);

        // The timed re-read of the columns keeps the order.
        QSignalSpy busy(&table, &MibTableControl::Busy);
        // 31 s ends the first 30-second countdown and sets off the re-read of the utilisation
        // columns.
        mClock->advanceSeconds(31);
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 4, 20000);
        QVERIFY(descending(bars()));
        QCOMPARE(table.TextMatrix(1, 0), busiest);

        // So does a reload of the whole list, with the arrow where it was.
        busy.clear();
        // The window must be active for F5 to reach it as a key press.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTest::keyClick(form, Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 30000);
        QCOMPARE(table.Rows(), 336);
        QVERIFY(descending(bars()));
        // The header's sort indicator stays on the same column after the reload.
        QCOMPARE(table.Grid()->horizontalHeader()->sortIndicatorSection(), util);

        // A second click on the same heading reverses the order to lowest first.
        clickHeading(table, util);
        const QList<double> ascending = bars();
        QVERIFY(std::is_sorted(ascending.cbegin(), ascending.cend()));
        // Words sort as words, without case.
        const int name = headings(table).indexOf(QStringLiteral("Process"));
        clickHeading(table, name);
        const QStringList names = columnTexts(table, name);
        for (qsizetype i = 1; i < names.size(); ++i)
            QVERIFY2(names[i - 1].compare(names[i], Qt::CaseInsensitive) <= 0, qPrintable(names[i]));
    }

    // The totals row of the process list stays at the bottom whatever the
    // user sorts by; the list copies with one line per row.
    void totalsStayBelowTheSortedProcesses()
    {
        NetDevice &server = device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("CRAY"));
        auto *form = openOne<WinProcsForm>([&] { mApp->ShowProcesses(&server); });
        QVERIFY(form);
        MibTableControl &table = *form->table();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        const int memory = headings(table).indexOf(QStringLiteral("Memory Usage"));
        clickHeading(table, memory);
        // After sorting by memory, the totals row, with its empty process ID, is the last row.
        QVERIFY(table.TextMatrix(table.Rows() - 1, 0).isEmpty());
        QList<double> kilobytes;
        // The loop stops before the totals row; the kilobyte values must fall from top to bottom.
        for (int r = 1; r < table.Rows() - 1; ++r)
            kilobytes << table.CellData(r, memory).toDouble();
        QVERIFY(std::is_sorted(kilobytes.rbegin(), kilobytes.rend()));

        action(form, QStringLiteral("CopyAllSelection"))->trigger();
        const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
        // Splitting on CR LF gives one piece per table row, the heading included.
        QCOMPARE(lines.size(), table.Rows());
        QVERIFY(lines.constFirst().startsWith(QStringLiteral("Process ID\tProcess\tMemory Usage")));
    }

    // With the agent gone, the process window says why, keeps its headings
    // and stops counting down; when the device answers again it reads again.
    void processWindowSaysWhenTheAgentIsGone()
    {
        mSettings->setMIBTableRefreshRate(30);
        NetDevice &server = device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("CRAY"));
        auto *form = openOne<WinProcsForm>([&] { mApp->ShowProcesses(&server); });
        QVERIFY(form);
        MibTableControl &table = *form->table();
        // Keeps the headings to compare after the reload.
        const QStringList heads = headings(table);
        QVERIFY(nextTick(form, QStringLiteral("Current CPU Usage baseline complete in 120 seconds ...")));

        // The agent stops answering.
        mApp->monitor().setSnmpPortOverride(deadPort());
        mApp->monitor().SNMP().setTimeout(300);
        mApp->monitor().SNMP().setRetries(0);
        QSignalSpy busy(&table, &MibTableControl::Busy);
        // 121 s end the baseline countdown and set off a re-read that fails.
        mClock->advanceSeconds(121);
        QTRY_VERIFY_WITH_TIMEOUT(table.Failed() && !table.IsBusy(), 20000);
        QVERIFY2(form->statusText().startsWith(QStringLiteral("Cannot read ")), qPrintable(form->statusText()));
        QVERIFY(!form->refreshTimer()->isActive());
        const QString failure = form->statusText();
        // With the timer stopped, the status text is unchanged 1.5 s later.
        QTest::qWait(1500);
        QCOMPARE(form->statusText(), failure);
        QCOMPARE(table.Rows(), 36); // the last rows read stay

        // A reload finds nothing, and still shows the headings.
        busy.clear();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTest::keyClick(form, Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 20000);
        QVERIFY(table.Failed());
        // Only the heading row is left, and the headings are the earlier ones minus Current CPU
        // Usage.
        QCOMPARE(table.Rows(), 1);
        QCOMPARE(headings(table), heads.mid(0, heads.indexOf(QStringLiteral("Current CPU Usage")))
                                      + heads.mid(heads.indexOf(QStringLiteral("Current CPU Usage")) + 1));
        QVERIFY(form->statusText().startsWith(QStringLiteral("Cannot read ")));
        QVERIFY(!form->refreshTimer()->isActive());

        // The device's polls fail, then it answers again: the list comes back.
        mApp->monitor().setSnmpPortOverride(TestAgents::agent(TestAgents::Windows).port);
        mApp->monitor().SNMP().setTimeout(2000);
        // A failed poll of the device does not start a read.
        server.SNMPReply(SysNameOid, QString(), QStringLiteral("Timeout: no answer"));
        QVERIFY(!table.IsBusy());
        // A successful poll reply sets off the read again, bringing back 36 rows with no failure
        // and the timer running.
        server.SNMPReply(SysNameOid, QStringLiteral("CRAY"), QStringLiteral("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(!table.IsBusy() && table.Rows() == 36, 20000);
        QVERIFY(!table.Failed());
        QVERIFY(form->refreshTimer()->isActive());
        QVERIFY(nextTick(form, QStringLiteral("Current CPU Usage baseline complete in ")));
    }

    // Esc and Ctrl+W close a drill-down window, as its Exit does.
    void keysCloseTheWindow_data() { CloseKeys::addRows(); }

    void keysCloseTheWindow()
    {
        QFETCH(QKeySequence, keys);
        // keys comes from the rows CloseKeys::addRows adds; a services window is the one closed.
        NetDevice &server = device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("CRAY"));
        QPointer<WinGenericForm> form = openOne<WinGenericForm>([&] { mApp->ShowWindowsServices(&server); });
        QVERIFY(form);
        QVERIFY(CloseKeys::press(form, keys));
        QTRY_VERIFY(!form);
    }

    void deviceGoesWhileOpen()
    {
        mSettings->setMIBTableRefreshRate(30);
        NetDevice &server = device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("CRAY"));
        auto *services = openOne<WinGenericForm>([&] { mApp->ShowWindowsServices(&server); });
        QVERIFY(services);
        // A process window for the same device opens alongside the services window.
        mApp->ShowProcesses(&server);
        QCOMPARE(windows<WinProcsForm>().size(), 1);
        WinProcsForm *processes = windows<WinProcsForm>().constFirst();
        mDevices.clear(); // removed from the list, or its database closed
        QSignalSpy busy(services->table(), &MibTableControl::Busy);
        // With the device gone, the services window still re-reads: 51 rows, heading included,
        // under its old title.
        action(services, QStringLiteral("RefreshSelection"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 20000);
        QCOMPARE(services->table()->Rows(), 51);
        QCOMPARE(services->windowTitle(), QStringLiteral("Services running on CRAY"));
        // The process window finishes its read; its timed re-read after the baseline still runs
        // and does not fail.
        QTRY_VERIFY_WITH_TIMEOUT(!processes->table()->IsBusy(), 20000);
        mClock->advanceSeconds(121);
        QVERIFY(nextTick(processes, QStringLiteral("Current CPU Usage baseline complete in 30 seconds ...")));
        QVERIFY(!processes->table()->Failed());
    }

    void severalWindowsAtOnce()
    {
        NetDevice &router = device(DEVICETYPE_CISCO_ROUTER, TestAgents::CiscoProcess, QStringLiteral("Profiler3750"));
        NetDevice &server = device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("CRAY"));
        // The same command given twice opens two process windows for one router.
        mApp->ShowProcesses(&router);
        mApp->ShowProcesses(&router);
        mApp->ShowWindowsServices(&server);
        QCOMPARE(windows<CiscoProcsForm>().size(), 2);
        // All the windows read at the same time through the shared control; each router window
        // must reach its 336 rows and the services window its 51.
        for (CiscoProcsForm *form : windows<CiscoProcsForm>())
            QTRY_COMPARE_WITH_TIMEOUT(form->table()->Rows(), 336, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(windows<WinGenericForm>().constFirst()->table()->Rows(), 51, 30000);
    }
};

QTEST_MAIN(TestDrillDownWindows)
#include "tst_drilldownwindows.moc"
