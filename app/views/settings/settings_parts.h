#pragma once

#include <QString>

class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class ToggleSwitch;

// The pieces the settings tabs share, so the four read as one form.
namespace settings_parts {

// A tab's heading.
QLabel* heading(const QString& text, QWidget* parent);
// A raised card; `column` receives its layout.
QFrame* card(QWidget* parent, QVBoxLayout** column);
// A bold label over a group of controls that is not a single input.
QLabel* groupLabel(const QString& text, QWidget* parent);

// A switch with its title and, below the title, a muted note; the switch is named after the title.
struct SwitchRow
{
    QWidget* row = nullptr;
    ToggleSwitch* toggle = nullptr;
};
SwitchRow switchRow(const QString& title, const QString& note, QWidget* parent);

// The tab's content in a vertical scroll area, no wider than a comfortable form.
QScrollArea* scrolling(QWidget* content, QWidget* parent);

} // namespace settings_parts
