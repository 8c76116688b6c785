#pragma once

#include <QWidget>

// Shows one child view unchanged. Hidden views are only hidden, never rebuilt, so the child keeps
// its inputs, selection and scroll position while another page or tab is shown.
class KeepAliveWrapper : public QWidget
{
    Q_OBJECT

public:
    explicit KeepAliveWrapper(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

private:
    QWidget* child_;
};
