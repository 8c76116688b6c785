/*
 * Holds the widgets and dialogs the task list is built on, most of them asking the user something
 * and handing back the answer. A screen derived from Page is pushed on a PageHost, which waits for
 * its finished signal, takes it off the stack and returns the result; the dialogs wait in the same
 * way and return a bool. MessageBar queues short messages at the bottom of its parent, and
 * ViewContext passes the host, the bar and the state around together. SegmentedControl and
 * RecipeCard report choices by signal and restyle themselves when the theme changes.
 */
#pragma once

// TEMPORARY STAND-INS, to be deleted when the screens' kit and the recipe screens are merged.
//
// The task list uses the window's kit (ViewContext, MessageBar, ConfirmDialog, SegmentedControl)
// and the recipe screens (Page, PageHost, RecipeCard, RecipeDetailDialog, RecipeListScreen), which
// are written at the same time elsewhere against the same agreed interfaces. Until they arrive,
// this one file gives the task list just enough of each, under the same names and signatures, to
// build, run and be tested. Nothing outside app/views/tasks/ and the window's root may include it.
//
// At the merge this file goes and whoever included it includes the real headers instead:
//   views/view_context.h, views/components/message_bar.h, views/components/confirm_dialog.h,
//   views/components/segmented_control.h, views/components/page_host.h,
//   views/recipes/recipe_card.h, views/recipes/recipe_detail_dialog.h,
//   views/recipes/recipe_list_screen.h
// ViewContext's `clock` is left out here: the task list does not read the time, and the agreed
// name `Clock` is already taken by the engine's clock type (models/date_time.h).

#include "data/recipe_categories.h"
#include "models/task_recipe.h"
#include "providers/app_state.h"
#include "utils/cron_readable_text.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QButtonGroup>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>

// --- recipes: the page host ------------------------------------------------------------------

class Page : public QWidget
{
    Q_OBJECT

public:
    // A QWidget subclass paints a style sheet background only with WA_StyledBackground set; the
    // object name is what a style sheet can select it by.
    explicit Page(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_StyledBackground);
        setObjectName(QStringLiteral("PageArea"));
    }

    // Ends the page once: later calls do nothing, so the first result counts. An empty result
    // means the page was left without a choice.
    void finish(QVariant result = {})
    {
        if (finished_) {
            return;
        }
        // Set before the signal, so a slot that calls finish() again does not emit a second time.
        finished_ = true;
        emit finished(result);
    }

signals:
    void finished(QVariant result);

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape leaves the page with an empty result and is not passed on, so a widget further
        // out does not react to it as well.
        if (event->key() == Qt::Key_Escape) {
            finish();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    bool finished_ = false;
};

// A stack of pages over one base widget. The last widget in the stack is the one on show.
class PageHost : public QWidget
{
    Q_OBJECT

public:
    explicit PageHost(QWidget* parent = nullptr)
        : QWidget(parent)
        , stack_(new QStackedLayout(this))
    {
        stack_->setContentsMargins(0, 0, 0, 0);
    }

    // The base goes to the bottom, but the last widget stays current, so setting it does not cover
    // a page already pushed.
    void setBase(QWidget* base)
    {
        stack_->insertWidget(0, base);
        stack_->setCurrentIndex(stack_->count() - 1);
    }

    // Counts the pages above the base: with the base and two pages the stack holds 3 and the depth
    // is 2.
    int depth() const { return std::max(0, stack_->count() - 1); }

    // Shows the page and waits until it finishes, then gives back its result. The page must not
    // have finished before, since finish() emits only once and the wait would not end. The host
    // takes the page over and deletes it afterwards.
    QCoro::Task<QVariant> push(Page* page)
    {
        QPointer<PageHost> self(this);
        QPointer<Page> pushed(page);
        stack_->addWidget(page);
        stack_->setCurrentWidget(page);
        // The page needs the focus for Escape to reach its key handler.
        page->setFocus();
        const QVariant result = co_await qCoro(page, &Page::finished);
        // Host or page may have been destroyed during the wait; then there is nothing left to take
        // down, but the result is still returned.
        if (self && pushed) {
            stack_->removeWidget(pushed);
            // Deletion is deferred because this code can be running inside the page's own finished
            // signal.
            pushed->deleteLater();
            // Shows whatever is on top now. If page A finishes while B lies above it, B stays in
            // front.
            stack_->setCurrentIndex(stack_->count() - 1);
        }
        co_return result;
    }

private:
    QStackedLayout* stack_;
};

