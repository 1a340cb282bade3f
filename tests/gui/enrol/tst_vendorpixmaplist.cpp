/*
 * Checks the vendor picture cache. Each lookup by object identifier returns a "V:" key and caches
 * the decoded picture under it. Any key with no stored picture, including one whose image could
 * not be read, falls back to the grey unknown square. The discovery database is opened once before
 * any test, and each test builds its own list so pictures do not carry over.
 */
#include "core/storage/discoverydb.h"
#include "gui/enrol/vendorpixmaplist.h"
#include "support/testenvironment.h"

#include <QImage>
#include <QTest>

// The pictures the device grid shows for vendors, decoded from the vendors file.
class TestVendorPixmapList : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnvironment;

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        // The error text becomes the failure message, so a database that cannot be opened is
        // explained in the log.
        QVERIFY2(OpenDiscoveryDB(&error), qPrintable(error));
    }

    void badgesDecode()
    {
        VendorPixmapList images;
        const QStringList ids = {QStringLiteral("1.3.6.1.4.1.9.1.516"), QStringLiteral("1.3.6.1.4.1.311.1.1.3.1.1"),
                                 QStringLiteral("1.3.6.1.4.1.8072.3.2.10"), QStringLiteral("1.3.6.1.4.1.1916.2.40")};
        for (const QString &id : ids) {
            const QString key = LookupVendorIcon(id, images);
            QVERIFY2(key.startsWith(QStringLiteral("V:")), qPrintable(id));
            const QImage picture = images.pixmap(key).toImage();
            // Each badge must decode to 16 by 16 pixels.
            QCOMPARE(picture.size(), QSize(16, 16));
            // A coloured badge: opaque in the middle, and not the grey "Unknown" square.
            QCOMPARE(qAlpha(picture.pixel(8, 2)), 255);
            QVERIFY(picture != images.unknownPixmap().toImage());
        }
    }

    void unreadableIconIsRefused()
    {
        VendorPixmapList images;
        // Starts like an icon file but holds no readable image.
        const QByteArray broken("\x00\x00\x01\x00\x01\x00garbage", 13);
        // An undecodable picture returns the "Unknown" key instead of the requested one, and
        // nothing is stored under the requested key.
        QCOMPARE(LoadIconFromDatabase(QVariant(broken), QStringLiteral("V:77"), images), QStringLiteral("Unknown"));
        QVERIFY(!images.contains(QStringLiteral("V:77")));
        // A missing key and the literal "Unknown" key both resolve to the same fallback picture.
        QCOMPARE(images.pixmap(QStringLiteral("V:77")).toImage(), images.unknownPixmap().toImage());
        QCOMPARE(images.pixmap(QStringLiteral("Unknown")).toImage(), images.unknownPixmap().toImage());
    }

    void clearDropsPictures()
    {
        VendorPixmapList images;
        // For this identifier the key is "V:9", the number right after the 1.3.6.1.4.1 prefix.
        QCOMPARE(LookupVendorIcon(QStringLiteral("1.3.6.1.4.1.9.1.516"), images), QStringLiteral("V:9"));
        images.clear();
        QCOMPARE(images.count(), 0);
        // After clear the picture is gone, so the same key falls back to the unknown square.
        QCOMPARE(images.pixmap(QStringLiteral("V:9")).toImage(), images.unknownPixmap().toImage());
    }
};

QTEST_MAIN(TestVendorPixmapList)
#include "tst_vendorpixmaplist.moc"
