#pragma once
// Where a long command reports its progress: the panels of a status bar,
// numbered from 0. A window implements it over its status bar; the command-line
// front end over standard error; tests record the texts in order.
#include <string>

namespace quorvane {

namespace text { // progress texts both calculations show
inline constexpr const char* EmptyingDataTables = "Emptying data tables";
inline constexpr const char* AllCompleted = "All completed";
} // namespace text

class StatusSink {
public:
    virtual ~StatusSink() = default;
    /// Replaces the text of one panel and repaints the bar at once: the command
    /// runs on the user-interface thread, so nothing else would paint it.
    virtual void setPanelText(int panel, const std::string& text) = 0;
    void clearPanel(int panel) { setPanelText(panel, std::string()); }

    /// A text that a loop reports for every row it visits. A sink that paints may
    /// paint such texts only now and then (a screen shows no more than a few
    /// dozen a second, and painting each would cost more than the row); the
    /// loop calls showProgress() after its last one, which paints it.
    virtual void setProgressText(int panel, const std::string& text) { setPanelText(panel, text); }
    /// Paints the last progress text now, if it is not painted yet.
    virtual void showProgress() {}

    /// Texts set from beginGroup() to the matching endGroup() change at the same
    /// moment of a command (the panels a run clears at its start, say): a sink
    /// that paints paints them together when the group ends. Groups may nest.
    virtual void beginGroup() {}
    virtual void endGroup() {}
};

/// The texts set while it lives form one group (StatusSink::beginGroup).
class StatusGroup {
public:
    explicit StatusGroup(StatusSink& sink) : sink_(sink) { sink_.beginGroup(); }
    ~StatusGroup() { sink_.endGroup(); }
    StatusGroup(const StatusGroup&) = delete;
    StatusGroup& operator=(const StatusGroup&) = delete;

private:
    StatusSink& sink_;
};

/// A sink that shows nothing, for callers that do not watch the progress.
class NullStatusSink final : public StatusSink {
public:
    void setPanelText(int, const std::string&) override {}
};

} // namespace quorvane
