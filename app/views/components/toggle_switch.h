#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// An on/off switch: a rounded track with a round thumb that slides to the right when on. The track
// is the primary colour when on and an outlined, dim track when off. Space and Enter flip it, as
// does a click anywhere on it; `toggled(bool)` reports the change.
//
// It has no label of its own: give it an accessible name (the text beside it), or screen readers
// announce an anonymous check box.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    // The small size sits in a card's first row; the normal one on a settings line.
    void setSmall(bool small);
    bool isSmall() const { return small_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Colours of the parts for a state (also what the tests check).
    static QColor trackColor(bool on);
    static QColor thumbColor(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QSizeF trackSize() const;

    bool small_ = false;
    // 0 = off, 1 = on; slides between the two when the state changes on screen.
    qreal position_ = 0;
    QVariantAnimation slide_;
};
