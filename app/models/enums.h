/*
 * Ties enumeration values to fixed texts through one table per enumeration, and converts both ways
 * with templates that walk those tables. The EnumInfo specialisations supply the type name and the
 * value-name pairs; enumName and enumFromName search the pairs, and enumQualifiedName puts the
 * type name in front. Because these texts are what gets stored, changing one means enumFromName no
 * longer recognises data saved under the old text. A new value needs both an enumerator and a
 * table row.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

// The enumerations of the records. Each value's name is also its stored text.

enum class ScheduleType
{
    cron,
    once
};

enum class NotifyMethod
{
    system,
    slack,
    discord,
    line,
    webhook,
    both,
    bothDiscord,
    bothLine,
    bothWebhook,
    none
};

enum class DependencyRule
{
    success,
    failed,
    completed
};

enum class ExecutionStatus
{
    running,
    success,
    failed,
    timeout,
    skipped
};

// Where a task's command runs: this machine, or the host of its SSH profile.
enum class RunTarget
{
    local,
    ssh
};

// How an SSH profile logs in.
enum class AuthType
{
    password,
    privateKey
};

enum class Theme
{
    dark,
    light
};

// Has no general definition, so using the name functions below with an enumeration that lacks a
// specialisation fails to compile.
template <typename E> struct EnumInfo;

template <> struct EnumInfo<ScheduleType>
{
    static constexpr const char* typeName = "ScheduleType";
    static constexpr std::array<std::pair<ScheduleType, const char*>, 2> values{{
        {ScheduleType::cron, "cron"},
        {ScheduleType::once, "once"},
    }};
};

template <> struct EnumInfo<NotifyMethod>
{
    static constexpr const char* typeName = "NotifyMethod";
    // The size must grow with the list: too small does not compile, while too large adds a
    // zero-filled pair, system with a null name, which enumFromName would match for an empty text.
    static constexpr std::array<std::pair<NotifyMethod, const char*>, 10> values{{
        {NotifyMethod::system, "system"},
        {NotifyMethod::slack, "slack"},
        {NotifyMethod::discord, "discord"},
        {NotifyMethod::line, "line"},
        {NotifyMethod::webhook, "webhook"},
        {NotifyMethod::both, "both"},
        {NotifyMethod::bothDiscord, "bothDiscord"},
        {NotifyMethod::bothLine, "bothLine"},
        {NotifyMethod::bothWebhook, "bothWebhook"},
        {NotifyMethod::none, "none"},
    }};
};

template <> struct EnumInfo<DependencyRule>
{
    static constexpr const char* typeName = "DependencyRule";
    static constexpr std::array<std::pair<DependencyRule, const char*>, 3> values{{
        {DependencyRule::success, "success"},
        {DependencyRule::failed, "failed"},
        {DependencyRule::completed, "completed"},
    }};
};

template <> struct EnumInfo<ExecutionStatus>
{
    static constexpr const char* typeName = "ExecutionStatus";
    static constexpr std::array<std::pair<ExecutionStatus, const char*>, 5> values{{
        {ExecutionStatus::running, "running"},
        {ExecutionStatus::success, "success"},
        {ExecutionStatus::failed, "failed"},
        {ExecutionStatus::timeout, "timeout"},
        {ExecutionStatus::skipped, "skipped"},
    }};
};

template <> struct EnumInfo<RunTarget>
{
    static constexpr const char* typeName = "RunTarget";
    static constexpr std::array<std::pair<RunTarget, const char*>, 2> values{{
        {RunTarget::local, "local"},
        {RunTarget::ssh, "ssh"},
    }};
};

template <> struct EnumInfo<AuthType>
{
    static constexpr const char* typeName = "AuthType";
    static constexpr std::array<std::pair<AuthType, const char*>, 2> values{{
        {AuthType::password, "password"},
        {AuthType::privateKey, "privateKey"},
    }};
};

template <> struct EnumInfo<Theme>
{
    static constexpr const char* typeName = "Theme";
    static constexpr std::array<std::pair<Theme, const char*>, 2> values{{
        {Theme::dark, "dark"},
        {Theme::light, "light"},
    }};
};

// "cron", "bothDiscord", ...
template <typename E> QString enumName(E value)
{
    for (const auto& [v, name] : EnumInfo<E>::values) {
        if (v == value) {
            return QString::fromLatin1(name);
        }
    }
    // A value without a table row gives an empty string, so its qualified form would end at the
    // dot, as in "Theme.".
    return {};
}

// "ExecutionStatus.failed": how messages show an enumeration value.
template <typename E> QString enumQualifiedName(E value)
{
    return QString::fromLatin1(EnumInfo<E>::typeName) + QLatin1Char('.') + enumName(value);
}

// Compares the whole name including case: "bothLine" gives NotifyMethod::bothLine, while
// "bothline" matches no row and gives none, which leaves the fallback to the caller.
template <typename E> std::optional<E> enumFromName(QStringView name)
{
    for (const auto& [v, n] : EnumInfo<E>::values) {
        if (name == QLatin1String(n)) {
            return v;
        }
    }
    return std::nullopt;
}
