#pragma once

#include "services/run/bounded_output.h"
#include "utils/diagnostics.h"

#include <QByteArrayView>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>

// One output stream of a running command, local or remote: what is kept for the log (bounded, see
// BoundedOutput) and the decoded pieces handed on as they come. `Decoder` turns the bytes into
// text (the console's code page locally, UTF-8 from an SSH server): decode(), finish() and a static
// decodeAll() for the kept bytes.
template <typename Decoder> class CapturedStream
{
public:
    using OutputCallback = std::function<void(const QString& text, bool isError)>;

    CapturedStream(const OutputCallback& onOutput, bool isError)
        : onOutput_(onOutput)
        , isError_(isError)
    {
    }

    void append(QByteArrayView bytes)
    {
        if (bytes.isEmpty()) {
            return;
        }
        kept_.append(bytes);
        midLine_ = bytes.back() != '\n';
        deliver(decoder_.decode(bytes));
    }

    // The end of the stream: hands on what an unfinished last character leaves.
    void close() { deliver(decoder_.finish()); }

    // A message of our own, already text, after the command's output.
    void appendMessage(const QString& message)
    {
        if (message.isEmpty()) {
            return;
        }
        note_ += message;
        midLine_ = !message.endsWith(QLatin1Char('\n'));
        deliver(message);
    }

    // A message of our own that starts a line: after a line break when the stream stopped in the
    // middle of one, so it never reads as the end of the command's last line.
    void appendLine(const QString& message) { appendMessage(midLine_ ? QLatin1Char('\n') + message : message); }

    QString text() const { return kept_.text(&Decoder::decodeAll) + note_; }

private:
    void deliver(const QString& piece)
    {
        if (piece.isEmpty() || !onOutput_) {
            return;
        }
        // The callback runs inside a signal or a queued call, where an exception has nowhere to go.
        try {
            onOutput_(piece, isError_);
        } catch (const std::exception& e) {
            diagnostics::error(QStringLiteral(u"実行中の出力の受け渡しに失敗しました"), e);
        }
    }

    const OutputCallback& onOutput_;
    const bool isError_;
    BoundedOutput kept_;
    Decoder decoder_;
    QString note_;
    bool midLine_ = false;
};

// A value that arrives once, from a signal. Awaiting its future resumes the run from
// the event loop, never from inside the call that settled it, so the run may end and free what
// sent it at once.
template <typename T> class SettledOnce
{
public:
    SettledOnce() { promise_.start(); }
    ~SettledOnce()
    {
        if (!settled_) {
            promise_.finish();
        }
    }
    SettledOnce(const SettledOnce&) = delete;
    SettledOnce& operator=(const SettledOnce&) = delete;

    void settle(T value)
    {
        if (settled_) {
            return;
        }
        settled_ = true;
        promise_.addResult(std::move(value));
        promise_.finish();
    }
    QFuture<T> future() { return promise_.future(); }

private:
    QPromise<T> promise_;
    bool settled_ = false;
};
