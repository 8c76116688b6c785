#pragma once

#include <QAbstractButton>
#include <QString>

#include <functional>

// A title-bar button: a 16-pixel icon in a 46 × 40 area. While the pointer is over it the
// background is the foreground colour at 8 % (the close button: red, with a white icon); otherwise
// it is transparent and the icon is the foreground colour at 80 %.
//
// It is reachable with Tab (a click leaves the focus where it was) and shows the hover look and a
// ring while it has the focus; Enter presses it as Space does. Its label is both tooltip and
// accessible name, since the button shows only an icon.
class HoverButton : public QAbstractButton
{
    Q_OBJECT

public:
    HoverButton(QString iconName, std::function<void()> action, bool isClose = false, QWidget* parent = nullptr);

    void setIconName(const QString& iconName);
    // Tooltip and accessible name together.
    void setLabel(const QString& label);
    QString iconName() const { return iconName_; }
    bool isCloseButton() const { return isClose_; }
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override { return {46, 40}; }

    // The background and icon colours for a hover state (also what the tests check).
    QColor backgroundColor(bool hovered) const;
    QColor iconColor(bool hovered) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString iconName_;
    bool isClose_;
    bool hovered_ = false;
};
