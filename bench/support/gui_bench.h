#pragma once
// The main of the benchmarks that need widgets (bench/support/gui_bench_main.cpp):
// one application object, offscreen unless a platform is named, and a place to
// destroy widgets kept between benchmarks before that object goes.
#include <functional>

class QWidget;

namespace quorvane::bench {

/// Shows `w` and waits (up to five seconds) until the window system has put it on
/// the screen: before that a repaint draws nothing, and would cost nothing. Under
/// a real X server (QT_QPA_PLATFORM=xcb) that takes a round trip or two.
void showOnScreen(QWidget& w);

/// Runs `cleanup` after the benchmarks, while the application object still exists.
void atBenchmarksEnd(std::function<void()> cleanup);

} // namespace quorvane::bench
