#include "mainformfixture.h"

#include "gui/mainwindow/devicegridmodel.h"
#include "gui/mainwindow/gridcolumns.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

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
        fix.settings->setSNMPPort(foundry.port);
        fix.settings->setColumns(QStringLiteral("0,16,1,8,7,14,19,15,13"));
        // Talk to the agents for real.
        fix.devices().setControls(&fix.form->SNMP(), &fix.form->ICMP());
        fix.start({DeviceRow(DEVICETYPE_FOUNDRY_ROUTER, foundry.address, QString(), foundry.community),
                   DeviceRow(DEVICETYPE_RAPID_CITY_ROUTER, rapidCity.address, QString(), rapidCity.community)});
        QCOMPARE(fix.form->SNMP().Port(), foundry.port);

        DeviceGridModel *model = fix.form->gridModel();
        const int name = model->indexOfColumnId(GridColumns::SystemName);
        const int bar = model->indexOfColumnId(GridColumns::LoadBar);
        const int status = model->indexOfColumnId(GridColumns::Status);
        const int vendor = model->indexOfColumnId(GridColumns::MachineType);
        QTRY_COMPARE_WITH_TIMEOUT(model->index(model->rowOf(1), name).data().toString(), QStringLiteral("fes-lab-1"),
                                  15000);
        QTRY_COMPARE_WITH_TIMEOUT(model->index(model->rowOf(1), bar).data().toString(), QStringLiteral("12 %"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(model->index(model->rowOf(2), bar).data().toString(), QStringLiteral("37 %"), 15000);
        QCOMPARE(model->index(model->rowOf(2), bar).data(DeviceGridModel::BarRole).toInt(), 37);
        QTRY_COMPARE_WITH_TIMEOUT(model->index(model->rowOf(1), status).data(DeviceGridModel::SortKeyRole).toString(),
                                  QStringLiteral("Up"), 15000);
        QVERIFY(model->index(model->rowOf(1), vendor).data().toString().contains(QStringLiteral("Foundry")));

        // Ping the current device: an information box with its name and time.
        fix.form->Table()->setCurrentIndex(model->index(model->rowOf(1), name));
        fix.action(QStringLiteral("PingSelection"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!fix.ui.messages.isEmpty(), 10000);
        const RecordingUserInterface::Message answer = fix.ui.messages.constFirst();
        QCOMPARE(answer.title, QStringLiteral("PING fes-lab-1"));
        QCOMPARE(answer.icon, UserInterface::Icon::Information);
        QVERIFY2(answer.text.startsWith(QStringLiteral("fes-lab-1 responded in ")), qPrintable(answer.text));
        QVERIFY(answer.text.endsWith(QStringLiteral(" milliseconds")));
    }
};

QTEST_MAIN(TestMainFormAgents)
#include "tst_mainform_agents.moc"
