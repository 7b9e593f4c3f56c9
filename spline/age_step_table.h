#pragma once
// The spline curves on a regular age step, as reference curves are published and
// looked up: Age, the central curve, the -95% and +95% curves and the first
// derivative of the central curve at From, From + step, ... up to To.
//
// The values are those of the splines themselves, not of the sampled rows: each
// curve is fitted again from the averaged points SeaRawAv with the parameters it
// was made with (the precision S its rows keep, the t multiplier of the settings;
// the envelopes are the fits to Ratio +/- t x Error, as the spline run fits them),
// and evaluated at each age. Before a curve is used, the new fit is checked against
// every row of its table at that row's own age: a table that the stored parameters
// do not reproduce (the settings changed since, the averaged points were edited)
// is refused rather than replaced by another curve. Ages outside the averaged
// points' range are left out: the spline is a straight line there, not a fit.
#include <optional>
#include <string>
#include <vector>

#include "spline/curve_parameters.h"

namespace quorvane {

class SettingsStore;

namespace data {
class TdmSea;
}

namespace text {
inline constexpr const char* NoCentralCurve = "No central curve calculated yet";
inline constexpr const char* StepNotPositive = "The age step must be a positive number";
inline constexpr const char* FromAfterTo = "The first age of the table lies after its last age";
inline constexpr const char* NoAgeInRange = "No age of the table lies within the ages of the averaged points";
inline constexpr const char* TooManyAges = "The age step gives more than 1000000 ages: choose a larger step";
inline constexpr const char* CurveNotReproduced =
    "The %s curve does not follow from the averaged points and the parameters stored with it: calculate the spline "
    "again";
} // namespace text

/// The ages of the table: every `step` from `from` up to `to`. Without `from`, the
/// first multiple of the step at or after the first averaged age; without `to`, the
/// last averaged age.
struct AgeStep {
    double step = 0.0;
    std::optional<double> from, to;
};

struct AgeStepRow {
    double age = 0.0;
    double ratio = 0.0;
    std::optional<double> lower, upper; ///< -95% and +95%, where those curves were calculated
    double yPrime = 0.0;                ///< x 10^4, as the YPrime field of the curve tables
};

struct AgeStepTable {
    SplineCurvesDescription parameters;
    double from = 0.0, to = 0.0, step = 0.0;
    double firstAveragedAge = 0.0, lastAveragedAge = 0.0;
    std::vector<AgeStepRow> rows;
};

/// At most this many ages are taken.
inline constexpr int MaxAgeStepRows = 1000000;

/// The table from the open tables SeaRawAv, SeaSpl, SeaSplP and SeaSplM and the
/// settings. Throws Error for a step that is not positive and finite, From after
/// To, too many ages, no age within the averaged points' range, no central
/// curve, or a curve its parameters do not reproduce; the fits use the work area
/// (as the spline run does).
AgeStepTable ageStepTable(data::TdmSea& tables, const SettingsStore& settings, const AgeStep& step);

/// The table as CSV: lines beginning with "#" that name the parameters of the fit,
/// then "Age,Ratio,Lower,Upper,YPrime" and one line per age, each number in the
/// fewest digits that read back exactly (decimal point), a curve not calculated
/// left empty.
std::string ageStepCsv(const AgeStepTable& table);

} // namespace quorvane
