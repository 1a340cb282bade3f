/*
 * Turns a table model or a text into the export formats that need no display: tab-separated text,
 * CSV, three kinds of HTML page, plain text, and a single-file MIME web archive. ReadTable reads a
 * model into a Table of trimmed captions, cell texts and per-column alignment flags. The tab and
 * CSV writers share joinRows, and the three HTML pages share pageHead and pageTail. WebArchive
 * wraps a page and its parts into multipart/related with base64 bodies, and SplitWebArchive reads
 * such an archive back into parts.
 */
#include "core/export/exportwriters.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace ExportWriters {

namespace {

// CR LF ends every row of the tab and CSV output and every line of the plain text.
constexpr QLatin1String kLineEnd("\r\n");

// One cell of a tab-separated row: tabs and line breaks would start a new
// field or record, so they become blanks.
QString tabField(QString text)
{
    // The CR LF pair is replaced first so that it becomes one blank rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : text) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text;
}

// The header row is written first and then each row, with `field` applied to every cell. A row of
// n cells gets n−1 separators and a trailing CR LF, so an empty caption list still yields an empty
// first line.
QByteArray joinRows(const Table &table, QChar separator, QString (*field)(const QString &))
{
    QString out;
    auto appendRow = [&](const QStringList &cells) {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                out += separator;
            out += field(cells.at(i));
        }
        out += kLineEnd;
    };
    appendRow(table.captions);
    for (const QStringList &row : table.rows)
        appendRow(row);
    return out.toUtf8();
}

// This adapter exists because joinRows takes a function with a const reference parameter, while
// tabField takes its text by value.
QString tabFieldOf(const QString &text)
{
    return tabField(text);
}

// Matches an optional minus sign, digits, at most one decimal part with a point or a comma, and an
// optional percent sign. For example "12", "-3,5" and "40 %" match, while "1e5", "+3" and
// "1.000,5" do not.
bool looksNumeric(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*-?\\d+([.,]\\d+)?\\s*%?\\s*$"));
    return !text.isEmpty() && number.match(text).hasMatch();
}

// The CSS embedded in every HTML page. Cells of class n are right-aligned for numeric columns, and
// even rows are shaded.
const char *pageStyle()
{
    return "body{font-family:Arial,Helvetica,sans-serif;font-size:10pt;color:#000;background:#fff;margin:16px}"
           "h1{font-size:16pt;margin:0 0 4px 0}"
           "h2{font-size:11pt;font-weight:normal;color:#444;margin:0 0 12px 0}"
           "p.paragraph{margin:0 0 12px 0}"
           "table{border-collapse:collapse}"
           "th,td{border:1px solid #b0b0b0;padding:2px 6px;vertical-align:top;text-align:left}"
           "th{background:#e4e4e4;font-weight:bold;white-space:nowrap}"
           "td.n{text-align:right;white-space:nowrap}"
           "tr:nth-child(even) td{background:#f4f4f4}"
           "p.footer{font-size:8pt;color:#555;margin-top:12px}";
}

// The <title> falls back to "Export" when there is no title, but the h1, h2 and paragraph are each
// left out when their text is empty.
QString pageHead(const Titles &titles)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>")
                   + EscapeHtml(titles.title.isEmpty() ? QStringLiteral("Export") : titles.title)
                   + QStringLiteral("</title>\n<style>") + QString::fromLatin1(pageStyle())
                   + QStringLiteral("</style>\n</head>\n<body>\n");
    if (!titles.title.isEmpty())
        html += QStringLiteral("<h1>") + EscapeHtml(titles.title) + QStringLiteral("</h1>\n");
    if (!titles.subTitle.isEmpty())
        html += QStringLiteral("<h2>") + EscapeHtml(titles.subTitle) + QStringLiteral("</h2>\n");
    if (!titles.paragraph.isEmpty())
        html += QStringLiteral("<p class=\"paragraph\">") + EscapeHtml(titles.paragraph) + QStringLiteral("</p>\n");
    return html;
}

QString pageTail(const Titles &titles)
{
    QString html;
    if (!titles.footer.isEmpty())
        html += QStringLiteral("<p class=\"footer\">") + EscapeHtml(titles.footer) + QStringLiteral("</p>\n");
    return html + QStringLiteral("</body>\n</html>\n");
}

// Base64 in lines of 76 characters, as mail and archive readers expect.
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    // Reserves the room the output needs: each line of 76 characters takes 2 more for CR LF. For
    // example, 100 bytes encode to 136 characters, which makes lines of 76 and 60, so 140 bytes in
    // all.
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

// A header value that can hold any text: encoded words, no line breaks.
QByteArray encodedHeader(const QString &text)
{
    // Line breaks would end the header line, so they become blanks. The whole text then goes into
    // one UTF-8 base64 encoded word.
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return "=?UTF-8?B?" + flat.toUtf8().toBase64() + "?=";
}

} // namespace

