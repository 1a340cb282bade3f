/*
 * Tests the export writers on a table whose texts hold markup, quotes, separators, line breaks and
 * non-ASCII letters. CSV must read back exactly, tab-separated text must keep one line per row,
 * and HTML must escape every cell and title. A column list must choose and order columns, a web
 * archive must split back into its page and picture, and the text pages must keep the text. The
 * table tests read the model through ReadTable and pass the result to one writer.
 */
#include "core/export/exportwriters.h"
#include "support/csvreader.h"

#include <QAbstractTableModel>
#include <QTest>

namespace {

// A small table whose texts try every trick: markup, quotes, separators,
// line breaks and non-ASCII letters.
class AwkwardModel : public QAbstractTableModel
{
public:
    // The second caption holds a comma and quotes, so the header row tests CSV quoting as well.
    QStringList captions{QStringLiteral("Name"), QStringLiteral("Description, \"full\""), QStringLiteral("% Load")};
    QList<QStringList> rows{
        {QStringLiteral("<script>alert('x')</script>"), QStringLiteral("a \"quoted\", text"), QStringLiteral("12")},
        {QStringLiteral("tab\there"), QStringLiteral("two\nlines\r\nthree"), QStringLiteral("7")},
        {QStringLiteral("<b>Zürich–Øst</b>"), QStringLiteral("日本語 & more"), QStringLiteral("100")},
    };

    int rowCount(const QModelIndex & = {}) const override { return int(rows.size()); }
    int columnCount(const QModelIndex & = {}) const override { return int(captions.size()); }
    // Only display text is given; any other role returns an empty value.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return rows.at(index.row()).at(index.column());
    }
    // captions.value gives an empty text for a section past the end instead of failing.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return captions.value(section);
    }
};

} // namespace

