#include "gui/common/appicons.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QtTest>

namespace {

using Command = AppIcons::Command;

const QList<Command> allCommands = {Command::Export,  Command::Print,    Command::Add, Command::Refresh,
                                    Command::Tools,   Command::Settings, Command::Help};

QImage imageOf(const QIcon &icon, int size)
{
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Distinct opaque colours in a picture: a drawing has several, a blank or a
// filled square has at most one.
int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255)
                colours.insert(pixel);
        }
    }
    return int(colours.size());
}

} // namespace

// The application icon and the toolbar icons: drawn by us, or taken from the
// desktop's theme under the freedesktop names.
class TestAppIcons : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnvironment;

    // An icon theme in the scratch folder holding only a printer picture.
    void installThemeWithPrinter()
    {
        const QString root = mEnvironment.path(QStringLiteral("icons/testtheme"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/24x24/actions")));
        QFile index(root + QStringLiteral("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=testtheme\nDirectories=24x24/actions\n\n"
                    "[24x24/actions]\nSize=24\nContext=Actions\nType=Fixed\n");
        index.close();
        QImage printer(24, 24, QImage::Format_ARGB32);
        printer.fill(QColor(255, 0, 255));
        QVERIFY(printer.save(root + QStringLiteral("/24x24/actions/document-print.png")));
        QIcon::setThemeSearchPaths({mEnvironment.path(QStringLiteral("icons"))});
        QIcon::setThemeName(QStringLiteral("testtheme"));
    }

private Q_SLOTS:
    void applicationIconIsDrawnAtEverySize()
    {
        const QIcon icon = AppIcons::application();
        QVERIFY(!icon.isNull());
        for (const int size : {16, 32, 48, 256}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
            const QImage image = imageOf(icon, size);
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY2(colourCount(image) >= 4, qPrintable(QString::number(size)));
        }
        // The corners stay transparent (a rounded face, not a filled square).
        QCOMPARE(qAlpha(imageOf(icon, 64).pixel(0, 0)), 0);
    }

    void everyCommandHasItsOwnDrawing()
    {
        QList<QImage> seen{imageOf(AppIcons::application(), 24)};
        for (const Command command : allCommands) {
            const QIcon icon = AppIcons::drawn(command);
            QVERIFY(!icon.isNull());
            const QImage image = imageOf(icon, 24);
            QVERIFY(colourCount(image) >= 2);
            QVERIFY2(!seen.contains(image), qPrintable(QString::number(int(command))));
            seen << image;
        }
    }

    void withoutThemeIconsTheDrawingsStandIn()
    {
        QIcon::setThemeSearchPaths({mEnvironment.path(QStringLiteral("no-icons"))});
        QIcon::setThemeName(QStringLiteral("no-such-theme"));
        for (const Command command : allCommands) {
            const QIcon icon = AppIcons::toolbar(command);
            QVERIFY(!icon.isNull());
            QCOMPARE(imageOf(icon, 24), imageOf(AppIcons::drawn(command), 24));
        }
    }

    void theThemeIsAskedByFreedesktopName()
    {
        installThemeWithPrinter();
        QVERIFY(QIcon::hasThemeIcon(QStringLiteral("document-print")));
        // Print comes from the theme; the others, missing there, are our drawings.
        const QIcon print = AppIcons::toolbar(Command::Print);
        QCOMPARE(imageOf(print, 24).pixel(12, 12), QColor(255, 0, 255).rgb());
        QCOMPARE(imageOf(AppIcons::toolbar(Command::Add), 24), imageOf(AppIcons::drawn(Command::Add), 24));
        // Each command asks for names of the freedesktop naming scheme that say what it does.
        QCOMPARE(AppIcons::themeNames(Command::Add).first(), QStringLiteral("list-add"));
        QCOMPARE(AppIcons::themeNames(Command::Settings).first(), QStringLiteral("preferences-system"));
        QCOMPARE(AppIcons::themeNames(Command::Refresh).first(), QStringLiteral("view-refresh"));
    }

    void desktopEntryNamesTheProgramAndItsIcon()
    {
        const QString entry = QStringLiteral(MIRELANT_SOURCE_DIR "/data/mirelant.desktop");
        QSettings desktop(entry, QSettings::IniFormat);
        desktop.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(desktop.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        QCOMPARE(desktop.value(QStringLiteral("Exec")).toString(), QStringLiteral("mirelant"));
        QCOMPARE(desktop.value(QStringLiteral("Icon")).toString(), QStringLiteral("mirelant"));
        // The installed icon is the drawing the windows use.
        QFile installed(QStringLiteral(MIRELANT_SOURCE_DIR "/src/gui/common/icons/mirelant.svg"));
        QFile resource(AppIcons::applicationDrawing());
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(resource.readAll(), installed.readAll());
    }
};

QTEST_MAIN(TestAppIcons)
#include "tst_appicons.moc"
