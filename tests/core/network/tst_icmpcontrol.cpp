/*
 * Exercises IcmpControl against loopback addresses. It covers asynchronous pings that each answer
 * with their own tag through Reply, blocking pings that answer inside the call, cancellation and
 * deletion of the control from its own reply handler. It also covers rejection of invalid dotted
 * addresses and the helpers that check checksums, read echo replies from raw and datagram sockets,
 * and resolve host names. Reply arguments are read by position: host, round-trip time, code (0 for
 * an answer), tag. initTestCase skips the whole case when this user cannot open an ICMP socket.
 */
#include "core/network/icmpcontrol.h"
#include "support/testenvironment.h"

#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

class TestIcmpControl : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnv;

private Q_SLOTS:
    void initTestCase()
    {
        // Probe the socket with one echo to ourselves.
        IcmpControl icmp;
        icmp.setAsync(false);
        icmp.setTimeout(2000);
        // The probe is a blocking ping, so SocketError is already set when Ping returns.
        icmp.Ping(QStringLiteral("127.0.0.1"));
        if (!icmp.SocketError().isEmpty()) {
            // As root the socket must open, so a failure there fails the case instead of skipping
            // it.
            if (::geteuid() == 0)
                QFAIL(qPrintable(QStringLiteral("root cannot open an ICMP socket: ") + icmp.SocketError()));
            QSKIP(qPrintable(QStringLiteral("no ICMP socket for this user: ") + icmp.SocketError()));
        }
    }

    void asyncPingsEachToItsTag()
    {
        IcmpControl icmp;
        icmp.setTimeout(3000);
        QSignalSpy spy(&icmp, &IcmpControl::Reply);
        QHash<QString, QString> expected;
        for (int i = 1; i <= 60; ++i) {
            const QString host = QStringLiteral("127.0.%1.%2").arg(i / 20).arg(1 + i % 20);
            const QString tag = QStringLiteral("ND:%1").arg(i);
            expected.insert(tag, host);
            // The tag set before each Ping travels with that request and comes back as the fourth
            // Reply argument.
            icmp.setRequestTag(tag);
            icmp.Ping(host);
        }
        QCOMPARE(icmp.PendingRequests(), 60);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 60, 10000);
        QSet<QString> seen;
        for (const auto &args : std::as_const(spy)) {
            const QString tag = args.at(3).toString();
            // Each tag may come back only once, with its own host, code 0 and a time below the
            // 3000 ms time-out.
            QVERIFY(!seen.contains(tag));
            seen.insert(tag);
            QCOMPARE(args.at(0).toString(), expected.value(tag));
            QCOMPARE(args.at(2).toInt(), 0);
            QVERIFY(args.at(1).toInt() >= 0 && args.at(1).toInt() < 3000);
        }
        QCOMPARE(icmp.PendingRequests(), 0);
        QVERIFY(!spy.wait(300)); // one reply per echo
    }

    void statusInsideReply()
    {
        IcmpControl icmp;
        QString status;
        // ReplyStatus is read inside the handler, so it must already hold the status of the reply
        // being delivered.
        connect(&icmp, &IcmpControl::Reply, this, [&] { status = icmp.ReplyStatus(); });
        icmp.setRequestTag(QStringLiteral("PING:router"));
        icmp.Ping(QStringLiteral("127.0.0.1"));
        QTRY_COMPARE(status, QStringLiteral("OK"));
    }

    void blockingPing_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("lost");
        QTest::newRow("answered") << "127.0.0.1" << 0;
        QTest::newRow("answered by name") << "localhost" << 0;
        // Echoes to the loopback broadcast address are never answered.
        QTest::newRow("not answered") << "127.255.255.255" << 1;
        // The .invalid name cannot resolve, so the blocking ping counts it as lost and still gives
        // a non-empty status.
        QTest::newRow("unknown host") << "no-such-host.invalid" << 1;
    }

    void blockingPing()
    {
        QFETCH(QString, host);
        QFETCH(int, lost);
        IcmpControl icmp;
        icmp.setAsync(false);
        icmp.setTimeout(300);
        QSignalSpy spy(&icmp, &IcmpControl::Reply);
        // In blocking mode Reply is emitted once before Ping returns, and LostCount, ReplyStatus
        // and the code argument must agree with each other.
        icmp.Ping(host);
        QCOMPARE(icmp.LostCount(), lost);
        QCOMPARE(icmp.ReplyStatus() == QStringLiteral("OK"), lost == 0);
        QVERIFY(!icmp.ReplyStatus().isEmpty());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().at(2).toInt() != 0, lost != 0);
        QCOMPARE(icmp.PendingRequests(), 0);
    }

    void timeoutStatusInWords()
    {
        IcmpControl icmp;
        icmp.setTimeout(200);
        QSignalSpy spy(&icmp, &IcmpControl::Reply);
        icmp.Ping(QStringLiteral("127.255.255.255"));
        QCOMPARE(spy.size(), 0); // never inside the call
        QVERIFY(spy.wait(3000));
        // A time-out is delivered with code 1 and a status other than OK.
        QCOMPARE(spy.first().at(2).toInt(), 1);
        QVERIFY(icmp.ReplyStatus() != QStringLiteral("OK"));
    }

    void cancelAll()
    {
        IcmpControl icmp;
        icmp.setTimeout(200);
        QSignalSpy spy(&icmp, &IcmpControl::Reply);
        for (int i = 1; i <= 20; ++i)
            icmp.Ping(QStringLiteral("127.0.0.%1").arg(i));
        // Twenty-one requests are queued: twenty that loopback answers and one that can only time
        // out.
        icmp.Ping(QStringLiteral("127.255.255.255"));
        icmp.CancelAll();
        QCOMPARE(icmp.PendingRequests(), 0);
        // Waiting 600 ms covers both the loopback answers and the 200 ms time-out, yet nothing may
        // be delivered after CancelAll.
        QVERIFY(!spy.wait(600));
    }

    void deletedInsideReplyHandler_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("answers in one batch") << "127.0.0.1";
        QTest::newRow("time-outs in one round") << "127.255.255.255";
    }

    void deletedInsideReplyHandler()
    {
        QFETCH(QString, host);
        auto *icmp = new IcmpControl;
        // The QPointer turns null once the control is deleted, so the deletion can be checked
        // without touching the freed object.
        QPointer<IcmpControl> alive(icmp);
        icmp->setTimeout(200);
        int replies = 0;
        connect(icmp, &IcmpControl::Reply, this, [&] {
            ++replies;
            delete icmp; // the window that owned it closed
        });
        // All 20 pings go to one host, so their answers or time-outs come due together; once the
        // first handler deletes the control, none of the others may reach it.
        for (int i = 0; i < 20; ++i)
            icmp->Ping(host);
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
        // A further 300 ms lets the remaining answers and time-outs arrive, and the count must
        // still be 1.
        QTest::qWait(300);
        QCOMPARE(replies, 1);
    }

    void deletedDuringBlockingPing()
    {
        // The blocking Ping returns when its control is deleted meanwhile (here
        // by the handler of an earlier echo's reply), instead of waiting in its
        // local event loop for a quit that never comes.
        auto *icmp = new IcmpControl;
        QPointer<IcmpControl> alive(icmp);
        // With a 20 s time-out, a blocking Ping that kept waiting for its quit would stall the
        // test for the whole time-out.
        icmp->setTimeout(20000);
        QStringList replied;
        connect(icmp, &IcmpControl::Reply, this, [&](const QString &, qint32, int, const QString &tag) {
            replied << tag;
            if (tag == QStringLiteral("first"))
                delete icmp; // the window that owned it closed
        });
        icmp->setRequestTag(QStringLiteral("first"));
        // The first ping is asynchronous; its reply arrives while the blocking ping below runs its
        // local event loop.
        icmp->Ping(QStringLiteral("127.0.0.1"));
        icmp->setAsync(false);
        icmp->setRequestTag(QStringLiteral("blocking"));
        icmp->Ping(QStringLiteral("127.0.0.2"));
        // Only alive is checked after the call, because icmp now points to a deleted object.
        QVERIFY(alive.isNull());
        QCOMPARE(replied.first(), QStringLiteral("first"));
    }

    // A dotted text that is no address fails at once with a reason, without
    // a name look-up.
    void invalidAddressFailsAtOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("part beyond 255") << "127.1.280.1";
        QTest::newRow("five parts") << "127.0.0.1.5";
        // Even trimmed, this text has a part beyond 255, and the status names the trimmed text.
        QTest::newRow("blanks around") << " 300.1.1.1 ";
    }

    void invalidAddressFailsAtOnce()
    {
        QFETCH(QString, host);
        IcmpControl icmp;
        // The 60 s time-out shows that the failure waits for no reply or look-up: it must arrive
        // within the 1 s wait.
        icmp.setTimeout(60000);
        QSignalSpy spy(&icmp, &IcmpControl::Reply);
        icmp.Ping(host);
        // Even this immediate failure is delivered from the event loop, not inside Ping.
        QVERIFY(spy.wait(1000));
        QCOMPARE(spy.first().at(2).toInt(), 1);
        QCOMPARE(icmp.ReplyStatus(), QStringLiteral("Invalid IP address ") + host.trimmed());
        QCOMPARE(icmp.PendingRequests(), 0);

        // Resolving it gives nothing, from the event loop as for any literal.
        QString resolved = QStringLiteral("not called");
        icmp.ResolveAddressAsync(host, this, [&resolved](const QString &address) { resolved = address; });
        QTRY_COMPARE(resolved, QString());
    }

    // Replies seen before the system checked them are taken only with a
    // correct checksum.
    void replyChecksum_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("valid");
        // Echo reply, id 0x1234, sequence 1, payload "ab": checksum 0x8C68.
        const QByteArray good = QByteArray::fromHex("00008c68123400016162");
        QTest::newRow("correct") << good << true;
        QByteArray flipped = good;
        // Flipping the low bit of the last payload byte must break the sum.
        flipped[9] = char(flipped[9] ^ 0x01);
        QTest::newRow("payload damaged") << flipped << false;
        QByteArray zeroed = good;
        // A checksum field of zero also fails; these replies are taken only with a correct sum.
        zeroed[2] = 0;
        zeroed[3] = 0;
        QTest::newRow("no checksum") << zeroed << false;
        // Odd length: the last byte counts as the high half of a word.
        QTest::newRow("odd length") << QByteArray::fromHex("0000296812340001616263") << true;
        // Four bytes are shorter than the eight-byte ICMP header, so there is nothing to check.
        QTest::newRow("shorter than a header") << QByteArray::fromHex("0000ffff") << false;
    }

    void replyChecksum()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, valid);
        QCOMPARE(IcmpChecksumValid(message), valid);
    }

    // What each kind of socket hands over: a raw one the IP header first
    // (its length in the low half of the first byte), a datagram one the
    // ICMP message alone. Only a sound echo reply is read.
    void echoReplyRead_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<int>("sequence"); // -1: not taken
        const QByteArray reply = QByteArray::fromHex("00008c68123400016162");
        // The first byte 0x45 has 5 in its low half: five 4-byte words, a 20-byte header.
        const QByteArray ip = QByteArray::fromHex("4500001e000000004001000000000000" "7f000001");
        // 0x46 declares six words, 24 bytes, so four zero bytes of options follow the 20-byte
        // header.
        QByteArray withOptions = QByteArray::fromHex("46") + ip.mid(1) + QByteArray(4, '\0');
        QTest::newRow("datagram socket") << reply << false << 1;
        // On a datagram socket a checksum of zero is accepted, and the sequence 7 is read.
        QTest::newRow("datagram socket, no checksum needed") << QByteArray::fromHex("0000000012340007") << false << 7;
        QTest::newRow("raw socket") << ip + reply << true << 1;
        QTest::newRow("raw socket, IP options") << withOptions + reply << true << 1;
        QByteArray damaged = ip + reply;
        damaged[damaged.size() - 1] = 'x';
        // Replacing the last payload byte breaks the ICMP checksum, so the raw reading rejects the
        // reply.
        QTest::newRow("raw socket, bad checksum") << damaged << true << -1;
        QByteArray shortHeader = ip + reply;
        // 0x44 declares 16 bytes, under the 20-byte minimum.
        shortHeader[0] = char(0x44);
        QTest::newRow("raw socket, IP header under 20 bytes") << shortHeader << true << -1;
        QByteArray beyond = ip + reply;
        // 0x4f declares 60 bytes, more than the 30 bytes of header and reply together.
        beyond[0] = char(0x4f);
        QTest::newRow("raw socket, IP header beyond the datagram") << beyond << true << -1;
        // Twelve bytes cannot hold even the smallest IP header.
        QTest::newRow("raw socket, shorter than an IP header") << ip.left(12) << true << -1;
        // An echo request, as opposed to a reply, is never taken, whatever its other fields.
        QTest::newRow("echo request") << QByteArray::fromHex("08000000123400016162") << false << -1;
        // Seven bytes are one short of the ICMP header.
        QTest::newRow("shorter than an ICMP header") << reply.left(7) << false << -1;
    }

    void echoReplyRead()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, raw);
        QFETCH(int, sequence);
        const std::optional<IcmpEchoReply> reply = ReadIcmpEchoReply(datagram, raw);
        // A sequence of -1 marks a row where no reply may be read; in the other rows both the
        // sequence and the identifier 0x1234 must match.
        QCOMPARE(reply.has_value(), sequence >= 0);
        if (reply) {
            QCOMPARE(int(reply->sequence), sequence);
            QCOMPARE(reply->identifier, quint16(0x1234));
        }
    }

    void resolveAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address");
        QTest::newRow("localhost") << "localhost" << "127.0.0.1";
        QTest::newRow("address as is") << "127.0.0.42" << "127.0.0.42";
        // Leading zeros are decimal, as the address check reads them, not octal.
        QTest::newRow("leading zeros") << "127.000.000.010" << "127.0.0.10";
        // A name that does not resolve, a dotted text that is no address and the empty text all
        // give an empty address.
        QTest::newRow("unknown name") << "no-such-host.invalid" << "";
        QTest::newRow("dotted text that is no address") << "127.1.280.1" << "";
        QTest::newRow("empty") << "" << "";
    }

    void resolveAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, address);
        IcmpControl icmp;
        // ResolveAddress returns its result directly, unlike ResolveAddressAsync, which hands it
        // to a callback.
        QCOMPARE(icmp.ResolveAddress(host), address);
    }
};

QTEST_GUILESS_MAIN(TestIcmpControl)
#include "tst_icmpcontrol.moc"
