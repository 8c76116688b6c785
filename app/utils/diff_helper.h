#pragma once

#include <QList>
#include <QString>

enum class DiffType
{
    normal,
    added,
    deleted
};

// A run of text that is common to both sides, or only in the old or only in the new text.
struct DiffSegment
{
    QString text;
    DiffType type = DiffType::normal;

    friend bool operator==(const DiffSegment&, const DiffSegment&) = default;
};

struct DiffResult
{
    QList<DiffSegment> oldSegments; // normal and deleted, in the old text's order
    QList<DiffSegment> newSegments; // normal and added, in the new text's order
};

// Character-level difference of two texts, where a character is what the user sees as one: an
// emoji sequence or a letter with its combining marks is one unit and is never split.
class DiffHelper
{
public:
    // The longest common subsequence is found with an (n+1)x(m+1) table over the units that are
    // left once the common ending is taken off. Above this many cells the common beginning is taken
    // off as well, and if what remains is still too large it is shown as a whole replacement
    // (deleted on the old side, added on the new side) rather than filling gigabytes of table.
    static constexpr qsizetype kMaxTableCells = 4'000'000;

    // Neighbouring segments of the same type are merged; equal texts give one normal segment on
    // each side, an empty side gives an empty list.
    static DiffResult compare(const QString& oldText, const QString& newText);
};
