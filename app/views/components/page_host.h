#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QStackedLayout;

// A full-window page pushed over the main layout (the recipe list, later the task editor). It
// ends itself with finish(), optionally with a result; Escape ends it without one.
class Page : public QWidget
{
    Q_OBJECT

public:
    explicit Page(QWidget* parent = nullptr);

    // Ends the page: finished() is emitted once; later calls do nothing. The host then removes
    // and deletes the page.
    void finish(QVariant result = {});
    bool isFinished() const { return finished_; }

    // The widget that takes the keyboard focus when the page is shown; the page itself when none
    // was chosen (Tab then moves to its first control).
    QWidget* initialFocus() { return initialFocus_ ? initialFocus_.data() : this; }

signals:
    void finished(const QVariant& result);

protected:
    void setInitialFocus(QWidget* widget) { initialFocus_ = widget; }
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool finished_ = false;
    QPointer<QWidget> initialFocus_;
};

// The window's content root: the main layout at the bottom and the pushed pages over it, each
// filling the whole window. Only the top is shown, so what lies below keeps its state but is out
// of reach of the pointer, the keyboard and screen readers.
class PageHost : public QWidget
{
    Q_OBJECT

public:
    explicit PageHost(QWidget* parent = nullptr);

    // The widget at the bottom (the main layout). The host takes ownership.
    void setBase(QWidget* base);
    QWidget* base() const { return base_; }

    // Shows `page` over everything (the host takes ownership) and resumes with its result once it
    // finishes: an invalid QVariant when it ended without one (back, Escape) or was destroyed. The
    // page is then deleted and what was below is shown again, with the keyboard focus back where it
    // was before the push. Pages may push further pages.
    QCoro::Task<QVariant> push(Page* page);

    // Pushed pages still open.
    int depth() const { return static_cast<int>(pages_.size()); }
    Page* topPage() const { return pages_.isEmpty() ? nullptr : pages_.constLast().data(); }

private:
    void remove(Page* page);

    QStackedLayout* stack_;
    QPointer<QWidget> base_;
    QList<QPointer<Page>> pages_;
};
