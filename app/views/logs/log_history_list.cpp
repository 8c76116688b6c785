/*
 * Serves a task's logs as a flat, read-only list model and draws each entry by hand. The view
 * passes an index to the delegate, whose paint asks the model for the start time, the status label
 * and a success flag through roles, so the role numbers must agree on both sides. The model emits
 * no change signals of its own. Colours and fonts are fetched at each paint, so a repaint is
 * enough to pick up a changed theme.
 */
#include "views/logs/log_history_list.h"

#include "views/logs/log_texts.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

// Keeps a reference, not a copy: the list must outlive the model and keep its rows, since nothing
// here would tell a view about a change.
LogHistoryModel::LogHistoryModel(const QList<ExecutionLog>& logs, QObject* parent)
    : QAbstractListModel(parent)
    , logs_(logs)
{
}

int LogHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(logs_.size());
}

QVariant LogHistoryModel::data(const QModelIndex& index, int role) const
{
    // Turns away an index that is invalid, nested, from another model or past the end, which keeps
    // the subscript below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ExecutionLog& log = logs_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return log_texts::shortStart(log.startedAt());
    case Qt::AccessibleTextRole:
        return QString(log_texts::shortStart(log.startedAt()) + QLatin1Char(' ') +
                       log_texts::statusLabel(log.status()));
    case Qt::UserRole:
        return log_texts::statusLabel(log.status());
    case Qt::UserRole + 1:
        // Only success gives true; failed, timeout, running and skipped all give false, and the
        // delegate then paints the dot in the failure colour.
        return log.status() == ExecutionStatus::success;
    default:
        return {};
    }
}

QSize LogHistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), kRowHeight};
}

void LogHistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ColorScheme& c = AppTheme::instance().colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // The focus ring needs the widget itself to hold keyboard focus; an option without a widget
    // gets none.
    const bool focused = option.state.testFlag(QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
    // For a row 56 high at y 0 the outline runs from 2.5 to 53.5. The half pixels keep a 1-pixel
    // line sharp, and neighbouring entries stay 4 pixels apart.
    const QRectF box = QRectF(option.rect.adjusted(0, 2, -1, -3)).translated(0.5, 0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    if (selected) {
        painter->fillPath(shape, AppTheme::withOpacity(c.primary, 0.12));
        painter->setPen(QPen(AppTheme::withOpacity(c.primary, focused ? 0.9 : 0.4), focused ? 2 : 1));
        painter->drawPath(shape);
    } else if (hovered || focused) {
        painter->fillPath(shape, AppTheme::withOpacity(c.onSurface, 0.05));
        if (focused) {
            painter->setPen(QPen(c.primary, 2));
            painter->drawPath(shape);
        }
    }

    const bool success = index.data(Qt::UserRole + 1).toBool();
    const QRect rect = option.rect;
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(success ? log_texts::kSuccessColor : log_texts::kFailureColor));
    painter->drawEllipse(QRectF(rect.left() + 14, rect.center().y() - 4, 8, 8));

    const int left = rect.left() + 34;
    QFont time = app_fonts::mono(13);
    time.setBold(selected);
    painter->setFont(time);
    painter->setPen(c.onSurface);
    painter->drawText(QRect(left, rect.top() + 8, rect.right() - left - 8, 20),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      index.data().toString());
    painter->setFont(app_fonts::ui(11, QFont::DemiBold));
    painter->setPen(c.onSurfaceVariant);
    painter->drawText(QRect(left, rect.top() + 28, rect.right() - left - 8, 18),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::UserRole).toString());
    painter->restore();
}

LogHistoryList::LogHistoryList(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("LogHistoryList"));
    setAccessibleName(QStringLiteral("実行履歴"));
    // A view does not own its delegate, so the list is made its parent and deletes it.
    setItemDelegate(new LogHistoryDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(28);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setProperty("role", QStringLiteral("cardList"));
    viewport()->setAutoFillBackground(false);
}
