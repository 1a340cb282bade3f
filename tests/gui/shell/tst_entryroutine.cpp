/*
 * Starts the whole program through RunMirelant with cleared settings and no open discovery
 * database. A timer watches the screen while the program's own event loop runs. One test feeds bad
 * vendors files and expects a single message box and exit code 1, with no main window. The other
 * points the statistics database at a missing folder and expects the main window, no box and exit
 * code 0.
 */
#include "core/settings/settings.h"
#include "core/storage/discoverydb.h"
#include "gui/help/helpmenufunctions.h"
#include "gui/shell/entryroutine.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

// Start-up as the user meets it: RunMirelant runs its own event loop, so each
// test watches the screen from a timer and ends the loop once it has seen enough.
class TestEntryRoutine : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnv;

    // Runs `look` on every turn of the start-up's event loop until it returns true.
    static int runWatching(const QString &vendorsFile, const std::function<bool()> &look)
    {
        // Checks every 20 ms; the timer starts before RunMirelant enters its loop, so its timeouts
        // fire inside that loop.
        QTimer watcher;
        watcher.setInterval(20);
        // The watcher is the connection's context, so the connection goes with it when runWatching
        // returns.
        QObject::connect(&watcher, &QTimer::timeout, &watcher, [&] {
            if (look())
                watcher.stop();
        });
        watcher.start();
        // Returns RunMirelant's exit code; look must end the loop by closing a box or the main
        // window.
        return RunMirelant(*qApp, vendorsFile);
    }

    static QList<QMessageBox *> visibleMessageBoxes()
    {
        QList<QMessageBox *> boxes;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                boxes << box;
        }
        return boxes;
    }

    static QMainWindow *visibleMainForm()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The main window is recognised by its object name MainForm.
            if (w->objectName() == u"MainForm" && w->isVisible())
                return qobject_cast<QMainWindow *>(w);
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        // Each run starts from empty settings, with the discovery database closed so that start-up
        // must open it itself, and with help tips turned off.
        mEnv.clearSettings();
        CloseDiscoveryDB();
        HelpMenuFunctions::SetTipsEnabled(false);
    }

    void discoveryFailureStopsWithABox_data()
    {
        QTest::addColumn<QString>("vendorsFile");
        QTest::addColumn<QString>("reason");

        // The paths in these rows are computed before text.cfg exists; the test body writes that
        // file for every row.
        QTest::newRow("missing") << mEnv.path(QStringLiteral("gone.cfg")) << QStringLiteral("does not exist");
        QTest::newRow("a folder") << mEnv.path() << QStringLiteral("is a folder");
        QTest::newRow("not a database") << mEnv.path(QStringLiteral("text.cfg"))
                                        << QStringLiteral("is not a vendors file");
    }

    void discoveryFailureStopsWithABox()
    {
        QFETCH(QString, vendorsFile);
        QFETCH(QString, reason);
        QFile text(mEnv.path(QStringLiteral("text.cfg")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("ObjectID\tVendor\n1.3.6.1.4.1.9\tCisco\n");
        text.close();

        QString shown;
        bool mainFormSeen = false;
        // Records whether the main window ever showed, then reads the first visible box, dismisses
        // it with Return and stops watching.
        const int result = runWatching(vendorsFile, [&] {
            mainFormSeen = mainFormSeen || visibleMainForm();
            const QList<QMessageBox *> boxes = visibleMessageBoxes();
            if (boxes.isEmpty())
                return false;
            shown = boxes.first()->text();
            QTest::keyClick(boxes.first(), Qt::Key_Return);
            return true;
        });

        QCOMPARE(result, 1);
        QVERIFY(!mainFormSeen);
        QVERIFY2(shown.startsWith(QStringLiteral("Cannot open TessalyDiscovery.cfg.\r\n\r\n")), qPrintable(shown));
        QVERIFY2(shown.contains(reason), qPrintable(shown));
        // The path may appear with native separators or as given.
        QVERIFY2(shown.contains(QDir::toNativeSeparators(vendorsFile)) || shown.contains(vendorsFile),
                 qPrintable(shown));
    }

    // Without a readable statistics database the program starts empty and says
    // nothing: the user opens or creates one from the File menu.
    void silentStartWithoutDatabase()
    {
        {
            // Settings lives in its own block so it is destroyed before start-up builds its own.
            Settings settings;
            settings.setDatabaseFilename(mEnv.path(QStringLiteral("no such folder/Mirelant.mdb")));
        }
        QStringList boxes;
        bool mainFormSeen = false;
        int turnsShown = 0;
        // Every box that shows is recorded and closed; once the main window is visible, the
        // watcher waits 10 more turns, about 200 ms, then closes the window, which ends the loop
        // with 0.
        const int result = runWatching(QString(), [&] {
            for (QMessageBox *box : visibleMessageBoxes()) {
                boxes << box->text();
                box->close();
            }
            QMainWindow *form = visibleMainForm();
            if (!form)
                return false;
            mainFormSeen = true;
            // A few more turns of the loop, so that anything queued at start-up shows.
            if (++turnsShown < 10)
                return false;
            form->close();
            return true;
        });

        QCOMPARE(result, 0);
        QVERIFY(mainFormSeen);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
    }
};

QTEST_MAIN(TestEntryRoutine)
#include "tst_entryroutine.moc"
