#pragma once
// Dating the samples of the tables: the curve read from SeaSpl with its band from
// SeaSplP and SeaSplM, the samples from Samples, the results into Dated. The
// window's Calculate and `quorvane-batch date` both run what is here.
//
// The band: SeaSplP and SeaSplM, each taken at every age of SeaSpl by straight
// lines between its own rows (its first or last value before or after them);
// Lower and Upper are the smaller and the larger of the two. Where either table is
// empty (or closed) the band is the curve itself.
//
// Nothing is stored half-way: every check is made and every sample dated before a
// table is changed.
#include <string>
#include <string_view>
#include <vector>

#include "dating/sample_dating.h"
#include "platform/errors.h"

namespace quorvane::data {
class CurveTable;
class TdmSea;
} // namespace quorvane::data

namespace quorvane::dating {

namespace text {
inline constexpr const char* NoCurve = "No curve to date against: calculate the spline first";
inline constexpr const char* IncorrectMultiplier = "Incorrect value entered for Student's t multiplier";
} // namespace text

/// A refusal of the dating, with the text that says why.
class DatingError : public Error {
public:
    using Error::Error;
};

/// "The ages of SeaSpl are not increasing: rows 4 and 5 both have the age 12.5".
std::string agesNotIncreasing(const std::string& table, int row, double age);
/// "SeaSplP has no age or ratio at row 7" (rows counted from 1; also for a value that is not finite).
std::string missingCurveValue(const std::string& table, int row);
/// "The error of sample "S-3" is negative".
std::string negativeError(const std::string& sample);
/// "The error of sample "S-3" is not a number".
std::string errorNotANumber(const std::string& sample);

/// The Student's t multiplier from its text (a decimal point whatever the locale):
/// a finite number of zero or more, else DatingError(IncorrectMultiplier).
double multiplierFromText(std::string_view text);

/// The curve and its band from the three tables. Throws DatingError: NoCurve when
/// SeaSpl is closed or empty; missingCurveValue for a row of any of the three
/// without a finite Age or Ratio; agesNotIncreasing where two rows of one table
/// have the same age.
CurveBand curveFromTables(const data::CurveTable& seaSpl, const data::CurveTable& seaSplP,
                          const data::CurveTable& seaSplM);

/// The rows of Samples in their order: an empty name reads as "", an empty Ratio
/// or Error stays empty.
std::vector<Sample> samplesFromTable(const data::CurveTable& samples);

/// Checks every sample's error first (DatingError negativeError or errorNotANumber,
/// naming the first such sample), then dates each against the curve.
std::vector<DatedRow> dateSamples(const SampleDating& dating, const std::vector<Sample>& samples, double multiplier);

/// Replaces the rows of Samples or Dated, with its bound views suspended meanwhile.
/// A closed table fails before anything changes.
void replaceSamples(data::CurveTable& table, const std::vector<Sample>& samples);
void replaceDated(data::CurveTable& table, const std::vector<DatedRow>& rows);

/// What a run found, for the status bar and the command line.
struct DatingSummary {
    int samples = 0;
    int dated = 0;     ///< samples with one solution that has an age and no other solution
    int ambiguous = 0; ///< samples with more than one solution
    int bandOnly = 0;  ///< samples whose only solution is a band-only one
    int outside = 0;   ///< "outside the curve"
    int noRatio = 0;   ///< "no ratio"
};
DatingSummary summarize(const std::vector<DatedRow>& rows);
/// "12 samples: 9 dated, 1 ambiguous, 0 band only, 1 outside the curve, 1 no ratio".
std::string summaryText(const DatingSummary& summary);

struct DatingResult {
    std::vector<DatedRow> rows; ///< as Dated now holds them
    DatingSummary summary;
};

/// The multiplier from its text, the curve from SeaSpl, SeaSplP and SeaSplM, and
/// `samples` dated against it; no table changes.
DatingResult dateAgainstTables(const data::TdmSea& dm, const std::vector<Sample>& samples,
                               std::string_view multiplierText);

/// Replaces Dated by `rows`, and Samples by `samples` when `storeSamples` is set;
/// a closed table among them fails before either changes.
void storeDating(data::TdmSea& dm, const std::vector<Sample>& samples, const std::vector<DatedRow>& rows,
                 bool storeSamples);

/// The whole command on the data module: dateAgainstTables, then storeDating when
/// everything succeeded. The tables are changed in memory only; the caller saves them.
DatingResult runDating(data::TdmSea& dm, const std::vector<Sample>& samples, std::string_view multiplierText,
                       bool storeSamples);

} // namespace quorvane::dating
