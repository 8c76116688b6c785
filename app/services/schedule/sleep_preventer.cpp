/*
 * Holds or gives up a system sleep block through an exchangeable backend, as a small state machine
 * around an asynchronous request. While enable() is suspended waiting for the answer, acquiring_
 * is true, and a disable() in that gap only leaves a note in releaseAfterAcquire_, which enable()
 * acts on once it resumes. Exceptions thrown while acquiring or releasing are logged, not passed
 * on, so isEnabled() tells a caller the outcome.
 */
#include "services/schedule/sleep_preventer.h"

#include "utils/diagnostics.h"

SleepPreventer::SleepPreventer(std::unique_ptr<SleepBackend> backend)
    : backend_(std::move(backend))
{
    reportSetupError();
}

SleepPreventer::SleepPreventer(BackendFactory makeBackend)
    : makeBackend_(std::move(makeBackend))
{
}

SleepBackend& SleepPreventer::backend()
{
    if (backend_) {
        return *backend_;
    }
    backend_ = makeBackend_();
    makeBackend_ = nullptr;
    reportSetupError();
    return *backend_;
}

void SleepPreventer::reportSetupError()
{
    if (const auto error = backend_->setupError()) {
        if (backend_->platformName() == QLatin1String("Windows")) {
            diagnostics::error(QStringLiteral("Windows kernel32.dll FFIの初期化に失敗しました: ") + *error);
        } else {
            diagnostics::error(backend_->platformName() + QStringLiteral(" スリープ防止機能の初期化に失敗しました: ") +
                               *error);
        }
    }
}

QCoro::Task<> SleepPreventer::enable()
{
    // A second request while the first is still being answered is the same request.
    if (enabled_ || acquiring_) {
        // Takes back a release noted during the same wait: enable, disable, enable ends enabled
        // after a single acquire().
        releaseAfterAcquire_ = false;
        co_return;
    }
    SleepBackend& backend = this->backend();
    if (backend.setupError()) {
        diagnostics::error(backend.unavailableMessage());
        co_return;
    }
    // Set before the co_await, where control returns to the caller and another enable() or
    // disable() can run.
    acquiring_ = true;
    try {
        const QString result = co_await backend.acquire();
        acquiring_ = false;
        // Both flags must be settled before the disable() below, which would otherwise return
        // without releasing.
        enabled_ = true;
        diagnostics::info(backend.platformName() + QStringLiteral(": スリープ防止機能を有効化しました (結果コード: ") +
                          result + QLatin1Char(')'));
        // Released while the system was still answering: the later request wins.
        if (releaseAfterAcquire_) {
            releaseAfterAcquire_ = false;
            disable();
        }
    } catch (const std::exception& e) {
        acquiring_ = false;
        releaseAfterAcquire_ = false;
        diagnostics::error(QStringLiteral("スリープ防止機能の有効化中にエラーが発生しました"), e);
    }
}

void SleepPreventer::disable()
{
    // The first request of either kind sets the backend up, so its setup error shows at once.
    SleepBackend& backend = this->backend();
    if (acquiring_) {
        releaseAfterAcquire_ = true;
        return;
    }
    if (!enabled_) {
        return;
    }
    if (!backend.setupError()) {
        try {
            const QString result = backend.release();
            diagnostics::info(backend.platformName() +
                              QStringLiteral(": スリープ防止機能を解除しました (結果コード: ") + result +
                              QLatin1Char(')'));
        } catch (const std::exception& e) {
            diagnostics::error(QStringLiteral("スリープ防止機能の解除中にエラーが発生しました"), e);
        }
    }
    // Cleared even when release() threw, so the next enable() asks the system again instead of
    // returning early.
    enabled_ = false;
}
