/*
 * Keeps the computer awake through one Windows function that the constructor looks up. A failed
 * lookup is stored as text rather than thrown, so the object still exists and can report it.
 * acquire() and release() share call(), which throws if the function is missing and otherwise
 * passes their flags on.
 */
#include "platform/sleep_backend.h"
#include "utils/app_exception.h"

#include <windows.h>

namespace {

constexpr DWORD kKeepAwake = 0x80000001; // ES_CONTINUOUS | ES_SYSTEM_REQUIRED
constexpr DWORD kRelease = 0x80000000;   // ES_CONTINUOUS
using SetThreadExecutionStateFunction = DWORD(WINAPI*)(DWORD);

// SetThreadExecutionState is looked up at run time; it acts for the calling thread, which is
// always the event loop's.
class WindowsSleepBackend final : public SleepBackend
{
public:
    WindowsSleepBackend()
    {
        library_ = LoadLibraryW(L"kernel32.dll");
        if (!library_) {
            setupError_ = QStringLiteral("kernel32.dll を読み込めません (エラー %1)").arg(GetLastError());
            return;
        }
        function_ = reinterpret_cast<SetThreadExecutionStateFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, "SetThreadExecutionState")));
        if (!function_) {
            setupError_ = QStringLiteral("SetThreadExecutionState が見つかりません (エラー %1)").arg(GetLastError());
        }
    }

    QString platformName() const override { return QStringLiteral("Windows"); }
    std::optional<QString> setupError() const override { return setupError_; }
    QString unavailableMessage() const override
    {
        return QStringLiteral(
            "Windows: SetThreadExecutionState の読み込みに失敗しているため、スリープを防止できません。");
    }

    // An exception from call() is kept in the task and reaches the caller on co_await, while
    // release() throws directly.
    QCoro::Task<QString> acquire() override { co_return call(kKeepAwake); }
    // The continuous flag alone replaces the earlier request, so the system may sleep again.
    QString release() override { return call(kRelease); }

private:
    QString call(DWORD flags)
    {
        if (!function_) {
            throw AppException(unavailableMessage());
        }
        // The number is the thread's previous state in decimal: a release right after a successful
        // acquire gives "2147483649", which is 0x80000001.
        return QString::number(function_(flags));
    }

    HMODULE library_ = nullptr;
    SetThreadExecutionStateFunction function_ = nullptr;
    std::optional<QString> setupError_;
};

} // namespace

std::unique_ptr<SleepBackend> SleepBackend::createForPlatform()
{
    return std::make_unique<WindowsSleepBackend>();
}