// --- kit ---------------------------------------------------------------------------------------

class MessageBar : public QWidget
{
    Q_OBJECT

public:
    enum class Kind
    {
        info,
        success,
        error,
    };
    struct Message
    {
        QString text;
        Kind kind = Kind::info;
        std::chrono::milliseconds duration{4000};
        QString actionLabel;
        std::function<void()> action;
    };

    // `parent` must not be null: the bar watches its size and is placed relative to it. The bar
    // starts hidden.
    explicit MessageBar(QWidget* parent)
        : QWidget(parent)
        , label_(new QLabel(this))
    {
        setObjectName(QStringLiteral("MessageBar"));
        setAttribute(Qt::WA_StyledBackground);
        // Plain text keeps markup in a message, such as a piece of an error text, from being
        // interpreted.
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(true);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 10, 16, 10);
        layout->addWidget(label_);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &MessageBar::next);
        parent->installEventFilter(this);
        QWidget::hide();
    }

    // Messages are shown one after another in the order they came. Two of 4000 ms sent together
    // fill the first and the next four seconds, then the bar hides. This overload hides
    // QWidget::show(), which is why next() calls that one by its full name.
    void show(Message message)
    {
        queue_.append(std::move(message));
        // A running timer means a message is on display; its timeout will fetch this one from the
        // queue.
        if (!timer_.isActive()) {
            next();
        }
    }
    void showError(const QString& text) { show(Message{text, Kind::error, std::chrono::milliseconds(4000), {}, {}}); }

    // Gives an empty text while the bar is not visible, though the label still holds the last
    // message.
    QString text() const { return isVisible() ? label_->text() : QString(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The bar is not in a layout of its parent, so it has to follow the parent's size by
        // itself.
        if (watched == parent() && event->type() == QEvent::Resize) {
            place();
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // Shows the oldest waiting message and starts its time, or hides the bar when none is left.
    // Called by show() when the bar is idle and by each timeout.
    void next()
    {
        if (queue_.isEmpty()) {
            QWidget::hide();
            return;
        }
        const Message message = queue_.takeFirst();
        // Colours are read for each message, so the next one shown after a theme change uses the
        // new scheme.
        const ColorScheme& c = AppTheme::instance().colors();
        const QColor background = message.kind == Kind::error     ? c.errorContainer
                                  : message.kind == Kind::success ? c.primaryContainer
                                                                  : c.inverseSurface;
        const QColor foreground = message.kind == Kind::error     ? c.onErrorContainer
                                  : message.kind == Kind::success ? c.onPrimaryContainer
                                                                  : c.inverseOnSurface;
        setStyleSheet(QStringLiteral("#MessageBar { background: %1; border-radius: 8px; } QLabel { color: %2; }")
                          .arg(background.name(), foreground.name()));
        label_->setText(message.text);
        // Placed after the text is set, because the height depends on how the text wraps.
        place();
        QWidget::show();
        // Lifts the bar above sibling widgets created or raised since the last message.
        raise();
        timer_.start(message.duration);
    }

    void place()
    {
        const QWidget* host = parentWidget();
        // At most 560 wide, with 16 free on each side in a narrow parent. A parent 800 wide gives
        // 560 at x = 120; one 500 wide gives 468 at x = 16.
        const int width = std::min(560, host->width() - 32);
        // The 32 are the layout's left and right margins. The label's width must be fixed before
        // adjustSize(), as the wrapped text's height follows from it.
        label_->setFixedWidth(width - 32);
        adjustSize();
        move((host->width() - width) / 2, host->height() - height() - 24);
        resize(width, height());
    }

    QLabel* label_;
    QList<Message> queue_;
    QTimer timer_;
};

// Pages and messages are references, so the host and the bar must outlive every copy of this
// struct.
struct ViewContext
{
    AppState state;
    PageHost& pages;
    MessageBar& messages;
};

class ConfirmDialog
{
public:
    // Opens a modal question and returns true only when it was accepted; the cancel button and
    // Escape both give false. The texts are taken by value, so they belong to the coroutine.
    static QCoro::Task<bool>
    ask(QWidget* parent, QString title, QString text, QString confirmLabel, bool destructive = true)
    {
        // The parent may be destroyed while the question is open and takes the dialog with it; the
        // QPointer shows that after the wait.
        QPointer<QDialog> dialog = new QDialog(parent);
        dialog->setWindowTitle(title);
        dialog->setMinimumWidth(380);
        auto* column = new QVBoxLayout(dialog);
        column->setContentsMargins(24, 20, 24, 16);
        auto* heading = new QLabel(title, dialog);
        heading->setTextFormat(Qt::PlainText);
        heading->setFont(app_fonts::ui(17, QFont::Bold));
        auto* body = new QLabel(text, dialog);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        column->addWidget(heading);
        column->addSpacing(8);
        column->addWidget(body);
        column->addSpacing(16);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("キャンセル"), dialog);
        cancel->setProperty("variant", QStringLiteral("text"));
        auto* confirm = new QPushButton(confirmLabel, dialog);
        confirm->setProperty("variant", QStringLiteral("filled"));
        if (destructive) {
            confirm->setStyleSheet(QStringLiteral("QPushButton { background: #DC2626; color: white; }"));
        }
        // Enter presses the confirm button unless another button has the focus.
        confirm->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        column->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
        // open() returns at once, unlike exec(), so no nested event loop runs and the coroutine
        // waits for the finished signal instead.
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (dialog) {
            dialog->deleteLater();
        }
        co_return result == QDialog::Accepted;
    }
};

class SegmentedControl : public QWidget
{
    Q_OBJECT

public:
    struct Segment
    {
        QString value;
        QString label;
    };

    // Makes one checkable button per segment and selects the first. That first selection sends no
    // valueChanged, so an owner reads value() for the starting state.
    SegmentedControl(QList<Segment> segments, QWidget* parent)
        : QWidget(parent)
        , segments_(std::move(segments))
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (int i = 0; i < segments_.size(); ++i) {
            auto* button = new QPushButton(segments_[i].label, this);
            button->setCheckable(true);
            button->setAccessibleName(segments_[i].label);
            // The button's id is its index in segments_; value(), setValue() and the click handler
            // all depend on this.
            group_.addButton(button, i);
            row->addWidget(button);
        }
        const auto restyle = [this] {
            const ColorScheme& c = AppTheme::instance().colors();
            for (int i = 0; i < segments_.size(); ++i) {
                // Only the outer ends are rounded: of three segments the first gets its left
                // corners, the middle none and the last its right ones.
                const QString corners =
                    i == 0 ? QStringLiteral("border-top-left-radius: 17px; border-bottom-left-radius: 17px;")
                    : i + 1 == segments_.size()
                        ? QStringLiteral("border-top-right-radius: 17px; border-bottom-right-radius: 17px;")
                        : QString();
                group_.button(i)->setStyleSheet(
                    QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 0; %3 "
                                   "padding: 6px 16px; min-height: 20px; background: transparent; "
                                   "font-weight: 500; }"
                                   "QPushButton:checked { background: %2; font-weight: 700; }")
                        .arg(c.outline.name(), AppTheme::withOpacity(c.primary, 0.2).name(QColor::HexArgb), corners));
            }
        };
        restyle();
        connect(&AppTheme::instance(), &AppTheme::changed, this, restyle);
        group_.setExclusive(true);
        if (!segments_.isEmpty()) {
            group_.button(0)->setChecked(true);
        }
        // idClicked comes from user clicks and not from setChecked(), so setValue() has to emit
        // the signal itself. Clicking the segment already selected emits its value again.
        connect(&group_, &QButtonGroup::idClicked, this, [this](int id) { emit valueChanged(segments_[id].value); });
    }

    // Empty when nothing is checked, which is the case for a control without segments.
    QString value() const
    {
        const int id = group_.checkedId();
        return id >= 0 ? segments_[id].value : QString();
    }
    void setValue(const QString& value)
    {
        for (int i = 0; i < segments_.size(); ++i) {
            // A value already selected or not among the segments changes nothing and emits
            // nothing.
            if (segments_[i].value == value && group_.checkedId() != i) {
                group_.button(i)->setChecked(true);
                emit valueChanged(value);
            }
        }
    }

