#pragma once

#include <QWidget>

class HoverButton;

// The program's own title bar (the system one is hidden): clock icon, "Tikkaro", and the
// minimise, maximise/restore and close buttons. Dragging it moves the window; a double click
// maximises or restores it.
class TitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit TitleBar(QWidget* parent = nullptr);

    // Chooses the maximise button's icon ("restore" while maximised).
    void setMaximized(bool maximized);

    HoverButton* minimizeButton() const { return minimize_; }
    HoverButton* maximizeButton() const { return maximize_; }
    HoverButton* closeButton() const { return close_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    HoverButton* minimize_;
    HoverButton* maximize_;
    HoverButton* close_;
    bool maximized_ = false;
};
