#include "views/components/choice_keys.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>

namespace {

class ChoiceKeys : public QObject
{
public:
    explicit ChoiceKeys(QButtonGroup& group)
        : QObject(&group)
        , group_(group)
    {
        for (QAbstractButton* button : group.buttons())
            button->installEventFilter(this);
        connect(&group, &QButtonGroup::buttonToggled, this, [this] { updateTabStop(); });
        updateTabStop();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!button || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        const QList<QAbstractButton*> buttons = enabledButtons();
        const qsizetype at = buttons.indexOf(button);
        if (at < 0)
            return false;
        const qsizetype count = buttons.size();
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            choose(buttons[(at + count - 1) % count]);
            return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
            choose(buttons[(at + 1) % count]);
            return true;
        case Qt::Key_Home:
            choose(buttons.first());
            return true;
        case Qt::Key_End:
            choose(buttons.last());
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            button->click();
            return true;
        default:
            return false;
        }
    }

private:
    QList<QAbstractButton*> enabledButtons() const
    {
        QList<QAbstractButton*> result;
        for (QAbstractButton* button : group_.buttons()) {
            if (button->isEnabled() && button->isVisibleTo(button->parentWidget()))
                result.append(button);
        }
        return result;
    }

    void choose(QAbstractButton* button)
    {
        // Focus first: the tab stop follows the check, and the focus must not be left behind on a
        // button that just stopped being one.
        button->setFocus(Qt::TabFocusReason);
        // A move by the keyboard: the ring shows where the focus went.
        button->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        button->click();
    }

    // Only the checked button (or the first, while none is) takes Tab; the others are reached
    // with the arrows. A click moves no focus, as with the other controls of the window.
    void updateTabStop()
    {
        QAbstractButton* stop = group_.checkedButton();
        if (!stop && !group_.buttons().isEmpty())
            stop = group_.buttons().first();
        for (QAbstractButton* button : group_.buttons())
            button->setFocusPolicy(button == stop ? Qt::TabFocus : Qt::NoFocus);
    }

    QButtonGroup& group_;
};

} // namespace

void installChoiceKeys(QButtonGroup& group)
{
    new ChoiceKeys(group);
}
