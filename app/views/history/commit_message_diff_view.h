#pragma once

#include "utils/commit_diff.h"

#include <QList>
#include <QString>
#include <QWidget>

class QFrame;
class QGridLayout;
class QLabel;

// One commit of a task's history as a person reads it: the heading of the commit subject and,
// below it, a table of the changed fields ("変更項目", "変更前 (Before)", "変更後 (After)") in which
// the changed characters of the text fields are highlighted (removed ones struck through in red on
// the old side, added ones bold in green on the new side). A subject without rows shows alone in
// bold.
//
// Every value is user text: cells are plain text, and the few that need rich text for the
// highlighting escape every piece of it.
class CommitMessageDiffView : public QWidget
{
    Q_OBJECT

public:
    enum class Side
    {
        before,
        after
    };

    // The rows read from the subject alone.
    explicit CommitMessageDiffView(const QString& subject, QWidget* parent = nullptr);
    // The rows worked out by the caller (from the task file's versions, see commit_diff.h).
    CommitMessageDiffView(const QString& subject, CommitDiff diff, QWidget* parent = nullptr);

    const QString& subject() const { return subject_; }
    const CommitDiff& diff() const { return diff_; }

    // The parts, for tests: the heading (the bold text when there are no rows) and the table,
    // which is absent without rows. cell(row, column): row 0 is the header row, columns are the
    // label, the old and the new value.
    QLabel* headingLabel() const { return heading_; }
    QFrame* table() const { return table_; }
    QLabel* cell(int row, int column) const;

    // Fields whose values are compared character by character.
    static bool isTextRow(const QString& label);
    // The rich text of a highlighted value cell, or an empty text when the cell shows its value
    // plainly (not a text row, equal values) or "（空）" (an empty side). Colours of the current
    // theme.
    static QString highlightedHtml(const DiffRowData& row, Side side);
    // Shown for an empty value.
    static QString emptyValueText();

private:
    void build();
    void applyTheme();
    QLabel* valueCell(const DiffRowData& row, Side side);

    QString subject_;
    CommitDiff diff_;
    QLabel* heading_ = nullptr;
    QFrame* table_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QList<std::pair<QLabel*, std::pair<DiffRowData, Side>>> highlightedCells_;
};
