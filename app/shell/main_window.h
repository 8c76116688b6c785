#pragma once

#include <QWidget>

class QVBoxLayout;

// The program's top-level window. It has no system title bar (the main layout draws its own), so
// it lets the user resize it from its edges itself, and it reports close requests and state
// changes to the WindowManager instead of acting on them.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Shows `content` as the whole window (the root of the user interface). Replaces any earlier one.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

signals:
    // Once, after the first frame with content has been painted.
    void firstFramePainted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::Edges edgesAt(const QPoint& windowPos) const;

    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    bool firstFrameReported_ = false;
    bool overrideCursorSet_ = false;
};
