/*
 * Copies statistics between two stores. It creates the target file from the template when needed,
 * opens source and target, runs a StatsTransfer that reports progress, and ends with the target's
 * row and sample counts.
 */
#include "core/app/databasecopy.h"

#include "core/storage/databasename.h"
#include "core/storage/statsdatabase.h"
#include "core/storage/statsstore.h"
#include "core/storage/statstransfer.h"

#include <QFileInfo>
#include <QTextStream>

int RunDatabaseCopy(const QString &from, const QString &to, const QString &templatePath, QTextStream &progress)
{
    const auto fail = [&](const QString &message) {
        progress << QStringLiteral("mirelant-collector: ") << message << Qt::endl;
        return 1;
    };
    // Server names and existing files are used as they are; only a missing file is created.
    if (!DatabaseName::isServer(to) && !QFileInfo::exists(to)
        && !StatsDatabase::createFromTemplate(templatePath, to, false))
        return fail(QStringLiteral("Cannot create ") + to);
    QString error;
    const auto source = openStatsStore(from, QStringLiteral("copy-source"), &error);
    if (!source)
        return fail(error);
    const auto target = openStatsStore(to, QStringLiteral("copy-target"), &error);
    if (!target)
        return fail(error);
    StatsTransfer transfer(*source, *target);
    int lastPercent = -1;
    const bool ok = transfer.run([&](qint64 copied, qint64 total) {
        // A total of 0 counts as 100 %. For example, 1234 of 5000 gives 24 %, and nothing is
        // printed until the whole percent changes.
        const int percent = total > 0 ? int(copied * 100 / total) : 100;
        if (percent != lastPercent) {
            lastPercent = percent;
            progress << QStringLiteral("\rcopying samples: %1 of %2 (%3 %)").arg(copied).arg(total).arg(percent)
                     << Qt::flush;
        }
        return true;
    });
    // Ends the line that was being rewritten with \r, but only if any progress was printed.
    if (lastPercent >= 0)
        progress << Qt::endl;
    if (!ok)
        return fail(transfer.error());
    // Each arg fills the lowest placeholder, so the row count goes to %1, the sample count to %2
    // and `to` to %3.
    progress << QStringLiteral("%3 holds %1 devices and %2 samples, as the source does.")
                    .arg(target->rowCount())
                    .arg(target->sampleCount())
                    .arg(to)
             << Qt::endl;
    return 0;
}
