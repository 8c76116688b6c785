#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A small indeterminate progress circle: an arc in the primary colour turning once a second.
//
// It animates only while it is actually on screen. The program spends days hidden in the tray,
// and a timer left running behind a hidden page would wake the process sixty times a second for
// nothing: the timer starts with the show event and stops with the hide event, which Qt also sends
// when the page is switched away or the window is hidden.
class Spinner : public QWidget
{
    Q_OBJECT

public:
    explicit Spinner(int diameter = 16, QWidget* parent = nullptr);

    bool isSpinning() const { return frames_.isActive(); }

    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    QTimer frames_;
    QElapsedTimer clock_;
};
