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
        pending_.emplace_back();
    }
}

int PanelStatusBar::widthForAllPanels() const { return minimumSizeHint().width(); }

void PanelStatusBar::setPanelText(int panel, const std::string& text)
{
    setText(panel, text);
    // The command runs on the user-interface thread: nothing else would paint it.
    if (grouped_ == 0)
        repaintNow();
}

void PanelStatusBar::endGroup()
{
    if (grouped_ > 0 && --grouped_ == 0)
        repaintNow();
}

void PanelStatusBar::setProgressText(int panel, const std::string& text)
{
    if (grouped_ > 0 || (sinceRepaint_.isValid() && sinceRepaint_.elapsed() < ProgressInterval)) {
        // Too soon after the last repaint: kept, and given to the panel when the bar
        // is next repainted (by the next text, by showProgress() or by the event
        // loop). A row costs a copy of its text, not a label update.
        Pending& p = pending_[static_cast<std::size_t>(panel)];
        p.text = text;
        p.waiting = true;
        if (!updateQueued_) {
            updateQueued_ = true;
            QMetaObject::invokeMethod(
                this, [this] { takePending(); }, Qt::QueuedConnection);
        }
        return;
    }
    setText(panel, text);
    repaintNow();
}

void PanelStatusBar::showProgress() { repaintNow(); }

void PanelStatusBar::setText(int panel, const std::string& text)
{
    pending_[static_cast<std::size_t>(panel)].waiting = false;
    QLabel* label = panels_.at(static_cast<std::size_t>(panel));
    const QString shown = QString::fromStdString(text);
    if (label->text() == shown)
        return; // the panel shows it already: nothing to paint
    label->setText(shown);
    unpainted_[static_cast<std::size_t>(panel)] = true;
}

void PanelStatusBar::takePending()
{
    updateQueued_ = false;
    for (std::size_t i = 0; i < panels_.size(); ++i)
        if (pending_[i].waiting)
            setText(static_cast<int>(i), pending_[i].text);
}

void PanelStatusBar::repaintNow()
{
    takePending();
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

QString PanelStatusBar::panelText(int panel) const
{
    const Pending& p = pending_.at(static_cast<std::size_t>(panel));
    return p.waiting ? QString::fromStdString(p.text) : panels_.at(static_cast<std::size_t>(panel))->text();
}

} // namespace quorvane::ui