class TestExportWriters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void csvReadsBackEveryText()
    {
        AwkwardModel model;
        const QByteArray csv = ExportWriters::CommaSeparated(ExportWriters::ReadTable(model));
        // Four records are the header plus three rows; ParseCsv must undo the writer's quoting
        // exactly for the comparisons to hold.
        const QList<QStringList> records = ParseCsv(QString::fromUtf8(csv));
        QCOMPARE(records.size(), 4);
        QCOMPARE(records.at(0), model.captions);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(records.at(r + 1), model.rows.at(r));
    }

    void tabSeparatedKeepsOneLinePerRow()
    {
        AwkwardModel model;
        const QString text = QString::fromUtf8(ExportWriters::TabSeparated(ExportWriters::ReadTable(model)));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5); // four rows and the empty text after the last line end
        QVERIFY(lines.last().isEmpty());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(lines.at(i).count(QLatin1Char('\t')), 2);
        // Tabs and line breaks inside a cell each become one space, "\r\n" included, which keeps
        // exactly two tab separators on each line.
        QCOMPARE(lines.at(2), QStringLiteral("tab here\ttwo lines three\t7"));
        // Tab-separated output escapes nothing: markup and non-ASCII letters are kept as they are.
        QCOMPARE(lines.at(3).split(QLatin1Char('\t')).first(), QStringLiteral("<b>Zürich–Øst</b>"));
    }

    void htmlEscapesEveryCell()
    {
        AwkwardModel model;
        // Titles carry markup, an ampersand and quotes, so titles must be escaped as well as
        // cells.
        ExportWriters::Titles titles{QStringLiteral("Load <now>"), QStringLiteral("a & b"), {}, QStringLiteral("\"f\"")};
        const QString html =
            QString::fromUtf8(ExportWriters::HtmlTablePage(titles, ExportWriters::ReadTable(model)));
        QVERIFY(!html.contains(QLatin1String("<script>")));
        QVERIFY(!html.contains(QLatin1String("<b>")));
        QVERIFY(!html.contains(QLatin1String("<now>")));
        // Either form of the apostrophe is accepted, as long as the tags are escaped.
        QVERIFY(html.contains(QLatin1String("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"))
                || html.contains(QLatin1String("&lt;script&gt;alert('x')&lt;/script&gt;")));
        QVERIFY(html.contains(QLatin1String("a &quot;quoted&quot;, text")));
        // "\n" and "\r\n" inside a cell each become one <br>.
        QVERIFY(html.contains(QLatin1String("two<br>lines<br>three")));
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;Zürich–Øst&lt;/b&gt;")));
        QVERIFY(html.contains(QStringLiteral("日本語 &amp; more")));
        QVERIFY(html.contains(QLatin1String("<meta charset=\"utf-8\">")));
        // The load column holds numbers only and is aligned to the right.
        QVERIFY(html.contains(QLatin1String("<td class=\"n\">100</td>")));
        // One row element per data row, inside the body.
        QCOMPARE(html.count(QLatin1String("<tr>")), 4);
    }

    // Numbers are zero-based and keep the given order, so "2,0" gives the load column then the
    // name; captions match in any case, split by commas or semicolons with spaces around; unknown
    // names and the out-of-range 9 are skipped, and a list with nothing known takes every column.
    void columnListChoosesColumns_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("all") << QString() << QStringList{QStringLiteral("Name"), QStringLiteral("Description, \"full\""),
                                                         QStringLiteral("% Load")};
        QTest::newRow("numbers") << QStringLiteral("2,0") << QStringList{QStringLiteral("% Load"), QStringLiteral("Name")};
        QTest::newRow("captions") << QStringLiteral("% load; name")
                                  << QStringList{QStringLiteral("% Load"), QStringLiteral("Name")};
        QTest::newRow("unknown names are skipped") << QStringLiteral("Nothing,1,9")
                                                   << QStringList{QStringLiteral("Description, \"full\"")};
        QTest::newRow("none known takes all")
            << QStringLiteral("Nothing") << QStringList{QStringLiteral("Name"), QStringLiteral("Description, \"full\""),
                                                        QStringLiteral("% Load")};
    }

    void columnListChoosesColumns()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, captions);
        AwkwardModel model;
        const ExportWriters::Table table = ExportWriters::ReadTable(model, list);
        QCOMPARE(table.captions, captions);
        // Each row must hold exactly as many cells as there are chosen captions.
        QCOMPARE(table.rows.first().size(), captions.size());
    }

    void webArchiveSplitsIntoItsParts()
    {
        AwkwardModel model;
        const QByteArray page = ExportWriters::HtmlTablePage({QStringLiteral("Zürich"), {}, {}, {}}, ExportWriters::ReadTable(model));
        // Since 7 and 256 share no factor, every 256 bytes of i * 7 cover each byte value, zero
        // included, so the archive must carry binary data intact.
        QByteArray picture(5000, '\0');
        for (int i = 0; i < picture.size(); ++i)
            picture[i] = char(i * 7);
        const QByteArray archive = ExportWriters::WebArchive(
            QStringLiteral("Zürich\r\nBcc: someone"), page,
            {{QStringLiteral("file:///Mirelant/chart.png"), QByteArrayLiteral("image/png"), picture}});
        QVERIFY(archive.contains("MIME-Version: 1.0\r\n"));
        QVERIFY(archive.contains("Content-Type: multipart/related;"));
        // The title cannot add a header of its own.
        QVERIFY(!archive.contains("\r\nBcc:"));
        const QList<ExportWriters::ArchivePart> parts = ExportWriters::SplitWebArchive(archive);
        QCOMPARE(parts.size(), 2);
        QVERIFY(parts.at(0).mimeType.startsWith("text/html"));
        QCOMPARE(parts.at(0).data, page);
        QCOMPARE(parts.at(1).location, QStringLiteral("file:///Mirelant/chart.png"));
        QCOMPARE(parts.at(1).mimeType, QByteArrayLiteral("image/png"));
        QCOMPARE(parts.at(1).data, picture);
        // Input without the archive's structure gives no parts rather than one.
        QVERIFY(ExportWriters::SplitWebArchive("not an archive").isEmpty());
    }

    void textPagesKeepTheText()
    {
        const QString text = QStringLiteral("line <1>\nline & 2");
        const QString html = QString::fromUtf8(ExportWriters::HtmlTextPage({QStringLiteral("T"), {}, {}, {}}, text));
        // The HTML page escapes the text but keeps its own line break inside the pre element.
        QVERIFY(html.contains(QLatin1String("<pre>line &lt;1&gt;\nline &amp; 2</pre>")));
        const QString plain =
            QString::fromUtf8(ExportWriters::PlainText({QStringLiteral("T"), {}, {}, QStringLiteral("F")}, text));
        // Plain text is title, blank line, text, blank line and footer, each ending with "\r\n",
        // while the text's own "\n" is kept.
        QCOMPARE(plain, QStringLiteral("T\r\n\r\nline <1>\nline & 2\r\n\r\nF\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestExportWriters)
#include "tst_exportwriters.moc"
