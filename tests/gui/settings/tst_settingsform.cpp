/*
 * Drives SettingsForm through its widgets, found by object name, against a Settings object rebuilt
 * from cleared storage for each test, with a RecordingUserInterface catching the form's messages.
 * Each test works sliders, keys, lists and buttons as a user would. It then checks the widgets,
 * the recorded messages, the keys reported by Settings::Changed in the order they arrive, and the
 * values Settings holds afterwards. init must run before each test so the form is built over fresh
 * defaults, and cleanup destroys the form before the Settings it was given.
 */
#include "core/settings/settings.h"
#include "gui/settings/settingsform.h"
#include "core/app/userinterface.h"
#include "gui/common/gridcolumns.h"
#include "support/recordinguserinterface.h"
#include "support/testenvironment.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>

namespace {

// Collects the text of every item of a list widget in row order; an empty list gives an empty
// QStringList.
QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

class TestSettingsForm : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    // Rebuilt in init after the stored settings are cleared, so each test starts from the
    // defaults; destroyed in cleanup after the form.
    std::unique_ptr<Settings> mSettings;
    // Handed to the form as its user interface; it records the text and icon of each message the
    // form shows, instead of showing a box.
    RecordingUserInterface mMessages;
    std::unique_ptr<SettingsForm> mForm;

    // Finds a form widget by object name and type; qFatal ends the whole run when none matches, so
    // a renamed widget stops the tests at once instead of a null pointer crashing one later.
    template <typename T>
    T *child(const char *name)
    {
        T *widget = mForm->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    // Clicks the named push button with the left mouse button, going through child so a missing
    // button is fatal.
    void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    // DisplayList holds the columns that will be shown; ColumnList holds the columns that can be
    // added.
    QListWidget *displayList() { return child<QListWidget>("DisplayList"); }
    QListWidget *columnList() { return child<QListWidget>("ColumnList"); }

private Q_SLOTS:
    void init()
    {
        // Clearing first makes the new Settings read defaults rather than what an earlier test
        // wrote.
        mEnv.clearSettings();
        mSettings = std::make_unique<Settings>();
        mMessages.clear();
        mForm = std::make_unique<SettingsForm>(*mSettings, &mMessages);
    }
    void cleanup()
    {
        // The form goes first because it was built over *mSettings and must not outlive it.
        mForm.reset();
        mSettings.reset();
    }

    void loadsFromSettings()
    {
        QCOMPARE(mForm->windowTitle(), QStringLiteral("CPU Load Settings"));
        auto *tabs = child<QTabWidget>("Tabs");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(2), QStringLiteral(" Database Archive"));
        // A cleared store loads a poll interval of 120, an SNMP timeout of 2500 and 2 retries; the
        // retention slider stops at 1500.
        QCOMPARE(child<QSlider>("PollInterval_Slider")->value(), 120);
        QCOMPARE(child<QSlider>("SNMPTimeout_Slider")->value(), 2500);
        QCOMPARE(child<QSlider>("StatRetention_Slider")->maximum(), 1500);
        QCOMPARE(child<QLabel>("SNMPRetries_Label")->text(), QStringLiteral("2 retries"));
        // Moving the sync slider rewrites its label at once, before any OK.
        child<QSlider>("StatSyncInterval_Slider")->setValue(7);
        QCOMPARE(child<QLabel>("StatSyncInterval_Label")->text(),
                 QStringLiteral("Log Current CPU Load to Database every 7 minutes"));
        // The addable list holds 21 entries and leaves out the bar graph, although the bar graph
        // is among the nine columns displayed by default.
        QCOMPARE(columnList()->count(), 21);
        QVERIFY(!listTexts(columnList()).contains(QStringLiteral("CPU Load BarGraph")));
        QCOMPARE(listTexts(displayList()),
                 QStringList({QStringLiteral("IP Address"), QStringLiteral("Device Status Icon"),
                              QStringLiteral("System Name"), QStringLiteral("Machine Type Icon"),
                              QStringLiteral("Machine Type"), QStringLiteral("Response Time"),
                              QStringLiteral("CPU Load BarGraph"), QStringLiteral("Maximum CPU Load Today"),
                              QStringLiteral("Last Error")}));
    }

