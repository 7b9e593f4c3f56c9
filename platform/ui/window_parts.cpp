/*
 * Helpers that build and adjust the parts of the calculation and chart windows. The chart title is
 * a QCPTextElement that is found again by its object name in the plot layout: setChartTitle
 * creates it once and later only changes its text, and chartTitle reads it back. commandBar and
 * chartPage create widgets and layouts and return raw pointers in plain structs. TablePanel binds
 * or unbinds its grid and navigator together.
 */
#include "platform/ui/window_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "data/curve_table.h"
#include "platform/ui/bound_chart.h"
#include "platform/ui/bound_grid.h"
#include "platform/ui/record_navigator.h"

namespace quorvane::ui {

namespace {

// The object name that tells the title element apart from the other elements of the plot layout.
constexpr const char* TitleElementName = "chartTitle";

// A linear search over the layout's elements. It returns nullptr until setChartTitle has inserted
// a title.
QCPTextElement* titleElement(const DBChart& chart)
{
    QCPLayoutGrid* layout = chart.plotLayout();
    for (int i = 0; i < layout->elementCount(); ++i)
        if (auto* t = qobject_cast<QCPTextElement*>(layout->elementAt(i)); t && t->objectName() == TitleElementName)
            return t;
    return nullptr;
}

/// Swallows the Escape that reaches the window itself, where the dialog would
/// take it for Cancel.
class EscapeFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Consumes only a key press that matches the platform's Cancel sequence and is sent to the
        // dialog this filter is parented to. Every other event passes on.
        return watched == parent() && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel);
    }
};

} // namespace

// The filter is a child of the dialog, so it is deleted along with it.
void keepOpenOnEscape(QDialog& window) { window.installEventFilter(new EscapeFilter(&window)); }

void setChartTitle(DBChart& chart, const QString& title)
{
    QCPTextElement* element = titleElement(chart);
    if (!element) {
        // The new row 0 pushes the plot down by one row. This happens only once per chart, because
        // later calls find the element by its name.
        chart.plotLayout()->insertRow(0);
        // The font is the chart's family at 10 pt bold, set only when the element is created.
        element = new QCPTextElement(&chart, title, QFont(chart.font().family(), 10, QFont::Bold));
        element->setObjectName(TitleElementName);
        chart.plotLayout()->addElement(0, 0, element);
    }
    element->setText(title);
    element->setVisible(true);
    chart.scheduleRedraw();
}

QString chartTitle(const DBChart& chart)
{
    const QCPTextElement* element = titleElement(chart);
    // A hidden title reads as empty, the same as no title at all.
    return element && element->visible() ? element->text() : QString();
}

void toggleSeries(QPushButton& button, DBChart& chart, ChartSeries& series, const char* showCaption,
                  const char* hideCaption)
{
    const bool show = !series.isVisible();
    series.setVisible(show);
    button.setText(QString::fromUtf8(show ? hideCaption : showCaption));
    // The legend is updated after the visibility change so that it follows it.
    chart.updateLegend();
}

void TablePanel::bind(data::CurveTable& table) const
{
    grid->setTable(&table);
    navigator->setTable(&table);
    // A closed table shows 0, not its row count.
    count->setText(QString::number(table.isOpen() ? table.rowCount() : 0));
}

void TablePanel::unbind() const
{
    grid->setTable(nullptr);
    navigator->setTable(nullptr);
    count->clear();
}

QVBoxLayout* windowColumn(QWidget& window)
{
    auto* root = new QVBoxLayout(&window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->setSizeConstraint(QLayout::SetNoConstraint);
    return root;
}

CommandBar commandBar(QWidget& window, CommandList commands, bool graphEnabled, CommandList trailing)
{
    CommandBar bar{};
    bar.widget = new QWidget(&window);
    bar.widget->setObjectName(QStringLiteral("pnButtons"));
    auto* layout = new QHBoxLayout(bar.widget);
    layout->setContentsMargins(4, 4, 4, 4);
    // Close and PrinterSetup always come first, whatever commands are passed in.
    bar.close = barButton(QStringLiteral("&Close"), "bbClose");
    bar.close->setIcon(window.style()->standardIcon(QStyle::SP_DialogCloseButton));
    bar.printerSetup = barButton(QStringLiteral("PrinterSetup"), "bbPrinterSetup");
    layout->addWidget(bar.close);
    layout->addWidget(bar.printerSetup);
    // Each pair is the object name, then the caption. Buttons keep the order of the list, and
    // bar.commands returns them in that order.
    for (const auto& [name, caption] : commands) {
        bar.commands.push_back(barButton(QString::fromUtf8(caption), name));
        layout->addWidget(bar.commands.back());
    }
    bar.printGraph = barButton(QStringLiteral("Print Graph"), "bbPrintGraph");
    bar.saveGraph = barButton(QStringLiteral("Save Graph"), "bbSaveGraph");
    // Both graph buttons are always created and returned; graphEnabled only sets their starting
    // enabled state.
    for (QPushButton* b : {bar.printGraph, bar.saveGraph}) {
        b->setEnabled(graphEnabled);
        layout->addWidget(b);
    }
    for (const auto& [name, caption] : trailing) {
        bar.trailing.push_back(barButton(QString::fromUtf8(caption), name));
        layout->addWidget(bar.trailing.back());
    }
    layout->addStretch(1);
    return bar;
}

ChartPage chartPage(const char* pageName, const char* chartName)
{
    ChartPage p{};
    // The page has no parent; its owner is whoever places it.
    p.page = new QWidget;
    p.page->setObjectName(QString::fromLatin1(pageName));
    auto* layout = new QVBoxLayout(p.page);
    p.controls = new QHBoxLayout;
    p.options = new QHBoxLayout;
    layout->addLayout(p.controls);
    layout->addLayout(p.options);
    p.chart = new DBChart(p.page);
    p.chart->setObjectName(QString::fromLatin1(chartName));
    // Stretch factor 1 gives the chart all the height that the two rows above it do not take.
    layout->addWidget(p.chart, 1);
    return p;
}

QPushButton* barButton(const QString& caption, const char* name)
{
    // The button has no parent here; adding it to a layout gives it one.
    auto* b = new QPushButton(caption);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace quorvane::ui
