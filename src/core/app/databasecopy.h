#pragma once

#include <QString>

class QTextStream;

// The collector's copies between a statistics database file and a server
// database (--import FILE --database URI, --export URI --to FILE): opens
// both, copies with a progress line on `progress` (rewritten in place), and
// ends with a line of counts. An --export to a file that does not exist makes
// it from the template first. Returns the process exit code (0 done, 1
// failed) and writes one line saying why on failure.
int RunDatabaseCopy(const QString &from, const QString &to, const QString &templatePath, QTextStream &progress);
