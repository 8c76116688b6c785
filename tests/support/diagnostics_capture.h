#pragma once

#include "utils/diagnostics.h"

#include <QMutex>
#include <QStringList>

// Collects the diagnostic lines written while it lives, instead of printing them.
class DiagnosticsCapture
{
public:
    DiagnosticsCapture();
    ~DiagnosticsCapture();
    DiagnosticsCapture(const DiagnosticsCapture&) = delete;
    DiagnosticsCapture& operator=(const DiagnosticsCapture&) = delete;

    QStringList out() const;
    QStringList err() const;
    // Lines of either stream that contain `text`.
    QStringList matching(const QString& text) const;
    void clear();

private:
    mutable QMutex mutex_;
    QStringList out_;
    QStringList err_;
    diagnostics::Sink previous_;
};
