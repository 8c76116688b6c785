#pragma once

#include "views/components/window_bar.h"

// The main layout's title bar (the system one is hidden): clock icon and "Tikkaro" at the left;
// the window buttons and the drag area come from WindowBar.
class TitleBar : public WindowBar
{
    Q_OBJECT

public:
    explicit TitleBar(QWidget* parent = nullptr);
};
