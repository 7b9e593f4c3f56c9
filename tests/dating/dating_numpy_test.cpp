// The look-up against an independent computation: 400 samples dated on a curve of
// 3,001 rows with several turns and a plateau, with its band at the curve's own
// ages, at other ages, and without a band, and on a random walk whose values repeat
// and whose band often leaves it; the tables are saved as the window saves them,
// and numpy (check_dating.py) dates the same samples from the internal files and
// must agree with every row of Dated.cds to the last bit.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/dm_sea.h"
#include "dating/date_samples.h"
#include "dating/sample_sources.h"
#include "support/temp_dir.h"

namespace quorvane::dating {
namespace {

/// An interpreter that imports numpy, or "" (the test is then skipped).
std::string numpyPython()
{
    for (const char* p : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(p) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0)
            return p;
    return {};
}

std::string run(const std::string& command, int& status)
{
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    status = ::pclose(p);
    return out;
}

double curveValue(double t)
{
    // A rise with turns on it: some ratios meet it once, others several times.
    return 0.7068 + 0.000002 * t + 0.0004 * std::sin(t / 90.0) + 0.0002 * std::sin(t / 37.0);
}

double halfWidth(double t) { return 0.00003 + 0.00001 * (1.0 + std::sin(t / 17.0)); }

void put(data::CurveTable& t, double age, double ratio)
{
    t.append();
    t.setFloat(t.field("Age"), age);
    t.setFloat(t.field("Ratio"), ratio);
    t.post();
}

enum class Band {
    SameAges,
    OtherAges,
    None,
    /// A random walk on a grid of 1e-5, so that rows repeat values and samples hit
    /// them, with a band that often leaves the curve outside it.
    Noisy,
};

TEST(DatingAgainstNumpy, EveryRowAgreesToTheLastBit)
{
    const std::string python = numpyPython();
    if (python.empty())
        GTEST_SKIP() << "no python3 with numpy";
    const std::string script = std::string(QUORVANE_SOURCE_DIR) + "/tests/dating/check_dating.py";

    for (const Band band : {Band::SameAges, Band::OtherAges, Band::None, Band::Noisy}) {
        SCOPED_TRACE(static_cast<int>(band));
        test::TempDir dir;
        const std::string folder = dir.file("internal");
        ASSERT_TRUE(data::seedInternalFolder(folder));
        data::TdmSea dm;
        const data::TablePlan plan = data::dateSamplesWindowPlan(dm);
        ASSERT_TRUE(data::loadTables(plan, folder, [](const std::string& w) { ADD_FAILURE() << w; }));

        // The curve: ages growing unevenly, several turns, a plateau of 101 equal rows.
        std::mt19937_64 rng(20 + static_cast<int>(band));
        std::vector<double> ages, values;
        for (int k = 0; k <= 3000; ++k) {
            const double t = 0.25 * k + 1e-5 * k * k;
            ages.push_back(t);
            values.push_back(k >= 1000 && k <= 1100 ? curveValue(ages[1000]) : curveValue(t));
        }
        if (band == Band::Noisy) {
            std::uniform_int_distribution<int> step(-2, 2);
            int level = 70800;
            for (double& v : values) {
                level += step(rng);
                v = level * 1e-5;
            }
        }
        std::uniform_real_distribution<double> offset(-0.00001, 0.00004);
        for (std::size_t k = 0; k < ages.size(); ++k) {
            put(dm.cdsSeaSpl, ages[k], values[k]);
            if (band == Band::SameAges) {
                put(dm.cdsSeaSplP, ages[k], values[k] + halfWidth(ages[k]));
                put(dm.cdsSeaSplM, ages[k], values[k] - halfWidth(ages[k]));
            } else if (band == Band::Noisy) {
                put(dm.cdsSeaSplP, ages[k], values[k] + offset(rng));
                put(dm.cdsSeaSplM, ages[k], values[k] - offset(rng));
            }
        }
        if (band == Band::OtherAges) {
            // Coarser, shifted and reaching past the curve's first age but not its last.
            for (double t = -3.0; t < 800.0; t += 0.7) {
                put(dm.cdsSeaSplP, t, curveValue(t) + halfWidth(t));
                put(dm.cdsSeaSplM, t, curveValue(t) - halfWidth(t));
            }
        }

        // Samples over the whole range and beyond it, rows hit exactly, the plateau's
        // value, no error and no ratio.
        const auto [least, most] = std::minmax_element(values.begin(), values.end());
        std::uniform_real_distribution<double> ratio(*least - 0.0002, *most + 0.0002), error(0.0, 0.00004);
        std::uniform_int_distribution<std::size_t> row(0, values.size() - 1);
        std::vector<Sample> samples;
        for (int i = 0; i < 400; ++i) {
            Sample s;
            char name[16];
            std::snprintf(name, sizeof name, "S%03d", i);
            s.name = name;
            s.ratio = i % 10 == 3 ? values[row(rng)] : i % 17 == 5 ? values[1000] : ratio(rng);
            if (i % 41 == 7)
                s.ratio.reset();
            if (i % 5 == 1)
                s.error = 0.0;
            else if (i % 13 != 2)
                s.error = error(rng);
            samples.push_back(s);
        }
        runDating(dm, samples, "1.96", true);
        data::saveTables(plan, folder);
        for (data::CurveTable* t : {&dm.cdsSeaSpl, &dm.cdsSeaSplP, &dm.cdsSeaSplM})
            t->saveToFile(data::TdmSea::filePath(folder, *t));

        const std::string samplesCsv = dir.file("samples.csv"), datedCsv = dir.file("dated.csv");
        {
            std::ofstream out(samplesCsv);
            out << "Sample,Ratio,Error\n";
            char buf[64];
            for (const Sample& s : samples) {
                out << s.name << ',';
                if (s.ratio) {
                    std::snprintf(buf, sizeof buf, "%.17g", *s.ratio);
                    out << buf;
                }
                out << ',';
                if (s.error) {
                    std::snprintf(buf, sizeof buf, "%.17g", *s.error);
                    out << buf;
                }
                out << '\n';
            }
        }
        {
            // The results as the internal file Dated.cds holds them.
            data::TdmSea reread;
            data::CurveTable& t = reread.cdsDated;
            t.loadFromFile(data::TdmSea::filePath(folder, t));
            const auto value = [&](int r, const char* f) -> std::optional<double> {
                return t.isNull(r, t.field(f)) ? std::nullopt : std::optional<double>(t.value(r, t.field(f)));
            };
            std::vector<DatedRow> rows;
            for (int r = 0; r < t.rowCount(); ++r)
                rows.push_back({t.text(r, t.field("Sample")), value(r, "Ratio"), value(r, "Error"),
                                static_cast<int>(t.value(r, t.field("Solution"))), value(r, "Age"), value(r, "AgeMin"),
                                value(r, "AgeMax"), t.text(r, t.field("Note"))});
            EXPECT_GE(rows.size(), samples.size());
            std::ofstream dated(datedCsv);
            writeDatedCsv(dated, rows);
        }
        int status = 0;
        const std::string out = run(python + " '" + script + "' '" + folder + "' '" + samplesCsv + "' '" + datedCsv +
                                        "' 1.96",
                                    status);
        EXPECT_EQ(status, 0) << out;
        std::printf("%s", out.c_str());
    }
}

} // namespace
} // namespace quorvane::dating
