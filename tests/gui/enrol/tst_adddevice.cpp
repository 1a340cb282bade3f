/*
 * Tests the add-device and device-details dialogs against SNMP agents on loopback, through the
 * shared Application, its device list and a database in the test environment. initTestCase creates
 * that database, points the settings and shared SNMP control at the agents' one port, and starts
 * an extra snmpd that answers only the system group. Failure messages are caught by a
 * RecordingUserInterface rather than shown, and yes/no answers are preset through its answerYes
 * field. QtTest runs the slots in declaration order, and later tests depend on devices and
 * remembered communities that earlier tests leave behind.
 */
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "gui/enrol/adddeviceform.h"
#include "gui/enrol/autocompletecombo.h"
#include "gui/enrol/editdeviceform.h"
#include "gui/shell/enrolwindows.h"
#include "gui/help/helpmenufunctions.h"
#include "core/common/toolslauncher.h"
#include "gui/help/toolswindow.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "support/recordinguserinterface.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QtTest>

#include <functional>

namespace {

// An address on loopback where an agent answers the system group and nothing else.
const QString systemOnlyAddress = QStringLiteral("127.0.0.19");

// Records like its base and runs `duringQuestion` while a question is open, as
// events handled by a message box's own event loop would.
class InterruptingUserInterface : public RecordingUserInterface
{
public:
    // The base records the question and picks the answer before the callback runs. A callback that
    // removes a device therefore does so after the question is on record but before the caller
    // sees the answer.
    bool AskYesNo(const QString &text, const QString &title) override
    {
        const bool yes = RecordingUserInterface::AskYesNo(text, title);
        if (duringQuestion)
            duringQuestion();
        return yes;
    }

    // Left empty, AskYesNo behaves exactly like the base.
    std::function<void()> duringQuestion;
};

} // namespace

