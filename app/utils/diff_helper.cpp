#include "utils/diff_helper.h"

#include <QHash>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Table entries never exceed the shorter side, which the cell limit keeps far below 65536.
using Cell = quint16;
static_assert(DiffHelper::kMaxTableCells < qsizetype(65535) * 65535);

std::vector<QStringView> graphemes(const QString& text)
{
    std::vector<QStringView> units;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        units.push_back(QStringView(text).mid(start, next - start));
        start = next;
    }
    return units;
}

// Builds one side's segments in text order, joining neighbours of the same type.
class SegmentList
{
public:
    void add(QStringView text, DiffType type)
    {
        if (!segments_.isEmpty() && segments_.last().type == type) {
            segments_.last().text += text;
        } else {
            segments_.append(DiffSegment{text.toString(), type});
        }
    }

    QList<DiffSegment> take() { return std::move(segments_); }

private:
    QList<DiffSegment> segments_;
};

struct Step
{
    qsizetype unit;
    DiffType type;
};

class UnitDiff
{
public:
    UnitDiff(const QString& oldText, const QString& newText)
        : oldUnits_(graphemes(oldText))
        , newUnits_(graphemes(newText))
    {
        // Units compare by their text; numbering them once keeps the table loop on integers.
        QHash<QStringView, int> ids;
        const auto number = [&ids](const std::vector<QStringView>& units) {
            std::vector<int> numbers;
            numbers.reserve(units.size());
            for (const QStringView unit : units) {
                auto id = ids.constFind(unit);
                if (id == ids.constEnd()) {
                    id = ids.insert(unit, int(ids.size()));
                }
                numbers.push_back(id.value());
            }
            return numbers;
        };
        oldIds_ = number(oldUnits_);
        newIds_ = number(newUnits_);
    }

    DiffResult run()
    {
        const qsizetype n = qsizetype(oldIds_.size());
        const qsizetype m = qsizetype(newIds_.size());

        // The walk back from the end takes equal final units as common before anything else, so
        // leaving the common ending out of the table changes nothing in the result.
        qsizetype suffix = 0;
        while (suffix < n && suffix < m && oldIds_[n - 1 - suffix] == newIds_[m - 1 - suffix]) {
            ++suffix;
        }

        // The common beginning is only left out when the table would be too large: it gives an
        // equally long common subsequence, but may place ambiguous changes differently than the walk.
        qsizetype prefix = 0;
        if ((n - suffix) * (m - suffix) > DiffHelper::kMaxTableCells) {
            while (prefix < n - suffix && prefix < m - suffix && oldIds_[prefix] == newIds_[prefix]) {
                ++prefix;
            }
        }

        for (qsizetype i = 0; i < prefix; ++i) {
            oldSide_.add(oldUnits_[i], DiffType::normal);
            newSide_.add(newUnits_[i], DiffType::normal);
        }
        middle(prefix, n - suffix, prefix, m - suffix);
        for (qsizetype i = 0; i < suffix; ++i) {
            oldSide_.add(oldUnits_[n - suffix + i], DiffType::normal);
            newSide_.add(newUnits_[m - suffix + i], DiffType::normal);
        }
        return DiffResult{oldSide_.take(), newSide_.take()};
    }

private:
    // Old units [oldBegin, oldEnd) against new units [newBegin, newEnd).
    void middle(qsizetype oldBegin, qsizetype oldEnd, qsizetype newBegin, qsizetype newEnd)
    {
        const qsizetype n = oldEnd - oldBegin;
        const qsizetype m = newEnd - newBegin;
        if (n * m > DiffHelper::kMaxTableCells) {
            for (qsizetype i = oldBegin; i < oldEnd; ++i) {
                oldSide_.add(oldUnits_[i], DiffType::deleted);
            }
            for (qsizetype j = newBegin; j < newEnd; ++j) {
                newSide_.add(newUnits_[j], DiffType::added);
            }
            return;
        }

        // a(1)..a(n) and b(1)..b(m), numbered from one as the table is.
        const auto a = [&](qsizetype i) {
            return oldIds_[oldBegin + i - 1];
        };
        const auto b = [&](qsizetype j) {
            return newIds_[newBegin + j - 1];
        };
        const qsizetype width = m + 1;
        std::vector<Cell> table(size_t((n + 1) * width), 0);
        const auto L = [&](qsizetype i, qsizetype j) -> Cell& {
            return table[size_t(i * width + j)];
        };
        for (qsizetype i = 1; i <= n; ++i) {
            for (qsizetype j = 1; j <= m; ++j) {
                L(i, j) = a(i) == b(j) ? Cell(L(i - 1, j - 1) + 1) : std::max(L(i - 1, j), L(i, j - 1));
            }
        }

        std::vector<Step> oldSteps;
        std::vector<Step> newSteps;
        qsizetype i = n;
        qsizetype j = m;
        while (i > 0 || j > 0) {
            if (i > 0 && j > 0 && a(i) == b(j)) {
                oldSteps.push_back({oldBegin + i - 1, DiffType::normal});
                newSteps.push_back({newBegin + j - 1, DiffType::normal});
                --i;
                --j;
            } else if (j > 0 && (i == 0 || L(i, j - 1) >= L(i - 1, j))) {
                // On a tie the new text's unit goes first.
                newSteps.push_back({newBegin + j - 1, DiffType::added});
                --j;
            } else {
                oldSteps.push_back({oldBegin + i - 1, DiffType::deleted});
                --i;
            }
        }
        for (auto step = oldSteps.rbegin(); step != oldSteps.rend(); ++step) {
            oldSide_.add(oldUnits_[step->unit], step->type);
        }
        for (auto step = newSteps.rbegin(); step != newSteps.rend(); ++step) {
            newSide_.add(newUnits_[step->unit], step->type);
        }
    }

    std::vector<QStringView> oldUnits_;
    std::vector<QStringView> newUnits_;
    std::vector<int> oldIds_;
    std::vector<int> newIds_;
    SegmentList oldSide_;
    SegmentList newSide_;
};

} // namespace

DiffResult DiffHelper::compare(const QString& oldText, const QString& newText)
{
    if (oldText.isEmpty() && newText.isEmpty()) {
        return {};
    }
    if (oldText.isEmpty()) {
        return DiffResult{{}, {DiffSegment{newText, DiffType::added}}};
    }
    if (newText.isEmpty()) {
        return DiffResult{{DiffSegment{oldText, DiffType::deleted}}, {}};
    }
    return UnitDiff(oldText, newText).run();
}
