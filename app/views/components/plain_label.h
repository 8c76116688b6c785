#pragma once

#include <QLabel>
#include <QString>

// A label that shows its text as it is, never as markup: task names, commands and output are user
// text, and a label left to guess would render "<b>" in a task name as bold.
inline QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}