signals:
    void valueChanged(const QString& value);

private:
    QList<Segment> segments_;
    QButtonGroup group_;
};

// --- recipes: the recipe screens -------------------------------------------------------------

class RecipeCard : public QWidget
{
    Q_OBJECT

public:
    // Lays out one recipe in a card of fixed size. Texts are cut or limited in height so that
    // cards in a grid line up whatever their length.
    RecipeCard(const TaskRecipe& recipe, QSize size, QWidget* parent, bool canUse = true)
        : QWidget(parent)
        , recipe_(recipe)
    {
        setFixedSize(size);
        setObjectName(QStringLiteral("RecipeCard"));
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(recipe.title());
        // Reads the colours afresh on every call, as it runs once now and again on each theme
        // change. The id selectors keep the card's border off its labels.
        const auto restyle = [this] {
            const ColorScheme& c = AppTheme::instance().colors();
            setStyleSheet(
                QStringLiteral("#RecipeCard { background: %1; border: 1px solid %2; border-radius: 12px; }"
                               "#RecipeCommand { background: %3; color: %4; border-radius: 6px; padding: 6px; }")
                    .arg(c.surfaceContainer.name(),
                         c.outlineVariant.name(),
                         c.dark ? QStringLiteral("#1E1E24") : QStringLiteral("#F3F4F6"),
                         c.dark ? QStringLiteral("#34D399") : QStringLiteral("#047857")));
        };
        restyle();
        connect(&AppTheme::instance(), &AppTheme::changed, this, restyle);
        const ColorScheme& c = AppTheme::instance().colors();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        auto* icon = new QLabel(this);
        icon->setPixmap(icons::pixmap(recipe.icon(), 28, c.primary, devicePixelRatioF()));
        auto* title = new QLabel(this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(app_fonts::ui(15, QFont::Bold));
        // Long titles end in an ellipsis. The 32 are the column's two side margins: a card 300
        // wide leaves 268 for the title.
        title->setText(title->fontMetrics().elidedText(recipe.title(), Qt::ElideRight, size.width() - 32));
        auto* description = new QLabel(recipe.description(), this);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setProperty("role", QStringLiteral("muted"));
        description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Room for exactly three lines, filled or not, so the rows below start at the same height
        // on every card.
        description->setFixedHeight(3 * description->fontMetrics().lineSpacing());
        auto* schedule =
            new QLabel(QStringLiteral("推奨: ") + CronReadableText::toReadableCron(recipe.cronExpression()), this);
        schedule->setTextFormat(Qt::PlainText);
        schedule->setProperty("role", QStringLiteral("muted"));
        auto* command = new QLabel(recipe.command(), this);
        command->setTextFormat(Qt::PlainText);
        command->setWordWrap(true);
        command->setFont(app_fonts::mono(12));
        command->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Two lines of text plus 12 for the style sheet's padding of 6 above and below.
        command->setFixedHeight(2 * command->fontMetrics().lineSpacing() + 12);
        command->setObjectName(QStringLiteral("RecipeCommand"));
        column->addWidget(icon);
        column->addWidget(title);
        column->addWidget(description);
        column->addWidget(schedule);
        column->addWidget(command);
        column->addStretch(1);
        // Without `canUse` the button is left out and useRequested is never emitted.
        if (canUse) {
            auto* use = new QPushButton(QStringLiteral("このレシピを使う"), this);
            use->setProperty("variant", QStringLiteral("filled"));
            connect(use, &QPushButton::clicked, this, [this] { emit useRequested(recipe_); });
            column->addWidget(use);
        }
    }

    const TaskRecipe& recipe() const { return recipe_; }

signals:
    void useRequested(const TaskRecipe& recipe);
    void detailsRequested(const TaskRecipe& recipe);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Releasing the mouse outside the card cancels the click. The use button handles its own
        // clicks, so pressing it does not open the details as well.
        if (rect().contains(event->position().toPoint())) {
            emit detailsRequested(recipe_);
        }
        QWidget::mouseReleaseEvent(event);
    }

private:
    // The card's own copy, so its signals do not depend on the list it was made from.
    TaskRecipe recipe_;
};

