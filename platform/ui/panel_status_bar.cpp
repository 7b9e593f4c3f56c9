#include "platform/ui/panel_status_bar.h"

#include <QLabel>
#include <QLayout>

namespace quorvane::ui {

PanelStatusBar::PanelStatusBar(QWidget* parent, std::initializer_list<int> widths) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    // One line high, however much room the window leaves.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    int i = 0;
    for (int w : widths) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("panel%1").arg(i++));
        label->setFixedWidth(w);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        addWidget(label);
        panels_.push_back(label);
        unpainted_.push_back(false);
    }
}

int PanelStatusBar::widthForAllPanels() const { return minimumSizeHint().width(); }

void PanelStatusBar::setPanelText(int panel, const std::string& text)
{
    setText(panel, text);
    // The command runs on the user-interface thread: nothing else would paint it.
    repaintNow();
}

void PanelStatusBar::setProgressText(int panel, const std::string& text)
{
    setText(panel, text);
    // Kept for the next repaint when the last one is too recent; the event loop,
    // the next text or showProgress() paints it.
    if (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= ProgressInterval)
        repaintNow();
}

void PanelStatusBar::showProgress() { repaintNow(); }

void PanelStatusBar::setText(int panel, const std::string& text)
{
    QLabel* label = panels_.at(static_cast<std::size_t>(panel));
    label->setText(QString::fromStdString(text));
    unpainted_[static_cast<std::size_t>(panel)] = true;
}

void PanelStatusBar::repaintNow()
{
    bool any = false;
    for (std::size_t i = 0; i < panels_.size(); ++i)
        if (unpainted_[i]) {
            unpainted_[i] = false;
            panels_[i]->repaint();
            any = true;
        }
    if (any) {
        ++repaints_;
        sinceRepaint_.start();
    }
}

QString PanelStatusBar::panelText(int panel) const { return panels_.at(static_cast<std::size_t>(panel))->text(); }

} // namespace quorvane::ui
