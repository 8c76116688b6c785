/*
 * Swaps the diagnostic sink for one that sorts lines into two lists by stream, and puts the former
 * sink back on destruction. One mutex guards both lists, so readers get copies.
 */
#include "support/diagnostics_capture.h"

DiagnosticsCapture::DiagnosticsCapture()
{
    previous_ = diagnostics::setSink([this](diagnostics::Stream stream, const QString& line) {
        QMutexLocker lock(&mutex_);
        (stream == diagnostics::Stream::out ? out_ : err_).append(line);
    });
}

DiagnosticsCapture::~DiagnosticsCapture()
{
    diagnostics::setSink(previous_);
}

QStringList DiagnosticsCapture::out() const
{
    QMutexLocker lock(&mutex_);
    return out_;
}

QStringList DiagnosticsCapture::err() const
{
    QMutexLocker lock(&mutex_);
    return err_;
}

QStringList DiagnosticsCapture::matching(const QString& text) const
{
    QMutexLocker lock(&mutex_);
    // Matches from out come before those from err, whatever order they were written in.
    return out_.filter(text) + err_.filter(text);
}

void DiagnosticsCapture::clear()
{
    QMutexLocker lock(&mutex_);
    out_.clear();
    err_.clear();
}
