/*
 * Keeps one ChartOptions for a window and mirrors it in every set of boxes from addBoxes and on
 * every chart from addChart. A click reads the clicked set, stores the toggles, re-ticks all sets
 * through show and redraws each chart. load does the same from the settings alone.
 */
#include "charts/chart_toggles.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QSignalBlocker>

#include "app/settings/settings_store.h"

namespace quorvane::charts {

ChartToggles::ChartToggles(QObject* parent) : QObject(parent) {}

ChartToggles::Boxes ChartToggles::addBoxes(QBoxLayout& controls)
{
    const auto box = [&](const char* caption, const char* name) {
        auto* b = new QCheckBox(QString::fromUtf8(caption));
        b->setObjectName(QString::fromLatin1(name));
        controls.addWidget(b);
        return b;
    };
    const Boxes b{box(text::ReverseAgeAxis, "cbReverseAge"), box(text::ReverseValueAxis, "cbReverseValue"),
                  box(text::ErrorBars, "cbErrorBars"), box(text::ShadeBand, "cbShadeBand")};
    controls.addStretch(1);
    boxes_.push_back(b);
    for (QCheckBox* c : {b.reverseAge, b.reverseValue, b.errorBars, b.shadeBand})
        connect(c, &QCheckBox::clicked, this, [this, b] { clicked(b); });
    // Ticks the new boxes, and every earlier set, from the current options.
    show();
    return b;
}

void ChartToggles::addChart(ui::DBChart& chart)
{
    charts_.push_back(&chart);
    applyChartOptions(chart, options_);
}

void ChartToggles::load()
{
    options_ = chartOptions(settingsStore());
    show();
    for (ui::DBChart* c : charts_)
        applyChartOptions(*c, options_);
}

void ChartToggles::clicked(const Boxes& from)
{
    // The settings are reread first so the t multiplier follows them; only the four toggles come
    // from the boxes.
    options_ = chartOptions(settingsStore());
    options_.reverseAge = from.reverseAge->isChecked();
    options_.reverseValue = from.reverseValue->isChecked();
    options_.errorBars = from.errorBars->isChecked();
    options_.shadeBand = from.shadeBand->isChecked();
    storeChartOptions(settingsStore(), options_);
    show();
    for (ui::DBChart* c : charts_)
        applyChartOptions(*c, options_);
}

void ChartToggles::show()
{
    for (const Boxes& b : boxes_) {
        const std::pair<QCheckBox*, bool> states[] = {{b.reverseAge, options_.reverseAge},
                                                      {b.reverseValue, options_.reverseValue},
                                                      {b.errorBars, options_.errorBars},
                                                      {b.shadeBand, options_.shadeBand}};
        for (const auto& [box, on] : states) {
            // Silences the box's signals, such as toggled, while its state is set from the
            // options.
            const QSignalBlocker quiet(box);
            box->setChecked(on);
        }
    }
}

} // namespace quorvane::charts
