/*
 * Tests the export engine through a recording server that a factory hands it and a recording user
 * interface. Each export, print or send must reach the server with the caller's properties and
 * then leave the engine's public properties at their reset values. Other tests cover how an export
 * method is chosen for a send target, the method dictionaries and the messages the user sees. The
 * server copies its Properties into a shared Calls record at each call and appends ".written" to
 * the target name, so a test can tell the file the server produced from the name the caller set.
 * init builds a fresh engine, interface and Calls before each test, so no state passes from one
 * test to the next.
 */
#include "core/export/exportengine.h"
#include "support/recordinguserinterface.h"

#include <QAbstractTableModel>
#include <QTest>

namespace {

// A one-by-one table whose only cell reads "x" for any role; enough to hand to the table exports
// and prints.
class OneCellModel : public QAbstractTableModel
{
public:
    int rowCount(const QModelIndex & = {}) const override { return 1; }
    int columnCount(const QModelIndex & = {}) const override { return 1; }
    QVariant data(const QModelIndex &, int) const override { return QStringLiteral("x"); }
};

// A server that records the properties and calls it sees and "writes" the
// target name with the method as extension.
struct Calls
{
    // A copy of the server's Properties at each call, in call order; an export followed by a send
    // leaves two entries.
    QList<ExportProperties> seen;
    // Only the export calls add a method name here; SendTo does not.
    QStringList methods;
    // One (file, target) pair for each SendTo call.
    QList<QPair<QString, QString>> sends;
    // The result every export call returns; SendTo returns true whatever this holds.
    bool succeed = true;
    // What printerCount reports; zero makes the engine's NoPrinters true.
    int printers = 1;
};

// Holds a reference to Calls, so Calls must outlive every server the factory makes.
class RecordingServer : public ExportServer
{
public:
    explicit RecordingServer(Calls &calls)
        : mCalls(calls)
    {}

    bool ExportTable(const QAbstractItemModel &, const QString &method, const QString &) override
    {
        return record(method);
    }
    bool ExportText(const QString &, const QString &method, const QString &) override { return record(method); }
    bool ExportChart(QObject *, const QString &method, const QString &) override { return record(method); }
    bool ExportPicture(const QVariant &, const QString &method, const QString &) override { return record(method); }
    bool ExportImageFile(const QString &, const QString &method, const QString &) override { return record(method); }
    // Always succeeds, so an empty sends list can only mean the engine never called it.
    bool SendTo(const QString &file, const QString &target) override
    {
        mCalls.seen << Properties;
        mCalls.sends.append({file, target});
        return true;
    }
    // The dictionaries come from ExportFormats, so the engine's lists are the ones the
    // dictionaries test counts.
    ExportMethodList ExportMethods(qint32 kind) const override { return ExportFormats::methods(kind); }
    ExportMethodList SentToMethods() const override { return ExportFormats::sendTargets(); }
    int printerCount() const override { return mCalls.printers; }

private:
    // The snapshot is taken before the rename, so seen shows the name the engine passed in.
    bool record(const QString &method)
    {
        mCalls.seen << Properties;
        mCalls.methods << method;
        // For example "/tmp/target" becomes "/tmp/target.written", the name
        // resetAfterEveryOperation expects to survive the reset.
        Properties.TargetFilename = Properties.TargetFilename + QStringLiteral(".written");
        return mCalls.succeed;
    }
    Calls &mCalls;
};

// Sets every property away from its reset value.
void dirty(ExportEngine &engine)
{
    engine.ProgramName = QStringLiteral("p");
    engine.ProgramVersion = QStringLiteral("v");
    engine.Title = QStringLiteral("t");
    engine.SubTitle = QStringLiteral("s");
    engine.Paragraph = QStringLiteral("para");
    engine.Footer = QStringLiteral("f");
    // An orientation of 2 and image sizes of 11 and 12 differ from the reset values 1, 400 and
    // 640.
    engine.Orientation = 2;
    engine.ImageHeight = 11;
    engine.ImageWidth = 12;
    // verifyReset does not check the target name; resetAfterEveryOperation reads it separately,
    // because the name the server wrote may be kept.
    engine.TargetFilename = QStringLiteral("/tmp/target");
    engine.InitDir = QStringLiteral("/tmp");
    engine.ImageFormat = QStringLiteral("PNG");
    engine.ColumnList = QStringLiteral("0");
    engine.FileFormat = QStringLiteral("CSV");
    engine.SelectMethod = true;
    engine.SkipFieldSelection = true;
    engine.SkipFilenameSelection = true;
    engine.Quiet = true;
    engine.DefaultPrinter = QStringLiteral("lp");
}

// Checks every property that dirty changes except TargetFilename; the expected version is built
// from the three version macros as major.minor.patch.
void verifyReset(const ExportEngine &engine)
{
    QCOMPARE(engine.ProgramName, QStringLiteral("Mirelant"));
    QCOMPARE(engine.ProgramVersion, QStringLiteral("%1.%2.%3")
                                        .arg(MIRELANT_VERSION_MAJOR)
                                        .arg(MIRELANT_VERSION_MINOR)
                                        .arg(MIRELANT_VERSION_PATCH));
    // Pointers to the eight text fields let one loop check that each is empty.
    for (const QString *text : {&engine.Title, &engine.SubTitle, &engine.Paragraph, &engine.Footer, &engine.InitDir,
                                &engine.ColumnList, &engine.FileFormat, &engine.DefaultPrinter})
        QVERIFY(text->isEmpty());
    QCOMPARE(engine.Orientation, 1);
    QCOMPARE(engine.ImageHeight, 400);
    QCOMPARE(engine.ImageWidth, 640);
    QCOMPARE(engine.ImageFormat, QStringLiteral("GIF"));
    QVERIFY(!engine.SelectMethod);
    QVERIFY(!engine.SkipFieldSelection);
    QVERIFY(!engine.SkipFilenameSelection);
    QVERIFY(!engine.Quiet);
}

} // namespace

