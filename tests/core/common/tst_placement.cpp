/*
 * Tests that restore and save a window's position, size and state through placement functions that
 * work on an abstract window and a given screen rectangle. FakeWindow stands in for the window,
 * keeping its rectangle and state and counting moves. Values go in and out of the per-user store
 * under PlacementKeyPath through the registry helpers. Saving writes FormSize_ plus window name
 * plus suffix as "left,top,width,height" text, and WindowState_ the same way as 0, 1 or 2 for
 * normal, minimised or maximised. Restoring reads these back and chooses between them, a default
 * rectangle and the design rectangle.
 */
#include "core/common/placement.h"
#include "core/common/registry.h"
#include "support/testenvironment.h"

#include <QSettings>
#include <QTest>

namespace {

// A window as the placement functions see it, recording what they do to it.
class FakeWindow : public PlacementWindow
{
public:
    // Defaults to the design rectangle kDesign and the placement name MainForm.
    explicit FakeWindow(const QRect &design = QRect(1000, 1000, 6000, 4000),
                        const QString &name = QStringLiteral("MainForm"))
        : mRect(design), mName(name)
    {
    }

    QString placementName() const override { return mName; }
    int left() const override { return mRect.x(); }
    int top() const override { return mRect.y(); }
    int width() const override { return mRect.width(); }
    int height() const override { return mRect.height(); }
    PlacementState state() const override { return mState; }
    // Every move leaves the window normal, so a test that wants another state must set it after
    // moving.
    void move(int left, int top, int width, int height) override
    {
        mRect = QRect(left, top, width, height);
        mState = PlacementState::Normal;
        ++moves;
    }
    // Maximising changes only the state, so rect() still shows the normal rectangle the tests
    // compare.
    void maximise() override { mState = PlacementState::Maximised; }

    QRect rect() const { return mRect; }
    void setState(PlacementState state) { mState = state; }
    // Counts move() calls, letting a test check how often restoring placed the window.
    int moves = 0;

private:
    QRect mRect;
    PlacementState mState = PlacementState::Normal;
    QString mName;
};

// Screen and window rectangles are in twips, as the row names below say.
const QRect kScreen(0, 0, 19200, 14400);
const QRect kDesign(1000, 1000, 6000, 4000);
// The default placement for kScreen sits 400 in from the left and top, and is 800 narrower and
// 1500 lower than the screen. The small-screen and shifted-screen rows use the same offsets.
const QRect kDefault(400, 400, 18400, 12900);

} // namespace

// Restoring and saving the main window's placement against a given screen.
class TestPlacement : public QObject
{
    Q_OBJECT

private:
    // Cleared by init before each test, so values stored by one test or row can't leak into the
    // next.
    TestEnvironment mEnvironment;

    // Writes a text value under the current user's placement key, so a row can set up what
    // RestoreFormPlacement will find.
    static void store(const QString &name, const QString &value)
    {
        SetRegistryValue(RegistryHive::CurrentUser, PlacementKeyPath(), name, value);
    }
    static QString stored(const QString &name)
    {
        return GetRegistryString(RegistryHive::CurrentUser, PlacementKeyPath(), name, QStringLiteral("<none>"));
    }

private Q_SLOTS:
    void init() { mEnvironment.clearSettings(); }

