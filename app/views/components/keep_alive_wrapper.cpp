/*
 * Places the child in a layout without margins, which reparents it to the wrapper.
 */
#include "views/components/keep_alive_wrapper.h"

#include <QVBoxLayout>

KeepAliveWrapper::KeepAliveWrapper(QWidget* child, QWidget* parent)
    : QWidget(parent)
    , child_(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}
