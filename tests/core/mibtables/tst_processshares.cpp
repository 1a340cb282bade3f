/*
 * Checks the arithmetic of ProcessShares through Qt Test data rows. cpuShares turns per-process
 * CPU totals, measured against a baseline, into shares scaled by loadFactor, and shareText prints
 * each share with two decimals. memoryShares turns sizes into a total and percentages. No device
 * or network is involved, so every expectation follows from the row's numbers alone.
 */
#include "core/devices/netdevice.h"
#include "core/mibtables/processshares.h"

#include <QtTest>

// The arithmetic behind the processes window's CPU and memory columns.
class TestProcessShares : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cpuShares_data()
    {
        QTest::addColumn<QList<double>>("totals");
        QTest::addColumn<QList<double>>("baselines");
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<int>("load");
        QTest::addColumn<QStringList>("texts"); // empty: no shares

        // The deltas are 30 and 10 out of 40, giving 75 and 25; the expected texts show that the
        // factor for this type leaves the shares out of 100.
        QTest::newRow("Windows server") << QList<double>{130, 20} << QList<double>{100, 10}
                                        << int(DEVICETYPE_WINDOWS_SERVER) << 0
                                        << QStringList{QStringLiteral("75.00 %"), QStringLiteral("25.00 %")};
        // Same deltas, but the reported load of 40 scales them: 30/40 × 40 = 30 and 10/40 × 40 =
        // 10.
        QTest::newRow("Net-SNMP host at 40 %") << QList<double>{130, 20} << QList<double>{100, 10}
                                               << int(DEVICETYPE_NETSNMP_SERVER) << 40
                                               << QStringList{QStringLiteral("30.00 %"), QStringLiteral("10.00 %")};
        // The middle total 5 is below its baseline 50, so its negative delta counts as 0, and the
        // other two still split 30 and 10 as 75 and 25.
        QTest::newRow("a restarted process counts 0")
            << QList<double>{130, 5, 20} << QList<double>{100, 50, 10} << int(DEVICETYPE_WINDOWS_SERVER) << 0
            << QStringList{QStringLiteral("75.00 %"), QStringLiteral("0.00 %"), QStringLiteral("25.00 %")};
        // A zero sum of deltas leaves nothing to divide by, so cpuShares returns no value instead
        // of shares.
        QTest::newRow("no CPU used since the baseline")
            << QList<double>{100, 10} << QList<double>{100, 10} << int(DEVICETYPE_WINDOWS_SERVER) << 0
            << QStringList{};
        QTest::newRow("only negative deltas") << QList<double>{90} << QList<double>{100}
                                              << int(DEVICETYPE_WINDOWS_SERVER) << 0 << QStringList{};
        // Rounded half to even, 2.5 and 1.5 both become 2, so the two shares come out equal.
        QTest::newRow("deltas round halves to even") << QList<double>{2.5, 1.5} << QList<double>{0, 0}
                                                     << int(DEVICETYPE_WINDOWS_SERVER) << 0
                                                     << QStringList{QStringLiteral("50.00 %"), QStringLiteral("50.00 %")};
        QTest::newRow("one third") << QList<double>{1, 2} << QList<double>{0, 0} << int(DEVICETYPE_CISCO_ROUTER) << 0
                                   << QStringList{QStringLiteral("33.33 %"), QStringLiteral("66.67 %")};
    }

    void cpuShares()
    {
        QFETCH(QList<double>, totals);
        QFETCH(QList<double>, baselines);
        QFETCH(int, deviceType);
        QFETCH(int, load);
        QFETCH(QStringList, texts);
        // loadFactor is computed from the row's type and load and passed straight in, so one call
        // covers both functions.
        const auto shares = ProcessShares::cpuShares(totals, baselines, ProcessShares::loadFactor(deviceType, load));
        // An absent result must go with an empty expected list; only a present result is formatted
        // and compared.
        QCOMPARE(shares.has_value(), !texts.isEmpty());
        if (!shares)
            return;
        QStringList got;
        for (float share : *shares)
            got << ProcessShares::shareText(share);
        QCOMPARE(got, texts);
    }

    void memoryShares()
    {
        // 1024 + 512 + 512 = 2048, so the percents are 50, 25 and 25.
        const ProcessShares::Memory memory = ProcessShares::memoryShares({1024, 512, 512});
        QCOMPARE(memory.total, 2048.0);
        QCOMPARE(memory.percents, (QList<double>{50, 25, 25}));
        // A zero total and an empty list both give no percents rather than a division by zero.
        QVERIFY(ProcessShares::memoryShares({0, 0}).percents.isEmpty());
        QVERIFY(ProcessShares::memoryShares({}).percents.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProcessShares)
#include "tst_processshares.moc"
