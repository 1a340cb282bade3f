/*
 * Runs the main window against live agents and checks what the grid and the dialogs show once real
 * answers arrive. Each test clears the settings, builds a MainFormFixture on the environment's
 * folder, writes the SNMP port and a column list into the settings, and gives the device list the
 * form's own SNMP and ICMP controls before start adds the rows. Answers arrive asynchronously, so
 * values are waited for with QTRY and timeouts of up to 15 s. Cells are found by column id and
 * through rowOf rather than by fixed positions. The last test also reads the agent directly with a
 * second, synchronous SnmpControl.
 */
#include "mainformfixture.h"

#include "core/devices/netsnmpserver.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "gui/common/gridcolumns.h"
#include "gui/mainwindow/devicegridmodel.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>

// The main window against real agents on loopback: the grid fills in from the
// answers of the first rediscovery, and the Ping command answers in a box.
class TestMainFormAgents : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;

private Q_SLOTS:
    void initTestCase() { MIRELANT_REQUIRE_AGENTS(); }

    void gridFillsFromAnswersAndPingAnswers()
    {
        mEnv.clearSettings();
        const TestAgents::Agent foundry = TestAgents::agent(TestAgents::Foundry);
        const TestAgents::Agent rapidCity = TestAgents::agent(TestAgents::RapidCity);
        MainFormFixture fix(mEnv.path());
        // The settings hold one SNMP port, the Foundry agent's; the RapidCity row is polled on it
        // too, so row 2 reaching 37 % depends on that.
        fix.settings->setSNMPPort(foundry.port);
        // The grid shows the columns in this list; their positions are looked up by id below
        // rather than assumed.
        fix.settings->setColumns(QStringLiteral("0,16,1,8,7,14,19,15,13"));
        // Talk to the agents for real.
        fix.devices().setControls(&fix.form->SNMP(), &fix.form->ICMP());
        // The third field is empty for both rows, yet the System Name cell must show fes-lab-1,
        // which comes from the Foundry agent.
        fix.start({DeviceRow(DEVICETYPE_FOUNDRY_ROUTER, foundry.address, QString(), foundry.community),
                   DeviceRow(DEVICETYPE_RAPID_CITY_ROUTER, rapidCity.address, QString(), rapidCity.community)});
        // Confirms that the port from the settings reached the form's SNMP control during start,
        // before any answer is awaited.
        QCOMPARE(fix.form->SNMP().Port(), foundry.port);

        DeviceGridModel *model = fix.form->gridModel();
        // Positions follow the configured list, so each column is found by its GridColumns id;
        // reordering the settings string changes these numbers, not the checks.
        const int name = model->indexOfColumnId(GridColumns::SystemName);
        const int bar = model->indexOfColumnId(GridColumns::LoadBar);
        const int status = model->indexOfColumnId(GridColumns::Status);
        const int vendor = model->indexOfColumnId(GridColumns::MachineType);
        // rowOf(1) is the Foundry row and rowOf(2) the RapidCity row, as the expected values show;
        // 15000 ms covers the first rediscovery.
        QTRY_COMPARE_WITH_TIMEOUT(model->index(model->rowOf(1), name).data().toString(), QStringLiteral("fes-lab-1"),
                                  15000);
        QTRY_COMPARE_WITH_TIMEOUT(model->index(model->rowOf(1), bar).data().toString(), QStringLiteral("12 %"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(model->index(model->rowOf(2), bar).data().toString(), QStringLiteral("37 %"), 15000);
        // The same cell holds the bare number 37 in BarRole behind its text 37 %.
        QCOMPARE(model->index(model->rowOf(2), bar).data(DeviceGridModel::BarRole).toInt(), 37);
        // Status is compared through SortKeyRole, which holds the word Up, and not through the
        // display role.
        QTRY_COMPARE_WITH_TIMEOUT(model->index(model->rowOf(1), status).data(DeviceGridModel::SortKeyRole).toString(),
                                  QStringLiteral("Up"), 15000);
        QVERIFY(model->index(model->rowOf(1), vendor).data().toString().contains(QStringLiteral("Foundry")));

        // Ping the current device: an information box with its name and time.
        fix.form->Table()->setCurrentIndex(model->index(model->rowOf(1), name));
        // PingSelection acts on the current index set just above, so the Foundry row is pinged.
        fix.action(QStringLiteral("PingSelection"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!fix.ui.messages.isEmpty(), 10000);
        const RecordingUserInterface::Message answer = fix.ui.messages.constFirst();
        QCOMPARE(answer.title, QStringLiteral("PING fes-lab-1"));
        QCOMPARE(answer.icon, UserInterface::Icon::Information);
        // The time varies, so only the start and the end of the text are fixed; on failure
        // QVERIFY2 prints the whole text.
        QVERIFY2(answer.text.startsWith(QStringLiteral("fes-lab-1 responded in ")), qPrintable(answer.text));
        QVERIFY(answer.text.endsWith(QStringLiteral(" milliseconds")));
    }

    // A Net-SNMP host's row against a real snmpd whose idle time the test
    // sets: every refresh shows the load the agent now reports, also when it
    // is lower than the day's maximum.
    void netSnmpRowFollowsTheAgent()
    {
        mEnv.clearSettings();
        // snmpd on its own loopback address, with CpuIdle writable so the test can change it while
        // the window polls.
        V3TestAgent agent(V3TestAgent::Snmpd, QStringLiteral("127.0.0.62"));
        // An idle of 37 means the first poll must show 100 - 37 = 63 % load.
        agent.serveWritableInteger(NetSNMPServer::CpuIdle, 37);
        QString error;
        QVERIFY2(agent.start(&error), qPrintable(error));
        MainFormFixture fix(mEnv.path());
        fix.settings->setSNMPPort(agent.port());
        fix.settings->setColumns(QStringLiteral("0,9,15"));
        fix.devices().setControls(&fix.form->SNMP(), &fix.form->ICMP());
        fix.start({DeviceRow(DEVICETYPE_NETSNMP_SERVER, agent.address(), QString())});
        DeviceGridModel *model = fix.form->gridModel();
        const int load = model->indexOfColumnId(GridColumns::Load);
        const int maximum = model->indexOfColumnId(GridColumns::MaxLoadToday);
        QTRY_COMPARE_WITH_TIMEOUT(model->index(0, load).data().toString(), QStringLiteral("63 %"), 15000);
        // Each step sets the idle value and expects its complement: idle 81 shows 19 %, idle 60
        // shows 40 %, both below the 63 % seen first.
        for (const auto &[idle, shown] : {std::pair{81, "19 %"}, std::pair{60, "40 %"}}) {
            QVERIFY(agent.setInteger(NetSNMPServer::CpuIdle, idle));
            // Refresh is triggered only once the control has no request in flight, so the poll it
            // starts reads the value just set.
            QTRY_COMPARE(fix.form->SNMP().PendingRequests(), 0);
            fix.action(QStringLiteral("RefreshButton"))->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(model->index(0, load).data().toString(), QString::fromLatin1(shown), 15000);
        }
        // After loads of 19 and 40, the day's maximum must still begin with the first reading, 63
        // %; only the start is compared.
        QVERIFY(model->index(0, maximum).data().toString().startsWith(QStringLiteral("63 %")));
    }

    // A stray key in a Location cell and a click elsewhere must not reach the
    // device: the agent keeps its location. Enter sends it.
    void strayKeystrokeSendsNoSet()
    {
        mEnv.clearSettings();
        const TestAgents::Agent agent = TestAgents::agent(TestAgents::NetSnmp);
        MainFormFixture fix(mEnv.path());
        fix.settings->setSNMPPort(agent.port);
        fix.settings->setColumns(QStringLiteral("0,4"));
        fix.devices().setControls(&fix.form->SNMP(), &fix.form->ICMP());
        // The row is given the community private, while the probe below reads with the agent's own
        // community.
        fix.start({DeviceRow(DEVICETYPE_NETSNMP_SERVER, agent.address, QString(), QStringLiteral("private"))});
        NetDevice *device = fix.device(1);
        // SysLocation is empty until the first poll answers, so the baseline is taken only after
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(!device->SysLocation().isEmpty(), 15000);
        const QString location = device->SysLocation();

        // A separate SnmpControl, not the fix.form->SNMP() object that the spy below watches; with
        // async off, Value is read straight after Get.
        auto agentLocation = [&agent] {
            SnmpControl probe;
            probe.setPort(agent.port);
            probe.setCommunity(agent.community);
            probe.setAsync(false);
            probe.setOID(QStringLiteral("1.3.6.1.2.1.1.6.0"));
            probe.Get(agent.address);
            return probe.Value();
        };
        QCOMPARE(agentLocation(), location);

        // The window must be shown and active for the simulated clicks and keys to reach the
        // table.
        fix.form->show();
        fix.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fix.form.get()));
        QTableView *table = fix.form->Table();
        DeviceGridModel *model = fix.form->gridModel();
        const int column = model->indexOfColumnId(GridColumns::Location);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(0, column)).center());
        // Earlier requests must finish first, or their replies would land in the spy that is
        // created next.
        QTRY_COMPARE(fix.form->SNMP().PendingRequests(), 0);
        QSignalSpy replies(&fix.form->SNMP(), &SnmpControl::Reply);
        // Typing a letter on the current Location cell opens a line editor that holds that letter.
        QTest::keyClick(table, Qt::Key_Z);
        QLineEdit *editor = table->findChild<QLineEdit *>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("z"));
        // Clicking column 0 leaves the editor without Enter; from here nothing may be sent.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(0, 0)).center());
        // Checked at once and not with QTRY: no pending request, no reply, and an unchanged agent
        // and cell show that the z went nowhere.
        QCOMPARE(fix.form->SNMP().PendingRequests(), 0);
        QVERIFY(replies.isEmpty());
        QCOMPARE(agentLocation(), location);
        QCOMPARE(model->index(0, column).data().toString(), location);

        // Enter is the user saying yes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Flushing DeferredDelete above destroys the closed editor, so the editor that findChild
        // returns next is a new one.
        QVERIFY(!table->findChild<QLineEdit *>());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(0, column)).center());
        // R opens the editor with r, and the key clicks complete it to rack 7.
        QTest::keyClick(table, Qt::Key_R);
        editor = table->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("ack 7"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The probe polls the agent until the Set sent on Return has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(agentLocation(), QStringLiteral("rack 7"), 10000);
        // Put the agent back as it was for the rest of the run.
        device->SetLocation(location);
        // The agent must report the old location again before the test ends, so the restore is
        // complete.
        QTRY_COMPARE_WITH_TIMEOUT(agentLocation(), location, 10000);
    }
};

QTEST_MAIN(TestMainFormAgents)
#include "tst_mainform_agents.moc"
