#pragma once
// How the spline curves in the tables were made: the Student's t multiplier, the
// minimum standard deviation and the bin width as the last Calculate stored them
// in the settings, the precision S that each curve keeps in its rows, the number of
// averaged points and their MSWD about the central curve. A printed or saved chart
// states them under its title; a curve table on a regular age step opens with them.
//
// The tables keep S and Error (= t multiplier x minimum standard deviation) in every
// curve row, but not the two factors: those come from the settings. The moving
// average and the dating store the t multiplier too, so the settings are checked
// against the central curve's Error before they are said to be its parameters.
#include <functional>
#include <optional>
#include <string>

#include "platform/decimal_text.h" // shortestDecimal, in which the numbers are stated

namespace quorvane {

class SettingsStore;

namespace data {
class CurveTable;
class TdmSea;
} // namespace data

/// The MSWD of the averaged points about a sampled curve, and how many points it counts.
struct MswdMeasure {
    double mswd = 0.0;
    int count = 0;
};

/// Steps 14 to 17 of the solver on the tables as they stand: the averaged points in
/// Age order up to the last age of the curve (at least one), each compared with the
/// curve row of exactly its age or, where there is none, the row compared last (the
/// curve's last row at first); `dy(i)` is the weight of the i-th point (1-based).
/// Moves no cursor. Throws FloatingPointError for a dy of 0 and for a single point.
MswdMeasure measureMswd(const data::CurveTable& averaged, const data::CurveTable& curve,
                        const std::function<double(int)>& dy);

struct SplineCurvesDescription {
    double tMultiplier = 0.0; ///< "Students t multiplier", as the calculations read it
    double minimumSd = 0.0;   ///< "Minimum uncertainty"
    double binWidth = 0.0;    ///< "Age range to average"
    /// False when the central curve's rows carry an Error other than t multiplier x
    /// minimum standard deviation: the settings changed since it was calculated.
    bool settingsMatchCurve = true;
    int averagedPoints = 0;
    /// False when SeaRawAv is closed (a window that does not load it): the number of
    /// averaged points and their MSWD are then unknown, and the line leaves them out.
    bool averagedOpen = true;
    /// S of each curve's rows; nothing for a curve without rows.
    std::optional<double> centralS, plusS, minusS;
    /// About the central curve, where it has rows and the settings match it.
    std::optional<MswdMeasure> mswd;

    bool hasCurve() const { return centralS || plusS || minusS; }
};

/// Reads the description from the open tables SeaRawAv, SeaSpl, SeaSplP and SeaSplM
/// (a closed table counts as empty) and the settings.
SplineCurvesDescription describeSplineCurves(const data::TdmSea& tables, const SettingsStore& settings);

/// One line for a chart: "S = 0.8; Student's t multiplier = 1.96; minimum standard
/// deviation = 0.00001; bin width = 0.5; 131 averaged points; MSWD = 1.023", numbers
/// with `decimalPoint`. Empty when no curve has rows.
std::string splineParameterLine(const SplineCurvesDescription& d, char decimalPoint);

} // namespace quorvane