class RecipeDetailDialog
{
public:
    // Shows one recipe and returns true when the user chose to use it; closing it any other way
    // gives false. `recipe` is read only before the wait, so the reference need not stay valid
    // while the dialog is open.
    static QCoro::Task<bool> show(QWidget* parent, const TaskRecipe& recipe, bool canUse = true)
    {
        QPointer<QDialog> dialog = new QDialog(parent);
        dialog->setWindowTitle(recipe.title());
        auto* column = new QVBoxLayout(dialog);
        // The texts are set as plain text because a command may contain characters such as < that
        // could be taken for markup.
        for (const QString& text : {recipe.title(), recipe.description(), recipe.command()}) {
            auto* label = new QLabel(text, dialog);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            column->addWidget(label);
        }
        auto* close = new QPushButton(QStringLiteral("閉じる"), dialog);
        QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
        column->addWidget(close);
        if (canUse) {
            auto* use = new QPushButton(QStringLiteral("このレシピを使う"), dialog);
            QObject::connect(use, &QPushButton::clicked, dialog, &QDialog::accept);
            column->addWidget(use);
        }
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (dialog) {
            dialog->deleteLater();
        }
        co_return result == QDialog::Accepted;
    }
};

// A page listing recipes as cards. It finishes with the chosen TaskRecipe in the QVariant, or with
// an empty one after the back button or Escape, so whoever pushed it must check for a value first.
class RecipeListScreen : public Page
{
    Q_OBJECT

public:
    explicit RecipeListScreen(QList<TaskRecipe> catalogue, QWidget* parent = nullptr, bool canUse = true)
        : Page(parent)
    {
        auto* column = new QVBoxLayout(this);
        auto* header = new QHBoxLayout;
        auto* back = new QPushButton(QStringLiteral("戻る"), this);
        back->setAccessibleName(QStringLiteral("戻る"));
        connect(back, &QPushButton::clicked, this, [this] { finish(); });
        auto* title = new QLabel(QStringLiteral("レシピ一覧"), this);
        title->setProperty("role", QStringLiteral("pageTitle"));
        header->addWidget(back);
        header->addWidget(title, 1);
        column->addLayout(header);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        auto* grid = new QWidget(scroll);
        auto* cells = new QGridLayout(grid);
        // An empty catalogue leaves the grid without cards; the back button still works.
        for (int i = 0; i < catalogue.size(); ++i) {
            auto* card = new RecipeCard(catalogue[i], QSize(300, 300), grid, canUse);
            // The recipe is copied into the QVariant, because the card that sends it is deleted
            // together with this page.
            connect(card, &RecipeCard::useRequested, this, [this](const TaskRecipe& recipe) {
                finish(QVariant::fromValue(recipe));
            });
            // Fills rows of three from the left: card 7 goes to row 2, column 1, counted from 0.
            cells->addWidget(card, i / 3, i % 3);
        }
        scroll->setWidget(grid);
        column->addWidget(scroll, 1);
    }
};