    // Columns are the stored size and state texts, whether the design position is kept when
    // nothing usable is saved, the screen, and the rectangle and maximised flag expected
    // afterwards.
    void restore_data()
    {
        QTest::addColumn<QString>("size");  // null: no value stored
        QTest::addColumn<QString>("state"); // null: no value stored
        QTest::addColumn<bool>("keepDesignPosition");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("maximised");

        // A null QString marks a value as not stored at all, unlike the empty string in the "empty
        // size text" row.
        const QString none;
        QTest::newRow("first start") << none << none << false << kScreen << kDefault << false;
        QTest::newRow("first start, keep design position") << none << none << true << kScreen << kDesign << false;
        // An all-zero size counts as nothing saved. It gives the screen default, or the design
        // rectangle when that is kept or the window opens maximised.
        QTest::newRow("nothing saved") << "0,0,0,0" << "0" << false << kScreen << kDefault << false;
        QTest::newRow("saved on screen") << "1000,2000,8000,6000" << "0" << false << kScreen
                                         << QRect(1000, 2000, 8000, 6000) << false;
        QTest::newRow("saved, no state value") << "1000,2000,8000,6000" << none << false << kScreen
                                               << QRect(1000, 2000, 8000, 6000) << false;
        QTest::newRow("closed maximised") << "1000,2000,8000,6000" << "2" << false << kScreen
                                          << QRect(1000, 2000, 8000, 6000) << true;
        QTest::newRow("maximised, nothing saved") << "0,0,0,0" << "2" << false << kScreen << kDesign << true;
        QTest::newRow("closed minimised opens normal") << "1000,2000,8000,6000" << "1" << false << kScreen
                                                       << QRect(1000, 2000, 8000, 6000) << false;
        // A rectangle with no part on the screen falls back as if nothing were saved. One whose
        // left edge lies on the screen's right edge (19200) counts as off screen.
        QTest::newRow("wholly right of the screen") << "20000,1000,5000,4000" << "0" << false << kScreen
                                                    << kDefault << false;
        QTest::newRow("wholly right, keep design position") << "20000,1000,5000,4000" << "0" << true << kScreen
                                                            << kDesign << false;
        QTest::newRow("touching the right edge") << "19200,1000,5000,4000" << "0" << false << kScreen << kDefault
                                                 << false;
        QTest::newRow("wholly left of the screen") << "-6000,1000,5000,4000" << "0" << false << kScreen << kDefault
                                                   << false;
        QTest::newRow("wholly below the screen") << "1000,15000,5000,4000" << "0" << false << kScreen << kDefault
                                                 << false;
        // When 400 twips or less of the width or height lies on the screen, the saved size is kept
        // but moved to 400,400, even with the design position kept. 19200 - 18900 = 300 is moved,
        // 19200 - 18799 = 401 stays, and on the left -4599 + 5000 = 401 stays.
        QTest::newRow("300 twips across") << "18900,1000,5000,4000" << "0" << false << kScreen
                                          << QRect(400, 400, 5000, 4000) << false;
        QTest::newRow("300 twips across, keep design position") << "18900,1000,5000,4000" << "0" << true << kScreen
                                                                << QRect(400, 400, 5000, 4000) << false;
        QTest::newRow("300 twips down") << "1000,14100,5000,4000" << "0" << false << kScreen
                                        << QRect(400, 400, 5000, 4000) << false;
        QTest::newRow("400 twips across") << "18800,1000,5000,4000" << "0" << false << kScreen
                                          << QRect(400, 400, 5000, 4000) << false;
        QTest::newRow("401 twips across") << "18799,1000,5000,4000" << "0" << false << kScreen
                                          << QRect(18799, 1000, 5000, 4000) << false;
        QTest::newRow("401 twips from the left") << "-4599,1000,5000,4000" << "0" << false << kScreen
                                                 << QRect(-4599, 1000, 5000, 4000) << false;
        // A maximised window whose saved rectangle would be moved keeps its design rectangle
        // instead and is then maximised.
        QTest::newRow("too small, maximised") << "18900,1000,5000,4000" << "2" << false << kScreen << kDesign
                                              << true;
        // A 300 by 300 window has only 300 twips on screen in each direction, so it too is moved
        // to 400,400.
        QTest::newRow("tiny window") << "1000,1000,300,300" << "0" << false << kScreen
                                     << QRect(400, 400, 300, 300) << false;
        // Negative sizes, three or five numbers, non-numbers, empty text and numbers far past the
        // screen all give the fallback. With state 2, non-numbers still open maximised on the
        // design rectangle.
        QTest::newRow("negative size") << "5000,5000,-2000,-2000" << "0" << false << kScreen << kDefault << false;
        // Fractions round to the nearest whole twip: 1000.4 to 1000 and 2000.6 to 2001.
        QTest::newRow("fractions") << "1000.4,2000.6,8000,6000" << "0" << false << kScreen
                                   << QRect(1000, 2001, 8000, 6000) << false;
        QTest::newRow("three numbers") << "1000,2000,8000" << "0" << false << kScreen << kDefault << false;
        QTest::newRow("five numbers") << "1,2,3,4,5" << "0" << false << kScreen << kDefault << false;
        QTest::newRow("not numbers") << "a,b,c,d" << "2" << false << kScreen << kDesign << true;
        QTest::newRow("empty size text") << "" << "0" << false << kScreen << kDefault << false;
        // A state that isn't a number opens the window normal.
        QTest::newRow("state not a number") << "1000,2000,8000,6000" << "max" << false << kScreen
                                            << QRect(1000, 2000, 8000, 6000) << false;
        QTest::newRow("huge numbers") << "2000000000,2000000000,2000000000,2000000000" << "0" << false << kScreen
                                      << kDefault << false;
        // The default follows the screen: 12000 - 800 = 11200 wide and 9000 - 1500 = 7500 high. A
        // screen starting at 19200 shifts the default's left edge to 19200 + 400.
        QTest::newRow("small screen first start") << none << none << false << QRect(0, 0, 12000, 9000)
                                                  << QRect(400, 400, 11200, 7500) << false;
        QTest::newRow("screen away from the origin") << none << none << false << QRect(19200, 0, 19200, 14400)
                                                     << QRect(19600, 400, 18400, 12900) << false;
    }

    void restore()
    {
        QFETCH(QString, size);
        QFETCH(QString, state);
        QFETCH(bool, keepDesignPosition);
        QFETCH(QRect, screen);
        QFETCH(QRect, expected);
        QFETCH(bool, maximised);
        // Only non-null texts are stored, so a row can leave either value missing.
        if (!size.isNull())
            store(QStringLiteral("FormSize_MainForm"), size);
        if (!state.isNull())
            store(QStringLiteral("WindowState_MainForm"), state);

        FakeWindow window(kDesign);
        // An empty suffix makes the keys plain FormSize_MainForm and WindowState_MainForm.
        RestoreFormPlacement(window, QString(), keepDesignPosition, screen);
        QCOMPARE(window.rect(), expected);
        QCOMPARE(window.state() == PlacementState::Maximised, maximised);
    }

