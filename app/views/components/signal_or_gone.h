#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <optional>

// Waits for a one-argument signal and resumes with its argument, or with nothing when the sender
// is destroyed before it fires (QCoro's signal wait would never resume then, leaving whoever
// awaits a page or a dialog hanging when its parent goes away).
//
// The waiting coroutine is resumed from the event loop, never from inside the emission: the code
// that fired the signal (a button's click handler, a destructor) returns first, so the coroutine
// may delete the sender.
template <typename Sender, typename Arg> class SignalOrGone
{
public:
    using Signal = void (Sender::*)(Arg);

    SignalOrGone(Sender* sender, Signal signal)
        : sender_(sender)
        , signal_(signal)
    {
    }
    // Movable only before it is awaited (the coroutine machinery moves it into place); once
    // suspended, the connections point at this very object.
    SignalOrGone(SignalOrGone&&) noexcept = default;
    SignalOrGone(const SignalOrGone&) = delete;
    SignalOrGone& operator=(const SignalOrGone&) = delete;
    SignalOrGone& operator=(SignalOrGone&&) = delete;
    ~SignalOrGone() { disconnect(); }

    bool await_ready() const noexcept { return sender_.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        waiting_ = waiting;
        fired_ = QObject::connect(sender_.data(), signal_, sender_.data(), [this](Arg value) {
            result_.emplace(std::move(value));
            resumeLater();
        });
        gone_ = QObject::connect(sender_.data(), &QObject::destroyed, [this] { resumeLater(); });
    }

    std::optional<std::remove_cvref_t<Arg>> await_resume() { return std::move(result_); }

private:
    void disconnect()
    {
        QObject::disconnect(fired_);
        QObject::disconnect(gone_);
    }

    void resumeLater()
    {
        disconnect();
        const std::coroutine_handle<> waiting = waiting_;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }

    QPointer<Sender> sender_;
    Signal signal_;
    std::coroutine_handle<> waiting_;
    QMetaObject::Connection fired_;
    QMetaObject::Connection gone_;
    std::optional<std::remove_cvref_t<Arg>> result_;
};
