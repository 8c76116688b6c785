#pragma once

#include <QString>
#include <QWidget>

// The sidebar's footer: "v{version}" in small faint text, centred, followed by a red dot while
// an update is available. Clicking it opens the update page.
class VersionFooter : public QWidget
{
    Q_OBJECT

public:
    explicit VersionFooter(QWidget* parent = nullptr);

    // Empty version: no text at all.
    void setVersion(const QString& version);
    void setBadge(bool badge);
    QString text() const;
    bool hasBadge() const { return badge_; }

    QSize sizeHint() const override { return {164, 28}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString version_;
    bool badge_ = false;
};
