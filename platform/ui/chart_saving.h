#pragma once
// Saving a chart to a file: a PNG picture, or an SVG or PDF drawing made of lines,
// markers and text (no picture inside), the kind told by the file's extension. The
// file is drawn at a size in screen pixels, laid out as the chart would be in a
// window of that size, with a line under the title that says how its curves were
// made (ChartNote). The file is written beside its target and takes its name only
// when whole.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

#include "platform/errors.h"

class QWidget;

namespace quorvane::ui {

class DBChart;

enum class ChartFormat { Png, Svg, Pdf };

namespace text {
inline constexpr const char* ChartFileKinds = "A graph is saved as a .png, .svg or .pdf file";
}

/// The kind of file `path` names by its extension (in any case), or nullopt.
std::optional<ChartFormat> chartFormatOf(const QString& path);

/// The bytes of the file: `chart` drawn at `size` pixels with `note` under its
/// title. The chart on the screen is left as it was.
QByteArray renderChart(DBChart& chart, ChartFormat format, QSize size, const QString& note = {});

/// Writes `chart` to `path` in the kind its extension names, replacing a file
/// there. Throws Error(ChartFileKinds) for another extension, and
/// output::OutputFileError when the file cannot be written (nothing changes then).
void saveChart(DBChart& chart, const QString& path, QSize size, const QString& note = {});

/// Save Graph: asks for the file (PNG, SVG or PDF, starting in `folder`) and the
/// size (the chart's size on the screen offered), and saves the chart there.
/// Returns the file saved; nullopt when a question was cancelled or the name has
/// another extension (said in a warning).
std::optional<QString> saveChartAs(QWidget* parent, DBChart& chart, const QString& note, const QString& folder);

} // namespace quorvane::ui
