#pragma once

#include <QAbstractButton>
#include <QString>

// An icon-only button: the icon in a round hover area, named for screen readers by its tooltip.
// Unlike the window buttons it takes the keyboard focus and shows a ring while it has it.
class RoundIconButton : public QAbstractButton
{
    Q_OBJECT

public:
    RoundIconButton(QString iconName, const QString& name, QWidget* parent = nullptr, int side = 40);

    QString iconName() const { return iconName_; }
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString iconName_;
    int side_;
    // The focus ring is for keyboard users, not after a click.
    bool focusRing_ = false;
};
