/*
 * Implements ChartOutput by forwarding each menu fill, export, send and print to the one export
 * engine returned by outputEngine(). Before every job, engineFor writes the chart's file name,
 * title and subtitle onto that shared engine, so no job carries the names of the chart handled
 * before it. Each job runs under a wait cursor that the OverrideCursor guard removes when the call
 * returns.
 */
#include "gui/graphs/enginechartoutput.h"

#include "core/export/exportengine.h"
#include "gui/output/exporthook.h"
#include "gui/output/exportserver.h"
#include "gui/common/overridecursor.h"

#include <QChartView>

namespace {

// The engine with the chart's names set for the next job.
ExportEngine &engineFor(const ChartOutput::Titles &titles)
{
    ExportEngine &engine = outputEngine();
    engine.TargetFilename = titles.targetFilename;
    engine.Title = titles.title;
    engine.SubTitle = titles.subTitle;
    return engine;
}

} // namespace

void EngineChartOutput::LoadExportsMenu(QMenu &menu, const QString &prefix)
{
    ::LoadExportsMenu(outputEngine(), menu, prefix, ExportKindChart);
}

void EngineChartOutput::LoadSendToMenu(QMenu &menu, const QString &prefix)
{
    ::LoadSendToMenu(outputEngine(), menu, prefix);
}

void EngineChartOutput::ExportChart(const QString &method, QChartView &chart, const Titles &titles)
{
    const OverrideCursor wait(Qt::WaitCursor);
    engineFor(titles).ExportChart(chart.chart(), method);
}

void EngineChartOutput::ExportAndSendChart(const QString &method, QChartView &chart, const Titles &titles)
{
    const OverrideCursor wait(Qt::WaitCursor);
    engineFor(titles).ExportAndSendChart(chart.chart(), method);
}

void EngineChartOutput::PrintChart(QChartView &chart, bool preview, const Titles &titles)
{
    // A real print with no printer installed returns without doing anything; a preview still runs.
    if (!preview && outputEngine().NoPrinters())
        return;
    const OverrideCursor wait(Qt::WaitCursor);
    engineFor(titles).PrintChart(chart.chart(), preview);
}

EngineChartOutput &EngineChartOutput::instance()
{
    static EngineChartOutput output;
    return output;
}
