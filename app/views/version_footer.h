#pragma once

#include <QAbstractButton>
#include <QString>

// The sidebar's footer: "v{version}" in small faint text, centred, followed by a red dot while
// an update is available. Clicking it (or Enter/Space on it) opens the update page.
class VersionFooter : public QAbstractButton
{
    Q_OBJECT

public:
    explicit VersionFooter(QWidget* parent = nullptr);

    // Empty version: no text at all; else text() is "v{version}".
    void setVersion(const QString& version);
    void setBadge(bool badge);
    bool hasBadge() const { return badge_; }

    QSize sizeHint() const override { return {164, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void updateAccessibleText();

    QString version_;
    bool badge_ = false;
};
