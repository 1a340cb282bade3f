// mkvendors: builds the read-only vendors file TessalyDiscovery.cfg.
//
// The file is an SQLite database with one table, Vendors (ObjectID, Vendor,
// "Small Icon"). Every enterprise of the IANA registry (as Debian ships it in
// wireshark's enterprises.tsv) gets a row "1.3.6.1.4.1.<number>." with the
// organisation's name; the committed override list then replaces names with
// friendlier ones, adds product prefixes and gives its vendors a small badge
// icon drawn here (a coloured rounded square with one or two letters).
//
// Usage: mkvendors --overrides vendors.tsv [--enterprises enterprises.tsv] --output file

#include <QColor>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <array>
#include <cstdint>

namespace {

// Registry keys are this prefix, the enterprise number and a final dot; for example, enterprise 9
// becomes "1.3.6.1.4.1.9.".
const QString kEnterprisePrefix = QStringLiteral("1.3.6.1.4.1.");
// Badges are square; encodeIcon writes this size into one-byte fields, so only values up to 255
// fit.
constexpr int kIconSize = 16;

// One shared stderr stream for every function; the messages end with Qt::endl, which flushes.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// An empty icon is stored as a NULL "Small Icon".
struct VendorRow
{
    QString vendor;
    QByteArray icon;
};

struct Glyph
{
    char ch;
    // Bit 4 (0x10) is the leftmost column and bit 0 the rightmost; the upper three bits are
    // unused.
    std::array<std::uint8_t, 7> rows; // five pixels per row, leftmost in bit 4
};

// A 5 x 7 pixel alphabet: crisp at 16 x 16 and independent of the fonts installed
// on the build machine, so every build draws the same badges.
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
};

// Linear search. Only upper-case A-Z and 0-9 match, so lower-case letters give null.
const Glyph *findGlyph(QChar ch)
{
    for (const Glyph &glyph : kGlyphs) {
        if (QLatin1Char(glyph.ch) == ch)
            return &glyph;
    }
    return nullptr;
}

// Accepts one or two characters that all have glyphs. drawBadge dereferences findGlyph's result
// without checking it, so every badge must pass this test first.
bool isBadgeText(const QString &text)
{
    if (text.isEmpty() || text.size() > 2)
        return false;
    for (QChar ch : text) {
        if (!findGlyph(ch))
            return false;
    }
    return true;
}

