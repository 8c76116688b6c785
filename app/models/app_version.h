#pragma once

#include "models/json.h"

#include <QString>

// The update server's answer to "which version is the latest?". Only the text takes part in any
// decision; the number is kept as the server sent it.
class AppVersion
{
public:
    AppVersion() = default;
    AppVersion(int latestVersionNumber, QString latestVersionText)
        : latestVersionNumber_(latestVersionNumber)
        , latestVersionText_(std::move(latestVersionText))
    {
    }

    int latestVersionNumber() const { return latestVersionNumber_; }
    const QString& latestVersionText() const { return latestVersionText_; }

    // Missing or null members read as 0 and "0.0.0"; anything that is not an object, a number that
    // is not an integer (or does not fit an int) or a version that is not text fails.
    static AppVersion fromJson(const Json& json);
    Json toJson() const;

    friend bool operator==(const AppVersion&, const AppVersion&) = default;

private:
    int latestVersionNumber_ = 0;
    QString latestVersionText_ = QStringLiteral("0.0.0");
};
