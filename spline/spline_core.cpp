#include "spline/spline_core.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/fpcheck.h"

namespace quorvane {

namespace {

// Every age spacing of the solver and of its curve is shifted by 1e-7, so two
// equal ages give -1e-7 and only ages exactly 1e-7 apart give a zero spacing.
inline double spacingOf(const double* x, int i) { return (x[i + 1] - x[i]) - 1e-7; }

/// The degrees of freedom from the two traces of Z = B^-1 over the same bands:
/// tau = trace(Q'D^2 Q Z) and tauT = trace(T Z). Since p Q'D^2 Q Z = (B - T) Z =
/// I - T Z, N - edf = p tau = (N - 2) - tauT. Each form loses digits where the
/// other keeps them: p tau by cancellation inside the trace when p is large (the
/// second differences of a smooth Z), (N - 2) - tauT when the fit is close to
/// interpolating. `chi2PerP2` is sum (v_i / sigma_i)^2.
void setDegrees(SplineStatistics& st, double p, double tau, double tauT, double chi2PerP2)
{
    const double N = st.n;
    const double viaTau = p * tau;
    if (viaTau <= 0.5 * (N - 2)) {
        st.residualDof = viaTau;
        st.edf = N - viaTau;
        st.gcv = N * chi2PerP2 / (tau * tau); // N chi2 / (p tau)^2, finite at p = 0
    } else {
        st.residualDof = (N - 2) - tauT;
        st.edf = 2 + tauT;
        st.gcv = N * (p * p * chi2PerP2) / (st.residualDof * st.residualDof);
    }
}

/// The end of a loop: its arithmetic must not have failed before it is
/// reported; whatever the report does to the flags is not the calculation's.
void loopDone(const SplineCore::StepHook* hook, int loop)
{
    fp::check();
    if (hook && *hook)
        (*hook)(loop);
    fp::clear();
}

} // namespace

SplineCore::SplineCore(const WorkArray& x, const WorkArray& y, const WorkArray& dy, int n)
    : x_(x), y_(y), dy_(dy), n_(n)
{
}

double SplineCore::spacing(int j) const { return spacingOf(x_.data(), j); }

void SplineCore::setUp() { setUp(nullptr); }

void SplineCore::setUp(const StepHook* hook)
{
    // Step 1, but s and p: the checked writes stop a set-up of N = MaxPoints
    // here, as slot N + 1 is beyond the work area. Every slot below lies in
    // 0 .. max(N + 1, 2).
    WorkArrays& w = workArrays();
    const int N = n_;
    w.r[0] = 0.0;
    w.r[1] = 0.0;
    w.u[0] = 0.0;
    w.u[1] = 0.0;
    w.u[N] = 0.0;
    w.u[N + 1] = 0.0;
    w.r1[N] = 0.0;
    w.r2[N] = 0.0;
    w.r2[N + 1] = 0.0;
    WorkArray::checkSlot(std::max(N + 1, 2));

    const double* x = x_.data();
    const double* y = y_.data();
    const double* dy = dy_.data();
    double* t = w.t.data();
    double* t1 = w.t1.data();
    double* r = w.r.data();
    double* r1 = w.r1.data();
    double* r2 = w.r2.data();
    double* a = w.a.data();
    double* b = w.b.data();
    double* c = w.c.data();
    double* d = w.d.data();

    // Step 2: every spacing is a divisor here, so a zero spacing stops the run
    // in this step with the error of its division (x/0 or 0/0).
    double e = 0.0;
    double f = 0.0;
    double g = 0.0;
    double h = spacingOf(x, 1);
    f = fp::divide(y[2] - y[1], h);
    for (int i = 2; i <= N - 1; ++i) {
        g = h;
        h = spacingOf(x, i);
        e = f;
        f = fp::divide(y[i + 1] - y[i], h);
        a[i] = f - e;
        t[i] = 2 * (g + h) / 3;
        t1[i] = h / 3;
        r2[i] = fp::divide(dy[i - 1], g);
        r[i] = fp::divide(dy[i + 1], h);
        r1[i] = fp::divide(-dy[i], g) - fp::divide(dy[i], h);
    }
    loopDone(hook, 1);

    // Step 3: the band of Q'D^2 Q.
    for (int i = 2; i <= N - 1; ++i) {
        b[i] = r[i] * r[i] + r1[i] * r1[i] + r2[i] * r2[i];
        c[i] = r[i] * r1[i + 1] + r1[i] * r2[i + 1];
        d[i] = r[i] * r2[i + 2];
    }
    loopDone(hook, 2);
}

double SplineCore::pass(double p, const StepHook* hook)
{
    WorkArrays& w = workArrays();
    const int N = n_;
    const double* x = x_.data();
    const double* dy = dy_.data();
    const double* t = w.t.data();
    const double* t1 = w.t1.data();
    double* r = w.r.data();
    double* r1 = w.r1.data();
    double* r2 = w.r2.data();
    const double* a = w.a.data();
    const double* b = w.b.data();
    const double* c = w.c.data();
    const double* d = w.d.data();
    double* u = w.u.data();
    double* v = w.v.data();

    // Step 4: factorise (p Q'D^2 Q + T) and solve forward.
    double f = 0.0;
    double g = 0.0;
    double h = 0.0;
    for (int i = 2; i <= N - 1; ++i) {
        r1[i - 1] = f * r[i - 1];
        r2[i - 2] = g * r[i - 2];
        const double pivot = p * b[i] + t[i] - f * r1[i - 1] - g * r2[i - 2];
        r[i] = pivot == 0.0 ? 1e-10 : 1.0 / pivot;
        u[i] = a[i] - r1[i - 1] * u[i - 1] - r2[i - 2] * u[i - 2];
        f = p * c[i] + t1[i] - h * r1[i - 1];
        g = h;
        h = d[i] * p;
    }
    loopDone(hook, 3);

    // Step 5: back substitution.
    for (int i = N - 1; i >= 2; --i)
        u[i] = r[i] * u[i] - r1[i] * u[i + 1] - r2[i] * u[i + 2];
    loopDone(hook, 4);

    // Step 6: v = D^2 Q u and e = u'Q'D^2 Q u.
    double e = 0.0;
    h = 0.0;
    for (int i = 1; i <= N - 1; ++i) {
        g = h;
        h = (u[i + 1] - u[i]) / spacingOf(x, i);
        v[i] = (h - g) * dy[i] * dy[i];
        e = e + v[i] * (h - g);
    }
    loopDone(hook, 5);
    g = -h * dy[N] * dy[N];
    v[N] = g;
    e = e - g * h;
    return e;
}

double SplineCore::updateVector(double p)
{
    // Step 8: the update vector, for F'(p) = 2 p (e - p f). It overwrites the
    // reciprocal pivots.
    WorkArrays& w = workArrays();
    const int N = n_;
    const double* x = x_.data();
    double* r = w.r.data();
    const double* r1 = w.r1.data();
    const double* r2 = w.r2.data();
    const double* v = w.v.data();
    double f = 0.0;
    double h = (v[2] - v[1]) / spacingOf(x, 1);
    for (int i = 2; i <= N - 1; ++i) {
        double g = h;
        h = (v[i + 1] - v[i]) / spacingOf(x, i);
        g = h - g - r1[i - 1] * r[i - 1] - r2[i - 2] * r[i - 2];
        f = f + g * r[i] * g;
        r[i] = g;
    }
    return f;
}

void SplineCore::coefficients(double p, const StepHook* hook)
{
    // Step 10 (the "7th loop") and step 11 (the "8th loop").
    WorkArrays& w = workArrays();
    const int N = n_;
    const double* x = x_.data();
    const double* y = y_.data();
    double* a = w.a.data();
    double* b = w.b.data();
    double* c = w.c.data();
    double* d = w.d.data();
    const double* u = w.u.data();
    const double* v = w.v.data();
    for (int i = 1; i <= N; ++i) {
        a[i] = y[i] - p * v[i];
        c[i] = u[i];
    }
    loopDone(hook, 7);
    for (int i = 1; i <= N - 1; ++i) {
        const double hi = spacingOf(x, i);
        d[i] = (c[i + 1] - c[i]) / (3 * hi);
        b[i] = (a[i + 1] - a[i]) / hi - (hi * d[i] + c[i]) * hi;
    }
    loopDone(hook, 8);
}

SplineFit SplineCore::fitForS(double S, const StepHook& hook)
{
    SplineFit fit;
    fp::clear();

    // Step 1
    const int N = n_;
    const double s = ((static_cast<double>(N) * 1.0) * S) * S;
    fit.s = s;
    double p = 0.0;

    // Steps 2 and 3
    setUp(&hook);
    double f2 = -s;

    for (;;) {
        ++fit.passes;
        // Steps 4 to 6
        const double e = pass(p, &hook);

        // Step 7: F(p) = p^2 e; stop on reaching s or when F stops growing.
        const double g = f2;
        f2 = e * p * p;
        fp::check();
        if (f2 >= s || f2 <= g)
            break;

        // Step 8
        const double f = updateVector(p);
        loopDone(&hook, 6);

        // Step 9: Newton step on sqrt(F(p)) = sqrt(s).
        const double h = e - p * f;
        if (h <= 0)
            break;
        p = p + (s - f2) / ((fp::sqrt(fp::divide(s, e)) + p) * h);
        fp::check();
    }
    fit.p = p;
    fit.f2 = f2;

    // Steps 10 and 11
    coefficients(p, &hook);
    return fit;
}

SplineFit SplineCore::fitForP(double p)
{
    SplineFit fit;
    fp::clear();
    setUp(nullptr);
    const double e = pass(p, nullptr);
    fit.p = p;
    fit.f2 = e * p * p;
    fit.s = fit.f2;
    fit.passes = 1;
    fp::check();
    coefficients(p, nullptr);
    return fit;
}

// ---- the curve ---------------------------------------------------------------------------

double SplineCore::valueOnInterval(int j, double dx)
{
    const WorkArrays& w = workArrays();
    return ((w.d[j] * dx + w.c[j]) * dx + w.b[j]) * dx + w.a[j];
}

double SplineCore::slopeOnInterval(int j, double dx)
{
    const WorkArrays& w = workArrays();
    return w.b[j] + 2 * dx * w.c[j] + 3 * dx * dx * w.d[j];
}

int SplineCore::interval(double age) const
{
    // The last interval j with x[j] <= age, 1 for ages before x[1].
    const double* x = x_.data();
    const double* last = x + n_; // x[n]: the intervals start at x[1] .. x[n-1]
    const double* it = std::upper_bound(x + 1, last, age);
    return std::max(1, static_cast<int>(it - x) - 1);
}

double SplineCore::value(double age) const
{
    const int j = interval(age);
    const double dx = age - x_[j];
    if (dx < 0) // before the first age: g'' = 0 there, the line goes on
        return workArrays().a[1] + workArrays().b[1] * dx;
    const double h = spacing(j);
    if (j == n_ - 1 && dx > h)
        return workArrays().a[n_] + slopeOnInterval(j, h) * (dx - h);
    return valueOnInterval(j, dx);
}

double SplineCore::slope(double age) const
{
    const int j = interval(age);
    const double dx = age - x_[j];
    if (dx < 0)
        return workArrays().b[1];
    const double h = spacing(j);
    return slopeOnInterval(j, j == n_ - 1 && dx > h ? h : dx);
}

// ---- statistics ------------------------------------------------------------------------------

std::pair<double, double> SplineCore::influence(double p, WorkArray* diagonal)
{
    // The backward recursion of Hutchinson and de Hoog over the factors the
    // pass left (r: reciprocal pivots, r1 and r2: U_j,j+1 and U_j,j+2). Only
    // three rows of Z = B^-1 are alive at a time: z11 = Z_j+1,j+1,
    // z12 = Z_j+1,j+2, z22 = Z_j+2,j+2 when row j is computed. Row i of Q meets
    // the columns i-1, i, i+1, so A_i+1,i+1 is known once row j = i is.
    const WorkArrays& w = workArrays();
    const int N = n_;
    const double* x = x_.data();
    const double* dy = dy_.data();
    const double* r = w.r.data();
    const double* r1 = w.r1.data();
    const double* r2 = w.r2.data();
    const double* b = w.b.data();
    const double* c = w.c.data();
    const double* d = w.d.data();
    const double* t = w.t.data();
    const double* t1 = w.t1.data();
    double* A = diagonal ? diagonal->data() : nullptr;

    // Row i of Q: alpha in column i-1, beta in column i, gamma in column i+1;
    // columns run 2..N-1.
    const auto diag = [&](int i, double zmm, double zm0, double zmp, double z00, double z0p, double zpp) {
        const double hl = i >= 2 ? spacingOf(x, i - 1) : 0.0;
        const double hr = i <= N - 1 ? spacingOf(x, i) : 0.0;
        const double alpha = i - 1 >= 2 ? 1.0 / hl : 0.0;
        const double beta = i >= 2 && i <= N - 1 ? -1.0 / hl - 1.0 / hr : 0.0;
        const double gamma = i + 1 <= N - 1 ? 1.0 / hr : 0.0;
        const double q = alpha * alpha * zmm + beta * beta * z00 + gamma * gamma * zpp +
                         2 * (alpha * beta * zm0 + alpha * gamma * zmp + beta * gamma * z0p);
        const double aii = 1.0 - p * dy[i] * dy[i] * q;
        A[i] = std::clamp(aii, 0.0, 1.0);
    };

    double tau = 0.0, tauT = 0.0;
    double z11 = 0.0, z12 = 0.0, z22 = 0.0;
    for (int j = N - 1; j >= 2; --j) {
        const double u1 = j + 1 <= N - 1 ? r1[j] : 0.0;
        const double u2 = j + 2 <= N - 1 ? r2[j] : 0.0;
        const double zj2 = -u1 * z12 - u2 * z22;
        const double zj1 = -u1 * z11 - u2 * z12;
        const double zjj = r[j] - u1 * zj1 - u2 * zj2;
        tau += b[j] * zjj + 2 * (c[j] * zj1 + d[j] * zj2);
        tauT += t[j] * zjj + 2 * t1[j] * zj1; // Z_j,j+1 is 0 for j = N - 1
        if (A)                                // A_j+1,j+1 from rows j .. j+2
            diag(j + 1, zjj, zj1, zj2, z11, z12, z22);
        z22 = z11;
        z12 = zj1;
        z11 = zjj;
    }
    if (A) {
        // Rows 1 and 0 of Z do not exist: A_22 and A_11 from the rows left.
        diag(2, 0.0, 0.0, 0.0, z11, z12, z22);
        diag(1, 0.0, 0.0, 0.0, 0.0, 0.0, z11);
    }
    return {tau, tauT};
}

SplineStatistics SplineCore::collect(double p, double e, std::pair<double, double> traces, const WorkArray& sigmaArray)
{
    lastP_ = p;
    const WorkArrays& w = workArrays();
    const int N = n_;
    const double* v = w.v.data();
    const double* sigma = sigmaArray.data();
    double chi2 = 0.0, chi2PerP2 = 0.0;
    for (int i = 1; i <= N; ++i) {
        const double scaled = v[i] / sigma[i]; // (g_i - y_i) = -p v_i, without cancelling y_i
        chi2PerP2 += scaled * scaled;
        chi2 += (p * scaled) * (p * scaled);
    }
    SplineStatistics st;
    st.n = N;
    st.p = p;
    st.e = e;
    st.F = e * p * p;
    st.S = std::sqrt(st.F / N);
    st.chi2 = chi2;
    setDegrees(st, p, traces.first, traces.second, chi2PerP2);
    return st;
}

double SplineCore::fitted(int i) const { return y_[i] - lastP_ * workArrays().v[i]; }

SplineStatistics SplineCore::statistics(double p, const WorkArray& sigma, WorkArray* diagonal)
{
    fp::clear();
    if (diagonal)
        WorkArray::checkSlot(n_);
    const double e = pass(p, nullptr);
    const auto traces = influence(p, diagonal);
    fp::check();
    return collect(p, e, traces, sigma);
}

SplineStatistics SplineCore::statistics(double p, const WorkArray& sigma, double& dFdp)
{
    fp::clear();
    const double e = pass(p, nullptr);
    const auto traces = influence(p, nullptr);
    const double f = updateVector(p); // overwrites the pivots the influence read
    dFdp = 2 * p * (e - p * f);
    fp::check();
    return collect(p, e, traces, sigma);
}

SplineStatistics SplineCore::lineStatistics(const WorkArray& sigmaArray) const
{
    // The spline's abscissae are the sums of its spacings: position t_i, with
    // t_1 = 0. As p grows the curve tends to the weighted least-squares line
    // through (t_i, y_i), weights 1 / dy_i^2.
    const int N = n_;
    const double* x = x_.data();
    const double* y = y_.data();
    const double* dy = dy_.data();
    const double* sigma = sigmaArray.data();
    double sw = 0.0, swt = 0.0, swy = 0.0, t = 0.0;
    for (int i = 1; i <= N; ++i) {
        if (i > 1)
            t += spacingOf(x, i - 1);
        const double wt = 1.0 / (dy[i] * dy[i]);
        sw += wt;
        swt += wt * t;
        swy += wt * y[i];
    }
    const double tMean = swt / sw, yMean = swy / sw;
    double stt = 0.0, sty = 0.0;
    t = 0.0;
    for (int i = 1; i <= N; ++i) {
        if (i > 1)
            t += spacingOf(x, i - 1);
        const double wt = 1.0 / (dy[i] * dy[i]);
        stt += wt * (t - tMean) * (t - tMean);
        sty += wt * (t - tMean) * (y[i] - yMean);
    }
    const double slope = sty / stt;
    double F = 0.0, chi2 = 0.0;
    t = 0.0;
    for (int i = 1; i <= N; ++i) {
        if (i > 1)
            t += spacingOf(x, i - 1);
        const double res = y[i] - (yMean + slope * (t - tMean));
        F += (res / dy[i]) * (res / dy[i]);
        chi2 += (res / sigma[i]) * (res / sigma[i]);
    }
    SplineStatistics st;
    st.n = N;
    st.p = std::numeric_limits<double>::infinity();
    st.F = F;
    st.S = std::sqrt(F / N);
    st.residualDof = N - 2.0;
    st.edf = 2.0;
    st.chi2 = chi2;
    st.gcv = N * chi2 / (st.residualDof * st.residualDof);
    return st;
}

} // namespace quorvane

