/*
 * Builds a frameless dialog around a TaskHistoryList: its own title row, a divider, and the list,
 * which takes the remaining height. The static show() creates the dialog, fits it to the parent's
 * window and waits for the result of showDialog(). Two connections decide that result: the list's
 * rolledBack signal accepts, the close button rejects. After a theme change applyTheme() renews
 * the icon and asks for a repaint, in which paintEvent() reads the colours again.
 */
#include "views/history/task_history_dialog.h"

#include "views/components/dialog_session.h"
#include "views/components/round_icon_button.h"
#include "views/history/task_history_list.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kTitleRowHeight = 60;

} // namespace

QCoro::Task<bool> TaskHistoryDialog::show(QWidget* parent, ViewContext context, Task task)
{
    auto* dialog = new TaskHistoryDialog(context, task, parent);
    if (parent) {
        // The dialog stays 32 pixels smaller than the window in both directions: over a 600 × 500
        // window it becomes 568 × 468. The minimum size set in the constructor still holds in a
        // smaller window.
        const QSize room = parent->window()->size() - QSize(32, 32);
        dialog->resize(qMin(kWidth, room.width()), qMin(kHeight, room.height()));
    }
    co_return co_await showDialog(dialog);
}

TaskHistoryDialog::TaskHistoryDialog(ViewContext context, const Task& task, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TaskHistoryDialog"));
    // The dialog draws its own title row with the close button, like the main window.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    const QString title = QStringLiteral("変更履歴: ") + task.name();
    setWindowTitle(title);
    setAccessibleName(title);
    setMinimumSize(420, 320);
    resize(kWidth, kHeight);

    auto* column = new QVBoxLayout(this);
    // The free pixel at the left, right and bottom keeps the children off the border that
    // paintEvent() draws there.
    column->setContentsMargins(1, 0, 1, 1);
    column->setSpacing(0);

    auto* titleBox = new QWidget(this);
    titleBox->setFixedHeight(kTitleRowHeight);
    auto* titleRow = new QHBoxLayout(titleBox);
    titleRow->setContentsMargins(20, 0, 12, 0);
    titleRow->setSpacing(10);
    icon_ = new QLabel(titleBox);
    icon_->setFixedSize(22, 22);
    titleRow->addWidget(icon_);
    title_ = new QLabel(title, titleBox);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(app_fonts::ui(17, QFont::Bold));
    // A long task name is cut at the close button rather than widening the dialog.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(title_, 1);
    close_ = new RoundIconButton(QStringLiteral("close"), QStringLiteral("閉じる"), titleBox);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close_);
    column->addWidget(titleBox);

    auto* divider = new QFrame(this);
    divider->setProperty("role", QStringLiteral("historyDivider"));
    column->addWidget(divider);

    list_ = new TaskHistoryList(context, task.id(), this);
    connect(list_, &TaskHistoryList::rolledBack, this, &QDialog::accept);
    column->addWidget(list_, 1);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &TaskHistoryDialog::applyTheme);
    // The signal only tells of later changes, so the first icon has to be set here.
    applyTheme();
    list_->load();
}

void TaskHistoryDialog::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    icon_->setPixmap(icons::pixmap(u"history", 22, colors.primary, devicePixelRatio()));
    update();
}

void TaskHistoryDialog::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.fillRect(rect(), colors.surfaceContainerLow);
    painter.setPen(colors.outlineVariant);
    // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
    // height, so without the shrinking the right and bottom edges would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
