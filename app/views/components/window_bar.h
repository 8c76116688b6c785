#pragma once

#include <QWidget>

class HoverButton;
class QHBoxLayout;

// What every bar across the top of the window shares, since the system title bar is hidden: 40
// pixels high, the minimise, maximise/restore and close buttons at the right, and the drag area
// (pressing and dragging moves the window, a double click maximises or restores it). The main
// layout's title bar and the header of a pushed page are both one.
//
// The maximise button follows the window's own maximize/unmaximize events, not the click.
class WindowBar : public QWidget
{
    Q_OBJECT

public:
    explicit WindowBar(QWidget* parent = nullptr);

    // Chooses the maximise button's icon and accessible name ("元に戻す" while maximised).
    void setMaximized(bool maximized);
    bool isMaximizedShown() const { return maximized_; }

    HoverButton* minimizeButton() const { return minimize_; }
    HoverButton* maximizeButton() const { return maximize_; }
    HoverButton* closeButton() const { return close_; }

protected:
    // Where a bar puts what it shows at the left, before the window buttons.
    QHBoxLayout* leading() const { return leading_; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QHBoxLayout* leading_;
    HoverButton* minimize_;
    HoverButton* maximize_;
    HoverButton* close_;
    bool maximized_ = false;
};
