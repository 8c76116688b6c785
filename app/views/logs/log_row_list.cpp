/*
 * Draws log rows as cards and turns clicks and Enter into openRequested, while keeping the scroll
 * position steady as rows come and go above the view. The scroll corrections multiply row numbers
 * by kRowHeight, so they hold only while sizeHint gives each row that same height. An insertion is
 * corrected in one call, but a removal takes two steps: rowsAboutToBeRemoved works out
 * pendingShift_, and the handler connected in setModel applies and clears it once the rows are
 * gone.
 */
#include "views/logs/log_row_list.h"

#include "views/logs/log_row_model.h"
#include "views/logs/log_texts.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace {

constexpr int kIconSize = 24;
constexpr int kPadding = 16;

} // namespace

// ---------------------------------------------------------------------------------------------
// Delegate

QString LogRowDelegate::iconName(int status)
{
    // There is no default label, so compilers can warn when a new status is not handled. Skipped,
    // and a number outside the enum, end at the info icon.
    switch (static_cast<ExecutionStatus>(status)) {
    case ExecutionStatus::success:
        return QStringLiteral("check_circle_outline");
    case ExecutionStatus::failed:
    case ExecutionStatus::timeout:
        return QStringLiteral("error_outline");
    case ExecutionStatus::running:
        return QStringLiteral("sync");
    case ExecutionStatus::skipped:
        break;
    }
    return QStringLiteral("info_outline");
}

QColor LogRowDelegate::iconColor(int status)
{
    switch (static_cast<ExecutionStatus>(status)) {
    case ExecutionStatus::success:
        return QColor::fromRgba(log_texts::kSuccessColor);
    case ExecutionStatus::failed:
    case ExecutionStatus::timeout:
        return QColor::fromRgba(log_texts::kFailureColor);
    case ExecutionStatus::running:
        return QColor::fromRgba(log_texts::kRunningColor);
    case ExecutionStatus::skipped:
        break;
    }
    return AppTheme::withOpacity(AppTheme::instance().colors().onSurface, 0.38);
}

QSize LogRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), kRowHeight};
}

void LogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ColorScheme& c = AppTheme::instance().colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // In a row 80 high at y 0 the outline runs from 0.5 to 71.5, so the card covers 72 pixels and
    // leaves the 8 of kGap below it.
    const QRectF card = QRectF(option.rect.adjusted(0, 0, -1, -kGap - 1)).translated(0.5, 0.5);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const bool focused = option.state.testFlag(QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    painter->fillPath(shape, hovered ? c.surfaceContainerHigh : c.surfaceContainer);
    painter->setPen(focused ? QPen(c.primary, 2) : QPen(c.outlineVariant, 1));
    painter->drawPath(shape);

    const int status = index.data(LogRowModel::StatusRole).toInt();
    const QRect box = option.rect.adjusted(0, 0, 0, -kGap);
    const QRectF iconRect(box.left() + kPadding, box.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
    icons::paint(*painter, iconRect, iconName(status), kIconSize, iconColor(status));

    const int left = box.left() + kPadding + kIconSize + kPadding;
    const int right = box.right() - kPadding;
    // Text starts 16 + 24 + 16 = 56 pixels in. A row 600 wide gives right 583 and width 527; a
    // very narrow one is held at 0 instead of going negative.
    const int width = std::max(0, right - left);

    // Title row: the start time keeps its room on the right, the name takes the rest.
    const QFont timeFont = app_fonts::ui(12);
    const QString time = index.data(LogRowModel::TimeRole).toString();
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(time);
    const QRect titleRect(left, box.top() + 14, width, 22);
    painter->setFont(timeFont);
    painter->setPen(c.onSurfaceVariant);
    painter->drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, time);

    const QFont nameFont = app_fonts::ui(15, QFont::Bold);
    painter->setFont(nameFont);
    painter->setPen(c.onSurface);
    // With a width of 527 and a time 100 wide, the name is cut to 411 pixels. The rectangle below
    // gives up the same timeWidth + 16, so both must change together.
    const QString name = QFontMetrics(nameFont).elidedText(
        index.data(LogRowModel::TitleRole).toString(), Qt::ElideRight, std::max(0, width - timeWidth - 16));
    painter->drawText(titleRect.adjusted(0, 0, -(timeWidth + 16), 0), Qt::AlignLeft | Qt::AlignVCenter, name);

    const QFont subtitleFont = app_fonts::ui(13);
    painter->setFont(subtitleFont);
    painter->setPen(c.onSurfaceVariant);
    // One line: a line feed in a command would otherwise start a second one.
    QString subtitle = index.data(LogRowModel::SubtitleRole).toString();
    subtitle.replace(QLatin1Char('\n'), QLatin1Char(' '));
    subtitle.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString shown = QFontMetrics(subtitleFont).elidedText(subtitle, Qt::ElideRight, width);
    painter->drawText(QRect(left, box.top() + 40, width, 20), Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// List

LogRowList::LogRowList(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("LogRowList"));
    setAccessibleName(QStringLiteral("実行履歴ログ一覧"));
    setItemDelegate(new LogRowDelegate(this));
    setUniformItemSizes(true);
    // Rows are opened, not selected. The current index still moves with the arrow keys, and both
    // the focus outline and Enter rely on it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    setFrameShape(QFrame::NoFrame);
    // Makes move events arrive with no button held; without it mouseMoveEvent could not update the
    // cursor on a plain hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setProperty("role", QStringLiteral("cardList"));
    viewport()->setAutoFillBackground(false);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) { emit openRequested(index.row()); });
}

