#include "views/components/page_host.h"

#include "views/components/signal_or_gone.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedLayout>

Page::Page(QWidget* parent)
    : QWidget(parent)
{
    // Focusable so Escape reaches the page even before the user has picked a control; click focus
    // only, so it is no stop of its own on the Tab chain.
    setFocusPolicy(Qt::ClickFocus);
}

void Page::finish(QVariant result)
{
    if (finished_)
        return;
    finished_ = true;
    emit finished(result);
}

void Page::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Page::paintEvent(QPaintEvent*)
{
    // A page hides the main layout completely; it paints its own ground rather than rely on the
    // palette so it follows a theme change at once.
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::instance().colors().surface);
}

PageHost::PageHost(QWidget* parent)
    : QWidget(parent)
    , stack_(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("PageHost"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setStackingMode(QStackedLayout::StackOne);
}

void PageHost::setBase(QWidget* base)
{
    if (base_) {
        stack_->removeWidget(base_);
        base_->deleteLater();
    }
    base_ = base;
    stack_->insertWidget(0, base);
    if (pages_.isEmpty())
        stack_->setCurrentWidget(base);
}

QCoro::Task<QVariant> PageHost::push(Page* page)
{
    const QPointer<PageHost> self(this);
    const QPointer<Page> pushed(page);
    const QPointer<QWidget> focusBefore = QApplication::focusWidget();

    pages_.append(page);
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    page->initialFocus()->setFocus(Qt::OtherFocusReason);

    std::optional<QVariant> result = co_await SignalOrGone<Page, const QVariant&>(page, &Page::finished);

    if (self) {
        self->remove(pushed);
        // Back where the user was, unless that control went away meanwhile (then the next page
        // down, or the main layout, takes it as when it was shown).
        if (focusBefore && focusBefore->isVisible() && focusBefore->window() == self->window())
            focusBefore->setFocus(Qt::OtherFocusReason);
        else if (Page* below = self->topPage())
            below->initialFocus()->setFocus(Qt::OtherFocusReason);
        else if (self->base_)
            self->base_->setFocus(Qt::OtherFocusReason);
    }
    co_return result.value_or(QVariant());
}

void PageHost::remove(Page* page)
{
    // Stale entries (pages destroyed without finishing) go too.
    pages_.removeIf([page](const QPointer<Page>& entry) { return entry.isNull() || entry == page; });
    if (page) {
        stack_->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    if (Page* top = topPage())
        stack_->setCurrentWidget(top);
    else if (base_)
        stack_->setCurrentWidget(base_);
}
