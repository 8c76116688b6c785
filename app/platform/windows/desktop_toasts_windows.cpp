#include "platform/desktop_toasts.h"

namespace {

// Windows shows a program's toasts through its tray icon, which needs widgets: that lives in the
// window side, so here there is never a desktop service to use.
class TrayOnlyDesktopToasts final : public DesktopToasts
{
public:
    QCoro::Task<bool> show(QString, QString, QString) override { co_return false; }
};

} // namespace

std::unique_ptr<DesktopToasts> createDesktopToasts(const QString&)
{
    return std::make_unique<TrayOnlyDesktopToasts>();
}