// Each name is first tried as an in-range column number and only then as a caption. A list is kept
// in the order given, with duplicates dropped. For example, "2; Name, 2" on a four-column model
// whose column 0 is "Name" gives [2, 0]. A number out of range is compared to the captions
// instead.
QList<int> SelectColumns(const QAbstractItemModel &model, const QString &columnList)
{
    const int count = model.columnCount();
    QList<int> all;
    for (int c = 0; c < count; ++c)
        all << c;
    const QStringList names = columnList.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts);
    QList<int> chosen;
    for (const QString &raw : names) {
        const QString name = raw.trimmed();
        bool isNumber = false;
        const int number = name.toInt(&isNumber);
        int column = -1;
        if (isNumber && number >= 0 && number < count) {
            column = number;
        } else {
            for (int c = 0; c < count; ++c) {
                if (model.headerData(c, Qt::Horizontal).toString().compare(name, Qt::CaseInsensitive) == 0) {
                    column = c;
                    break;
                }
            }
        }
        if (column >= 0 && !chosen.contains(column))
            chosen << column;
    }
    return chosen.isEmpty() ? all : chosen;
}

Table ReadTable(const QAbstractItemModel &model, const QString &columnList)
{
    Table table;
    const QList<int> columns = SelectColumns(model, columnList);
    for (int c : columns)
        table.captions << model.headerData(c, Qt::Horizontal).toString();
    const int rows = model.rowCount();
    table.rows.reserve(rows);
    // A column counts as numeric while every non-empty cell reads as a number.
    QList<int> numeric(columns.size(), 0);
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        cells.reserve(columns.size());
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QModelIndex index = model.index(r, columns.at(i));
            // When the display text is empty, the accessible text is tried next, so a cell showing
            // only an icon still exports a word.
            QString text = model.data(index).toString().trimmed();
            if (text.isEmpty())
                text = model.data(index, Qt::AccessibleTextRole).toString().trimmed();
            cells << text;
            // Once a column is -1 it is never tested again, so a single text cell makes the whole
            // column left-aligned.
            if (!text.isEmpty() && numeric[i] >= 0)
                numeric[i] = looksNumeric(text) ? 1 : -1;
        }
        table.rows << cells;
    }
    // A column whose cells are all empty stays at 0 and is therefore left-aligned.
    for (int flag : numeric)
        table.rightAligned << (flag > 0);
    return table;
}

QByteArray TabSeparated(const Table &table)
{
    return joinRows(table, QLatin1Char('\t'), &tabFieldOf);
}

// Leading or trailing blanks also cause quoting, so the blanks stay part of the field. For
// example, He said "hi" becomes "He said ""hi""".
QString CsvField(const QString &text)
{
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
                       || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))
                       || text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    if (!quote)
        return text;
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QByteArray CommaSeparated(const Table &table)
{
    return joinRows(table, QLatin1Char(','), &CsvField);
}

// Escaping runs before the <br> tags are inserted, so the tags themselves are not escaped. CR LF
// is replaced before a lone CR or LF, so the pair gives one <br>.
QString EscapeHtml(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return escaped;
}

