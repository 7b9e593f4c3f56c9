#include "spline/age_step_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "app/settings/settings_store.h"
#include "data/dm_sea.h"
#include "platform/errors.h"
#include "spline/spline_core.h"
#include "spline/spline_run.h"
#include "work/fill_from_table.h"
#include "work/parameter_text.h"

namespace quorvane {

namespace {

/// A double as the decimal it was read from: mantissa x 10^exponent, the
/// mantissa the shortest digits that read back as the same double.
struct Decimal {
    std::int64_t mantissa = 0;
    int exponent = 0;
};

std::optional<Decimal> decimalOf(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string s(buf, res.ptr); // "-1.2345e-05"
    const std::size_t e = s.find('e');
    Decimal d;
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] >= '0' && s[i] <= '9')
            digits += s[i];
    if (digits.size() > 17)
        return std::nullopt;
    d.mantissa = std::stoll(digits) * (s[0] == '-' ? -1 : 1);
    d.exponent = std::atoi(s.c_str() + e + 1) - static_cast<int>(digits.size() - 1);
    return d;
}

constexpr std::int64_t ExactIntegers = std::int64_t{1} << 53;

/// 10^k for 0 <= k <= 22, all exact doubles.
double powerOfTen(int k)
{
    double p = 1.0;
    for (int i = 0; i < k; ++i)
        p *= 10.0;
    return p;
}

/// The ages from + i x step. Where both read as short decimals, each age is the
/// double nearest to the decimal from + i x step (0.1 + 2 x 0.1 is 0.3, not
/// 0.30000000000000004), so the table's ages print as typed; otherwise the plain
/// double arithmetic.
class AgeSequence {
public:
    AgeSequence(double from, double step) : from_(from), step_(step)
    {
        const auto f = decimalOf(from), s = decimalOf(step);
        if (!f || !s)
            return;
        const int e = std::min(f->exponent, s->exponent);
        std::int64_t fm = 0, sm = 0;
        if (!scaled(f->mantissa, f->exponent - e, fm) || !scaled(s->mantissa, s->exponent - e, sm) || e < -22 ||
            e > 22 || fm <= -ExactIntegers || fm >= ExactIntegers || sm <= 0 || sm >= ExactIntegers)
            return;
        fromUnits_ = fm;
        stepUnits_ = sm;
        exponent_ = e;
        decimal_ = true;
    }

    double at(std::int64_t i) const
    {
        std::int64_t product = 0, units = 0;
        if (decimal_ && !__builtin_mul_overflow(i, stepUnits_, &product) &&
            !__builtin_add_overflow(fromUnits_, product, &units) && units > -ExactIntegers && units < ExactIntegers) {
            // One rounding of an exact quotient or product: the nearest double.
            const double u = static_cast<double>(units);
            return exponent_ < 0 ? u / powerOfTen(-exponent_) : u * powerOfTen(exponent_);
        }
        return from_ + static_cast<double>(i) * step_;
    }

private:
    /// m x 10^k in `out`, false where it overflows.
    static bool scaled(std::int64_t m, int k, std::int64_t& out)
    {
        for (int i = 0; i < k; ++i)
            if (__builtin_mul_overflow(m, std::int64_t{10}, &m))
                return false;
        out = m;
        return true;
    }

    double from_, step_;
    std::int64_t fromUnits_ = 0, stepUnits_ = 0;
    int exponent_ = 0;
    bool decimal_ = false;
};

/// The smallest i >= 0 with at(i) >= age (ages grow with i).
std::int64_t firstAtOrAfter(const AgeSequence& seq, double from, double step, double age)
{
    auto i = static_cast<std::int64_t>(std::max(0.0, std::ceil((age - from) / step)));
    while (i > 0 && seq.at(i - 1) >= age)
        --i;
    while (seq.at(i) < age)
        ++i;
    return i;
}

/// The largest i with at(i) <= age, or -1.
std::int64_t lastAtOrBefore(const AgeSequence& seq, double from, double step, double age)
{
    if (seq.at(0) > age)
        return -1;
    auto i = static_cast<std::int64_t>(std::floor((age - from) / step));
    i = std::max<std::int64_t>(i, 0);
    while (seq.at(i) > age)
        --i;
    while (seq.at(i + 1) <= age)
        ++i;
    return i;
}

