/*
 * Puts a single heading on an otherwise empty page, with a stretch below that keeps it at the top.
 */
#include "views/page_placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

PagePlaceholder::PagePlaceholder(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    auto* heading = new QLabel(title, this);
    heading->setProperty("role", QStringLiteral("pageTitle"));
    layout->addWidget(heading);
    layout->addStretch(1);
}
