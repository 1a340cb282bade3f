#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads CSV by RFC 4180: quoted fields may hold commas, quotes (doubled) and
// line breaks; records end with CR LF.
QList<QStringList> ParseCsv(const QString &text);
