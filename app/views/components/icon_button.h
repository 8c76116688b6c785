#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

// A round button showing only an icon (close, show/hide a password, the card actions). Its label
// is both its tooltip and its accessible name, since there is no text on it to read. A light disc
// shows under the pointer; a ring shows when it has the keyboard focus. Enter activates it as
// Space does.
class IconButton : public QAbstractButton
{
    Q_OBJECT

public:
    IconButton(QString iconName, const QString& label, QWidget* parent = nullptr);

    void setIconName(const QString& iconName);
    QString iconName() const { return iconName_; }

    // Tooltip and accessible name together.
    void setLabel(const QString& label);

    // The icon's colour; an invalid colour (the default) follows the theme's secondary text.
    void setIconColor(const QColor& color);
    QColor iconColor() const;

    // The button is a square of `diameter` pixels with the icon at `iconPixels`.
    void setMetrics(int diameter, int iconPixels);

    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString iconName_;
    QColor color_;
    int diameter_ = 32;
    int iconPixels_ = 18;
};
