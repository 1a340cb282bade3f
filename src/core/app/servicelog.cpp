/*
 * Writes operator lines to a stream, adding syslog priority prefixes when the stream is the
 * systemd journal. isJournal compares JOURNAL_STREAM with the stream's device and inode. format
 * splits and prefixes the text, and write prints and flushes it. The installed Qt message handler
 * maps Qt message types onto these priorities and sends them through write.
 */
#include "core/app/servicelog.h"

#include <QByteArray>
#include <QList>

#include <sys/stat.h>

namespace ServiceLog {

bool isJournal(std::FILE *stream)
{
    // "DEVICE:INODE" of the stream systemd connected to the journal.
    const QList<QByteArray> parts = qgetenv("JOURNAL_STREAM").split(':');
    // An unset variable splits into a single empty part, which gives false.
    if (parts.size() != 2)
        return false;
    struct stat status
    {};
    if (::fstat(fileno(stream), &status) != 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts.at(0).toULongLong(&deviceOk);
    const qulonglong inode = parts.at(1).toULongLong(&inodeOk);
    // Both numbers must parse and match. The check runs with fstat on every write.
    return deviceOk && inodeOk && device == qulonglong(status.st_dev) && inode == qulonglong(status.st_ino);
}

QByteArray format(Priority priority, const QString &line, bool journal)
{
    QByteArray text;
    // For example, a Warning "a\nb" becomes "<4>a\n<4>b\n" for the journal, or "a\nb\n" otherwise.
    const QByteArray prefix = journal ? "<" + QByteArray::number(int(priority)) + ">" : QByteArray();
    for (const QString &part : line.split(u'\n'))
        text += prefix + part.toUtf8() + '\n';
    return text;
}

void write(Priority priority, const QString &line, std::FILE *stream)
{
    const QByteArray text = format(priority, line, isJournal(stream));
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}

namespace {

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Priority priority = Priority::Debug;
    switch (type) {
    case QtCriticalMsg:
    case QtFatalMsg:
        priority = Priority::Error;
        break;
    case QtWarningMsg:
        priority = Priority::Warning;
        break;
    case QtInfoMsg:
        priority = Priority::Info;
        break;
    case QtDebugMsg:
        break;
    }
    // Adds the category as a prefix, except for the "default" category.
    const QString category = context.category && qstrcmp(context.category, "default") != 0
                                 ? QLatin1String(context.category) + QStringLiteral(": ")
                                 : QString();
    write(priority, category + message);
    // The message has already been written and flushed by write before abort.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void installServiceMessageHandler()
{
    qInstallMessageHandler(handleMessage);
}

} // namespace ServiceLog
