#pragma once

#include <QWidget>

// A page whose screen is not built yet: only its title.
class PagePlaceholder : public QWidget
{
    Q_OBJECT

public:
    explicit PagePlaceholder(const QString& title, QWidget* parent = nullptr);
};
