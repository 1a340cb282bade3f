#pragma once

#include "gui/graphs/chartoutput.h"

// The graph window's exports, sends and prints through the program's export
// engine.
class EngineChartOutput : public ChartOutput
{
public:
    void LoadExportsMenu(QMenu &menu, const QString &prefix) override;
    void LoadSendToMenu(QMenu &menu, const QString &prefix) override;
    void ExportChart(const QString &method, QChartView &chart, const Titles &titles) override;
    void ExportAndSendChart(const QString &method, QChartView &chart, const Titles &titles) override;
    void PrintChart(QChartView &chart, bool preview, const Titles &titles) override;

    // The one instance the graph windows share.
    static EngineChartOutput &instance();
};
