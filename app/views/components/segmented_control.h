#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QAbstractButton;

// A single choice among a few values, shown as one pill cut into segments (the status filter, the
// sort order, a mode switch). The chosen segment is filled; there are no check marks.
//
// For assistive technology it is a group of radio buttons, one per segment; for the keyboard it is
// one Tab stop whose choice the arrow keys move.
class SegmentedControl : public QWidget
{
    Q_OBJECT

public:
    struct Segment
    {
        QString value;
        QString label;
        // A Material icon name shown before the label; empty for none.
        QString icon = {};
    };

    static constexpr int kHeight = 36;

    explicit SegmentedControl(QList<Segment> segments, QWidget* parent = nullptr);

    // The chosen value: the first segment's until another is chosen; empty only without segments.
    QString value() const;
    // Chooses a segment by value. An unknown value, or the value already chosen, changes nothing
    // and says nothing.
    void setValue(const QString& value);

    const QList<Segment>& segments() const { return segments_; }
    QAbstractButton* segmentButton(int index) const;

signals:
    void valueChanged(const QString& value);

private:
    QList<Segment> segments_;
    QButtonGroup* group_ = nullptr;
};
