#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// An icon in a colour, centred on a disc of the same colour at low opacity: the eye-catcher of a
// status card or an error box.
class IconBadge : public QWidget
{
    Q_OBJECT

public:
    // `diameter` of the disc; the icon takes a bit more than half of it.
    explicit IconBadge(int diameter, QWidget* parent = nullptr);

    void setIcon(const QString& name, const QColor& color);
    QString iconName() const { return name_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
    QString name_;
    QColor color_;
};
