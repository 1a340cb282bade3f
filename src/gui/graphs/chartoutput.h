#pragma once

#include <QString>

class QChartView;
class QMenu;

// What the graph window asks of the export engine: its export and send-to
// methods as menu entries, and exporting, sending and printing a chart. The
// graph window works without one; its Export and Send To menus then say that no
// methods are installed, and so do Publish, Print and Print Preview.
class ChartOutput
{
public:
    virtual ~ChartOutput() = default;

    // The chart's names for the engine: the file name to propose, title and subtitle.
    struct Titles
    {
        QString targetFilename;
        QString title;
        QString subTitle;
    };

    // Adds one action per method to `menu`; each action's data is the method,
    // its object name `prefix` + the method.
    virtual void LoadExportsMenu(QMenu &menu, const QString &prefix) = 0;
    virtual void LoadSendToMenu(QMenu &menu, const QString &prefix) = 0;
    virtual void ExportChart(const QString &method, QChartView &chart, const Titles &titles) = 0;
    virtual void ExportAndSendChart(const QString &method, QChartView &chart, const Titles &titles) = 0;
    virtual void PrintChart(QChartView &chart, bool preview, const Titles &titles) = 0;
};