// ---- several multipliers at once -------------------------------------------------------------

namespace quorvane {

namespace {

// The lanes as one vector of the compiler's: each operation acts on every lane,
// IEEE-exact per lane (no contraction into fused multiply-adds), in whatever
// registers the target has.
typedef double Lanes4 __attribute__((vector_size(4 * sizeof(double))));
static_assert(SplineBatch::Lanes == 4);
enum Slot { R = 0, R1 = 1, R2 = 2, U = 3 };

} // namespace

SplineBatch::SplineBatch(const SplineCore& core, const WorkArray& sigma)
    : core_(core), n_(core.n()), lanes_(static_cast<std::size_t>(n_ + 3) * 4 * Lanes + Lanes, 0.0),
      shared_(static_cast<std::size_t>(n_ + 2) * 3, 0.0)
{
    const int N = n_;
    const double* x = core.ages().data();
    const WorkArray& weights = core.weights();
    WorkArray::checkSlot(std::max(N + 1, 2));
    for (int i = 1; i <= N; ++i) {
        double* sh = &shared_[static_cast<std::size_t>(i) * 3];
        sh[0] = i <= N - 1 ? 1.0 / spacingOf(x, i) : 0.0;
        sh[1] = weights[i] * weights[i];
        sh[2] = 1.0 / sigma[i];
    }
}

__attribute__((target_clones("avx2", "default"))) void SplineBatch::statistics(const double* pIn, int k,
                                                                               SplineStatistics* out, double* dFdp)
{
    using V = Lanes4;
    const int N = n_;
    const WorkArrays& w = workArrays();
    const double* t = w.t.data();
    const double* t1 = w.t1.data();
    const double* a = w.a.data();
    const double* b = w.b.data();
    const double* c = w.c.data();
    const double* d = w.d.data();
    const double* sh = shared_.data();
    // Blocks of four vectors (r, r1, r2, u) per point, aligned for the vectors.
    auto* base = reinterpret_cast<V*>((reinterpret_cast<std::uintptr_t>(lanes_.data()) + sizeof(V) - 1) &
                                      ~(std::uintptr_t{sizeof(V)} - 1));
    const auto at = [base](int i) { return base + static_cast<std::size_t>(i) * 4; };

    V P;
    for (int l = 0; l < Lanes; ++l)
        P[l] = l < k ? pIn[l] : pIn[0]; // idle lanes repeat the first
    const V zero = {0.0, 0.0, 0.0, 0.0};

    // Slots the sweeps read but do not write: the first two factors and
    // solutions, the solutions beyond N and the off-diagonals at the end.
    at(0)[R] = at(1)[R] = zero;
    at(0)[U] = at(1)[U] = zero;
    at(N)[U] = at(N + 1)[U] = zero;
    at(N - 1)[R1] = at(N - 1)[R2] = at(N - 2)[R2] = zero;

    // Forward: factorise p Q'D^2 Q + T and solve forward (step 4).
    V f = zero, g = zero, h = zero;
    const V huge = {1e10, 1e10, 1e10, 1e10}; // an exactly zero pivot has the reciprocal 1e-10
    for (int i = 2; i <= N - 1; ++i) {
        V* cur = at(i);
        V* m1 = at(i - 1);
        V* m2 = at(i - 2);
        const V r1m1 = f * m1[R];
        const V r2m2 = g * m2[R];
        m1[R1] = r1m1;
        m2[R2] = r2m2;
        const V pivot = P * b[i] + t[i] - f * r1m1 - g * r2m2;
        cur[R] = 1.0 / (pivot == 0.0 ? huge : pivot);
        cur[U] = a[i] - r1m1 * m1[U] - r2m2 * m2[U];
        f = P * c[i] + t1[i] - h * r1m1;
        g = h;
        h = d[i] * P;
    }

    // Backward: back substitution (step 5) and the recursion for the central
    // bands of Z = B^-1, summed into tau = trace(Q'D^2 Q Z).
    V tau = zero, tauT = zero, z11 = zero, z12 = zero, z22 = zero;
    for (int j = N - 1; j >= 2; --j) {
        V* cur = at(j);
        const V rj = cur[R], u1 = cur[R1], u2 = cur[R2];
        cur[U] = rj * cur[U] - u1 * at(j + 1)[U] - u2 * at(j + 2)[U];
        const V zj2 = -u1 * z12 - u2 * z22;
        const V zj1 = -u1 * z11 - u2 * z12;
        const V zjj = rj - u1 * zj1 - u2 * zj2;
        tau += b[j] * zjj + 2 * (c[j] * zj1 + d[j] * zj2);
        tauT += t[j] * zjj + 2 * t1[j] * zj1;
        z22 = z11;
        z12 = zj1;
        z11 = zjj;
    }

    // Forward: v = D^2 Q u with e = u'Q'D^2 Q u (step 6) and the sum of
    // (v_i / sigma_i)^2; one point behind, the update vector z_k with f (step
    // 8), which needs v_(k+1): z_k = (hv_k - hv_(k-1)) - U_(k-1),k z_(k-1)
    // - U_(k-2),k z_(k-2), hv_k = (v_(k+1) - v_k) / h_k, f = sum r_k z_k^2.
    V e = zero, chi = zero, fs = zero;
    V hq = zero, vPrev = zero, hv = zero, z1 = zero, z2 = zero;
    for (int i = 1; i <= N; ++i) {
        const double invh = sh[i * 3], dy2 = sh[i * 3 + 1], invs = sh[i * 3 + 2];
        V v;
        if (i <= N - 1) {
            const V hNew = (at(i + 1)[U] - at(i)[U]) * invh;
            v = (hNew - hq) * dy2;
            e += v * (hNew - hq);
            hq = hNew;
        } else {
            v = -hq * dy2;
            e -= v * hq;
        }
        const V sv = v * invs;
        chi += sv * sv;
        if (i >= 2) {
            const V hvNew = (v - vPrev) * sh[(i - 1) * 3];
            if (i >= 3) { // k = i - 1
                const V zk = hvNew - hv - at(i - 2)[R1] * z1 - at(i - 3)[R2] * z2;
                fs += zk * at(i - 1)[R] * zk;
                z2 = z1;
                z1 = zk;
            }
            hv = hvNew;
        }
        vPrev = v;
    }

    const double Nd = static_cast<double>(N);
    for (int l = 0; l < k; ++l) {
        SplineStatistics& st = out[l];
        const double pl = P[l];
        st.n = N;
        st.p = pl;
        st.e = e[l];
        st.F = e[l] * pl * pl;
        st.S = std::sqrt(st.F / Nd);
        st.chi2 = pl * pl * chi[l];
        setDegrees(st, pl, tau[l], tauT[l], chi[l]);
        if (dFdp)
            dFdp[l] = 2 * pl * (e[l] - pl * fs[l]);
    }
}

} // namespace quorvane
