#pragma once

#include <QFileDevice>
#include <QString>
#include <QtGlobal>

#include <optional>

// What the file system says about a file without reading it: its size, the times of its last
// change to the nanosecond (as precise as the file system keeps them), and which file it is. Two
// equal stamps of one path mean nobody wrote to it or put another file in its place in between,
// which is how a file we wrote ourselves is recognised without reading it again.
namespace file_identity {

struct Stamp
{
    qint64 size = -1;
    qint64 modified = 0; // last write to the content
    qint64 changed = 0;  // last change of the content or the entry (0 where the system has none)
    quint64 file = 0;    // the file's number on its volume
    quint64 volume = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// The stamp of an open file, or none when the system cannot tell.
std::optional<Stamp> of(QFileDevice& openFile);
// The stamp of the file at `path`, or none when there is none or the system cannot tell.
std::optional<Stamp> of(const QString& path);

} // namespace file_identity
