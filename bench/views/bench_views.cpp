// Times the Cisco processes window against the loopback agents: from
// ShowProcesses to the table shown, and one utilisation column re-read, on
// the recorded Catalyst 3750 (335 processes, four columns) and on a synthetic
// table served by snmpsimd (5,000 rows by default); beside each, the time
// snmpbulkwalk takes to fetch the same four columns in the same run.
//
// With --shots DIR it instead opens every drill-down window against the
// agents and writes a PNG of each into DIR (scripts/screenshot-views runs it
// under Xvfb).
//
// Usage: bench_views [rows] | bench_views --shots DIR

#include "core/app/application.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"
#include "core/storage/discoverydb.h"
#include "gui/shell/widgetuserinterface.h"
#include "gui/views/ciscoprocsform.h"
#include "gui/views/mibtablecontrol.h"
#include "gui/views/wingenericform.h"
#include "gui/views/winprocsform.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

// Shared by every report; timeTable flushes it after each table so that its line appears at once.
QTextStream out(stdout);

// The settings, the application and the window layer, linked to each other, plus the devices the
// run creates. settings is declared first so it is built before app and ui, which are made from
// it.
struct Lab {
    Settings settings;
    Application app {settings};
    WidgetUserInterface ui {nullptr, &settings};
    std::vector<std::unique_ptr<NetDevice>> devices;

    Lab()
    {
        // The two sides are joined before any window opens. The monitor is then given the Windows
        // agent's port as its SNMP port override.
        ui.setApplication(&app);
        app.setUserInterface(&ui);
        app.monitor().setSnmpPortOverride(TestAgents::agent(TestAgents::Windows).port);
    }
    ~Lab()
    {
        // Open table windows are closed and their deferred deletions run while app and ui still
        // exist, before the user interface is detached.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<MibTableWindow *>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.setUserInterface(nullptr);
    }

    NetDevice &device(qint32 type, TestAgents::Family family, const QString &sysName, const QString &community = {})
    {
        // Creates a device of the given type at the address of the agent for that family. It uses
        // the agent's community unless one is given, and records sysName as an OK reply to the
        // well-known sysName.0 object.
        const TestAgents::Agent agent = TestAgents::agent(family);
        std::unique_ptr<NetDevice> d = app.NetDevices().CreateDevice(type);
        d->setIP(agent.address);
        d->setCommunity(community.isEmpty() ? agent.community : community);
        d->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), sysName, QStringLiteral("OK"));
        devices.push_back(std::move(d));
        // Each device lives on the heap, so this reference stays valid as more devices are pushed,
        // until the Lab is destroyed.
        return *devices.back();
    }

    // Opens a window through `open` and returns it once its table is read.
    template <typename Form>
    Form *open(const std::function<void()> &show)
    {
        // Windows of this form type that are already open are noted first, so the one that show
        // opens can be told apart from them.
        QList<Form *> before;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<Form *>(w))
                before << f;
        show();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<Form *>(w); f && !before.contains(f)) {
                // Only the first new window is waited on, while events keep being processed. It is
                // returned once its table is no longer busy, or null after 120000 ms (120 s).
                return QTest::qWaitFor([&] { return !f->table()->IsBusy(); }, 120000) ? f : nullptr;
            }
        // No new window of this type appeared.
        return nullptr;
    }
};

double bulkwalkSeconds(const QString &address, quint16 port, const QString &community, int maxRepetitions)
{
    // Runs snmpbulkwalk once per column, one walk after another, using SNMPv2c, the given
    // community, maxRepetitions as -Cr and numeric OIDs. It returns the wall time of all four
    // walks in seconds, or -1 as soon as one walk runs past 120 s.
    QElapsedTimer timer;
    timer.start();
    for (const char *column : {"1.3.6.1.4.1.9.9.109.1.2.1.1.2", "1.3.6.1.4.1.9.9.109.1.2.2.1.6",
                               "1.3.6.1.4.1.9.9.109.1.2.2.1.7", "1.3.6.1.4.1.9.9.109.1.2.2.1.8"}) {
        QProcess walk;
        walk.start(QStringLiteral("snmpbulkwalk"),
                   {QStringLiteral("-v2c"), QStringLiteral("-c"), community,
                    QStringLiteral("-Cr%1").arg(maxRepetitions), QStringLiteral("-On"),
                    QStringLiteral("%1:%2").arg(address).arg(port), QLatin1String(column)});
        if (!walk.waitForFinished(120000))
            return -1;
    }
    // Milliseconds to seconds: 2345 ms gives 2.345.
    return timer.elapsed() / 1000.0;
}

