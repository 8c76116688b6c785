/*
 * Shows a commit subject as a heading and, when parsing it yields changed values, a table with one
 * row per value: its label, the old text and the new text. The widgets are built once, in the
 * constructor. Where the two texts of certain rows differ, the cells hold rich text with the
 * differing parts coloured, and they are remembered with their row and side. When the theme
 * changes, only those cells get their text written anew.
 */
#include "views/history/commit_message_diff_view.h"

#include "utils/diff_helper.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The values are the grid's column numbers, from 0, and the header texts in build() stand in the
// same order; a change here has to be made there too.
enum Column
{
    labelColumn,
    oldColumn,
    newColumn,
};

QString rgba(QRgb color, qreal opacity = 1.0)
{
    const QColor c = QColor::fromRgba(color);
    return QStringLiteral("rgba(%1, %2, %3, %4%)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(opacity * 100));
}

// Text is set as plain text, so a value that looks like markup is shown as it is. valueCell
// switches a cell to rich text only for HTML made by highlightedHtml.
QLabel* plainCell(const QString& text, const QString& role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("role", role);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The three columns share the width; a long value wraps instead of widening the table.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Parses the subject and leaves the rest to the other constructor, which takes a diff that is
// already made.
CommitMessageDiffView::CommitMessageDiffView(const QString& subject, QWidget* parent)
    : CommitMessageDiffView(subject, parseCommitSubject(subject), parent)
{
}

// diff_ has to be filled before build() runs, since the whole layout is derived from it.
CommitMessageDiffView::CommitMessageDiffView(const QString& subject, CommitDiff diff, QWidget* parent)
    : QWidget(parent)
    , subject_(subject)
    , diff_(std::move(diff))
{
    build();
    connect(&AppTheme::instance(), &AppTheme::changed, this, &CommitMessageDiffView::applyTheme);
}

// Only these rows get highlighted parts. The match is on the exact label, so a label worded
// differently falls back to plain cells without any error.
bool CommitMessageDiffView::isTextRow(const QString& label)
{
    return label == QStringLiteral("コマンド") || label == QStringLiteral("作業ディレクトリ") ||
           label == QStringLiteral("名前") || label == QStringLiteral("カスタム通知本文");
}

QString CommitMessageDiffView::emptyValueText()
{
    return QStringLiteral("（空）");
}

// An empty result means there is nothing to highlight, and valueCell then makes a plain cell. The
// colours are chosen from the theme at the time of the call, which is why applyTheme only has to
// call this again.
QString CommitMessageDiffView::highlightedHtml(const DiffRowData& row, Side side)
{
    if (!isTextRow(row.label) || row.oldValue == row.newValue) {
        return QString();
    }
    const DiffResult result = DiffHelper::compare(row.oldValue, row.newValue);
    // Each side has its own segments, so the old cell is built from the old value's pieces and the
    // new cell from the new value's.
    const QList<DiffSegment>& segments = side == Side::before ? result.oldSegments : result.newSegments;
    if (segments.isEmpty()) {
        return QString();
    }
    const bool dark = AppTheme::instance().isDark();
    const QString deleted = dark ? QStringLiteral("color: %1; background-color: %2; text-decoration: line-through;")
                                       .arg(rgba(0xFFF87171), rgba(0xFF7F1D1D, 0.3))
                                 : QStringLiteral("color: %1; background-color: %2; text-decoration: line-through;")
                                       .arg(rgba(0xFFDC2626), rgba(0xFFFEE2E2));
    const QString added = dark ? QStringLiteral("color: %1; background-color: %2; font-weight: 700;")
                                     .arg(rgba(0xFF4ADE80), rgba(0xFF064E3B, 0.3))
                               : QStringLiteral("color: %1; background-color: %2; font-weight: 700;")
                                     .arg(rgba(0xFF16A34A), rgba(0xFFDCFCE7));
    // pre-wrap: a value's own spaces and line ends stay as they are, as in a plain-text cell.
    QString html = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
    for (const DiffSegment& segment : segments) {
        // Without escaping, a command such as "sort <in.txt" would have its "<in.txt" read as a
        // tag and vanish from the cell.
        const QString text = segment.text.toHtmlEscaped();
        switch (segment.type) {
        case DiffType::normal:
            html += text;
            break;
        case DiffType::deleted:
            html += QStringLiteral("<span style=\"%1\">%2</span>").arg(deleted, text);
            break;
        case DiffType::added:
            html += QStringLiteral("<span style=\"%1\">%2</span>").arg(added, text);
            break;
        }
    }
    html += QStringLiteral("</div>");
    return html;
}

// Tries three forms in order: highlighted rich text, the marker for an empty value, the plain
// value. table_ must exist by now, as it becomes the cell's parent.
QLabel* CommitMessageDiffView::valueCell(const DiffRowData& row, Side side)
{
    const QString& value = side == Side::before ? row.oldValue : row.newValue;
    QLabel* cell = nullptr;
    const QString html = highlightedHtml(row, side);
    if (!html.isEmpty()) {
        cell = plainCell(QString(), QStringLiteral("diffCell"), table_);
        cell->setTextFormat(Qt::RichText);
        cell->setText(html);
        // Noted with its row and side so that applyTheme can produce the HTML again; the other
        // cells have no colours in their text and are not listed.
        highlightedCells_.append({cell, {row, side}});
    } else if (value.isEmpty()) {
        cell = plainCell(emptyValueText(), QStringLiteral("diffEmptyCell"), table_);
    } else {
        cell = plainCell(value, QStringLiteral("diffCell"), table_);
    }
    // Applies to whichever form was chosen above, so both sides of a command are set in the same
    // font.
    if (row.label == QStringLiteral("コマンド")) {
        cell->setFont(app_fonts::mono(13));
    }
    return cell;
}

void CommitMessageDiffView::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Without rows the heading is all there is: no table or grid is made, and cell() answers null
    // for every position.
    const bool plain = diff_.rows.isEmpty();
    heading_ = new QLabel(diff_.heading, this);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setWordWrap(true);
    heading_->setFont(app_fonts::ui(plain ? 13 : 14, QFont::Bold));
    heading_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(heading_);
    if (plain) {
        return;
    }

    table_ = new QFrame(this);
    table_->setProperty("role", QStringLiteral("diffTable"));
    grid_ = new QGridLayout(table_);
    grid_->setContentsMargins(1, 1, 1, 1);
    grid_->setSpacing(0);
    // The columns share the width 2:3:3, so 800 pixels of cells divide into 200, 300 and 300, as
    // long as the minimum width set below for the labels is not larger.
    grid_->setColumnStretch(labelColumn, 2);
    grid_->setColumnStretch(oldColumn, 3);
    grid_->setColumnStretch(newColumn, 3);
    const QString headers[] = {
        QStringLiteral("変更項目"), QStringLiteral("変更前 (Before)"), QStringLiteral("変更後 (After)")};
    for (int c = 0; c < 3; ++c) {
        QLabel* header = plainCell(headers[c], QStringLiteral("diffHeader"), table_);
        header->setWordWrap(false);
        grid_->addWidget(header, 0, c);
    }
    // The labels are short words: their column is as wide as the widest one (within reason), so
    // "作業ディレクトリ" does not break in two while the values have room to spare.
    const QFontMetrics bold(app_fonts::ui(14, QFont::Bold));
    int labelWidth = 0;
    for (const DiffRowData& row : std::as_const(diff_.rows)) {
        labelWidth = qMax(labelWidth, bold.horizontalAdvance(row.label));
    }
    // The widest label plus 24 pixels, at most 170: a label of 100 pixels gives 124, while one of
    // 160 would give 184 and is held at 170.
    grid_->setColumnMinimumWidth(labelColumn, qMin(labelWidth + 24, 170));
    // Row 0 holds the headers, so the first changed value is in row 1.
    int r = 1;
    for (const DiffRowData& row : std::as_const(diff_.rows)) {
        QLabel* label = plainCell(row.label, QStringLiteral("diffLabel"), table_);
        // Unwrapped: a wrapping label in a grid asks for the height of its narrowest width.
        label->setWordWrap(false);
        grid_->addWidget(label, r, labelColumn);
        grid_->addWidget(valueCell(row, Side::before), r, oldColumn);
        grid_->addWidget(valueCell(row, Side::after), r, newColumn);
        ++r;
    }
    column->addWidget(table_);
}

// Takes grid positions, headers included: cell(0, 1) is the header of the old values and cell(1,
// 1) the first old value. Null when there is no table or nothing at that position.
QLabel* CommitMessageDiffView::cell(int row, int column) const
{
    if (!grid_) {
        return nullptr;
    }
    QLayoutItem* item = grid_->itemAtPosition(row, column);
    return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

// Rewrites the text in place, so the cells and the layout stay the same widgets. A row that gave
// HTML when it was built gives it again, since that depends on its label and values and not on the
// theme.
void CommitMessageDiffView::applyTheme()
{
    // The highlight colours are written into the cells' rich text.
    for (const auto& [cell, what] : std::as_const(highlightedCells_)) {
        cell->setText(highlightedHtml(what.first, what.second));
    }
}