/// A curve fitted again from the points in the work area. The new fit must give
/// every row of `table` at that row's own age: the ages are the fit's own, so the
/// values agree but for the rounding of an age into its row (far below 1e-9 of
/// the curve's size); a change of S, of the t multiplier or of one averaged
/// point moves the curve by much more.
void fitAndCheck(SplineCore& core, double S, const data::CurveTable& table, const char* curveName)
{
    core.fitForS(S);
    const int rows = table.rowCount();
    const int fAge = table.field("Age"), fRatio = table.field("Ratio");
    double scale = 0.0;
    for (int r = 0; r < rows; ++r)
        scale = std::max(scale, std::fabs(table.value(r, fRatio)));
    const double tolerance = 1e-9 * scale;
    for (int r = 0; r < rows; ++r) {
        const double expected = table.value(r, fRatio);
        const double got = core.value(table.value(r, fAge));
        if (!(std::fabs(got - expected) <= tolerance))
            throw Error(format(text::CurveNotReproduced, curveName));
    }
}

std::string csvNumber(double v) { return shortestDecimal(v, '.'); }

} // namespace

AgeStepTable ageStepTable(data::TdmSea& tables, const SettingsStore& settings, const AgeStep& step)
{
    if (!(step.step > 0.0) || !std::isfinite(step.step))
        throw Error(text::StepNotPositive);
    AgeStepTable table;
    table.parameters = describeSplineCurves(tables, settings);
    const SplineCurvesDescription& d = table.parameters;
    if (!d.centralS)
        throw Error(text::NoCentralCurve);
    // The rows keep Error = t multiplier x minimum standard deviation: other
    // settings than those of the curve cannot be said to be its parameters.
    if (!d.settingsMatchCurve)
        throw Error(format(text::CurveNotReproduced, "central"));

    // The points as the spline run loads them (its step 6), and its envelopes.
    data::CurveTable& averaged = tables.cdsSeaRawAv;
    WorkArrays& w = workArrays();
    const int N = averaged.isOpen() ? fillFromTable(averaged, {{averaged.field("Age"), &w.X},
                                                               {averaged.field("Ratio"), &w.Y},
                                                               {averaged.field("Error"), &w.E0}})
                                    : 0;
    if (N >= MaxPoints)
        throw Error(text::TooManyAveragedPoints);
    // One averaged point gives no curve row: rows found with it are another fit's.
    if (N < 2)
        throw Error(format(text::CurveNotReproduced, "central"));
    const double WMult = d.tMultiplier;
    for (int i = 1; i <= N; ++i)
        w.E[i] = w.E0[i] * WMult;
    table.firstAveragedAge = w.X[1];
    table.lastAveragedAge = w.X[N];

    // The ages: From, From + step, ... up to To, within the averaged points' range.
    table.step = step.step;
    if (step.from) {
        table.from = *step.from;
    } else {
        // The first multiple of the step at or after the first averaged age.
        const AgeSequence multiples(0.0, step.step);
        const double k = std::ceil(table.firstAveragedAge / step.step);
        if (std::fabs(k) >= 9e15)
            throw Error(text::TooManyAges);
        auto i = static_cast<std::int64_t>(k);
        while (multiples.at(i - 1) >= table.firstAveragedAge)
            --i;
        while (multiples.at(i) < table.firstAveragedAge)
            ++i;
        table.from = multiples.at(i);
    }
    table.to = step.to ? *step.to : table.lastAveragedAge;
    if (!std::isfinite(table.from) || !std::isfinite(table.to))
        throw Error(text::StepNotPositive);
    if (table.from > table.to)
        throw Error(text::FromAfterTo);

    const AgeSequence ages(table.from, step.step);
    const double lowAge = std::max(table.from, table.firstAveragedAge);
    const double highAge = std::min(table.to, table.lastAveragedAge);
    std::vector<double> ageList;
    if (lowAge <= highAge) {
        // Counted before a row is made; indices stay far below 2^53.
        if ((highAge - lowAge) / step.step > MaxAgeStepRows + 1.0 || (highAge - table.from) / step.step > 1e15)
            throw Error(text::TooManyAges);
        const std::int64_t first = firstAtOrAfter(ages, table.from, step.step, lowAge);
        const std::int64_t last = lastAtOrBefore(ages, table.from, step.step, highAge);
        if (last - first + 1 > MaxAgeStepRows)
            throw Error(text::TooManyAges);
        for (std::int64_t i = first; i <= last; ++i)
            ageList.push_back(ages.at(i));
    }
    if (ageList.empty())
        throw Error(text::NoAgeInRange);
    table.rows.resize(ageList.size());
    for (std::size_t r = 0; r < ageList.size(); ++r)
        table.rows[r].age = ageList[r];

    // Each curve is fitted, checked against its rows and evaluated before the
    // next fit overwrites the coefficients in the work area.
    SplineCore central(w.X, w.Y, w.E, N);
    fitAndCheck(central, *d.centralS, tables.cdsSeaSpl, "central");
    for (AgeStepRow& row : table.rows) {
        row.ratio = central.value(row.age);
        row.yPrime = central.slope(row.age) * 10000;
    }
    if (d.plusS) {
        for (int i = 1; i <= N; ++i)
            w.YEnv[i] = w.Y[i] + WMult * w.E0[i];
        SplineCore plus(w.X, w.YEnv, w.E, N);
        fitAndCheck(plus, *d.plusS, tables.cdsSeaSplP, "+95%");
        for (AgeStepRow& row : table.rows)
            row.upper = plus.value(row.age);
    }
    if (d.minusS) {
        for (int i = 1; i <= N; ++i)
            w.YEnv[i] = w.Y[i] - WMult * w.E0[i];
        SplineCore minus(w.X, w.YEnv, w.E, N);
        fitAndCheck(minus, *d.minusS, tables.cdsSeaSplM, "-95%");
        for (AgeStepRow& row : table.rows)
            row.lower = minus.value(row.age);
    }
    return table;
}