    void saveNormal()
    {
        FakeWindow window(QRect(1200, 800, 9000, 7000));
        SaveFormPlacement(window, QString());
        // A normal window's rectangle is written as comma-separated text, and its state as 0.
        QCOMPARE(stored(QStringLiteral("FormSize_MainForm")), QStringLiteral("1200,800,9000,7000"));
        QCOMPARE(stored(QStringLiteral("WindowState_MainForm")), QStringLiteral("0"));
        // Stored as text in the user's Tessaly/Mirelant settings, group Settings.
        QSettings settings(QSettings::UserScope, QStringLiteral("Tessaly"), QStringLiteral("Mirelant"));
        // The type check requires the value to be kept as a string, not as a number or a list.
        QCOMPARE(settings.value(QStringLiteral("Settings/FormSize_MainForm")).typeId(), QMetaType::QString);
    }

    void maximisedKeepsTheNormalRectangle()
    {
        FakeWindow window(QRect(1200, 800, 9000, 7000));
        SaveFormPlacement(window, QString());
        window.move(0, 0, 19200, 14400); // what a maximised window reports
        // move() resets the state to normal, so the maximised state is set only after the move.
        window.setState(PlacementState::Maximised);
        SaveFormPlacement(window, QString());
        // Saving while maximised updates only the state; the rectangle kept is the one from the
        // earlier normal save, and restoring applies it and then maximises.
        QCOMPARE(stored(QStringLiteral("FormSize_MainForm")), QStringLiteral("1200,800,9000,7000"));
        QCOMPARE(stored(QStringLiteral("WindowState_MainForm")), QStringLiteral("2"));

        FakeWindow next(kDesign);
        RestoreFormPlacement(next, QString(), false, kScreen);
        QCOMPARE(next.rect(), QRect(1200, 800, 9000, 7000));
        QCOMPARE(next.state(), PlacementState::Maximised);
    }

    void minimisedOpensNormal()
    {
        FakeWindow window(QRect(1200, 800, 9000, 7000));
        SaveFormPlacement(window, QString());
        window.move(-32000, -32000, 2400, 400);
        window.setState(PlacementState::Minimised);
        // A minimised window likewise keeps the last normal rectangle, and restoring opens it
        // normal on that rectangle.
        SaveFormPlacement(window, QString());
        QCOMPARE(stored(QStringLiteral("WindowState_MainForm")), QStringLiteral("1"));
        QCOMPARE(stored(QStringLiteral("FormSize_MainForm")), QStringLiteral("1200,800,9000,7000"));

        FakeWindow next(kDesign);
        RestoreFormPlacement(next, QString(), false, kScreen);
        QCOMPARE(next.rect(), QRect(1200, 800, 9000, 7000));
        QCOMPARE(next.state(), PlacementState::Normal);
    }

    void minimisedOnFirstCloseSavesNoRectangle()
    {
        FakeWindow window(QRect(1200, 800, 9000, 7000));
        window.setState(PlacementState::Minimised);
        // With no earlier normal save, closing minimised writes only the state, leaving no size
        // for the next start.
        SaveFormPlacement(window, QString());
        QCOMPARE(stored(QStringLiteral("FormSize_MainForm")), QStringLiteral("<none>"));
        QCOMPARE(stored(QStringLiteral("WindowState_MainForm")), QStringLiteral("1"));
    }

    // Keys join the window's placement name and the suffix, so GraphForm with _2 gets its own
    // values, and MainForm, never saved here, still restores to the default.
    void suffixAndNameSeparateWindows()
    {
        FakeWindow graph(QRect(100, 200, 3000, 4000), QStringLiteral("GraphForm"));
        SaveFormPlacement(graph, QStringLiteral("_2"));
        QCOMPARE(stored(QStringLiteral("FormSize_GraphForm_2")), QStringLiteral("100,200,3000,4000"));
        QCOMPARE(stored(QStringLiteral("WindowState_GraphForm_2")), QStringLiteral("0"));
        QCOMPARE(stored(QStringLiteral("FormSize_MainForm")), QStringLiteral("<none>"));

        FakeWindow other(kDesign, QStringLiteral("GraphForm"));
        RestoreFormPlacement(other, QStringLiteral("_2"), false, kScreen);
        QCOMPARE(other.rect(), QRect(100, 200, 3000, 4000));
        FakeWindow main(kDesign);
        RestoreFormPlacement(main, QString(), false, kScreen);
        QCOMPARE(main.rect(), kDefault);
    }

    void restoreMovesOnce()
    {
        store(QStringLiteral("FormSize_MainForm"), QStringLiteral("1000,2000,8000,6000"));
        FakeWindow window(kDesign);
        RestoreFormPlacement(window, QString(), false, kScreen);
        // Restoring a saved rectangle must place the window with exactly one move call.
        QCOMPARE(window.moves, 1);
    }
};

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
