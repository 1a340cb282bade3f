/*
 * Checks how WidgetPlacement turns a widget's pixel geometry into twips at 1440 per logical inch
 * of its screen, and how SaveFormPlacement and RestoreFormPlacement store it under the widget's
 * object name and read it back. Each test clears the settings first, so only values written within
 * that test are read back.
 */
#include "core/common/placement.h"
#include "core/common/registry.h"
#include "gui/common/widgetplacement.h"
#include "support/testenvironment.h"

#include <QScreen>
#include <QTest>
#include <QWidget>

// The widget adapter: twips at the screen's logical resolution, and a round trip
// through the store on the offscreen platform.
class TestWidgetPlacement : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnvironment;

private Q_SLOTS:
    void init() { mEnvironment.clearSettings(); }

    void twipsFollowTheLogicalResolution()
    {
        QWidget widget;
        widget.setObjectName(QStringLiteral("MainForm"));
        widget.move(96, 48);
        widget.resize(480, 240);
        // Built from the widget as it is: the move and resize above must already be applied, with
        // no window shown.
        const WidgetPlacement placement(&widget);
        const double dpiX = widget.screen()->logicalDotsPerInchX();
        const double dpiY = widget.screen()->logicalDotsPerInchY();
        // Pixels are scaled by 1440 over the logical DPI and rounded; at 96 DPI, for example, x =
        // 96 gives 96 * 1440 / 96 = 1440 twips, and a width of 480 gives 7200.
        QCOMPARE(placement.left(), qRound(96 * 1440 / dpiX));
        QCOMPARE(placement.top(), qRound(48 * 1440 / dpiY));
        QCOMPARE(placement.width(), qRound(480 * 1440 / dpiX));
        QCOMPARE(placement.height(), qRound(240 * 1440 / dpiY));
        QCOMPARE(placement.placementName(), QStringLiteral("MainForm"));
        const QRect screen = widget.screen()->geometry();
        QCOMPARE(placement.screenTwips().width(), qRound(screen.width() * 1440 / dpiX));
    }

    void roundTrip()
    {
        {
            QWidget widget;
            widget.setObjectName(QStringLiteral("MainForm"));
            widget.move(60, 40);
            widget.resize(500, 300);
            // The widget goes out of scope right after saving, so the restore below has only the
            // store to read from.
            SaveFormPlacement(&widget);
        }
        // The saved value must consist of four comma-separated numbers, which is three commas.
        QVERIFY(GetRegistryString(RegistryHive::CurrentUser, PlacementKeyPath(), QStringLiteral("FormSize_MainForm"))
                    .count(QLatin1Char(',')) == 3);
        QWidget widget;
        widget.setObjectName(QStringLiteral("MainForm"));
        RestoreFormPlacement(&widget);
        // A one-pixel tolerance allows for rounding on the way to twips and back.
        QVERIFY(qAbs(widget.pos().x() - 60) <= 1);
        QVERIFY(qAbs(widget.pos().y() - 40) <= 1);
        QVERIFY(qAbs(widget.width() - 500) <= 1);
        QVERIFY(qAbs(widget.height() - 300) <= 1);
        QVERIFY(!widget.isMaximized());
    }

    void maximisedIsRestoredMaximised()
    {
        // The geometry is written directly in twips, and a window state of "2" must come back as a
        // maximised window.
        SetRegistryValue(RegistryHive::CurrentUser, PlacementKeyPath(), QStringLiteral("FormSize_MainForm"),
                         QStringLiteral("1500,1500,6000,4500"));
        SetRegistryValue(RegistryHive::CurrentUser, PlacementKeyPath(), QStringLiteral("WindowState_MainForm"),
                         QStringLiteral("2"));
        QWidget widget;
        widget.setObjectName(QStringLiteral("MainForm"));
        RestoreFormPlacement(&widget);
        QVERIFY(widget.windowState().testFlag(Qt::WindowMaximized));
        QCOMPARE(WidgetPlacement(&widget).state(), PlacementState::Maximised);
    }
};

QTEST_MAIN(TestWidgetPlacement)
#include "tst_widgetplacement.moc"
