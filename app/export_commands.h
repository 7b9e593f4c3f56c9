#pragma once
// The curve exports without their window: which report, template and suggested name
// each of the four commands (and the export of the dated samples) uses, and the run that keeps a former output file
// when it fails. The main window's commands and quorvane-batch export both go through here.
#include "data/dm_sea.h"

#include <string>

namespace quorvane::app {

enum class ExportCurve { Spline, SplineP, SplineM, MovingAverage, DatedSamples };

struct ExportEntry {
    const char* templateFile;  ///< in the "Template path" folder
    const char* suggestedName; ///< the save dialog's file name
};

const ExportEntry& exportEntry(ExportCurve curve);

/// `RepSpline`, `RepSplP`, `RepSplM`, `RepMovAv` or `RepDated`.
xls::TXlsReport& exportReport(data::TdmSea& dm, ExportCurve curve);

/// Step 1: the report's Template is the "Template path" value followed directly by the
/// template file name (no separator is added).
void setExportTemplate(data::TdmSea& dm, ExportCurve curve, const std::string& templateFolder);

/// Steps 6 to 8: FileName is set to `outputPath` and the report runs. A former file at
/// that path is replaced by the new workbook in one step when the run succeeds and kept
/// when it fails, so the path never names a partial workbook or nothing. A folder or a
/// file the user may not write is never replaced: the run fails with the writer's text
/// for a file that may not be overwritten ("Can't write to file ...").
void runExport(data::TdmSea& dm, ExportCurve curve, const std::string& outputPath);

} // namespace quorvane::app
