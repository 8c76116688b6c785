#pragma once

#include <QString>
#include <QWidget>

// One entry of the sidebar: icon and label. The selected entry has the primary colour at 15 % as
// background and its icon and bold label in the primary colour; the others are dimmed. An entry
// can carry a small red dot at the top right of its icon (an update is available).
class NavigationEntry : public QWidget
{
    Q_OBJECT

public:
    NavigationEntry(QString iconName, QString label, QWidget* parent = nullptr);

    QString label() const { return label_; }
    bool isSelected() const { return selected_; }
    bool hasBadge() const { return badge_; }
    void setSelected(bool selected);
    void setBadge(bool badge);

    QSize sizeHint() const override { return {164, 44}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString iconName_;
    QString label_;
    bool selected_ = false;
    bool badge_ = false;
    bool hovered_ = false;
};