class TestExportEngine : public QObject
{
    Q_OBJECT

private:
    // Declared before engine, so it is destroyed after it and a server still holding the reference
    // never sees it gone.
    Calls calls;
    RecordingUserInterface ui;
    std::unique_ptr<ExportEngine> engine;

private Q_SLOTS:
    void init()
    {
        calls = Calls{};
        ui.messages.clear();
        engine = std::make_unique<ExportEngine>();
        engine->setUserInterface(&ui);
        // The factory ignores the error out-parameter and returns a new server bound to this
        // test's calls.
        engine->setServerFactory([this](QString *) { return std::make_unique<RecordingServer>(calls); });
    }

    void resetValuesAtStart() { verifyReset(*engine); }

    // Operation numbers select a case in resetAfterEveryOperation; keepsTarget says whether the
    // server's renamed target survives the reset.
    void resetAfterEveryOperation_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("keepsTarget");
        QTest::newRow("export table") << 0 << true;
        QTest::newRow("print table") << 1 << true;
        QTest::newRow("export chart") << 2 << true;
        QTest::newRow("export text") << 3 << true;
        // A plain SendTo never renames, and each export-and-send case ends with SendTo, so all
        // three leave the target empty.
        QTest::newRow("send to") << 4 << false;
        QTest::newRow("export and send table") << 5 << false;
        QTest::newRow("export and send text") << 6 << false;
        QTest::newRow("export without a server") << 7 << false;
        QTest::newRow("failed export") << 8 << true;
    }

    void resetAfterEveryOperation()
    {
        QFETCH(int, operation);
        QFETCH(bool, keepsTarget);
        OneCellModel model;
        dirty(*engine);
        switch (operation) {
        case 0: engine->ExportTable(model, QStringLiteral("CSV")); break;
        case 1: engine->PrintTable(model, true); break;
        case 2: engine->ExportChart(nullptr, QStringLiteral("PNG")); break;
        case 3: engine->ExportText(QStringLiteral("x"), QStringLiteral("TXT")); break;
        case 4: engine->SendTo(QStringLiteral("/tmp/f.html"), QStringLiteral("Clipboard")); break;
        case 5: engine->ExportAndSendTable(model, QStringLiteral("Clipboard")); break;
        case 6: engine->ExportAndSendText(QStringLiteral("x"), QStringLiteral("Clipboard")); break;
        case 7:
            // An empty factory gives the engine no server, so nothing renames the target and the
            // reset leaves it empty.
            engine->setServerFactory({});
            engine->ExportTable(model, QStringLiteral("CSV"));
            break;
        case 8:
            // The server renames before it returns false, so a failed export still leaves the
            // written name behind.
            calls.succeed = false;
            engine->ExportTable(model, QStringLiteral("CSV"));
            break;
        }
        // Read before verifyReset so the kept name is checked against the operation, not the reset
        // rules.
        const QString target = engine->TargetFilename;
        verifyReset(*engine);
        // Only the file the server wrote is left, for the caller to read.
        QCOMPARE(target, keepsTarget ? QStringLiteral("/tmp/target.written") : QString());
    }

    // Properties set by the caller must still be in place when the server runs, the reset coming
    // only afterwards.
    void serverSeesTheCallersProperties()
    {
        OneCellModel model;
        engine->Title = QStringLiteral("CPU Load");
        engine->ColumnList = QStringLiteral("0");
        QVERIFY(engine->ExportTable(model, QStringLiteral("HTML")));
        QCOMPARE(calls.seen.size(), 1);
        QCOMPARE(calls.seen.at(0).Title, QStringLiteral("CPU Load"));
        QCOMPARE(calls.seen.at(0).ColumnList, QStringLiteral("0"));
        QCOMPARE(calls.methods, QStringList{QStringLiteral("HTML")});
    }

    // Prints reach the server as exports whose method is PREVIEW when the flag is true and PRINTER
    // when it is false; a chart print takes the same route.
    void printUsesPrintMethods()
    {
        OneCellModel model;
        engine->PrintTable(model, true);
        engine->PrintTable(model, false);
        engine->PrintChart(nullptr, true);
        QCOMPARE(calls.methods,
                 (QStringList{QStringLiteral("PREVIEW"), QStringLiteral("PRINTER"), QStringLiteral("PREVIEW")}));
    }

    // Kinds 0 to 3 each pick a method from the target: a mail target, matched in any case, gets
    // MHTML, except text, which always gets TXT; a kind outside 0 to 3 gives an empty method.
    void bestExportMethod_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("method");
        QTest::newRow("table, mail") << 0 << QStringLiteral("Attachment.MAPIMAIL") << QStringLiteral("MHTML");
        QTest::newRow("table, mail lower case") << 0 << QStringLiteral("x.mapimail") << QStringLiteral("MHTML");
        QTest::newRow("table, desktop") << 0 << QStringLiteral("Desktop") << QStringLiteral("HTML");
        QTest::newRow("text, mail") << 1 << QStringLiteral("Attachment.MAPIMAIL") << QStringLiteral("TXT");
        QTest::newRow("text, clipboard") << 1 << QStringLiteral("Clipboard") << QStringLiteral("TXT");
        QTest::newRow("picture, mail") << 2 << QStringLiteral("a.MAPIMAIL") << QStringLiteral("MHTML");
        QTest::newRow("picture, content") << 2 << QStringLiteral("MailContent") << QStringLiteral("HTML");
        QTest::newRow("chart, mail") << 3 << QStringLiteral("Mail.MAPIMAIL") << QStringLiteral("MHTML");
        QTest::newRow("chart, documents") << 3 << QStringLiteral("Documents") << QStringLiteral("HTML");
        QTest::newRow("unknown kind") << 4 << QStringLiteral("Mail.MAPIMAIL") << QString();
        QTest::newRow("negative kind") << -1 << QStringLiteral("Desktop") << QString();
    }

    void bestExportMethod()
    {
        QFETCH(int, kind);
        QFETCH(QString, target);
        QFETCH(QString, method);
        QCOMPARE(ExportEngine::BestExportMethod(kind, target), method);
    }

    // A mail attachment gets MHTML as method and file format; mail content gets the HTML method
    // but an MHTML file format with SelectMethod off; the desktop gets HTML for both.
    void exportAndSendPreparesTheJob_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("fileFormat");
        QTest::addColumn<bool>("selectMethod");
        QTest::newRow("mail attachment") << QStringLiteral("Attachment.MAPIMAIL") << QStringLiteral("MHTML")
                                         << QStringLiteral("MHTML") << true;
        QTest::newRow("mail content") << QStringLiteral("mailcontent") << QStringLiteral("HTML")
                                      << QStringLiteral("MHTML") << false;
        QTest::newRow("desktop") << QStringLiteral("Desktop") << QStringLiteral("HTML") << QStringLiteral("HTML")
                                 << true;
    }

    void exportAndSendPreparesTheJob()
    {
        QFETCH(QString, target);
        QFETCH(QString, method);
        QFETCH(QString, fileFormat);
        QFETCH(bool, selectMethod);
        OneCellModel model;
        QVERIFY(engine->ExportAndSendTable(model, target));
        QCOMPARE(calls.methods, QStringList{method});
        // The first snapshot, taken at the export; the engine supplies a name ending in "Export",
        // the server adds ".written", and that written name is the one SendTo receives.
        const ExportProperties &job = calls.seen.at(0);
        QCOMPARE(job.FileFormat, fileFormat);
        QCOMPARE(job.SelectMethod, selectMethod);
        QVERIFY(job.SkipFilenameSelection);
        QVERIFY(job.Quiet);
        QVERIFY(job.TargetFilename.endsWith(QLatin1String("Export")));
        // The written file is sent, with the properties reset.
        QCOMPARE(calls.sends.size(), 1);
        QCOMPARE(calls.sends.at(0).first, job.TargetFilename + QStringLiteral(".written"));
        QCOMPARE(calls.sends.at(0).second, target);
        // The second snapshot comes from SendTo, and Quiet is false there, so the engine resets
        // between the export and the send.
        QVERIFY(!calls.seen.at(1).Quiet);
    }

    // A target the caller set is passed to the server instead of the engine's own name ending in
    // "Export".
    void exportAndSendKeepsTheCallersTarget()
    {
        engine->TargetFilename = QStringLiteral("/tmp/chart");
        QVERIFY(engine->ExportAndSendChart(nullptr, QStringLiteral("Clipboard")));
        QCOMPARE(calls.seen.at(0).TargetFilename, QStringLiteral("/tmp/chart"));
    }

    void failedExportSendsNothing()
    {
        calls.succeed = false;
        OneCellModel model;
        QVERIFY(!engine->ExportAndSendTable(model, QStringLiteral("Desktop")));
        QVERIFY(calls.sends.isEmpty());
    }

    // An empty FileFormat gives the lower-case method "txt"; "html" in any case gives MHTML for a
    // mail target and HTML elsewhere.
    void exportAndSendText_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("method");
        QTest::newRow("default") << QString() << QStringLiteral("Desktop") << QStringLiteral("txt");
        QTest::newRow("html by mail") << QStringLiteral("html") << QStringLiteral("A.MAPIMAIL")
                                      << QStringLiteral("MHTML");
        QTest::newRow("html elsewhere") << QStringLiteral("HTML") << QStringLiteral("Desktop")
                                        << QStringLiteral("HTML");
    }

    // Every text job here asks for method selection but skips the file-name dialog and runs
    // quietly.
    void exportAndSendText()
    {
        QFETCH(QString, format);
        QFETCH(QString, target);
        QFETCH(QString, method);
        engine->FileFormat = format;
        QVERIFY(engine->ExportAndSendText(QStringLiteral("x"), target));
        QCOMPARE(calls.methods, QStringList{method});
        QVERIFY(calls.seen.at(0).SelectMethod);
        QVERIFY(calls.seen.at(0).SkipFilenameSelection);
        QVERIFY(calls.seen.at(0).Quiet);
    }

    void missingServer()
    {
        // The factory reports its error through the out-parameter, and the engine shows that text
        // after "Error= " in its message.
        engine->setServerFactory([](QString *error) {
            *error = QStringLiteral("not registered");
            return std::unique_ptr<ExportServer>();
        });
        OneCellModel model;
        QVERIFY(!engine->ExportTable(model, QStringLiteral("CSV")));
        QCOMPARE(ui.texts(),
                 QStringList{QStringLiteral("Cannot start Tessaly Export Engine.\r\nYou may need to reinstall the "
                                            "Tessaly software.\r\n\r\nError= not registered")});
        QCOMPARE(ui.messages.at(0).icon, UserInterface::Icon::Exclamation);
        QCOMPARE(ui.messages.at(0).title, QStringLiteral("Mirelant"));
        // The dictionaries ask quietly.
        QVERIFY(engine->ExportMethods(0).isEmpty());
        QVERIFY(engine->SendToMethods().isEmpty());
        QCOMPARE(ui.messages.size(), 1);
    }

    // Five table methods; looking up "csv" in lower case finds the second entry's caption, and
    // MailContent finds the second send target's caption, so MethodName covers both dictionaries.
    void dictionaries()
    {
        const ExportMethodList table = engine->ExportMethods(ExportKindTable);
        QCOMPARE(table.size(), 5);
        // The main window publishes with the third method.
        QCOMPARE(table.at(2).key, QStringLiteral("HTML"));
        QCOMPARE(engine->MethodName(QStringLiteral("csv")), table.at(1).caption);
        QCOMPARE(engine->MethodName(QStringLiteral("MailContent")), engine->SendToMethods().at(1).caption);
        QVERIFY(engine->ExportMethods(ExportKindChart).contains(
            ExportMethod{QStringLiteral("SVG"), QStringLiteral("SVG Drawing (*.svg)")}));
    }

    // Nothing is shown while the server reports a printer; with zero printers one critical message
    // is shown.
    void noPrinters()
    {
        QVERIFY(!engine->NoPrinters());
        QVERIFY(ui.messages.isEmpty());
        calls.printers = 0;
        QVERIFY(engine->NoPrinters());
        QCOMPARE(ui.texts(), QStringList{QStringLiteral("You do not have a Printer installed.\r\nYou must install a "
                                                        "Printer before you can print.")});
        QCOMPARE(ui.messages.at(0).icon, UserInterface::Icon::Critical);
    }

    // instance() returns the same object on every call.
    void oneEngine() { QCOMPARE(&ExportEngine::instance(), &ExportEngine::instance()); }
};

QTEST_GUILESS_MAIN(TestExportEngine)
#include "tst_exportengine.moc"