void LogRowList::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that bit is masked out; Ctrl+Enter and
    // the like go to the base class. A plain Enter is consumed even with no current row and so
    // does not travel on to a parent widget.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (currentIndex().isValid()) {
            emit openRequested(currentIndex().row());
        }
        return;
    }
    QListView::keyPressEvent(event);
}

void LogRowList::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    viewport()->setCursor(indexAt(event->position().toPoint()).isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void LogRowList::leaveEvent(QEvent* event)
{
    viewport()->unsetCursor();
    QListView::leaveEvent(event);
}

void LogRowList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Gives Enter a target and the outline a place as soon as focus arrives. An existing current
    // row is kept, and an empty list is left alone.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0) {
        setCurrentIndex(model()->index(0, 0));
    }
}

void LogRowList::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    QListView::rowsInserted(parent, start, end);
    // Rows arrive at the top. Someone reading further down keeps the same rows in view; at the
    // very top the new rows simply appear.
    if (before > 0 && start * LogRowDelegate::kRowHeight <= before) {
        executeDelayedItemsLayout();
        bar->setValue(before + (end - start + 1) * LogRowDelegate::kRowHeight);
    }
}

void LogRowList::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    const int top = verticalScrollBar()->value();
    // Counts only rows that lie wholly above the view: at 400, removing row 2 ends at 240 and
    // stores -80, while row 5 ends at 480 and stores nothing.
    if (top > 0 && (end + 1) * LogRowDelegate::kRowHeight <= top) {
        pendingShift_ = -(end - start + 1) * LogRowDelegate::kRowHeight;
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

void LogRowList::setModel(QAbstractItemModel* model)
{
    if (this->model()) {
        disconnect(this->model(), nullptr, this, nullptr);
    }
    QListView::setModel(model);
    if (model) {
        // The view offers no overridable hook after a removal, so the model's signal is used. The
        // position is read before the layout, which may clamp it to the shorter range; 400 with a
        // shift of -80 ends at 320.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (pendingShift_ != 0) {
                const int top = verticalScrollBar()->value();
                executeDelayedItemsLayout();
                verticalScrollBar()->setValue(top + pendingShift_);
                pendingShift_ = 0;
            }
        });
    }
}