void timeTable(Lab &lab, const QString &label, const QString &community)
{
    // Each call adds a new Cisco router device aimed at the process agent. An empty community
    // means the agent's own, for both the window and the walk.
    const TestAgents::Agent agent = TestAgents::agent(TestAgents::CiscoProcess);
    NetDevice &router = lab.device(DEVICETYPE_CISCO_ROUTER, TestAgents::CiscoProcess, label, community);
    QElapsedTimer timer;
    timer.start();
    CiscoProcsForm *form = lab.open<CiscoProcsForm>([&] { lab.app.ShowProcesses(&router); });
    QCoreApplication::processEvents(); // the table painted once
    const double shown = timer.elapsed() / 1000.0;
    // No window, a read that timed out, or a table that reports failure ends this label before any
    // re-read. The failure text is printed only when there is a form to ask for it.
    if (!form || form->table()->Failed()) {
        out << label << ": the table could not be read"
            << (form ? QStringLiteral(" (%1)").arg(form->table()->FailureText()) : QString()) << Qt::endl;
        return;
    }
    MibTableControl &table = *form->table();
    // The timer restarts here, so the re-read time leaves out the first read.
    timer.restart();
    table.RefreshColumn(2);
    // A re-read that runs past 120 s is reported, yet the time measured is still printed below.
    if (!QTest::qWaitFor([&] { return !table.IsBusy(); }, 120000))
        out << label << ": the column re-read did not end\n";
    const double refresh = timer.elapsed() / 1000.0;
    // The walk starts only after the window's reads have ended, so the two never query the agent
    // at once; each request asks for 25 repetitions.
    const double walk = bulkwalkSeconds(agent.address, agent.port, community.isEmpty() ? agent.community : community, 25);
    out << QStringLiteral("%1: %2 rows shown in %3 s, one column re-read in %4 s; snmpbulkwalk of the four columns %5 s\n")
               .arg(label)
               .arg(table.Rows() - 1)
               .arg(shown, 0, 'f', 3)
               .arg(refresh, 0, 'f', 3)
               .arg(walk, 0, 'f', 3);
    out.flush();
    // The window is closed so that the next label's open finds only its own new window.
    form->close();
}

int shots(const QString &folder)
{
    // Builds its own Lab, creates the folder and any missing parents, and opens each window in
    // turn. It returns 0 in every case, even when some windows never opened.
    Lab lab;
    QDir().mkpath(folder);
    auto save = [&](QWidget *w, const QString &name) {
        // A window that did not open, or did not finish reading, gets no picture.
        if (!w)
            return;
        w->resize(960, 600);
        // The 300 ms wait lets the resized window lay out and paint before it is grabbed.
        QTest::qWait(300);
        w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
        out << QDir(folder).filePath(name + QStringLiteral(".png")) << Qt::endl;
    };
    NetDevice &router = lab.device(DEVICETYPE_CISCO_ROUTER, TestAgents::CiscoProcess, QStringLiteral("Profiler3750"));
    NetDevice &server = lab.device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("CRAY"));
    // FILESRV is on the same Windows agent as CRAY but uses the community sessions, while CRAY
    // uses the agent's own.
    NetDevice &files = lab.device(DEVICETYPE_WINDOWS_SERVER, TestAgents::Windows, QStringLiteral("FILESRV"),
                                  QStringLiteral("sessions"));
    NetDevice &unixHost = lab.device(DEVICETYPE_NETSNMP_SERVER, TestAgents::LinuxRecording, QStringLiteral("tt"));
    save(lab.open<CiscoProcsForm>([&] { lab.app.ShowProcesses(&router); }), QStringLiteral("cisco-processes"));
    save(lab.open<WinProcsForm>([&] { lab.app.ShowProcesses(&server); }), QStringLiteral("windows-processes"));
    save(lab.open<WinGenericForm>([&] { lab.app.ShowWindowsServices(&server); }), QStringLiteral("services"));
    save(lab.open<WinGenericForm>([&] { lab.app.ShowWindowsPackages(&server); }), QStringLiteral("packages"));
    // ShowProcessors is opened against the host on the Linux recording agent, and it is still
    // looked for as a WinGenericForm.
    save(lab.open<WinGenericForm>([&] { lab.app.ShowProcessors(&unixHost); }), QStringLiteral("processors"));
    save(lab.open<WinGenericForm>([&] { lab.app.ShowClientSessions(&files); }), QStringLiteral("sessions"));
    // The same session window on CRAY, with the agent's own community, gives the picture named
    // no-session-table.
    save(lab.open<WinGenericForm>([&] { lab.app.ShowClientSessions(&server); }), QStringLiteral("no-session-table"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    // The first argument is the row count. It falls back to 5000 when it is missing, zero,
    // negative or not a number, so --shots also leaves 5000.
    const int rows = args.value(0).toInt() > 0 ? args.value(0).toInt() : 5000;
    // The count is set in the environment before the agents are started, which is how the
    // synthetic table gets that many rows.
    qputenv("MIRELANT_AGENTS_SYNTHETIC", QByteArray::number(rows));
    // With no display and no platform chosen, Qt is told to draw offscreen; this has to happen
    // before QApplication is built.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TestEnvironment environment;
    QString error;
    // The agents must be running and the vendors file open before any device or window is made;
    // either failure ends the run with 1.
    if (!TestAgents::ensureStarted(&error)) {
        out << "The test agents did not start: " << error << Qt::endl;
        return 1;
    }
    if (!OpenDiscoveryDB(&error)) {
        out << "Cannot open the vendors file: " << error << Qt::endl;
        return 1;
    }
    if (args.value(0) == QLatin1String("--shots"))
        return shots(args.value(1, QStringLiteral("/tmp/mirelant-views")));

    Lab lab;
    // The SNMP time-out and retries are printed first, so each time below can be read against
    // them.
    out << "Default SNMP time-out " << lab.settings.SNMPTimeout() << " ms, " << lab.settings.SNMPRetries()
        << " retries\n";
    timeTable(lab, QStringLiteral("Catalyst 3750 recording"), QString());
    // The synthetic table is reached through the same agent using the community synthetic, with
    // the row count set in main.
    timeTable(lab, QStringLiteral("synthetic table"), QStringLiteral("synthetic"));
    return 0;
}
