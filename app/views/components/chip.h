#pragma once

#include <QAbstractButton>
#include <QString>

// A small rounded label, in two kinds:
// - a filter chip (the default): checkable, with an outline; selected it is filled in the primary
//   colour and shows a check mark before its bold label;
// - a tag (Chip::tag): a quiet label that is not a control (no focus, no clicks; screen readers
//   read it as text).
// Labels may start with an emoji (the recipe categories): the emoji font is a fallback of the
// chip's font so they draw in colour.
class Chip : public QAbstractButton
{
    Q_OBJECT

public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);

    static Chip* tag(const QString& text, QWidget* parent = nullptr);

    bool isTag() const { return tag_; }

    // The label's font for a state (bold when selected), with the emoji fallback.
    QFont labelFont(bool selected) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    Chip(const QString& text, bool tag, QWidget* parent);

    bool tag_;
    // The focus ring is for keyboard users; a click shows the selection instead.
    bool focusRing_ = false;
};
