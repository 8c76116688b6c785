/*
 * Sends each diagnostic line to the installed sink, or to a standard stream when none is set. One
 * mutex guards the shared sink.
 */
#include "utils/diagnostics.h"

#include "utils/app_exception.h"

#include <cstdio>
#include <mutex>

namespace diagnostics {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Sink& currentSink()
{
    static Sink sink;
    return sink;
}

void write(Stream stream, const QString& line)
{
    // The sink is copied under the lock and called after its release, so it may itself log or
    // replace the sink without deadlock. A replaced sink can therefore still be running when
    // setSink returns.
    Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(stream, line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::FILE* file = stream == Stream::out ? stdout : stderr;
    std::fprintf(file, "%s\n", bytes.constData());
    std::fflush(file);
}

} // namespace

void info(const QString& line)
{
    write(Stream::out, line);
}

void error(const QString& line)
{
    write(Stream::err, line);
}

void error(const QString& description, const std::exception& failure)
{
    write(Stream::err, description + QStringLiteral(": ") + errorText(failure));
}

Sink setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace diagnostics
