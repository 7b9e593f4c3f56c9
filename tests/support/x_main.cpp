// Test main for the tests that need real window frames: a private X server with a
// window manager (XSession), the toolkit on it, and the application's own
// application object. Where no session can be started, or the window manager does
// not frame a window, the tests still run and skip themselves with the reason.
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "support/x_session.h"

namespace {
std::string g_skipReason;
}

const std::string& quorvane::test::xSkipReason() { return g_skipReason; }

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    quorvane::test::XSession session;
    if (!session.running()) {
        g_skipReason = session.reason();
        return RUN_ALL_TESTS();
    }
    qputenv("DISPLAY", session.display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    quorvane::ui::Application app(argc, argv);
    {
        // The window manager starts beside the server: a first window tells when it
        // frames windows (it adopts those mapped before it was ready).
        QWidget probe;
        probe.resize(120, 80);
        probe.show();
        if (!QTest::qWaitFor([&] { return probe.windowHandle()->frameMargins() != QMargins(); }, 15000))
            g_skipReason = "the window manager framed no window within 15 s";
    }
    return RUN_ALL_TESTS();
}