    void okWritesInOrder()
    {
        child<QSlider>("PollInterval_Slider")->setValue(300);
        child<QSlider>("StatRetention_Slider")->setValue(30);
        // The spy is made after the sliders moved, so it catches only what OK writes.
        QSignalSpy changed(mSettings.get(), &Settings::Changed);
        click("OK_Button");
        QStringList keys;
        // Each Changed emission carries the key name as its first argument; collecting them gives
        // the order of the writes.
        for (const auto &args : changed)
            keys << args.at(0).toString();
        // Timeout, retries and columns save always; the others only when changed.
        QCOMPARE(keys, QStringList({QStringLiteral("SNMP Timeout"), QStringLiteral("SNMP Retries"),
                                    QStringLiteral("Poll Interval"), QStringLiteral("Statistics Retention"),
                                    QStringLiteral("Columns")}));
        QCOMPARE(mSettings->PollInterval(), qint16(300));
        QCOMPARE(mSettings->StatRetention(), qint16(30));
        // Columns are stored as the ids of the displayed entries, comma-separated in display
        // order; the nine defaults give 0,16,1,8,7,14,19,15,13.
        QCOMPARE(mSettings->Columns(), QStringLiteral("0,16,1,8,7,14,19,15,13"));
        QCOMPARE(mForm->result(), int(QDialog::Accepted));
    }

    // The retention slider ends at 1500 days; the settings keep up to 1825. A
    // stored value the user leaves alone must survive OK.
    void retentionBeyondSlider_data()
    {
        // Each row gives the stored retention, the keys pressed on the slider, the days the label
        // must show and the value OK must write. The rows need a step of 5 per arrow key (1500
        // down to 1495, 400 up to 405) and Home going to 1. A slider brought back to where it was
        // loaded must restore the stored 1825 rather than its maximum of 1500.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("written");
        QTest::newRow("untouched above the range") << 1825 << QList<int>{} << 1825 << 1825;
        QTest::newRow("moved down") << 1825 << QList<int>{Qt::Key_Left} << 1495 << 1495;
        QTest::newRow("moved and back") << 1825 << QList<int>{Qt::Key_Left, Qt::Key_Right} << 1825 << 1825;
        QTest::newRow("to the start") << 1825 << QList<int>{Qt::Key_Home} << 1 << 1;
        QTest::newRow("in range, untouched") << 400 << QList<int>{} << 400 << 400;
        QTest::newRow("in range, moved up") << 400 << QList<int>{Qt::Key_Right} << 405 << 405;
    }
    void retentionBeyondSlider()
    {
        QFETCH(int, stored);
        QFETCH(QList<int>, keys);
        QFETCH(int, shown);
        QFETCH(int, written);
        // LoadFromSettings refills the widgets after the store changed under the already built
        // form.
        mSettings->setStatRetention(qint16(stored));
        mForm->LoadFromSettings();
        auto *tabs = child<QTabWidget>("Tabs");
        // Clicks the centre of the third tab, bringing the Database Archive page forward before
        // the keys go to its slider.
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
        QCOMPARE(tabs->currentIndex(), 2);
        auto *slider = child<QSlider>("StatRetention_Slider");
        for (const int key : keys)
            QTest::keyClick(slider, Qt::Key(key));
        QCOMPARE(child<QLabel>("StatRetention_Label")->text(),
                 QStringLiteral("Retain statistics for %1 days").arg(shown));
        click("OK_Button");
        QCOMPARE(int(mSettings->StatRetention()), written);
        // What was written is what the next start reads.
        QCOMPARE(int(Settings().StatRetention()), written);
    }

