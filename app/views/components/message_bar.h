#pragma once

#include <QColor>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;

// The window's transient message line: a rounded bar at the bottom centre of the window, over
// every page. Messages queue and show one at a time: each for its duration, or, when it carries
// an action, until the user takes the action or closes it (a message with a button must not
// vanish while the user reaches for it).
//
// It lives on the window, not on the page or dialog that shows a message, so a dialog that closes
// right after showing one does not take its message with it. It is an overlay child of the
// window's content: it follows the content's size and stays above every page, also above pages
// added to the content later.
class MessageBar : public QWidget
{
    Q_OBJECT

public:
    enum class Kind
    {
        info,
        success,
        error
    };

    struct Message
    {
        QString text;
        Kind kind = Kind::info;
        std::chrono::milliseconds duration{4000};
        QString actionLabel;
        std::function<void()> action;
        // A screen that must show its own colour (instead of the kind's) sets it here.
        QColor background;
    };

    // `host` is the widget the bar lies over (the window's content); it may be given later.
    explicit MessageBar(QWidget* host = nullptr);

    // Lays the bar over `host` (reparenting it there).
    void setHost(QWidget* host);
    QWidget* host() const { return host_; }

    // Queues a message: shown at once when nothing is showing, else after the ones before it.
    void show(Message message);
    // A message in the error colour, for the usual duration.
    void showError(const QString& text);

    // The message on display.
    bool isShowing() const { return showing_; }
    QString currentText() const { return showing_ ? current_.text : QString(); }
    Kind currentKind() const { return current_.kind; }
    qsizetype pendingCount() const { return queue_.size(); }

    QPushButton* actionButton() const { return action_; }
    QAbstractButton* closeButton() const { return close_; }
    QLabel* textLabel() const { return text_; }

    // Colours of a kind in the current theme (a message's own background wins over these).
    static QColor backgroundColor(Kind kind);
    QColor currentBackground() const;
    // White or near-black, whichever reads on `background`.
    static QColor textColorOn(const QColor& background);

    // Distance from the host's bottom edge and the widest the bar grows.
    static constexpr int kBottomMargin = 24;
    static constexpr int kMaxWidth = 600;

    // QWidget::show() stays available next to show(Message).
    using QWidget::show;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void displayNext();
    void dismiss();
    void takeAction();
    void startCountdown();
    void applyColors();
    void place();
    void keepOnTop();
    void watchSibling(QWidget* widget);

    QPointer<QWidget> host_;
    QQueue<Message> queue_;
    Message current_;
    bool showing_ = false;
    QTimer countdown_;

    QWidget* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* action_ = nullptr;
    QAbstractButton* close_ = nullptr;
};