// Appends the low `bytes` bytes of value, least significant first, and drops higher bytes. For
// example, 0x0116 with 2 bytes appends 0x16 then 0x01.
void putLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The bytes of a one-image icon file (32-bit colour with its transparency mask).
// Written here rather than by Qt's icon writer, which leaves the padding of the
// mask rows uninitialised: every build must produce the same file.
QByteArray encodeIcon(const QImage &source)
{
    // Converting makes pixel() return unpremultiplied ARGB. Only the width is read, so the image
    // is taken to be square.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    // One mask bit per pixel, with each row padded to a multiple of four bytes: for 16 pixels, (16
    // + 31) / 32 * 4 = 4 bytes.
    const int maskStride = ((size + 31) / 32) * 4;
    // For 16 pixels: 40 header bytes + 1024 colour bytes + 64 mask bytes = 1128.
    const quint32 imageBytes = quint32(40 + size * size * 4 + maskStride * size);

    QByteArray out;
    // A 6-byte directory header followed by one 16-byte entry, which is why the image starts at
    // offset 22.
    putLe(out, 0, 2); // reserved
    putLe(out, 1, 2); // type: icon
    putLe(out, 1, 2); // one image
    // Width and height take one byte each.
    putLe(out, quint32(size), 1);
    putLe(out, quint32(size), 1);
    putLe(out, 0, 1); // no palette
    putLe(out, 0, 1); // reserved
    putLe(out, 1, 2); // planes
    putLe(out, 32, 2); // bits per pixel
    putLe(out, imageBytes, 4);
    putLe(out, 22, 4); // offset of the image: right after this header

    // The 40-byte bitmap info header that precedes the pixel data.
    putLe(out, 40, 4); // bitmap header size
    putLe(out, quint32(size), 4);
    putLe(out, quint32(size * 2), 4); // colour rows plus mask rows
    putLe(out, 1, 2);
    putLe(out, 32, 2);
    putLe(out, 0, 4); // uncompressed
    // Pixel and mask bytes without the header: 1088 for 16 pixels.
    putLe(out, quint32(size * size * 4 + maskStride * size), 4);
    // Resolution and palette counts are left at zero.
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);

    // Colour data is stored bottom row first, in blue, green, red, alpha byte order.
    for (int y = size - 1; y >= 0; --y) { // bottom row first
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            out.append(char(qBlue(pixel)));
            out.append(char(qGreen(pixel)));
            out.append(char(qRed(pixel)));
            out.append(char(qAlpha(pixel)));
        }
    }
    // The transparency mask sets a bit wherever alpha is zero, most significant bit leftmost. For
    // example, x = 10 sets 0x20 in byte 1 of the row. Bits past the width stay zero, so the output
    // is the same on every run.
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < size; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(row.at(x / 8) | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

// Draws the badge and returns the bytes of an icon file (ICO).
QByteArray drawBadge(const QString &letters, const QColor &colour)
{
    // Starting fully transparent gives the corners outside the rounded square alpha 0, so they get
    // mask bits.
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own scope, so it has finished with the image before encodeIcon
        // reads it.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        // Inset by half a pixel so the one-pixel outline falls on pixel centres and stays inside
        // the 16 x 16 image.
        square.addRoundedRect(QRectF(0.5, 0.5, kIconSize - 1.0, kIconSize - 1.0), 3.0, 3.0);
        painter.setPen(QPen(colour.darker(140), 1.0));
        painter.setBrush(colour);
        painter.drawPath(square);

        // Antialiasing is off for the letters so each glyph pixel is filled solid.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Dark letters on light badges, white on the rest (perceived brightness).
        const double brightness = 0.299 * colour.redF() + 0.587 * colour.greenF() + 0.114 * colour.blueF();
        // For example, pure yellow (#FFFF00) gives 0.886 and gets black ink, while pure blue gives
        // 0.114 and gets white.
        const QColor ink = brightness > 0.62 ? QColor(Qt::black) : QColor(Qt::white);
        constexpr int glyphWidth = 5;
        constexpr int glyphHeight = 7;
        // Letters are separated by a one-pixel gap. Two letters need 11 pixels and start at x =
        // (16 - 11 + 1) / 2 = 3. One letter needs 5 and starts at 6. Both start at y = (16 - 7) /
        // 2 = 4.
        const int textWidth = int(letters.size()) * glyphWidth + (int(letters.size()) - 1);
        int x = (kIconSize - textWidth + 1) / 2;
        const int y = (kIconSize - glyphHeight) / 2;
        for (QChar ch : letters) {
            const Glyph *glyph = findGlyph(ch);
            for (int row = 0; row < glyphHeight; ++row) {
                for (int column = 0; column < glyphWidth; ++column) {
                    // 0x10 >> column maps column 0 to bit 4 and column 4 to bit 0.
                    if (glyph->rows[std::size_t(row)] & (0x10 >> column))
                        painter.fillRect(x + column, y + row, 1, 1, ink);
                }
            }
            // Advances past the glyph and its one-pixel gap.
            x += glyphWidth + 1;
        }
    }

    return encodeIcon(image);
}

bool isObjectIdPrefix(const QString &text)
{
    // Dotted decimal arcs without leading zeros, ending in a dot. "1.3.6.1.4.1.9." matches;
    // "1.3.06." and "1.3.6" do not.
    static const QRegularExpression pattern(QStringLiteral("^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*\\.$"));
    return pattern.match(text).hasMatch();
}

