// The collector's metrics endpoint at scale: N devices (default 10,000) on
// one snmpd answering every loopback address, polled by the Monitor as the
// collector polls them, the page scraped once a second from another thread.
// Prints bytes per scrape, the processor time a scrape costs (the process's
// CPU with scrapes less without, per scrape) and the longest event-loop
// stall with and without scrapes.
#include "metricsexporter.h"

#include "core/app/application.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/settings/settings.h"
#include "support/benchsupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

QString deviceAddress(int i)
{
    return QStringLiteral("127.%1.%2.%3").arg(1 + i / 65536).arg((i / 256) % 256).arg(i % 256);
}

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// GET /metrics once; the bytes of the answer (head and page), or -1.
qint64 scrape(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return -1;
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    qint64 bytes = 0;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        bytes += socket.readAll().size();
    bytes += socket.readAll().size();
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int windowMs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() * 1000 : 15000;
    QTemporaryDir scratch;
    useScratchSettings(scratch);

    LoopbackSnmpd snmpd;
    if (!snmpd.start(scratch.filePath(QStringLiteral("snmpd")), QStringLiteral("127.0.0.1")))
        return 1;

    Settings settings;
    Application application(settings);
    const QString path = scratch.filePath(QStringLiteral("bench.CPUDB"));
    application.CreateDatabase(path, true);
    writeDeviceRows(
        path, count, [](int) { return 3; }, deviceAddress); // Net-SNMP hosts
    if (!application.OpenDatabase(path, false))
        return 1;
    Monitor &monitor = application.monitor();
    monitor.Attach();
    monitor.setSnmpPortOverride(snmpd.port());
    MetricsExporter exporter(application, QStringLiteral("127.0.0.1"), 0);
    if (!exporter.isListening()) {
        std::fprintf(stderr, "%s\n", qPrintable(exporter.error()));
        return 1;
    }
    monitor.Start();
    std::printf("%d devices; first rediscovery of all of them...\n", count);
    std::fflush(stdout);
    runFor(windowMs * 2);

    EventLoopStallWatch stalls;
    // Without scrapes.
    stalls.takeLongestMs();
    stalls.takeLongestCpuMs();
    double cpu = cpuSeconds();
    runFor(windowMs);
    const double quietCpu = cpuSeconds() - cpu;
    const double quietStall = stalls.takeLongestMs();
    const double quietStallCpu = stalls.takeLongestCpuMs();

    // With a scrape every second.
    std::atomic<bool> scraping{true};
    std::atomic<int> scrapes{0};
    std::atomic<qint64> bytes{0};
    std::atomic<qint64> longestScrapeMs{0};
    const quint16 port = exporter.port();
    std::thread scraper([&] {
        while (scraping) {
            QElapsedTimer took;
            took.start();
            const qint64 got = scrape(port);
            if (got > 0) {
                bytes += got;
                ++scrapes;
                longestScrapeMs = std::max<qint64>(longestScrapeMs, took.elapsed());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max<qint64>(0, 1000 - took.elapsed())));
        }
    });
    cpu = cpuSeconds();
    runFor(windowMs);
    scraping = false;
    scraper.join();
    const double scrapedCpu = cpuSeconds() - cpu; // includes the scraping client's own work
    const double scrapedStall = stalls.takeLongestMs();
    const double scrapedStallCpu = stalls.takeLongestCpuMs();
    monitor.Stop();

    const int n = std::max(1, scrapes.load());
    std::printf("scrapes: %d in %.0f s, %.0f bytes per scrape, longest scrape %lld ms\n", scrapes.load(),
                windowMs / 1000.0, double(bytes) / n, static_cast<long long>(longestScrapeMs.load()));
    std::printf("process CPU: %.3f s without scrapes, %.3f s with; %.1f ms CPU per scrape (server and client)\n",
                quietCpu, scrapedCpu, (scrapedCpu - quietCpu) * 1000.0 / n);
    std::printf("longest event-loop stall: %.1f ms without scrapes (%.1f ms CPU), %.1f ms while scraped "
                "(%.1f ms CPU)\n",
                quietStall, quietStallCpu, scrapedStall, scrapedStallCpu);
    return 0;
}
