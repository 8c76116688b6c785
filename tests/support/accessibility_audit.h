#pragma once

#include <QStringList>

class QWidget;

// What assistive technology would stumble over under `root`: walks the accessible tree Qt builds
// for the widgets (the one screen readers see through AT-SPI or UI Automation) and lists every
// visible interactive control (button, check box, radio button, edit field, combo box, spin box,
// slider, tab, list or tree item, link, menu item) without an accessible name, every control that
// takes the Tab key but has no control role, and every widget that shows the hand pointer (so is
// clicked) but has no control role. One line per problem, with the control's place in the
// widget tree; an empty list means none was found.
QStringList accessibilityProblems(QWidget* root);
