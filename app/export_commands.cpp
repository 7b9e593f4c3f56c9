#include "app/export_commands.h"

#include "platform/output_file.h"

namespace quorvane::app {

namespace {

constexpr ExportEntry Exports[] = {
    {"Quorvane_Smoothed_Spline.xls", "Quorvane_Smoothed_Spline_1.xls"},
    {"Quorvane_Smoothed_SplineP.xls", "Quorvane_Smoothed_SplineP_1.xls"},
    {"Quorvane_Smoothed_SplineM.xls", "Quorvane_Smoothed_SplineM_1.xls"},
    {"Quorvane_Smoothed_MovAv.xls", "Quorvane_Smoothed_MovAv_1.xls"},
    {"Quorvane_Dated_Samples.xls", "Quorvane_Dated_Samples_1.xls"},
};

} // namespace

const ExportEntry& exportEntry(ExportCurve curve) { return Exports[static_cast<int>(curve)]; }

xls::TXlsReport& exportReport(data::TdmSea& dm, ExportCurve curve)
{
    switch (curve) {
    case ExportCurve::Spline: return dm.RepSpline;
    case ExportCurve::SplineP: return dm.RepSplP;
    case ExportCurve::SplineM: return dm.RepSplM;
    case ExportCurve::MovingAverage: return dm.RepMovAv;
    case ExportCurve::DatedSamples: break;
    }
    return dm.RepDated;
}

void setExportTemplate(data::TdmSea& dm, ExportCurve curve, const std::string& templateFolder)
{
    exportReport(dm, curve).Template = templateFolder + exportEntry(curve).templateFile;
}

void runExport(data::TdmSea& dm, ExportCurve curve, const std::string& outputPath)
{
    xls::TXlsReport& report = exportReport(dm, curve);
    report.FileName = outputPath;
    // The former file is not deleted before the run: a kill or a failed run would lose
    // it. The adapter, which never overwrites, is allowed to replace a file that could
    // be deleted, and the new workbook takes its name in one step when the save
    // succeeds. A file that could not be deleted (a folder, a file the user may not
    // write) stays, and the save fails with the writer's text for it.
    // What killed exports to this path left beside it goes first, so that a former file
    // an earlier version had moved aside is back in its place before the decision below.
    output::removeStaleFiles(outputPath);
    xls::TXLSAdapter* adapter = report.Adapter;
    struct Restore {
        xls::TXLSAdapter* adapter;
        bool before;
        ~Restore()
        {
            if (adapter)
                adapter->SetAllowOverwritingFiles(before);
        }
    } restore{adapter, adapter && adapter->AllowOverwritingFiles()};
    if (adapter && output::exists(outputPath) && output::mayReplace(outputPath))
        adapter->SetAllowOverwritingFiles(true);
    report.Run();
}

} // namespace quorvane::app