// Enrolment through the add-device dialog and the details dialog, against
// real agents on loopback.
class TestAddDevice : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is destroyed after everything that writes into its directory: the
    // database, the remembered communities and the extra agent's files.
    TestEnvironment mEnvironment;
    // The Application is built from *mSettings, so mSettings must be created first; declaration
    // order keeps it alive longer.
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<Application> mApplication;
    // Every test reads the messages and questions from here; init() empties it before each test so
    // each one sees only its own.
    RecordingUserInterface mUi;
    // These two are handed to the device list in initTestCase. Members are destroyed in reverse
    // order, so they would go before mApplication; cleanupTestCase detaches them first.
    SnmpControl mSharedSnmp;
    IcmpControl mSharedIcmp;
    // Runs only between initTestCase and cleanupTestCase; the tests on systemOnlyAddress need it.
    QProcess mSystemOnlyAgent;
    // Every agent in these tests listens on this one port and is told apart by its loopback
    // address, so one settings value reaches all of them.
    quint16 mPort = 0;

    // Types the inputs, clicks OK and waits for the enrolment to end; returns
    // whether the device was added.
    bool enrol(AddDeviceForm &form, const QString &target, const QString &community)
    {
        // Shown first so that later checks of isVisible() mean something; a form that was never
        // shown would read as hidden anyway.
        form.show();
        form.Target()->setText(target);
        form.Community()->setEditText(community);
        // The spy is attached before the click, so it catches an end signalled during the click
        // itself, such as a refusal from the input checks.
        QSignalSpy ended(&form, &AddDeviceForm::EnrolmentEnded);
        QTest::mouseClick(form.OKButton(), Qt::LeftButton);
        // If the click already ended the enrolment, no wait is needed. Otherwise it waits up to 30
        // s, and a time-out counts as not added.
        if (ended.isEmpty() && !ended.wait(30000))
            return false;
        // Only a single EnrolmentEnded whose first argument is true counts as success. A second
        // emission, or false, means failure.
        return ended.size() == 1 && ended.first().at(0).toBool();
    }

    // Linear search by exact IP text. Returns nullptr when no device has that address, and the
    // tests use that to decide whether to add one.
    NetDevice *deviceAt(const QString &ip) const
    {
        for (NetDevice *device : mApplication->NetDevices()) {
            if (device->IP() == ip)
                return device;
        }
        return nullptr;
    }

    void startSystemOnlyAgent()
    {
        // Looks for snmpd only in these two directories, which is where it is usually installed on
        // Linux.
        const QString snmpd = QStandardPaths::findExecutable(QStringLiteral("snmpd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        QVERIFY(!snmpd.isEmpty());
        // Everything the agent writes stays under the test environment: its config, the persist
        // directory and its log.
        const QString dir = mEnvironment.path(QStringLiteral("systemonly"));
        QDir().mkpath(dir + QStringLiteral("/persist"));
        QFile config(dir + QStringLiteral("/snmpd.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("view systemonly included .1.3.6.1.2.1.1\n"
                     "rocommunity public 127.0.0.0/8 -V systemonly\n"
                     "master none\n");
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SNMP_PERSISTENT_DIR"), dir + QStringLiteral("/persist"));
        // An empty MIBS loads no MIB modules, and the persistent directory keeps the agent's saved
        // state out of the user's home.
        environment.insert(QStringLiteral("MIBS"), QString());
        mSystemOnlyAgent.setProcessEnvironment(environment);
        // -f keeps the agent in the foreground so QProcess owns it. -C skips the default config
        // files and -c gives this one. -Lf logs to a file. The last argument binds UDP to
        // systemOnlyAddress on the shared port.
        mSystemOnlyAgent.start(snmpd, {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-c"),
                                       config.fileName(), QStringLiteral("-Lf"), dir + QStringLiteral("/snmpd.log"),
                                       QStringLiteral("udp:") + systemOnlyAddress + QLatin1Char(':')
                                           + QString::number(mPort)});
        QVERIFY(mSystemOnlyAgent.waitForStarted());
        // A process that has started may not be answering yet, so this synchronous probe polls
        // until it gets an answer.
        SnmpControl probe;
        probe.setPort(mPort);
        probe.setTimeout(300);
        probe.setRetries(1);
        probe.setAsync(false);
        probe.setCommunity(QStringLiteral("public"));
        probe.setOID(QStringLiteral("1.3.6.1.2.1.1.2.0"));
        // Each attempt clears the value, does one blocking Get and checks for a non-empty answer.
        // QTRY repeats it for up to 15 s; with 300 ms and one retry, each attempt stays short.
        QTRY_VERIFY_WITH_TIMEOUT((probe.setValue(QString()), probe.Get(systemOnlyAddress), !probe.Value().isEmpty()),
                                 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Everything below needs the agents, so the check comes first.
        MIRELANT_REQUIRE_AGENTS();
        mPort = TestAgents::agent(TestAgents::NetSnmp).port;

        mSettings = std::make_unique<Settings>();
        // The 600 ms time-out and single retry keep the refusal tests short when nothing answers.
        // cancelAtEveryStep raises them for one form only.
        mSettings->setSNMPPort(mPort);
        mSettings->setSNMPTimeout(600);
        mSettings->setSNMPRetries(1);
        mApplication = std::make_unique<Application>(*mSettings);
        // Every message the application shows goes to mUi from now on, including messages from the
        // dialogs the tests create.
        mApplication->setUserInterface(&mUi);
        const QString database = mEnvironment.path(QStringLiteral("enrol.CPUDB"));
        // Creates the database file in the test environment and then opens it; each run starts
        // from this fresh file.
        mApplication->CreateDatabase(database, true);
        QVERIFY(mApplication->OpenDatabase(database, false));

        mSharedSnmp.setPort(mPort);
        mSharedSnmp.setTimeout(600);
        mSharedSnmp.setRetries(1);
        // The device list polls and rediscovers through these shared controls.
        // detailsShowARefusedSetAndStayOpen watches their pending requests to know when a walk has
        // ended.
        mApplication->NetDevices().setControls(&mSharedSnmp, &mSharedIcmp);

        startSystemOnlyAgent();
    }

    void cleanupTestCase()
    {
        // Detaching first means the device list never keeps pointers to the controls after they
        // are destroyed.
        mApplication->NetDevices().setControls(nullptr, nullptr);
        // terminate() sends a polite stop. The wait is capped at 3 s so a stuck agent can't hold
        // up the run.
        if (mSystemOnlyAgent.state() != QProcess::NotRunning) {
            mSystemOnlyAgent.terminate();
            mSystemOnlyAgent.waitForFinished(3000);
        }
    }

    void init()
    {
        mUi.clear();
    }

    void eachFamilyIsDetected_data()
    {
        // Both columns are ints because QFETCH needs the same types that addColumn declared; the
        // enum values are cast here and compared as ints later.
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("type");
        QTest::newRow("Cisco process MIB") << int(TestAgents::CiscoProcess) << int(DEVICETYPE_CISCO_ROUTER);
        QTest::newRow("Cisco avgBusy5") << int(TestAgents::CiscoAvgBusy) << int(DEVICETYPE_CISCO_ROUTER);
        QTest::newRow("Windows") << int(TestAgents::Windows) << int(DEVICETYPE_WINDOWS_SERVER);
        QTest::newRow("Foundry") << int(TestAgents::Foundry) << int(DEVICETYPE_FOUNDRY_ROUTER);
        QTest::newRow("RapidCity") << int(TestAgents::RapidCity) << int(DEVICETYPE_RAPID_CITY_ROUTER);
        QTest::newRow("Extreme") << int(TestAgents::Extreme) << int(DEVICETYPE_EXTREME_ROUTER);
        // A Net-SNMP agent: answers both the host-resources and the Net-SNMP probe;
        // the later answer wins. (A freshly started snmpd answers neither during
        // its first minute, so the recording stands in for it here.)
        QTest::newRow("Linux recording") << int(TestAgents::LinuxRecording) << int(DEVICETYPE_NETSNMP_SERVER);
    }

    // Each row enrols the agent of one family and checks that the dialog and the stored device
    // both carry the expected type.
    void eachFamilyIsDetected()
    {
        QFETCH(int, family);
        QFETCH(int, type);
        const TestAgents::Agent agent = TestAgents::agent(TestAgents::Family(family));
        AddDeviceForm form(*mApplication);
        form.show();
        const int before = mApplication->NetDevices().Count();
        QStringList replies;
        // Collects every SNMP reply as "tag oid code value status" so that a failed enrolment
        // prints the whole exchange.
        connect(&form.SNMP(), &SnmpControl::Reply, this,
                [&replies](const QString &, const QString &oid, int code, const SnmpValue &value, const QString &tag,
                           const QString &status) {
                    replies << tag + QLatin1Char(' ') + oid + QLatin1Char(' ') + QString::number(code) + QLatin1Char(' ') + value.text() + QLatin1Char(' ') + status;
                });
        // On failure the message shows the texts the user would have seen, followed by the
        // collected replies.
        QVERIFY2(enrol(form, agent.address, agent.community),
                 qPrintable(mUi.texts().join(QLatin1Char('\n')) + replies.join(QLatin1Char('\n'))));
        QCOMPARE(mUi.texts(), QStringList());
        QCOMPARE(form.DetectedType(), type);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // The progress label must be hidden again once the enrolment has ended.
        QVERIFY(!form.Message()->isVisible());
        QCOMPARE(mApplication->NetDevices().Count(), before + 1);
        NetDevice *device = deviceAt(agent.address);
        QVERIFY(device);
        QCOMPARE(device->DeviceType(), type);
        QCOMPARE(device->Community(), agent.community);
        // A positive ID shows that the device got a database row.
        QVERIFY(device->ID() > 0);
        // The new device comes alive through its rediscovery.
        QTRY_VERIFY_WITH_TIMEOUT(!device->SysObjectID().isEmpty(), 10000);
    }

    void refusals_data()
    {
        // Each row gives the input, and the one message expected for it.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("community");
        QTest::addColumn<QString>("message");
        // Blank or whitespace-only input is refused as empty, before any network work.
        QTest::newRow("no target") << "  " << "public" << "You must enter a Hostname or IP Address";
        QTest::newRow("no community") << "127.0.0.11" << " " << "You must enter an SNMP Community String";
        QTest::newRow("name that does not resolve")
            << "no-such-host.invalid" << "public" << "Cannot lookup IP address of no-such-host.invalid";
        // Four dotted numbers are not enough to be an address: 999 is out of range for an octet.
        QTest::newRow("dotted numbers that are no address") << "999.1.1.1"
                                                            << "public"
                                                            << "999.1.1.1 is not a valid IP address.";
        // A broadcast address answers no echo, so the ping step refuses it.
        QTest::newRow("no answer to ping") << "127.255.255.255" << "public"
                                           << "127.255.255.255 does not respond to PINGs";
        QTest::newRow("wrong community") << "127.0.0.11" << "not-the-community"
                                         << "127.0.0.11 does not respond to SNMP queries using not-the-community";
        QTest::newRow("name that resolves, no agent")
            << "localhost" << "public" << "localhost (127.0.0.1) does not respond to SNMP queries using public";
        // The extra agent answers SNMP but only the system group, so no family probe gets an
        // answer. The expected text uses \r\n line ends.
        QTest::newRow("answers SNMP but no probe")
            << systemOnlyAddress << "public"
            << systemOnlyAddress
                   + QStringLiteral(" is not supported.\r\nThis version of Mirelant supports Windows, Unix (Net-SNMP), Foundry, "
                                    "Extreme, and Cisco routers and switches.\r\n");
    }

    void refusals()
    {
        QFETCH(QString, target);
        QFETCH(QString, community);
        QFETCH(QString, message);
        // Clearing first keeps a device left at the same address by an earlier test from producing
        // the duplicate message instead of the refusal under test.
        mApplication->NetDevices().Clear();
        AddDeviceForm form(*mApplication);
        form.show();
        // Taken before the attempt, to show that a refusal stores no community.
        const QStringList remembered = form.Community()->remembered();
        const int before = mApplication->NetDevices().Count();
        QVERIFY(!enrol(form, target, community));
        QCOMPARE(mUi.texts(), QStringList{message});
        QCOMPARE(mApplication->NetDevices().Count(), before);
        QVERIFY(form.isVisible());
        QVERIFY(!form.Message()->isVisible());
        // Checked both on this form and on a freshly built one, so neither the open dialog nor the
        // persistent store took the refused community.
        QCOMPARE(form.Community()->remembered(), remembered);
        QCOMPARE(AddDeviceForm(*mApplication).Community()->remembered(), remembered);
    }

    void duplicates_data()
    {
        // Each target names an address that is already monitored, written in a different way.
        QTest::addColumn<QString>("target");
        QTest::newRow("same address") << "127.0.0.15";
        QTest::newRow("name of a monitored address") << "localhost";
        // With leading zeros the text still has to match a monitored address rather than slip past
        // the duplicate check as a new one.
        QTest::newRow("leading zeros") << "127.0.0.015";
        QTest::newRow("more leading zeros") << "127.000.000.001";
    }

    void duplicates()
    {
        QFETCH(QString, target);
        // Added only if missing, because earlier tests may already have added these devices and
        // the list may hold no duplicates.
        if (!deviceAt(QStringLiteral("127.0.0.15")))
            QVERIFY(mApplication->NetDevices().Add(QStringLiteral("127.0.0.15"), QStringLiteral("public"),
                                                   DEVICETYPE_FOUNDRY_ROUTER));
        if (!deviceAt(QStringLiteral("127.0.0.1")))
            QVERIFY(mApplication->NetDevices().Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"),
                                                   DEVICETYPE_NETSNMP_SERVER));
        AddDeviceForm form(*mApplication);
        form.show();
        const int before = mApplication->NetDevices().Count();
        QVERIFY(!enrol(form, target, QStringLiteral("public")));
        // The message repeats the target as typed, not the address it resolved to.
        QCOMPARE(mUi.texts(), QStringList{target + QStringLiteral(" is already being monitored.")});
        QCOMPARE(mApplication->NetDevices().Count(), before);
    }

    // A failed enrolment must leave no trace of its community; a successful one must add its
    // community to the store shared by all later forms.
    void communityIsRememberedOnlyAfterASuccessfulAdd()
    {
        {
            AddDeviceForm form(*mApplication);
            QVERIFY(!enrol(form, QStringLiteral("127.0.0.16"), QStringLiteral("forgotten")));
        }
        // Removes what earlier tests added, so the second enrolment is not refused as a duplicate.
        mApplication->NetDevices().Clear();
        {
            AddDeviceForm form(*mApplication);
            QVERIFY(enrol(form, QStringLiteral("127.0.0.16"), QStringLiteral("public")));
        }
        // A new form reads the store again, which shows that the community was persisted and not
        // only kept in the old dialog.
        AddDeviceForm next(*mApplication);
        QCOMPARE(next.Community()->remembered(), QStringList{QStringLiteral("public")});
        QVERIFY(next.Community()->findText(QStringLiteral("forgotten")) < 0);
        QVERIFY(next.Community()->findText(QStringLiteral("public")) >= 0);
        // The remembered communities are readable by their owner only.
        QCOMPARE(QFile::permissions(next.Community()->storeFile())
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    // Communities of monitored devices are offered in the combo but are not written to the
    // remembered list.
    void monitoredCommunitiesAreOffered()
    {
        // Added only when missing. detailsFollowCiscoAndWindowsOnly later finds this same device
        // at 127.0.0.17.
        if (!deviceAt(QStringLiteral("127.0.0.17")))
            QVERIFY(mApplication->NetDevices().Add(QStringLiteral("127.0.0.17"), QStringLiteral("monitored-only"),
                                                   DEVICETYPE_EXTREME_ROUTER));
        AddDeviceForm form(*mApplication);
        QVERIFY(form.Community()->findText(QStringLiteral("monitored-only")) >= 0);
        QVERIFY(!form.Community()->remembered().contains(QStringLiteral("monitored-only")));
    }

    void cancelAddsNothing()
    {
        AddDeviceForm form(*mApplication);
        form.show();
        form.Target()->setText(QStringLiteral("127.0.0.13"));
        form.Community()->setEditText(QStringLiteral("public"));
        const int before = mApplication->NetDevices().Count();
        // Cancel is clicked before OK, so no enrolment ever starts.
        QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Cancel_Button")), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(mApplication->NetDevices().Count(), before);
    }

    // A cancel that arrives while family probes are still outstanding must drop them, or their
    // answers would reach the next enrolment run through this form.
    void cancelDuringTheProbesForgetsThem()
    {
        const TestAgents::Agent agent = TestAgents::agent(TestAgents::Foundry);
        mApplication->NetDevices().Clear();
        AddDeviceForm form(*mApplication);
        form.show();
        // Cancel as soon as the first family probe is answered.
        connect(&form.SNMP(), &SnmpControl::Reply, &form,
                [&form](const QString &, const QString &, int, const SnmpValue &, const QString &tag, const QString &) {
                    // A non-empty tag marks a family probe reply. The isVisible check clicks only
                    // once: after the first Cancel the form is hidden and later replies do
                    // nothing.
                    if (!tag.isEmpty() && form.isVisible())
                        form.findChild<QPushButton *>(QStringLiteral("Cancel_Button"))->click();
                });
        // enrol sees EnrolmentEnded with false, so it returns false.
        QVERIFY(!enrol(form, agent.address, agent.community));
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(mUi.texts(), QStringList());
        QCOMPARE(mApplication->NetDevices().Count(), 0);
        // No probe is left to answer into the next enrolment.
        QCOMPARE(form.SNMP().PendingRequests(), 0);
        // Back at Idle, so the form can start a fresh enrolment.
        QCOMPARE(form.step(), AddDeviceForm::Step::Idle);
    }

    // The window stays live through every step: the progress text says where
    // the enrolment is, and Cancel (or Escape) stops it there. Nothing is
    // written, no message follows, and no request is left behind.
    void cancelAtEveryStep_data()
    {
        // step is the state at which the test stops the enrolment; progress is the text the label
        // must show at that state.
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<bool>("escape");
        // No agent listens on 127.0.0.1 at the test port: the SNMP check
        // waits for its time-out, long enough to be stopped.
        QTest::newRow("Escape during the SNMP check")
            << "127.0.0.1" << int(AddDeviceForm::Step::CheckingSnmp) << "Checking SNMP on 127.0.0.1 ..." << true;
        QTest::newRow("Cancel during the SNMP check")
            << "127.0.0.1" << int(AddDeviceForm::Step::CheckingSnmp) << "Checking SNMP on 127.0.0.1 ..." << false;
        // localhost has to be resolved first, which gives a window in which to press Escape.
        QTest::newRow("Escape during the name look-up")
            << "localhost" << int(AddDeviceForm::Step::LookingUp) << "Looking up IP address for localhost ..." << true;
        // The broadcast address answers no echo.
        QTest::newRow("Escape during the ping") << "127.255.255.255" << int(AddDeviceForm::Step::Pinging)
                                                << "Pinging 127.255.255.255 ..." << true;
    }

    // Stops an enrolment at one step and checks that nothing is left over: one end signal, no
    // message, no pending request, no new device and no new database row.
    void cancelAtEveryStep()
    {
        QFETCH(QString, target);
        QFETCH(int, step);
        QFETCH(QString, progress);
        QFETCH(bool, escape);
        mApplication->NetDevices().Clear();
        // The settings are raised only around the form's construction, so this form gets a 5000 ms
        // time-out and 5 retries. Every later form gets 600 ms and 1 retry again.
        mSettings->setSNMPTimeout(5000);
        mSettings->setSNMPRetries(5);
        AddDeviceForm form(*mApplication);
        mSettings->setSNMPTimeout(600);
        mSettings->setSNMPRetries(1);
        form.show();
        // Escape and clicks need a mapped window; without this the key might reach nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Target()->setText(target);
        form.Community()->setEditText(QStringLiteral("public"));
        QSignalSpy ended(&form, &AddDeviceForm::EnrolmentEnded);
        const QSqlDatabase db = mApplication->DB();
        // Counts the table rows directly, to show that nothing reached the database. It returns -1
        // if the query fails, which then differs from a real count.
        const auto rows = [&db] {
            QSqlQuery query(db);
            return query.exec(QStringLiteral("SELECT COUNT(*) FROM NetDevices")) && query.next() ? query.value(0).toInt()
                                                                                               : -1;
        };
        const int before = rows();

        // OK returns at once; the steps go on from the event loop. Stop the
        // enrolment at the step, with the key or the button a user would use.
        QTest::mouseClick(form.OKButton(), Qt::LeftButton);
        // Polls the event loop until the enrolment reaches the step under test, up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(int(form.step()), step, 10000);
        QCOMPARE(form.Message()->text(), progress);
        QVERIFY(form.Message()->isVisible());
        QVERIFY(form.CancelButton()->isVisible() && form.CancelButton()->isEnabled());
        // Escape goes to the focused widget, as a user's key would; the form is the fallback when
        // nothing has focus.
        if (escape)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Escape);
        else
            QTest::mouseClick(form.CancelButton(), Qt::LeftButton);

        // Cancelling ends the enrolment at once, before any event is processed.
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().at(0).toBool(), false);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(!form.isVisible());
        QCOMPARE(form.step(), AddDeviceForm::Step::Idle);
        QCOMPARE(form.SNMP().PendingRequests(), 0);
        QCOMPARE(form.ICMP().PendingRequests(), 0);
        // A late answer or look-up would have nothing to continue.
        QCoreApplication::processEvents();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(mUi.texts(), QStringList());
        QCOMPARE(mApplication->NetDevices().Count(), 0);
        QCOMPARE(rows(), before);
    }

    // The name is resolved without blocking: the dialog's own event handling
    // goes on while the resolver works.
    void nameLookUpDoesNotBlockTheWindow()
    {
        mApplication->NetDevices().Clear();
        AddDeviceForm form(*mApplication);
        form.show();
        form.Target()->setText(QStringLiteral("localhost"));
        form.Community()->setEditText(QStringLiteral("public"));
        // The click must return while the look-up is still under way, so the step can be read
        // directly afterwards.
        QTest::mouseClick(form.OKButton(), Qt::LeftButton);
        // OK returned at once, with the look-up under way.
        QCOMPARE(form.step(), AddDeviceForm::Step::LookingUp);
        // OK stays disabled until the enrolment ends, which blocks a second start.
        QVERIFY(!form.OKButton()->isEnabled());
        // Created after the click; the end cannot have come yet because the look-up has not
        // finished.
        QSignalSpy ended(&form, &AddDeviceForm::EnrolmentEnded);
        QVERIFY(ended.wait(30000));
        QCOMPARE(mUi.texts(), QStringList{QStringLiteral("localhost (127.0.0.1) does not respond to SNMP queries using public")});
        QVERIFY(form.OKButton()->isEnabled());
        QVERIFY(!form.Message()->isVisible());
        // After a refusal the input view is back: the progress label is hidden and the target
        // field is shown.
        QVERIFY(form.Target()->isVisible());
    }

    // After the community tests: these add communities of their own.
    void deviceProfileIsMatched()
    {
        // A Junos router answers none of the family probes: its profile matches.
        const TestAgents::Agent agent = TestAgents::agent(TestAgents::CiscoAvgBusy);
        // Clears the device list so that this agent's address is not refused as already monitored.
        mApplication->NetDevices().Clear();
        AddDeviceForm form(*mApplication);
        // The same agent address is queried with another community, and none of the family probes
        // must match; only the named profile does.
        QVERIFY2(enrol(form, agent.address, QStringLiteral("profile-junos")), qPrintable(mUi.texts().join(u'\n')));
        QCOMPARE(mUi.texts(), QStringList());
        QCOMPARE(form.DetectedType(), DEVICETYPE_PROFILE);
        QCOMPARE(form.MatchedProfile(), QStringLiteral("Junos"));
        NetDevice *device = deviceAt(agent.address);
        QVERIFY(device);
        QCOMPARE(device->DeviceProfileName(), QStringLiteral("Junos"));
        // The polled load must reach 5 within 10 s, and the processor count must be 2.
        QTRY_COMPARE_WITH_TIMEOUT(device->CurrentLoad(), qint16(5), 10000);
        QCOMPARE(device->Processors(), qint16(2));
    }

    void unmatchedDeviceIsAddedWhenTheUserAgrees()
    {
        mApplication->NetDevices().Clear();
        // Set only around enrol and reset before the checks, so a failing check can't leave yes as
        // the answer for later tests.
        mUi.answerYes = true;
        AddDeviceForm form(*mApplication);
        const bool added = enrol(form, systemOnlyAddress, QStringLiteral("public"));
        mUi.answerYes = false;
        QVERIFY2(added, qPrintable(mUi.texts().join(u'\n')));
        // Exactly one question: whether to add the device when no family or profile matched.
        QCOMPARE(mUi.questions.size(), qsizetype(1));
        QVERIFY(mUi.questions.first().text.contains(QStringLiteral("Add it with its load unknown?")));
        QCOMPARE(form.MatchedProfile(), QString());
        NetDevice *device = deviceAt(systemOnlyAddress);
        QVERIFY(device);
        // Added with the profile type even though no profile matched, which leaves MatchedProfile
        // empty.
        QCOMPARE(device->DeviceType(), DEVICETYPE_PROFILE);
        QTRY_VERIFY_WITH_TIMEOUT(!device->SysObjectID().isEmpty(), 10000);
        // The extra agent answers only the system group, so rediscovery fills SysObjectID while
        // the load stays unknown at -1.
        QCOMPARE(device->CurrentLoad(), qint16(-1));
    }

    void familyOfAnswer_data()
    {
        // type is whatever FamilyOfAnswer returns for an OID. The last two rows are OIDs just
        // outside the probed tables and must give 0.
        QTest::addColumn<QString>("oid");
        QTest::addColumn<int>("type");
        QTest::newRow("avgBusy5") << "1.3.6.1.4.1.9.2.1.58.0" << 1;
        QTest::newRow("cpmCPUTotal5min") << "1.3.6.1.4.1.9.9.109.1.1.1.1.5.1" << 1;
        QTest::newRow("cpmCPUTotal5minRev") << "1.3.6.1.4.1.9.9.109.1.1.1.1.8.1" << 1;
        QTest::newRow("hrProcessorLoad") << "1.3.6.1.2.1.25.3.3.1.2.768" << 2;
        QTest::newRow("ssCpuIdle") << "1.3.6.1.4.1.2021.11.11.0" << 3;
        QTest::newRow("Foundry") << "1.3.6.1.4.1.1991.1.1.2.1.52.0" << 4;
        QTest::newRow("RapidCity") << "1.3.6.1.4.1.2272.1.1.20.0" << 5;
        QTest::newRow("Extreme") << "1.3.6.1.4.1.1916.1.1.1.28.0" << 6;
        QTest::newRow("past the processor table") << "1.3.6.1.2.1.25.3.4.1.1.1" << 0;
        QTest::newRow("past the Cisco table") << "1.3.6.1.4.1.9.9.109.1.1.1.1.9.1" << 0;
    }

    void familyOfAnswer()
    {
        QFETCH(QString, oid);
        QFETCH(int, type);
        // Static, so it is checked without a form or network.
        QCOMPARE(AddDeviceForm::FamilyOfAnswer(oid), type);
    }

    // --- details dialog ---

    void detailsOnlyAddressChangedAsksNothing()
    {
        // Adds the device if no earlier test left it, then waits until rediscovery has filled the
        // system name that the details dialog shows.
        NetDevice *device = deviceAt(QStringLiteral("127.0.0.15"));
        if (!device)
            device = mApplication->NetDevices().Add(QStringLiteral("127.0.0.15"), QStringLiteral("public"),
                                                    DEVICETYPE_FOUNDRY_ROUTER);
        QVERIFY(device);
        QTRY_VERIFY_WITH_TIMEOUT(!device->SysName().isEmpty(), 10000);
        // Created with new and watched through a QPointer, because the form deletes itself when it
        // closes.
        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        QCOMPARE(form->windowTitle(), device->Name() + QStringLiteral(" details ..."));
        QCOMPARE(form->SysName()->text(), device->SysName());
        form->IP()->setText(QStringLiteral("127.0.0.25"));
        QTest::mouseClick(form->OKButton(), Qt::LeftButton);
        // Changing only the address asks no question; only changes that write to the agent need
        // confirmation.
        QCOMPARE(mUi.questionTexts(), QStringList());
        QCOMPARE(device->IP(), QStringLiteral("127.0.0.25"));
        // Waits until the form is closed and deleted, so the QPointer reads null.
        QTRY_VERIFY(form.isNull()); // closed and deleted
        // Puts the address back, because later tests look the device up at 127.0.0.15.
        device->setIP(QStringLiteral("127.0.0.15"));
    }

    void detailsRefuseAnInvalidAddress()
    {
        NetDevice *device = deviceAt(QStringLiteral("127.0.0.15"));
        QVERIFY(device);
        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        // Three parts are not an IPv4 address. ApplyChanges refuses it and leaves the device's
        // address unchanged.
        form->IP()->setText(QStringLiteral("10.1.2"));
        QVERIFY(!form->ApplyChanges());
        QCOMPARE(mUi.texts(), QStringList{QStringLiteral("10.1.2 is not a valid IP address.")});
        QCOMPARE(device->IP(), QStringLiteral("127.0.0.15"));
        QVERIFY(form->isVisible());
        // The refused form stays open, so the test closes it.
        form->close();
    }

    void detailsNameChangedAndNoKeepsTheDialogOpen()
    {
        NetDevice *device = deviceAt(QStringLiteral("127.0.0.15"));
        QVERIFY(device);
        const QString name = device->SysName();
        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        form->SysName()->setText(name + QStringLiteral("-renamed"));
        form->IP()->setText(QStringLiteral("127.0.0.35"));
        // Declining the confirmation must keep the dialog open with the typed name and write
        // nothing to the agent.
        mUi.answerYes = false;
        QTest::mouseClick(form->OKButton(), Qt::LeftButton);
        QCOMPARE(mUi.questionTexts(), QStringList{EditDeviceForm::ConfirmationText()});
        QVERIFY(!form.isNull() && form->isVisible());
        QCOMPARE(device->SysName(), name);
        QCOMPARE(form->SysName()->text(), name + QStringLiteral("-renamed"));
        // The edited address is kept nevertheless.
        QCOMPARE(device->IP(), QStringLiteral("127.0.0.35"));
        form->close();
        // Restores the address that the later tests look up.
        device->setIP(QStringLiteral("127.0.0.15"));
    }

    void detailsWriteSystemGroupWithReadWriteCommunity()
    {
        const TestAgents::Agent agent = TestAgents::agent(TestAgents::NetSnmp);
        QVERIFY(!agent.writeCommunity.isEmpty());
        NetDevice *device = deviceAt(agent.address);
        if (!device)
            device = mApplication->NetDevices().Add(agent.address, agent.community, DEVICETYPE_NETSNMP_SERVER);
        QVERIFY(device);
        QTRY_VERIFY_WITH_TIMEOUT(!device->SysName().isEmpty(), 10000);

        // A new suffix per run, so the agent's old value can't pass the check by chance: 1234567
        // ms since epoch gives 1234567 % 100000 = 34567, for "enrolled-34567".
        const QString suffix = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        // Writing to the agent needs the agent's write community, entered in the dialog's
        // community field.
        form->Community()->setText(agent.writeCommunity);
        form->SysName()->setText(QStringLiteral("enrolled-") + suffix);
        form->SysContact()->setText(QStringLiteral("noc-") + suffix + QStringLiteral("@example.net"));
        form->SysLocation()->setText(QStringLiteral("Rack ") + suffix);
        mUi.answerYes = true;
        // With answerYes set, the single confirmation is answered yes; the form then closes and
        // deletes itself.
        QTest::mouseClick(form->OKButton(), Qt::LeftButton);
        QCOMPARE(mUi.questionTexts().size(), 1);
        QTRY_VERIFY(form.isNull());
        // The community typed in the dialog is now the device's community.
        QCOMPARE(device->Community(), agent.writeCommunity);
        // The values reach the agent and come back by rediscovery.
        QTRY_COMPARE_WITH_TIMEOUT(device->SysName(), QStringLiteral("enrolled-") + suffix, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(device->SysContact(), QStringLiteral("noc-") + suffix + QStringLiteral("@example.net"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(device->SysLocation(), QStringLiteral("Rack ") + suffix, 10000);
        // A separate blocking query with the read community confirms that the agent itself holds
        // the new name, not just the device's cache.
        SnmpControl check;
        check.setPort(mPort);
        check.setAsync(false);
        check.setCommunity(agent.community);
        check.setOID(QStringLiteral("1.3.6.1.2.1.1.5.0"));
        check.Get(agent.address);
        QCOMPARE(check.Value(), QStringLiteral("enrolled-") + suffix);
    }

    void detailsShowARefusedSetAndStayOpen()
    {
        const TestAgents::Agent agent = TestAgents::agent(TestAgents::NetSnmp);
        NetDevice *device = deviceAt(agent.address);
        if (!device)
            device = mApplication->NetDevices().Add(agent.address, agent.community, DEVICETYPE_NETSNMP_SERVER);
        QVERIFY(device);
        // Only the read community is set, so every set the dialog sends is refused.
        device->setCommunity(agent.community); // read-only
        QTRY_VERIFY_WITH_TIMEOUT(!device->SysName().isEmpty(), 10000);
        // Earlier changes rediscover the device: let that walk end first.
        QTRY_COMPARE_WITH_TIMEOUT(mSharedSnmp.PendingRequests(), 0, 10000);
        // Read only once the walk has ended, so it is the value the agent holds.
        const QString location = device->SysLocation();

        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        // Last Error as each answer to a set arrives.
        QStringList lastErrors;
        // LastError is read inside the handler, as each refusal arrives, because each new answer
        // can replace it.
        connect(device, &NetDevice::SetAnswered, this,
                [device, &lastErrors](const QString &, bool accepted, const QString &) {
                    if (!accepted)
                        lastErrors << device->LastError();
                });
        form->SysLocation()->setText(QStringLiteral("refused-") + location);
        mUi.answerYes = true;
        QTest::mouseClick(form->OKButton(), Qt::LeftButton);
        QCOMPARE(mUi.questionTexts().size(), 1);
        // Right after OK the form is waiting for the set answers, and OK stays disabled so a
        // second write can't start.
        QVERIFY(form->isWriting());
        QVERIFY(!form->OKButton()->isEnabled());
        // The refusal arrives asynchronously; waits up to 10 s for the one message.
        QTRY_VERIFY_WITH_TIMEOUT(!mUi.texts().isEmpty(), 10000);

        // The agent's answer reaches the user and Last Error; the dialog stays
        // with the typed text, ready for another try.
        QCOMPARE(mUi.texts().size(), 1);
        const QString message = mUi.texts().first();
        QVERIFY2(message.contains(device->Name() + QStringLiteral(" did not accept the change of System Location: ")),
                 qPrintable(message));
        // Accepts each error status an agent may give for a refused set, since different agents
        // refuse it with different statuses.
        QVERIFY2(message.contains(QLatin1String("(noAccess)")) || message.contains(QLatin1String("(notWritable)"))
                     || message.contains(QLatin1String("(readOnly)")) || message.contains(QLatin1String("(noSuchName)"))
                     || message.contains(QLatin1String("(authorizationError)")),
                 qPrintable(message));
        QVERIFY(!form.isNull() && form->isVisible());
        QVERIFY(!form->isWriting());
        QVERIFY(form->OKButton()->isEnabled());
        QCOMPARE(form->SysLocation()->text(), QStringLiteral("refused-") + location);
        // All three texts are written, changed or not; each refusal went to Last Error.
        QCOMPARE(lastErrors.size(), 3);
        for (const QString &error : std::as_const(lastErrors)) {
            QVERIFY2(error.contains(QLatin1String(" did not accept the change of ")), qPrintable(error));
            // The single message shown to the user contains each of the three errors.
            QVERIFY(message.contains(error));
        }
        // The device kept its value.
        QTRY_COMPARE_WITH_TIMEOUT(mSharedSnmp.PendingRequests(), 0, 10000);
        SnmpControl check;
        check.setPort(mPort);
        check.setAsync(false);
        check.setCommunity(agent.community);
        check.setOID(NetDevice::SysLocationOID());
        check.Get(agent.address);
        QCOMPARE(check.Value(), location);
        form->close();
    }

    void detailsGridRowsAndCopy()
    {
        NetDevice *device = deviceAt(QStringLiteral("127.0.0.13"));
        if (!device)
            device = mApplication->NetDevices().Add(QStringLiteral("127.0.0.13"), QStringLiteral("public"),
                                                    DEVICETYPE_WINDOWS_SERVER);
        QVERIFY(device);
        // The grid's rows depend on the processor count and the description, so it waits until
        // both are known.
        QTRY_VERIFY_WITH_TIMEOUT(device->Processors() >= 1 && !device->SysDescription().isEmpty(), 10000);
        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        QTableWidget *table = form->Table();
        QStringList names;
        // Column 0 holds the row names and column 1 their values.
        for (int row = 0; row < table->rowCount(); ++row)
            names << table->item(row, 0)->text();
        QStringList expected{QStringLiteral("Description"),      QStringLiteral("Machine Type"),
                             QStringLiteral("Profile"),          QStringLiteral("Response Time"),
                             QStringLiteral("Current CPU Load"), QStringLiteral("Processors")};
        // Per-processor rows appear only with two or more processors, one per processor: three
        // processors give "#1" to "#3".
        if (device->Processors() > 1) {
            for (int n = 1; n <= device->Processors(); ++n)
                expected << QStringLiteral("Load on Processor #") + QString::number(n);
        }
        expected << QStringLiteral("Last ReBoot") << QStringLiteral("Last Error") << QStringLiteral("Next Poll")
                 << QStringLiteral("System OID");
        QCOMPARE(names, expected);
        QCOMPARE(table->item(0, 1)->text(), device->SysDescription());

        // CopyAll puts tab-separated "name\tvalue" lines with \r\n ends on the clipboard. It
        // starts with the system name and address, which sit outside the grid.
        form->CopyAll();
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY(copied.startsWith(QStringLiteral("System Name\t") + device->SysName() + QStringLiteral("\r\nIP Address\t")
                                  + device->IP() + QStringLiteral("\r\n")));
        QVERIFY(copied.contains(QStringLiteral("Description\t") + device->SysDescription()));
        QVERIFY(copied.contains(QStringLiteral("\r\nSystem OID\t") + device->SysObjectID()));
        form->close();
    }

    void detailsFollowCiscoAndWindowsOnly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("follows");
        // Only the first two rows follow device changes into the grid; the other two keep what the
        // grid showed.
        QTest::newRow("Cisco") << "127.0.0.11" << int(DEVICETYPE_CISCO_ROUTER) << true;
        QTest::newRow("Windows") << "127.0.0.13" << int(DEVICETYPE_WINDOWS_SERVER) << true;
        QTest::newRow("Net-SNMP") << "127.0.0.18" << int(DEVICETYPE_NETSNMP_SERVER) << false;
        QTest::newRow("Extreme") << "127.0.0.17" << int(DEVICETYPE_EXTREME_ROUTER) << false;
    }

    void detailsFollowCiscoAndWindowsOnly()
    {
        QFETCH(QString, address);
        QFETCH(int, type);
        QFETCH(bool, follows);
        NetDevice *device = deviceAt(address);
        if (!device)
            device = mApplication->NetDevices().Add(address, QStringLiteral("public"), type);
        QVERIFY(device);
        QCOMPARE(device->DeviceType(), type);
        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        // Overwrites the first value cell so that a refresh after Changed can be seen.
        form->Table()->item(0, 1)->setText(QStringLiteral("stale"));
        form->SysName()->setText(QStringLiteral("typed"));
        // Emitted by hand, as a poll would, so the test does not depend on one arriving.
        Q_EMIT device->Changed();
        // A following grid has replaced "stale" with a fresh value; a non-following grid still
        // shows it.
        QCOMPARE(form->Table()->item(0, 1)->text() != QStringLiteral("stale"), follows);
        QCOMPARE(form->SysName()->text(), QStringLiteral("typed")); // the text boxes are left alone
        form->close();
    }

    void detailsShowAnUnknownLoadAsTheGridDoesAndFillTheDialog()
    {
        // Nobody answers at this address: the load stays unknown.
        NetDevice *device = mApplication->NetDevices().Add(QStringLiteral("127.0.0.47"), QStringLiteral("public"),
                                                           DEVICETYPE_CISCO_ROUTER);
        QVERIFY(device);
        QCOMPARE(device->CurrentLoad(), qint16(-1));
        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        QTableWidget *table = form->Table();
        // A marker that tells a missing row apart from an empty cell.
        QString load = QStringLiteral("(no row)");
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->text() == QLatin1String("Current CPU Load"))
                load = table->item(row, 1)->text();
        }
        // An unknown load of -1 is shown as an empty cell.
        QCOMPARE(load, QString());

        // The two columns fill the grid's width, however wide the dialog is made.
        for (const int width : {form->width(), form->width() + 300}) {
            form->resize(width, form->height());
            // QTRY, because the columns are sized again only after the resize event is handled.
            QTRY_COMPARE(table->columnWidth(0) + table->columnWidth(1), table->viewport()->width());
        }
        QVERIFY(table->columnWidth(1) > table->columnWidth(0));
        form->close();
        // Removed so the silent device does not stay in the list for the later tests.
        mApplication->NetDevices().Remove(device->Key());
    }

    void detailsCloseWhenTheirDeviceIsRemoved()
    {
        NetDevice *device = mApplication->NetDevices().Add(QStringLiteral("127.0.0.45"), QStringLiteral("public"),
                                                           DEVICETYPE_CISCO_ROUTER);
        QVERIFY(device);
        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        // Removing the device must close and delete its dialog; nothing else closes it here.
        mApplication->NetDevices().Remove(device->Key());
        QTRY_VERIFY(form.isNull());
    }

    // The device is removed while the confirmation is open, which also closes and deletes its
    // dialog. ApplyChanges must cope with both and return false.
    void detailsSurviveTheirDeviceRemovedDuringTheQuestion()
    {
        NetDevice *device = mApplication->NetDevices().Add(QStringLiteral("127.0.0.46"), QStringLiteral("public"),
                                                           DEVICETYPE_WINDOWS_SERVER);
        QVERIFY(device);
        const QString key = device->Key();
        QPointer<EditDeviceForm> form = new EditDeviceForm(*mApplication);
        form->ShowDetails(device);
        form->SysName()->setText(QStringLiteral("renamed-meanwhile"));

        InterruptingUserInterface ui;
        ui.answerYes = true;
        // Captures the key rather than the device, because the pointer is no longer valid after
        // the removal.
        ui.duringQuestion = [this, key] {
            mApplication->NetDevices().Remove(key);
            // What the message box's event loop would do with the closed dialog.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // Only this one call goes through the interrupting interface; mUi is put back before any
        // check.
        mApplication->setUserInterface(&ui);
        const bool mayClose = form->ApplyChanges();
        mApplication->setUserInterface(&mUi);
        QVERIFY(!mayClose);
        QCOMPARE(ui.questionTexts(), QStringList{EditDeviceForm::ConfirmationText()});
        // The dialog was deleted while its own ApplyChanges was running.
        QVERIFY(form.isNull());
        QVERIFY(!mApplication->NetDevices().Item(key));
    }

    void deviceCommandsWithoutDeviceSaySo()
    {
        // Each command given no device shows the same one message, three in all.
        mApplication->Telnet(nullptr);
        mApplication->TraceRoute(nullptr);
        mApplication->ShowDeviceDetailsDialog(nullptr);
        QCOMPARE(mUi.texts(), QStringList(3, QStringLiteral("You must select as device first.")));
    }

    void telnetWithoutTelnetProgram()
    {
        NetDevice *device = deviceAt(QStringLiteral("127.0.0.15"));
        QVERIFY(device);
        // An empty search directory, so no telnet program is found; the paths are reset right
        // after the call so later tests search normally.
        ToolsLauncher::setSearchPaths({mEnvironment.path(QStringLiteral("empty-bin"))});
        QDir().mkpath(mEnvironment.path(QStringLiteral("empty-bin")));
        mApplication->Telnet(device);
        ToolsLauncher::setSearchPaths({});
#ifdef Q_OS_WIN
        QCOMPARE(mUi.texts(), QStringList{ToolsLauncher::TelnetFailureMessage()});
#else
        QCOMPARE(mUi.texts(), QStringList{ToolsLauncher::TelnetMissingMessage()});
#endif
    }

    void webBrowserOpensTheDeviceAddress()
    {
        NetDevice *device = deviceAt(QStringLiteral("127.0.0.15"));
        QVERIFY(device);
        QList<QUrl> opened;
        // The opener records the URL and reports success, so no browser starts.
        HelpMenuFunctions::setUrlOpener([&opened](const QUrl &url) {
            opened << url;
            return true;
        });
        // An empty string means the tool started without error.
        QCOMPARE(EnrolWindows::ShowDeviceTool(*mApplication, UserInterface::DeviceTool::WebBrowser, *device, nullptr),
                 QString());
        HelpMenuFunctions::setUrlOpener({});
        // The address becomes an http URL with a trailing slash.
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.15/"))});
    }

    void snmpWalkShowsTheAgentWithoutCommunityOnTheCommandLine()
    {
        if (ToolsLauncher::findProgram(ToolsLauncher::snmpWalkPrograms()).isEmpty())
            QSKIP("snmpwalk is not installed");
        const TestAgents::Agent agent = TestAgents::agent(TestAgents::CiscoProcess);
        QCOMPARE(ToolsWindow::ShowSnmpWalk(agent.address, agent.community, mPort, QStringLiteral("2c")), QString());
        ToolsWindow *window = nullptr;
        // ShowSnmpWalk returns no window, so the test finds it among the top-level widgets; the
        // last match is kept.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<ToolsWindow *>(widget))
                window = candidate;
        }
        QVERIFY(window);
        // The community must not appear among the process arguments.
        QVERIFY(!window->process().arguments().contains(agent.community));
        QSignalSpy finished(window, &ToolsWindow::finished);
        // Waits up to 30 s for the walk to end before reading its output.
        QVERIFY(finished.wait(30000));
        QVERIFY2(window->output().contains(QLatin1String(".1.3.6.1.2.1.1.1.0 = STRING:")), qPrintable(window->output().left(500)));
        window->close();
    }

    void continuousPingStopsWithItsWindow()
    {
        if (ToolsLauncher::findProgram(ToolsLauncher::pingPrograms()).isEmpty())
            QSKIP("ping is not installed");
        QCOMPARE(ToolsWindow::ShowContinuousPing(QStringLiteral("127.0.0.1")), QString());
        QPointer<ToolsWindow> window;
        // Only a visible window is taken, because the snmpwalk window from the previous test may
        // still be a closed but live top-level widget.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<ToolsWindow *>(widget); candidate && candidate->isVisible())
                window = candidate;
        }
        QVERIFY(window);
        // Waits until ping has printed its first lines, so the process is known to be running.
        QTRY_VERIFY_WITH_TIMEOUT(window->output().contains(QLatin1String("127.0.0.1")), 10000);
        QProcess *process = &window->process();
        QVERIFY(process->state() != QProcess::NotRunning);
        // Closing the window must end the ping and delete the window; QPointer reads null once it
        // is gone.
        window->close();
        QTRY_VERIFY(window.isNull());
    }
};

// Supplies main(): it creates the application object that the dialogs need and runs every private
// slot in declaration order.
QTEST_MAIN(TestAddDevice)
#include "tst_adddevice.moc"
