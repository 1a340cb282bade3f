// Times the export of the device grid: 10,000 devices (every column of the
// default layout, loads filled in) to CSV, HTML and PDF through the export
// engine, and prints each time and file size.
//
// Usage: bench_export [devices] [folder]
//   devices  number of devices (default 10000)
//   folder   keep the files there, and add the other table formats, a chart
//            page and PDF, and a picture of the print preview (for a look)

#include "core/common/clock.h"
#include "core/export/exportengine.h"
#include "gui/common/gridcolumns.h"
#include "gui/mainwindow/devicegridmodel.h"
#include "gui/mainwindow/devicegridpictures.h"
#include "gui/output/exportserver.h"
#include "support/devicebench.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineSeries>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTextStream>

namespace {

// The preview as the user would see it, saved as a picture.
class PicturePreview : public ExportPrompts
{
public:
    explicit PicturePreview(QString file)
        : mFile(std::move(file))
    {}
    void preview(QPrinter &printer, const std::function<void(QPrinter *)> &paint) override
    {
        QPrintPreviewWidget widget(&printer);
        QObject::connect(&widget, &QPrintPreviewWidget::paintRequested, &widget, paint);
        // The fixed 900 by 1200 size sets the size of the saved picture, and FitInView scales the
        // page to fit inside it.
        widget.resize(900, 1200);
        widget.setZoomMode(QPrintPreviewWidget::FitInView);
        widget.show();
        widget.updatePreview();
        // Runs pending events once, after the widget is shown and asked to update, and before its
        // picture is taken.
        QApplication::processEvents();
        widget.grab().save(mFile);
    }

private:
    // Path of the picture; the save call picks the image format from its suffix, here .png.
    QString mFile;
};

} // namespace

int main(int argc, char *argv[])
{
    // An already set platform is kept; otherwise the offscreen platform lets the bench run without
    // a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    // A device count that is not a number parses as 0, which gives an empty grid.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    // An empty path means only CSV, HTML and PDF are timed, into the environment's scratch folder.
    const QString keep = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : QString();
    QTextStream out(stdout);

    TestEnvironment env;
    DeviceBench bench(env);
    // All inserts and the update share one transaction and are committed together.
    bench.db().transaction();
    for (int i = 0; i < count; ++i) {
        bench.insertRow(DEVICETYPE_FOUNDRY_ROUTER,
                        QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256),
                        QStringLiteral("public"), QStringLiteral("Foundry Networks"), 1);
    }
    // Every cell gets trailing spaces, and the texts carry commas, angle brackets and both quote
    // kinds, so each format has to deal with them.
    bench.exec(QStringLiteral("Update NetDevices Set SysName = 'switch-' || NetDeviceID || ' ', "
                              "SysDescr = 'Foundry Networks, Inc. FastIron <Edge> \"X448\" ', "
                              "SysContact = 'noc@example.net ', SysLocation = 'Rack 1, Row 2 '"));
    bench.db().commit();
    // Refresh comes after the commit so the collection reads the finished rows.
    bench.devices().Refresh();
    QList<NetDevice *> devices;
    int i = 0;
    for (NetDevice *device : bench.devices()) {
        // Loads spread over 0 to 100: i = 3 gives 111 % 101 = 10.
        DeviceBench::feedLoad(device, (i++ * 37) % 101);
        devices << device;
    }
    DeviceGridPictures pictures;
    DeviceGridModel model(pictures);
    // The columns of the default layout, read from the settings.
    model.setColumns(GridColumns::parseColumns(bench.settings.Columns()));
    model.fillDevices(devices);
    out << model.rowCount() << " devices, " << model.columnCount() << " columns\n";

    const QString folder = keep.isEmpty() ? env.path(QStringLiteral("export")) : keep;
    QDir().mkpath(folder);
    ExportEngine &engine = outputEngine();
    const QStringList methods = keep.isEmpty()
                                    ? QStringList{QStringLiteral("CSV"), QStringLiteral("HTML"), QStringLiteral("PDF")}
                                    : QStringList{QStringLiteral("CSV"), QStringLiteral("HTML"), QStringLiteral("PDF"),
                                                  QStringLiteral("TXT"), QStringLiteral("MHTML")};
    const QString title = QStringLiteral("CPU Load at ") + Clock::now().toString(QStringLiteral("d/M/yyyy hh:mm AP"));
    for (const QString &method : methods) {
        // Set again on every pass; the size printed is that of whatever TargetFilename names once
        // the export returns.
        engine.TargetFilename = folder + QStringLiteral("/CPU-Load");
        engine.SkipFilenameSelection = true;
        engine.Title = title;
        QElapsedTimer timer;
        timer.start();
        // Only the export call is timed, not the setup of the engine.
        const bool done = engine.ExportTable(model, method);
        const qint64 elapsed = timer.elapsed();
        // Sizes are whole KiB, rounded down; a missing file shows as 0.
        out << qSetFieldWidth(6) << method << qSetFieldWidth(0) << ": " << (done ? "" : "FAILED ") << elapsed
            << " ms, " << QFileInfo(engine.TargetFilename).size() / 1024 << " KiB\n";
        out.flush();
    }
    if (keep.isEmpty())
        return 0;

    // For a look: every column of the grid (wider than the page), the grid's
    // print preview, and a chart as page and PDF.
    QList<int> everyColumn;
    // Column ids 0 to 19, all shown at once.
    for (int id = 0; id < 20; ++id)
        everyColumn << id;
    model.setColumns(everyColumn);
    // The rows are filled again after each change of columns.
    model.fillDevices(devices);
    engine.TargetFilename = folder + QStringLiteral("/all-columns");
    engine.SkipFilenameSelection = true;
    engine.Title = title;
    engine.ExportTable(model, QStringLiteral("PDF"));
    // Back to the default layout for the print preview.
    model.setColumns(GridColumns::parseColumns(bench.settings.Columns()));
    model.fillDevices(devices);

    PicturePreview preview(folder + QStringLiteral("/preview.png"));
    // From here the engine's print preview goes to PicturePreview, which saves it as a picture.
    WidgetExportServer::setPrompts(&preview);
    engine.Title = title;
    engine.PrintTable(model, true);
    QChartView view;
    // addSeries hands the series to the chart, which then owns it.
    auto *series = new QLineSeries;
    series->setName(QStringLiteral("% CPU Load"));
    // Values stay within 20 to 79; hour 2 gives 20 + 74 % 60 = 34.
    for (int hour = 0; hour < 24; ++hour)
        series->append(hour, 20 + (hour * 37) % 60);
    view.chart()->addSeries(series);
    // Axes are made after the series is added so they fit its range.
    view.chart()->createDefaultAxes();
    view.chart()->setTitle(QStringLiteral("switch-1 <Edge> today"));
    view.resize(640, 400);
    view.show();
    QApplication::processEvents();
    for (const QString &method : {QStringLiteral("HTML"), QStringLiteral("PDF"), QStringLiteral("SVG")}) {
        engine.TargetFilename = folder + QStringLiteral("/chart");
        engine.SkipFilenameSelection = true;
        engine.Title = view.chart()->title();
        engine.ExportChart(view.chart(), method);
    }
    // Cleared before the preview object goes out of scope.
    WidgetExportServer::setPrompts(nullptr);
    out << "files in " << folder << "\n";
    return 0;
}