std::string ageStepCsv(const AgeStepTable& table)
{
    const SplineCurvesDescription& d = table.parameters;
    std::string out = "# Spline curves of the averaged points on a regular age step\n";
    const auto line = [&out](const std::string& name, const std::string& value) {
        out += "# " + name + " = " + value + "\n";
    };
    if (d.centralS)
        line("S", csvNumber(*d.centralS));
    if (d.plusS)
        line("S of +95%", csvNumber(*d.plusS));
    if (d.minusS)
        line("S of -95%", csvNumber(*d.minusS));
    line("Student's t multiplier", csvNumber(d.tMultiplier));
    line("Minimum standard deviation", csvNumber(d.minimumSd));
    line("Bin width", csvNumber(d.binWidth));
    line("Averaged points", std::to_string(d.averagedPoints) + ", ages " + csvNumber(table.firstAveragedAge) + " to " +
                                csvNumber(table.lastAveragedAge));
    if (d.mswd)
        line("MSWD", data::formatDisplay(d.mswd->mswd, "####0.000", '.') + " over " + std::to_string(d.mswd->count) +
                         " points");
    out += "# Ages from " + csvNumber(table.from) + " to " + csvNumber(table.to) + " every " + csvNumber(table.step) +
           "\n";
    out += "# Lower and Upper: the -95% and +95% curves; YPrime: the first derivative of Ratio x 10^4\n";
    out += "Age,Ratio,Lower,Upper,YPrime\n";
    out.reserve(out.size() + table.rows.size() * 96);
    for (const AgeStepRow& r : table.rows) {
        out += csvNumber(r.age);
        out += ',';
        out += csvNumber(r.ratio);
        out += ',';
        if (r.lower)
            out += csvNumber(*r.lower);
        out += ',';
        if (r.upper)
            out += csvNumber(*r.upper);
        out += ',';
        out += csvNumber(r.yPrime);
        out += '\n';
    }
    return out;
}

} // namespace quorvane
