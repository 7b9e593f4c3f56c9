#pragma once
// The four check boxes of the chart settings ("Reverse age axis", "Reverse value
// axis", "Error bars", "Shade band") on the controls of each chart of a window.
// The boxes of all the window's charts move together: a click keeps the choice
// in the settings section "Charts" and draws every chart of the window by it,
// printed charts included (printing draws the chart as it stands).
#include <QObject>
#include <vector>

#include "charts/chart_options.h"

class QBoxLayout;
class QCheckBox;
class QWidget;

namespace quorvane::charts {

namespace text {
inline constexpr const char* ReverseAgeAxis = "Reverse age axis";
inline constexpr const char* ReverseValueAxis = "Reverse value axis";
inline constexpr const char* ErrorBars = "Error bars";
inline constexpr const char* ShadeBand = "Shade band";
} // namespace text

class ChartToggles final : public QObject {
    Q_OBJECT
public:
    explicit ChartToggles(QObject* parent = nullptr);

    struct Boxes {
        QCheckBox *reverseAge, *reverseValue, *errorBars, *shadeBand;
    };

    /// Appends the four boxes to a chart's row of controls, to the left.
    Boxes addBoxes(QBoxLayout& controls);
    /// A chart drawn by the toggles.
    void addChart(ui::DBChart& chart);

    /// Reads the settings (the toggles and the t multiplier, which a calculation
    /// may have changed) into the boxes and draws every chart by them.
    void load();
    const ChartOptions& options() const noexcept { return options_; }
    const std::vector<Boxes>& boxes() const noexcept { return boxes_; }

private:
    void clicked(const Boxes& from);
    void show();

    ChartOptions options_;
    std::vector<Boxes> boxes_;
    std::vector<ui::DBChart*> charts_;
};

} // namespace quorvane::charts
