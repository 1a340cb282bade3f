#pragma once

#include <QString>

#include <cstdio>

// Lines a headless program writes for its operator. When the stream is the
// systemd journal (JOURNAL_STREAM names the stream's device and inode), each
// line starts with its syslog priority ("<3>" error, "<4>" warning, "<6>"
// information, "<7>" detail), which the journal stores as the line's
// priority; otherwise the lines are written as they are. Line breaks inside a
// message become separate lines, each with the priority.
//
// installServiceMessageHandler() sends Qt's own messages (qWarning and the
// logging categories) the same way: critical and fatal as errors, warnings as
// warnings, info as information, debug as detail.
namespace ServiceLog {

enum class Priority { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// True when `stream`'s file is the journal's stream.
bool isJournal(std::FILE *stream);
// `line` as written to `stream`: with its priority prefix when `journal`.
QByteArray format(Priority priority, const QString &line, bool journal);

void write(Priority priority, const QString &line, std::FILE *stream = stderr);
inline void error(const QString &line)
{
    write(Priority::Error, line);
}
inline void warning(const QString &line)
{
    write(Priority::Warning, line);
}
inline void info(const QString &line, std::FILE *stream = stderr)
{
    write(Priority::Info, line, stream);
}

void installServiceMessageHandler();

} // namespace ServiceLog