// Reads the IANA registry in wireshark's layout: "<number><blanks><name>", an
// optional "<tab># comment" after the name, and "#" comment lines.
bool readEnterprises(const QString &path, QMap<QString, VendorRow> &rows)
{
    // When this fails, main ignores the false result and goes on with the override list alone.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        err() << "mkvendors: warning: cannot read the enterprise registry " << path << " ("
              << file.errorString() << "); the vendors file holds the override list only" << Qt::endl;
        return false;
    }
    // The number, then at least one space or tab, then the rest of the line as the name.
    static const QRegularExpression line(QStringLiteral("^([0-9]+)[ \\t]+(.*)$"));
    int skipped = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString text = in.readLine();
        // Only a '#' in the first column marks a comment. Indented lines fail the pattern and are
        // counted as skipped.
        if (text.trimmed().isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch()) {
            ++skipped;
            continue;
        }
        QString name = match.captured(2);
        // A trailing comment starts at a tab followed by '#'; a '#' inside a name with no tab
        // before it stays in the name.
        const qsizetype comment = name.indexOf(QStringLiteral("\t#"));
        if (comment >= 0)
            name.truncate(comment);
        name = name.trimmed();
        bool ok = false;
        // The conversion fails on numbers too large for 64 bits, and such lines are skipped.
        // Re-printing the number drops leading zeros, so "0009" gives the key "1.3.6.1.4.1.9.".
        const qulonglong number = match.captured(1).toULongLong(&ok);
        if (!ok || name.isEmpty()) {
            ++skipped;
            continue;
        }
        // insert replaces any earlier row with the same key, so the later line wins.
        rows.insert(kEnterprisePrefix + QString::number(number) + QLatin1Char('.'), VendorRow{name, {}});
    }
    if (skipped > 0)
        err() << "mkvendors: note: skipped " << skipped << " unreadable lines of " << path << Qt::endl;
    return true;
}

// Lays the committed override list over the registry rows. Any mistake in the
// list stops the build with the file, line and reason.
bool applyOverrides(const QString &path, QMap<QString, VendorRow> &rows, int &badges)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        err() << "mkvendors: cannot read the override list " << path << ": " << file.errorString() << Qt::endl;
        return false;
    }
    QTextStream in(&file);
    // Maps each object ID to the line that first gave it, for the duplicate message.
    QMap<QString, int> seen;
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString text = in.readLine();
        ++lineNumber;
        if (text.trimmed().isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        // Prints file:line: reason and returns false, so `return fail(...)` ends the whole read.
        auto fail = [&](const QString &reason) {
            err() << path << ':' << lineNumber << ": " << reason << Qt::endl;
            return false;
        };
        // Trailing tabs still count as fields: "ID\tName\t" has three fields with an empty badge.
        const QStringList fields = text.split(QLatin1Char('\t'));
        if (fields.size() < 2 || fields.size() > 4)
            return fail(QStringLiteral("expected ObjectID, Vendor and optionally Badge and Colour, separated by tabs"));
        const QString objectId = fields.at(0).trimmed();
        const QString vendor = fields.at(1).trimmed();
        // value() gives an empty string for a field that is absent.
        const QString badge = fields.value(2).trimmed();
        const QString colourText = fields.value(3).trimmed();
        if (!isObjectIdPrefix(objectId))
            return fail(QStringLiteral("\"%1\" is not an object identifier ending with \".\"").arg(objectId));
        if (vendor.isEmpty())
            return fail(QStringLiteral("the vendor text is empty"));
        if (seen.contains(objectId))
            return fail(QStringLiteral("%1 is already listed on line %2").arg(objectId).arg(seen.value(objectId)));
        seen.insert(objectId, lineNumber);

        VendorRow row{vendor, {}};
        if (!badge.isEmpty()) {
            if (!isBadgeText(badge))
                return fail(QStringLiteral("the badge \"%1\" must be one or two of A-Z and 0-9").arg(badge));
            // fromString also accepts names and other hex lengths, so the text must additionally
            // be '#' plus six characters.
            const QColor colour = QColor::fromString(colourText);
            if (!colourText.startsWith(QLatin1Char('#')) || colourText.size() != 7 || !colour.isValid())
                return fail(QStringLiteral("the badge colour \"%1\" is not #RRGGBB").arg(colourText));
            row.icon = drawBadge(badge, colour);
            if (row.icon.isEmpty())
                return false;
            ++badges;
        } else if (!colourText.isEmpty()) {
            return fail(QStringLiteral("a colour is given without a badge"));
        }
        // Replaces a registry row with the same key, name included. Keys the registry lacks, such
        // as product prefixes, are added.
        rows.insert(objectId, row);
    }
    return true;
}

