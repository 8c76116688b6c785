#pragma once

#include <QAbstractButton>
#include <QString>

// One entry of the sidebar: icon and label. The selected entry has the primary colour at 15 % as
// background and its icon and bold label in the primary colour; the others are dimmed. An entry
// can carry a small red dot at the top right of its icon (an update is available).
//
// The entries are checkable buttons in one exclusive group (the main layout's), so assistive
// technology sees a set of radio buttons with the selected page checked, and the keyboard reaches
// them with Tab and moves between them with the arrow keys.
class NavigationEntry : public QAbstractButton
{
    Q_OBJECT

public:
    NavigationEntry(QString iconName, const QString& label, QWidget* parent = nullptr);

    QString label() const { return text(); }
    bool isSelected() const { return isChecked(); }
    bool hasBadge() const { return badge_; }
    void setSelected(bool selected) { setChecked(selected); }
    void setBadge(bool badge);

    QSize sizeHint() const override { return {164, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QString iconName_;
    bool badge_ = false;
};
