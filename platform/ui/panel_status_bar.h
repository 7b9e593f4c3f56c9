#pragma once
// The status bar of a calculation window: panels of fixed widths, numbered from
// 0, each repainted at once when its text changes, so a command that runs on the
// user-interface thread can report its progress through it as a StatusSink.
// Texts that change together (a group) take one repaint; texts a loop reports
// per row are repainted at most every ProgressInterval.
#include <QElapsedTimer>
#include <QStatusBar>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/status_sink.h"

class QLabel;

namespace quorvane::ui {

class PanelStatusBar final : public QStatusBar, public StatusSink {
    Q_OBJECT
public:
    /// Milliseconds between two repaints of per-row progress texts.
    static constexpr int ProgressInterval = 50;

    PanelStatusBar(QWidget* parent, std::initializer_list<int> widths);
    void setPanelText(int panel, const std::string& text) override;
    void setProgressText(int panel, const std::string& text) override;
    void showProgress() override;
    void beginGroup() override { ++grouped_; }
    void endGroup() override;
    /// The panel's text, a progress text not yet painted included.
    QString panelText(int panel) const;
    int panelCount() const { return static_cast<int>(panels_.size()); }
    QLabel* panel(int i) const { return panels_.at(static_cast<std::size_t>(i)); }
    /// The width the bar needs to show every panel whole; a window keeps at least
    /// this width.
    int widthForAllPanels() const;
    /// How often panels were repainted for new texts (for tests and benchmarks).
    int repaintCount() const noexcept { return repaints_; }

private:
    struct Pending {
        std::string text;
        bool waiting = false;
    };
    void setText(int panel, const std::string& text);
    /// Gives the panels the progress texts kept for them.
    void takePending();
    /// Repaints the panels whose text changed since they were last painted.
    void repaintNow();

    std::vector<QLabel*> panels_;
    std::vector<bool> unpainted_;
    std::vector<Pending> pending_;
    bool updateQueued_ = false;
    int grouped_ = 0; ///< depth of the groups of texts now open
    QElapsedTimer sinceRepaint_;
    int repaints_ = 0;
};

} // namespace quorvane::ui