bool writeDatabase(const QString &path, const QMap<QString, VendorRow> &rows)
{
    // A named connection keeps this database off Qt's default connection.
    const QString connectionName = QStringLiteral("mkvendors");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        if (!db.open()) {
            err() << "mkvendors: cannot create " << path << ": " << db.lastError().text() << Qt::endl;
        } else {
            QSqlQuery query(db);
            auto run = [&](const QString &sql) {
                if (query.exec(sql))
                    return true;
                err() << "mkvendors: " << sql << ": " << query.lastError().text() << Qt::endl;
                return false;
            };
            // All inserts run inside one transaction, which is opened only after the table exists.
            ok = run(QStringLiteral("CREATE TABLE Vendors (ObjectID TEXT NOT NULL, Vendor TEXT NOT NULL, "
                                    "\"Small Icon\" BLOB)"))
                 && db.transaction();
            if (ok) {
                ok = query.prepare(QStringLiteral("INSERT INTO Vendors (ObjectID, Vendor, \"Small Icon\") "
                                                  "VALUES (?, ?, ?)"));
                // QMap iterates in key order, so rows go in sorted by object ID string on every
                // run.
                for (auto it = rows.cbegin(); ok && it != rows.cend(); ++it) {
                    query.bindValue(0, it.key());
                    query.bindValue(1, it->vendor);
                    // A null QVariant of byte-array type binds SQL NULL rather than an empty blob.
                    query.bindValue(2, it->icon.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray))
                                                          : QVariant(it->icon));
                    ok = query.exec();
                }
                if (!ok)
                    err() << "mkvendors: cannot insert a row: " << query.lastError().text() << Qt::endl;
                // Commits only if every insert succeeded.
                ok = ok && db.commit();
            }
            // The unique index is built after the bulk insert, and ANALYZE then stores statistics
            // for the query planner. Keys are already unique because they come from QMap.
            ok = ok && run(QStringLiteral("CREATE UNIQUE INDEX VendorsObjectID ON Vendors (ObjectID)"))
                 && run(QStringLiteral("ANALYZE"));
            // Releases the prepared statement before the connection closes.
            query.finish();
            db.close();
        }
    }
    // Removed only after the block has destroyed db and query, since Qt warns when a connection
    // that is still referenced is removed.
    QSqlDatabase::removeDatabase(connectionName);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Builds the vendors file TessalyDiscovery.cfg."));
    parser.addHelpOption();
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("The file to write."),
                                    QStringLiteral("file"));
    const QCommandLineOption overrides(QStringLiteral("overrides"),
                                       QStringLiteral("The committed list of names, products and badges."),
                                       QStringLiteral("file"));
    const QCommandLineOption enterprises(QStringLiteral("enterprises"),
                                         QStringLiteral("The IANA enterprise registry (optional)."),
                                         QStringLiteral("file"));
    parser.addOptions({output, overrides, enterprises});
    parser.process(app);
    // Exit code 2 means a usage error; 1 means a failed build.
    if (!parser.isSet(output) || !parser.isSet(overrides)) {
        err() << "mkvendors: --output and --overrides are required" << Qt::endl;
        return 2;
    }

    QMap<QString, VendorRow> rows;
    int registryRows = 0;
    // Counted before the overrides are applied, so rows the overrides add are not included in
    // registryRows.
    if (parser.isSet(enterprises)) {
        readEnterprises(parser.value(enterprises), rows);
        registryRows = int(rows.size());
    } else {
        err() << "mkvendors: warning: no enterprise registry given; the vendors file holds the override list only"
              << Qt::endl;
    }
    int badges = 0;
    if (!applyOverrides(parser.value(overrides), rows, badges))
        return 1;

    // Build beside the target and move into place at the end, so an interrupted
    // run never leaves a half-written vendors file behind.
    const QString target = parser.value(output);
    const QString partial = target + QStringLiteral(".partial");
    // Removes a leftover partial file from an interrupted run; SQLite would otherwise open it and
    // CREATE TABLE would fail.
    QFile::remove(partial);
    // QFile::rename does not overwrite, so the old target must go first. After this point, a
    // failure leaves no vendors file at all.
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        err() << "mkvendors: cannot replace " << target << Qt::endl;
        return 1;
    }
    if (!writeDatabase(partial, rows)) {
        QFile::remove(partial);
        return 1;
    }
    // Made read-only before the rename, so the file is already read-only when it appears under the
    // target name.
    constexpr QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    if (!QFile::setPermissions(partial, readOnly) || !QFile::rename(partial, target)) {
        err() << "mkvendors: cannot move the new vendors file to " << target << Qt::endl;
        QFile::remove(partial);
        return 1;
    }
    // The summary goes to stdout; all diagnostics go to stderr.
    QTextStream(stdout) << "mkvendors: " << target << ": " << rows.size() << " rows (" << registryRows
                        << " from the registry), " << badges << " badges" << Qt::endl;
    return 0;
}
