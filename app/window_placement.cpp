#include "app/window_placement.h"

#include <QDialog>
#include <QWidget>
#include <QWindow>

#include "app/settings/settings_store.h"

namespace quorvane::app {

void applyPosition(QWidget& window, std::string_view prefix)
{
    const PositionKeys k = positionKeys(prefix);
    const SettingsStore& s = settingsStore();
    // Left and Top place the frame, title bar and border included, as they are
    // stored; Height and Width size the window itself.
    const QPoint frame(s.integer(k.left), s.integer(k.top));
    window.move(frame);
    const int height = s.integer(k.height);
    const int width = s.integer(k.width);
    window.resize(width, height);
    // A window not yet created takes move() as its frame's place. One already
    // created (the main window places itself as it is being shown) would take it
    // as its client area's until the window manager has framed it, and the frame
    // would stand a title bar higher: the window system is told the frame's place.
    if (QWindow* handle = window.windowHandle(); handle && window.testAttribute(Qt::WA_WState_Created))
        handle->setFramePosition(frame);
}

void storePosition(const QWidget& window, std::string_view prefix)
{
    const PositionKeys k = positionKeys(prefix);
    SettingsStore& s = settingsStore();
    // Where the window system has the frame now; the widget's own idea of its
    // frame may still be the one it had before the window manager framed it.
    QPoint frame = window.pos();
    if (const QWindow* handle = window.windowHandle(); handle && window.isVisible())
        frame = handle->framePosition();
    s.setInteger(k.left, frame.x());
    s.setInteger(k.top, frame.y());
    s.setInteger(k.height, window.height());
    s.setInteger(k.width, window.width());
}

int runPlacedDialog(QWidget* owner, std::string_view prefix, const DialogFactory& create)
{
    // The unique_ptr destroys the window on every way out, errors included.
    std::unique_ptr<QDialog> window = create(owner);
    applyPosition(*window, prefix);
    const int result = window->exec();
    if (result == QDialog::Accepted)
        storePosition(*window, prefix);
    return result;
}

} // namespace quorvane::app
