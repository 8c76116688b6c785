#pragma once

#include <QCoroTask>

// The notification-area icon as the engine sees it: only its two looks. The desktop shell
// implements it; without a tray (headless) there is none.
class TrayService
{
public:
    virtual ~TrayService() = default;

    // Shows the active look (some task is still due to run) or the idle one. Never throws.
    virtual QCoro::Task<> setTrayIcon(bool active) = 0;
};
