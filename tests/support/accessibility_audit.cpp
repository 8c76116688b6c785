/*
 * Walks the accessible tree depth-first from a root widget and collects one line of text per
 * problem. Each visible node is judged by its role: an interactive role needs a name, and a
 * generic role must not belong to a widget that takes Tab or shows the hand pointer. Nodes with
 * other roles are only passed through on the way to their children.
 */
#include "support/accessibility_audit.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QMetaEnum>
#include <QWidget>

namespace {

// Shares no role with isGeneric(), so a node adds at most one problem.
bool isInteractive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Cell:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Link:
    case QAccessible::HotkeyField:
        return true;
    default:
        return false;
    }
}

// Roles that say nothing about what a control does.
bool isGeneric(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::NoRole:
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::Section:
    case QAccessible::Window:
    case QAccessible::Graphic:
    case QAccessible::StaticText:
    case QAccessible::Separator:
        return true;
    default:
        return false;
    }
}

// valueToKey() gives null for a value without an enumerator; the number is shown then.
QString roleName(QAccessible::Role role)
{
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const char* name = roles.valueToKey(role);
    return name ? QString::fromLatin1(name) : QString::number(role);
}

// Gives "QPushButton#ok" for a button with the object name ok. Accessible nodes need not have a
// QObject behind them, hence the null case.
QString describe(const QObject* object)
{
    if (!object)
        return QStringLiteral("(item)");
    QString text = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        text += QLatin1Char('#') + object->objectName();
    return text;
}

class Audit
{
public:
    QStringList problems;

    void visit(QAccessibleInterface* node, const QString& path, int depth)
    {
        // Deep enough for any window; a guard against a broken tree that points back at itself.
        if (!node || !node->isValid() || depth > 64)
            return;
        const QAccessible::State state = node->state();
        // Ends the whole branch: children of an invisible node are not looked at either.
        if (state.invisible)
            return;

        const QAccessible::Role role = node->role();
        const QString where = path + QLatin1Char('/') + describe(node->object());
        // Trimmed, so a name of nothing but spaces counts as missing.
        const QString name = node->text(QAccessible::Name).trimmed();

        if (isInteractive(role) && name.isEmpty())
            problems.append(roleName(role) + QStringLiteral(" without a name: ") + where);

        if (auto* widget = qobject_cast<QWidget*>(node->object()); widget && isGeneric(role)) {
            // A scroll area takes Tab to scroll; it is not a control of its own.
            const bool scrolls = qobject_cast<QAbstractScrollArea*>(widget) != nullptr;
            // The Tab check comes first, so a widget that fails both is listed once. The pointer
            // check asks for WA_SetCursor because cursor() also returns a shape inherited from the
            // parent, which would list every child of a clickable widget.
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !scrolls)
                problems.append(QStringLiteral("Tab stop without a control role (") + roleName(role) +
                                QStringLiteral("): ") + where);
            else if (widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor)
                problems.append(QStringLiteral("clickable widget without a control role (") + roleName(role) +
                                QStringLiteral("): ") + where);
        }

        const int count = node->childCount();
        for (int i = 0; i < count; ++i)
            visit(node->child(i), where, depth + 1);
    }
};

} // namespace

QStringList accessibilityProblems(QWidget* root)
{
    // What a screen reader's bridge switches on; the tree itself answers either way.
    QAccessible::setActive(true);
    Audit audit;
    // The empty path makes each place start with a slash and the root's class. A null root has no
    // interface, and visit() returns on that, leaving the list empty.
    audit.visit(QAccessible::queryAccessibleInterface(root), QString(), 0);
    return audit.problems;
}
