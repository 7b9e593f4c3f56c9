#include "spline/smooth_spline.h"

#include <algorithm>
#include <string_view>

#include "data/dm_sea.h"
#include "platform/fpcheck.h"
#include "spline/curve_parameters.h"
#include "spline/spline_values.h"
#include "work/nspl.h"

namespace quorvane {

namespace {

data::CurveTable* targetTable(data::TdmSea& dm, std::string_view name)
{
    if (name == "SeaSpl")
        return &dm.cdsSeaSpl;
    if (name == "SeaSplP")
        return &dm.cdsSeaSplP;
    if (name == "SeaSplM")
        return &dm.cdsSeaSplM;
    return nullptr;
}

} // namespace

SmoothSpline::SmoothSpline(data::TdmSea& tables, StatusSink& status, char decimalPoint)
    : tables_(tables), status_(status), decimalPoint_(decimalPoint)
{
}

void SmoothSpline::operator()(const WorkArray& xArray, const WorkArray& yArray, const WorkArray& dyArray, int N,
                              double S)
{
    static constexpr const char* loopTexts[] = {text::SplineFirstLoop,   text::SplineSecondLoop, text::SplineThirdLoop,
                                                text::SplineFourthLoop,  text::SplineFifthLoop,  text::SplineSixthLoop,
                                                text::SplineSeventhLoop, text::SplineEighthLoop};
    fit_ = SplineFit{};
    // Steps 1 to 11: the fit, each loop reported in panel 1 as it ends.
    SplineCore core(xArray, yArray, dyArray, N);
    // The loops follow each other within milliseconds: their texts are progress,
    // painted now and then, the last one with the next stage's text.
    fit_ = core.fitForS(S, [this](int loop) { status_.setProgressText(1, loopTexts[loop - 1]); });

    // Steps 13 to 18: the texts of the MSWD (step 17) are painted with "Complete"
    // (step 18), in one repaint; the sampling sets none.
    StatusGroup ending(status_);
    {
        // The three curve tables redraw once, when the sampling ends however it ends.
        data::ControlsPause pause{&tables_.cdsSeaSpl, &tables_.cdsSeaSplM, &tables_.cdsSeaSplP};
        sample(core, N, S);
        if (splineValues().TargetTable == "SeaSpl")
            measureMswd(dyArray);
    }
    status_.setPanelText(1, text::SplineComplete);
}

void SmoothSpline::sample(const SplineCore& core, int N, double S)
{
    // Step 13, on the polynomials the fit left (the spacing the fit used).
    const SplineValues& values = splineValues();
    const int perInterval = N > 0 ? NSpl() / N : 0;
    data::CurveTable* target = targetTable(tables_, values.TargetTable);
    const double errorValue = values.WMult * values.WConst;
    int fAge = 0, fRatio = 0, fError = 0, fYPrime = 0, fS = 0;
    if (target) {
        fAge = target->field("Age");
        fRatio = target->field("Ratio");
        fError = target->field("Error");
        fYPrime = target->field("YPrime");
        fS = target->field("S");
    }
    const double* x = core.ages().data();
    for (int j = 1; j <= N - 1; ++j) {
        const double hj = core.spacing(j);
        for (int k = 0; k < perInterval; ++k) {
            const double dx = k * 1.0 * hj / perInterval;
            const double age = x[j] + dx;
            const double ratio = SplineCore::valueOnInterval(j, dx);
            const double yPrime = SplineCore::slopeOnInterval(j, dx) * 10000;
            fp::check();
            if (!target)
                continue;
            target->append();
            target->setFloat(fAge, age);
            target->setFloat(fRatio, ratio);
            target->setFloat(fError, errorValue);
            target->setFloat(fYPrime, yPrime);
            target->setFloat(fS, S);
            target->post();
            fp::clear(); // only the arithmetic above may stop the run, not the table's
        }
    }
}

void SmoothSpline::measureMswd(const WorkArray& dy)
{
    // Steps 14 to 17, on SeaRawAv and the curve just sampled into SeaSpl.
    const MswdMeasure m = quorvane::measureMswd(tables_.cdsSeaRawAv, tables_.cdsSeaSpl, [&dy](int i) { return dy[i]; });
    fit_.mswd = m.mswd;
    fit_.mswdCount = m.count;
    status_.setPanelText(4, text::MswdPrefix + data::formatDisplay(m.mswd, "####0.000", decimalPoint_));
    status_.setPanelText(2, text::MswdCountPrefix + std::to_string(m.count));
}

} // namespace quorvane