QByteArray HtmlTablePage(const Titles &titles, const Table &table)
{
    QString html = pageHead(titles);
    // Reserves about 256 characters per row. This only sizes the buffer and does not limit the
    // output.
    html.reserve(html.size() + int(table.rows.size()) * 256);
    html += QStringLiteral("<table>\n<thead><tr>");
    for (const QString &caption : table.captions)
        html += QStringLiteral("<th>") + EscapeHtml(caption) + QStringLiteral("</th>");
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const QStringList &row : table.rows) {
        html += QStringLiteral("<tr>");
        for (qsizetype i = 0; i < row.size(); ++i) {
            // The bound check lets a row with more cells than alignment flags fall back to left
            // alignment.
            const bool right = i < table.rightAligned.size() && table.rightAligned.at(i);
            html += (right ? QStringLiteral("<td class=\"n\">") : QStringLiteral("<td>")) + EscapeHtml(row.at(i))
                    + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody>\n</table>\n");
    return (html + pageTail(titles)).toUtf8();
}

QByteArray HtmlTextPage(const Titles &titles, const QString &text)
{
    // This uses toHtmlEscaped rather than EscapeHtml because <pre> keeps the text's own line
    // breaks, which <br> would double.
    return (pageHead(titles) + QStringLiteral("<pre>") + text.toHtmlEscaped() + QStringLiteral("</pre>\n")
            + pageTail(titles))
        .toUtf8();
}

QByteArray HtmlImagePage(const Titles &titles, const QString &imageUrl, int width, int height)
{
    // The URL is escaped for use inside the attribute quotes, and the title serves as the alt
    // text.
    return (pageHead(titles) + QStringLiteral("<p><img src=\"") + imageUrl.toHtmlEscaped()
            + QStringLiteral("\" width=\"%1\" height=\"%2\" alt=\"").arg(width).arg(height)
            + EscapeHtml(titles.title) + QStringLiteral("\"></p>\n") + pageTail(titles))
        .toUtf8();
}

QByteArray WebArchive(const QString &title, const QByteArray &html, const QList<ArchivePart> &parts)
{
    // Base64 never holds "=_", so the boundary cannot occur inside a part.
    const QByteArray boundary =
        "----=_MirelantPart_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray out;
    out += "From: <Saved by Mirelant>\r\n";
    out += "Subject: " + encodedHeader(title) + "\r\n";
    // The C locale keeps day and month names in English whatever the user's locale is, and the
    // time is given in UTC with a +0000 offset.
    out += "Date: " + QLocale::c().toString(QDateTime::currentDateTimeUtc(), u"ddd, dd MMM yyyy hh:mm:ss").toLatin1()
           + " +0000\r\n";
    out += "MIME-Version: 1.0\r\n";
    // The continuation lines start with a tab, which folds the parameters into this one header.
    out += "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a multi-part message in MIME format.\r\n\r\n";
    auto appendPart = [&](const QByteArray &type, const QString &location, const QByteArray &data) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + type + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Location: " + location.toUtf8() + "\r\n\r\n";
        out += base64Lines(data) + "\r\n";
    };
    // The page is always the first part, at a fixed location. Each extra part follows in list
    // order under its own location.
    appendPart("text/html; charset=\"utf-8\"", QStringLiteral("file:///Mirelant/export.html"), html);
    for (const ArchivePart &part : parts)
        appendPart(part.mimeType, part.location, part.data);
    // The boundary followed by "--" closes the archive, and SplitWebArchive stops collecting parts
    // there.
    out += "--" + boundary + "--\r\n";
    return out;
}

QList<ArchivePart> SplitWebArchive(const QByteArray &archive)
{
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"([^\"]+)\""));
    // The boundary parameter is looked for only in the first 4096 bytes, where the top-level
    // headers are.
    const QRegularExpressionMatch match = boundaryPattern.match(QString::fromLatin1(archive.left(4096)));
    if (!match.hasMatch())
        return {};
    const QByteArray boundary = "--" + match.captured(1).toLatin1();
    QList<ArchivePart> parts;
    // Splits at LF, and each line's trailing CR is chopped below, so both LF and CR LF files are
    // read. Text before the first boundary is skipped because no part is open yet.
    const QList<QByteArray> chunks = archive.split('\n');
    // Walk the lines: a boundary opens a part, headers until an empty line, then the body.
    ArchivePart part;
    QByteArray body;
    bool inPart = false;
    bool inHeaders = false;
    bool base64 = false;
    // Stores the collected part only when one was open, then clears the state for the next
    // boundary.
    auto finish = [&] {
        if (inPart) {
            part.data = base64 ? QByteArray::fromBase64(body) : body;
            parts << part;
        }
        part = {};
        body.clear();
        base64 = false;
    };
    for (QByteArray line : chunks) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(boundary)) {
            finish();
            inPart = !line.startsWith(QByteArray(boundary + "--"));
            inHeaders = inPart;
            continue;
        }
        if (!inPart)
            continue;
        if (inHeaders) {
            if (line.isEmpty()) {
                inHeaders = false;
            } else if (line.toLower().startsWith("content-type:")) {
                // 13, 17 and 26 are the lengths of the lower-cased header names including the
                // colon. Header names match in any case.
                part.mimeType = line.mid(13).trimmed();
            } else if (line.toLower().startsWith("content-location:")) {
                part.location = QString::fromUtf8(line.mid(17).trimmed());
            } else if (line.toLower().startsWith("content-transfer-encoding:")) {
                base64 = line.mid(26).trimmed().toLower() == "base64";
            }
            continue;
        }
        // Base64 lines are joined without breaks before decoding. Other bodies get CR LF back
        // after each line.
        body += base64 ? line : line + "\r\n";
    }
    return parts;
}

QByteArray PlainText(const Titles &titles, const QString &text)
{
    QString out;
    // For example, title "A", text "x" and footer "F" give "A", a blank line, "x", a blank line,
    // and "F", with CR LF after each line. The blank line after the titles appears only when there
    // is at least one title line.
    for (const QString &line : {titles.title, titles.subTitle, titles.paragraph}) {
        if (!line.isEmpty())
            out += line + kLineEnd;
    }
    if (!out.isEmpty())
        out += kLineEnd;
    out += text;
    if (!titles.footer.isEmpty())
        out += kLineEnd + kLineEnd + titles.footer + kLineEnd;
    return out.toUtf8();
}

} // namespace ExportWriters