    // Port and version: loaded, typed and chosen by the user, written on OK
    // only when changed, never on Cancel; the port stays within 1 to 65535.
    void portAndVersion_data()
    {
        // Each row gives the text typed into the port box (empty for none), the version row
        // chosen, and whether OK or Cancel is clicked. It also gives the port and version expected
        // afterwards, and which of the two keys Changed must report.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("versionRow");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("unprivileged port, v1")
            << "16161" << 0 << true << 16161 << "1" << QStringList{QStringLiteral("SNMP Port"), QStringLiteral("SNMP Version")};
        QTest::newRow("version only") << "" << 0 << true << 161 << "1" << QStringList{QStringLiteral("SNMP Version")};
        QTest::newRow("unchanged") << "161" << 1 << true << 161 << "2c" << QStringList{};
        // QSpinBox refuses a keystroke that would pass its maximum of 65535, so of 99999 only 9999
        // gets in, and that value is written.
        QTest::newRow("beyond the range is not taken")
            << "99999" << 1 << true << 9999 << "2c" << QStringList{QStringLiteral("SNMP Port")};
        // Zero is below the minimum of 1; leaving the box with Tab puts back the loaded 161, so
        // nothing is written.
        QTest::newRow("zero is not a port") << "0" << 1 << true << 161 << "2c" << QStringList{};
        QTest::newRow("cancel") << "16161" << 0 << false << 161 << "2c" << QStringList{};
    }
    void portAndVersion()
    {
        QFETCH(QString, typed);
        QFETCH(int, versionRow);
        QFETCH(bool, ok);
        QFETCH(int, port);
        QFETCH(QString, version);
        QFETCH(QStringList, keys);
        auto *spin = child<QSpinBox>("SNMPPort_Spin");
        auto *combo = child<QComboBox>("SNMPVersion_Combo");
        // Defaults loaded from cleared settings: port 161 and version 2c, with two versions on
        // offer.
        QCOMPARE(spin->value(), 161);
        QCOMPARE(combo->currentText(), QStringLiteral("2c"));
        QCOMPARE(combo->count(), 2);
        if (!typed.isEmpty()) {
            spin->setFocus();
            // Selecting all first makes the typed digits replace 161 instead of adding to it; Tab
            // then leaves the box so the entry is committed.
            spin->selectAll();
            QTest::keyClicks(spin, typed);
            QTest::keyClick(spin, Qt::Key_Tab);
        }
        combo->setFocus();
        // The combo holds "1" at row 0 and "2c" at row 1, so Up selects version 1 and Down keeps
        // 2c.
        QTest::keyClick(combo, versionRow == 0 ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(combo->currentIndex(), versionRow);
        QSignalSpy changed(mSettings.get(), &Settings::Changed);
        click(ok ? "OK_Button" : "Cancel_Button");
        QStringList written;
        for (const auto &args : changed) {
            const QString key = args.at(0).toString();
            // Other keys written on OK are filtered out, leaving only the port and version writes.
            if (key == QLatin1String("SNMP Port") || key == QLatin1String("SNMP Version"))
                written << key;
        }
        QCOMPARE(written, keys);
        QCOMPARE(int(mSettings->SNMPPort()), port);
        QCOMPARE(mSettings->SNMPVersion(), version);
        // The next opening shows what is stored.
        mForm->LoadFromSettings();
        // spin and combo are the same widgets as before; LoadFromSettings refills them from the
        // store.
        QCOMPARE(spin->value(), port);
        QCOMPARE(combo->currentText(), version);
    }

    void cancelWritesNothing()
    {
        // Moves a slider so there is an unsaved change for Cancel to drop.
        child<QSlider>("PollInterval_Slider")->setValue(300);
        QSignalSpy changed(mSettings.get(), &Settings::Changed);
        click("Cancel_Button");
        // Cancel emits no Changed at all and leaves the default poll interval of 120.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(mSettings->PollInterval(), qint16(120));
    }

    void columnMessages()
    {
        // With nothing selected in either list, each of the three buttons reports its own message.
        columnList()->clearSelection();
        displayList()->clearSelection();
        click("Add_Button");
        click("Remove_Button");
        click("Up_Button");
        // Texts and icons are compared exactly, word for word, with no icon expected for the Up
        // button.
        QCOMPARE(mMessages.texts(), QStringList({QStringLiteral("You must select a column first."),
                                               QStringLiteral("Yout must select a column first."),
                                               QStringLiteral("You must select a field first")}));
        QCOMPARE(mMessages.icons(), QList<UserInterface::Icon>({UserInterface::Icon::Exclamation,
                                                              UserInterface::Icon::Exclamation,
                                                              UserInterface::Icon::None}));

        // Row 0 of the addable list is IP Address, which is already displayed, so Add refuses it
        // and the displayed list keeps 9 entries.
        columnList()->setCurrentRow(0);
        click("Add_Button");
        QCOMPARE(mMessages.texts().last(),
                 QStringLiteral("IP Address is already in the \"Displayed Columns\" list."));
        QCOMPARE(displayList()->count(), 9);

        // Row 2 is System Description; Add appends it at row 9 and leaves the addable list at 21,
        // since adding does not take an entry out of it.
        columnList()->setCurrentRow(2);
        click("Add_Button");
        QCOMPARE(displayList()->item(9)->text(), QStringLiteral("System Description"));
        QCOMPARE(columnList()->count(), 21);
    }

    // The dialog offers what the grid's column menu offers (the bar graph
    // aside, the processor number besides), the alert column included.
    void offersTheColumnsOfTheColumnMenu()
    {
        // Each item's Qt::UserRole data holds its column id.
        QList<int> offered;
        for (int row = 0; row < columnList()->count(); ++row)
            offered << columnList()->item(row)->data(Qt::UserRole).toInt();
        // The expected ids are the processor number plus every menu entry except LoadBar, sorted,
        // because the dialog lists its columns in id order.
        QList<int> expected{GridColumns::ProcessorNumber};
        for (const GridColumns::MenuEntry &entry : GridColumns::menuEntries()) {
            if (entry.id != GridColumns::LoadBar)
                expected << entry.id;
        }
        std::sort(expected.begin(), expected.end());
        QCOMPARE(offered, expected);

        const QList<QListWidgetItem *> alert = columnList()->findItems(QStringLiteral("Alert"), Qt::MatchExactly);
        QCOMPARE(alert.size(), 1);
        columnList()->setCurrentItem(alert.first());
        click("Add_Button");
        // Added columns go to the end of the displayed list, so OK writes Alert's id 20 after the
        // nine defaults.
        QCOMPARE(displayList()->item(displayList()->count() - 1)->text(), QStringLiteral("Alert"));
        click("OK_Button");
        QCOMPARE(mSettings->Columns(), QStringLiteral("0,16,1,8,7,14,19,15,13,20"));
    }

    void moveAndRemoveAll()
    {
        // Up moves the selected entry one row higher and the selection follows it; at row 0 Up
        // changes nothing.
        displayList()->setCurrentRow(1);
        click("Up_Button");
        QCOMPARE(displayList()->item(0)->text(), QStringLiteral("Device Status Icon"));
        QCOMPARE(displayList()->currentRow(), 0);
        click("Up_Button");
        QCOMPARE(displayList()->item(0)->text(), QStringLiteral("Device Status Icon"));
        // Two Down presses take the entry from row 0 to row 2.
        click("Down_Button");
        click("Down_Button");
        QCOMPARE(displayList()->item(2)->text(), QStringLiteral("Device Status Icon"));

        // Removes from the top until the list is empty; once fewer than two entries are left, Up
        // and Down must be disabled.
        while (displayList()->count() > 0) {
            displayList()->setCurrentRow(0);
            click("Remove_Button");
            if (displayList()->count() < 2) {
                QVERIFY(!child<QPushButton>("Up_Button")->isEnabled());
                QVERIFY(!child<QPushButton>("Down_Button")->isEnabled());
            }
        }
        click("OK_Button");
        // An empty displayed list writes an empty Columns string.
        QCOMPARE(mSettings->Columns(), QString());
    }
};

QTEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
