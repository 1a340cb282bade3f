#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

// The file formats that need no display: what a table, a text or a picture
// becomes as tab-separated text, CSV, an HTML page or a single-file web
// archive (MIME multipart/related, as browsers save and open it).
//
// Every writer takes texts exactly as the user sees them and makes them safe
// for the format: HTML escapes every cell, caption and title; CSV quotes by
// RFC 4180 (fields holding a comma, a quote or a line break are quoted, quotes
// doubled); tab-separated text turns tabs and line breaks inside a cell into
// blanks so each row stays one line. Text output is UTF-8.
namespace ExportWriters {

// What a table export shows: the header captions and the display texts of
// the rows, in the columns chosen.
struct Table
{
    QStringList captions;
    QList<QStringList> rows;
    // Cells aligned to the right (numbers), by column.
    QList<bool> rightAligned;
};

// The titles around an exported table, text or picture.
struct Titles
{
    QString title;
    QString subTitle;
    QString paragraph;
    QString footer;
};

// Reads a model's header captions and display texts, without blanks around
// them; a cell that shows only a picture gives the text that stands for it
// (Qt::AccessibleTextRole, such as "Up" for a status icon). `columnList` names the
// columns to take, separated by commas or semicolons, each by its number
// (from 0) or its caption (case-insensitive); empty takes every column.
// Unknown names are skipped; when none of them is known every column is taken.
Table ReadTable(const QAbstractItemModel &model, const QString &columnList = QString());

// The columns of `model` that `columnList` names (see ReadTable).
QList<int> SelectColumns(const QAbstractItemModel &model, const QString &columnList);

// Tab-separated text, CR LF between lines, captions first.
QByteArray TabSeparated(const Table &table);
// CSV by RFC 4180: comma separated, CR LF between records, captions first.
QByteArray CommaSeparated(const Table &table);
// One CSV field, quoted when it must be.
QString CsvField(const QString &text);

// HTML with every markup character of `text` escaped; line breaks become <br>.
QString EscapeHtml(const QString &text);

// A whole HTML page (UTF-8) with the titles, the table and the footer.
QByteArray HtmlTablePage(const Titles &titles, const Table &table);
// A whole HTML page with the titles and a plain text (kept as written).
QByteArray HtmlTextPage(const Titles &titles, const QString &text);
// A whole HTML page with the titles and one image, referred to by `imageUrl`.
QByteArray HtmlImagePage(const Titles &titles, const QString &imageUrl, int width, int height);

// One part of a web archive beside its page.
struct ArchivePart
{
    QString location; // the name the page refers to it by
    QByteArray mimeType;
    QByteArray data;
};

// A single-file web archive: the page first, then each part, base64-encoded.
QByteArray WebArchive(const QString &title, const QByteArray &html, const QList<ArchivePart> &parts = {});

// The parts of a web archive, the page first (its location as given, its
// data decoded). Empty when `archive` is not one.
QList<ArchivePart> SplitWebArchive(const QByteArray &archive);

// The plain text of a text export (titles above it).
QByteArray PlainText(const Titles &titles, const QString &text);

} // namespace ExportWriters
