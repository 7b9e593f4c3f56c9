// Window positions under a real window manager (a private Xvfb with openbox):
// every placed window puts its frame where the settings say, and start and exit
// cycles store back what they applied, so no window creeps across the screen by
// its title bar and border. The offscreen platform has no frames, which is why
// these run under X; they skip themselves where no X server can be started.
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/settings/settings_store.h"
#include "data/dm_sea.h"
#include "import/sheet_import.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

namespace quorvane::app {
namespace {

#define SKIP_WITHOUT_X()                                                                                               \
    if (!test::xSkipReason().empty())                                                                                  \
    GTEST_SKIP() << test::xSkipReason()

struct Placement {
    const char* prefix;
    QRect stored; // Left, Top, Width, Height as the settings file holds them
};

// Distinct places for every window, well inside the 1280 x 1024 screen, and
// sizes above what any of them needs.
const Placement Main{"Main", QRect(37, 45, 820, 520)};
const Placement Spline{"Spline", QRect(61, 83, 900, 600)};
const Placement MovingAverage{"Moving Average", QRect(92, 71, 720, 560)};
const Placement Graph{"Graph", QRect(113, 57, 760, 580)};
const Placement Sheet{"Sheet", QRect(149, 101, 820, 600)};
const Placement DateSamples{"Date Samples", QRect(131, 67, 900, 620)};

std::string positionLines(const Placement& p)
{
    const std::string k = p.prefix;
    return k + " Left=" + std::to_string(p.stored.x()) + "\n" + k + " Top=" + std::to_string(p.stored.y()) + "\n" + k +
           " Height=" + std::to_string(p.stored.height()) + "\n" + k + " Width=" + std::to_string(p.stored.width()) +
           "\n";
}

QRect storedRect(const Placement& p)
{
    const SettingsStore& s = settingsStore();
    const std::string k = p.prefix;
    return QRect(s.integer(k + " Left"), s.integer(k + " Top"), s.integer(k + " Width"), s.integer(k + " Height"));
}

/// Waits until the window manager has framed `w` and the frame has come to rest;
/// then the frame and the client area as the window system has them.
struct Framed {
    QRect frame, client;
};
Framed waitForFrame(QWidget& w)
{
    Framed f;
    QWindow* window = w.windowHandle();
    if (!QTest::qWaitForWindowExposed(&w, 10000) ||
        !QTest::qWaitFor([&] { return window->frameMargins() != QMargins(); }, 10000)) {
        ADD_FAILURE() << "the window manager did not frame the window";
        return f;
    }
    // The frame's own configure events follow the reparenting; let them arrive.
    (void)QTest::qWaitFor(
        [&] {
            const QRect now = window->frameGeometry();
            const bool still = now == f.frame;
            f.frame = now;
            return still;
        },
        2000);
    f.frame = window->frameGeometry();
    f.client = window->geometry();
    return f;
}

/// Where a modal window stood, its frame and its client area, once the window
/// manager had framed it.
struct Seen {
    QRect frame, client;
    bool shown = false;
};

/// Runs `trigger`, which shows a modal window named `name`, and calls `whileShown`
/// on it once it is framed.
void onModal(const char* name, const std::function<void()>& trigger, const std::function<void(QDialog&)>& whileShown)
{
    QTimer poll;
    poll.setInterval(10);
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (done || !d || d->objectName() != QLatin1String(name))
            return;
        done = true;
        poll.stop();
        whileShown(*d);
    });
    poll.start();
    trigger();
    EXPECT_TRUE(done) << name << " was not shown";
}

/// Waits for `d` to be framed, notes where it stands, then ends it with `end`.
Seen framedAndEnded(QDialog& d, const std::function<void(QDialog&)>& end)
{
    const Framed f = waitForFrame(d);
    end(d);
    return {f.frame, f.client, true};
}

class WindowFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_X();
        settingsStore().clear();
        importNumbers() = {};
        setSettingsFilePath(dir.file("Quorvane.INI"));
        std::ofstream(dir.file("Quorvane.INI"))
            << "[File Paths]\nInternal files=" << dir.file("internal") << "\nData import path=" << dir.path()
            << "/\n[Input fields]\nFrom Row=2\nTo Row=2\nX Column=A\nY Column=B\nY err Column=C\n[Form positions]\n"
            << positionLines(Main) << positionLines(Spline) << positionLines(MovingAverage) << positionLines(Graph)
            << positionLines(Sheet) << positionLines(DateSamples);
        dm = std::make_unique<data::TdmSea>();
        data::setDmSea(dm.get());
    }
    void TearDown() override
    {
        data::setDmSea(nullptr);
        dm.reset();
        settingsStore().clear();
        importNumbers() = {};
    }

    test::TempDir dir;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<data::TdmSea> dm;
};

TEST_F(WindowFrames, StartAndExitCyclesLeaveTheMainWindowWhereItWas)
{
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        QRect frame, client;
        {
            // A start: a fresh main window reads the settings file as it is shown.
            TfmMain w;
            w.show();
            const Framed f = waitForFrame(w);
            frame = f.frame;
            client = f.client;
            w.close(); // an exit, by the window frame
            ASSERT_FALSE(w.isVisible());
        }
        EXPECT_EQ(frame.topLeft(), Main.stored.topLeft()) << "the frame stands where Left and Top say";
        EXPECT_EQ(client.size(), Main.stored.size());
        EXPECT_GT(client.top(), frame.top()) << "a title bar above the client area";
        settingsStore().clear();
        LoadSettings(settingsStore(), settingsFilePath());
        EXPECT_EQ(storedRect(Main), Main.stored) << "the exit stored what the start applied";
    }
}

TEST_F(WindowFrames, EachPlacedWindowStandsWhereItsSettingsSayAndStoresTheSame)
{
    // The calculation windows close with Cancel in use and store nothing; accepting them
    // here (as the procedure allows) shows that what they would store is what was applied.
    struct Case {
        const char* action;
        const char* window;
        Placement placement;
    };
    const Case cases[] = {{"Spline1", "fmSplineFit", Spline},
                          {"MovingAverage1", "fmMovAv", MovingAverage},
                          {"CompareGraphs1", "fmGraphs", Graph},
                          {"DateSamples1", "fmDateSamples", DateSamples}};
    TfmMain w;
    w.show();
    waitForFrame(w);
    for (int run = 1; run <= 2; ++run) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.window) + " run " + std::to_string(run));
            Seen seen;
            onModal(
                c.window, [&] { w.findChild<QAction*>(c.action)->trigger(); },
                [&](QDialog& d) { seen = framedAndEnded(d, [](QDialog& d) { d.accept(); }); });
            ASSERT_TRUE(seen.shown);
            EXPECT_EQ(seen.frame.topLeft(), c.placement.stored.topLeft());
            EXPECT_EQ(seen.client.size(), c.placement.stored.size());
            EXPECT_GT(seen.client.top(), seen.frame.top());
            EXPECT_EQ(storedRect(c.placement), c.placement.stored);
        }
    }
    w.close();
}

TEST_F(WindowFrames, TheImportWindowStandsWhereItsSettingsSayAfterEveryImport)
{
    // The import window stores its position each time an import is started (OK).
    TfmMain w;
    w.show();
    waitForFrame(w);
    const QString workbook = QStringLiteral(QUORVANE_SOURCE_DIR "/examples/quorvane_example.xls");
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("import " + std::to_string(run));
        dialogs.openAnswers.push_back(workbook);
        Seen seen;
        onModal(
            "fmSplineFit", [&] { w.findChild<QAction*>("Spline1")->trigger(); },
            [&](QDialog& spline) {
                waitForFrame(spline);
                onModal(
                    "TfmSheetImport",
                    [&] { QTest::mouseClick(spline.findChild<QPushButton*>("bbImport"), Qt::LeftButton); },
                    [&](QDialog& import) {
                        seen = framedAndEnded(import, [](QDialog& d) {
                            QTest::mouseClick(d.findChild<QPushButton*>("bbImport"), Qt::LeftButton);
                        });
                    });
                spline.reject();
            });
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(dm->cdsSeaRaw.rowCount(), 404) << "the import ran";
        EXPECT_EQ(seen.frame.topLeft(), Sheet.stored.topLeft());
        EXPECT_EQ(seen.client.size(), Sheet.stored.size());
        EXPECT_EQ(storedRect(Sheet), Sheet.stored);
    }
    w.close();
}

} // namespace
} // namespace quorvane::app
