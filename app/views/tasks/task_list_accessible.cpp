/*
 * Presents the painted cards of a TaskCardList to assistive technology as a list with one item per
 * row. After install(), Qt calls createFor for a widget's interface, and the resulting
 * TaskListAccessible makes an item the first time a row is asked for, keeping its id under the
 * task id. An item holds just the list and its task id and looks the row and the data up again on
 * each call, so sorting and filtering cannot leave it pointing at another task. Actions travel the
 * other way, through doAction into the list's activate and showActionMenu.
 */
#include "views/tasks/task_list_accessible.h"

#include "providers/task_list_model.h"
#include "views/tasks/task_card_list.h"
#include "views/tasks/task_card_style.h"
#include "views/tasks/task_flows.h"

#include <QAbstractItemModel>
#include <QKeySequence>

namespace {

// Qt passes the class name from the object's meta-object and then those of its base classes, so a
// subclass of TaskCardList is matched too. Null tells Qt to go on looking elsewhere.
QAccessibleInterface* createFor(const QString& className, QObject* object)
{
    // The cast below is unchecked and rests on this name: a renamed class, or one moved into a
    // namespace, needs the string changed as well, or the list falls back to Qt's plain interface.
    if (className == u"TaskCardList" && object && object->isWidgetType()) {
        return new TaskListAccessible(static_cast<TaskCardList*>(object));
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The list

void TaskListAccessible::install()
{
    // A function-local static is initialised once, so repeated calls to install() register the
    // factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(createFor);
        return true;
    }();
    (void)installed;
}

TaskListAccessible::TaskListAccessible(TaskCardList* list)
    : QAccessibleWidget(list, QAccessible::List)
{
}

// The items return no object(), so no QObject's destruction would clear them from Qt's registry.
// They are unregistered and deleted here, together with the list interface that made them.
TaskListAccessible::~TaskListAccessible()
{
    for (const QAccessible::Id id : std::as_const(children_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

TaskCardList* TaskListAccessible::list() const
{
    return static_cast<TaskCardList*>(widget());
}

// Counts the rows of the model the list shows, so tasks hidden by the filter are not children. A
// list without a model has none.
int TaskListAccessible::childCount() const
{
    const QAbstractItemModel* model = list()->model();
    return model ? model->rowCount() : 0;
}

// Looks the task up by row, then its item by task id, so a task keeps the same item when its row
// changes. The method is const but fills children_, which is mutable for that purpose.
QAccessibleInterface* TaskListAccessible::child(int index) const
{
    const QAbstractItemModel* model = list()->model();
    if (!model || index < 0 || index >= model->rowCount()) {
        return nullptr;
    }
    const QString taskId = model->index(index, 0).data(TaskListModel::IdRole).toString();
    if (const auto found = children_.constFind(taskId); found != children_.constEnd()) {
        // The registry may no longer know the stored id. Then a new item is made below and its id
        // replaces the old one under the same key.
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(*found)) {
            return known;
        }
    }
    auto* card = new TaskCardAccessible(list(), taskId);
    // Registering hands the item to Qt's registry, so it must be released through
    // deleteAccessibleInterface and not with a plain delete.
    children_.insert(taskId, QAccessible::registerAccessibleInterface(card));
    return card;
}

// An item whose task is filtered out still gives -1, because row() finds no index for it.
int TaskListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* card = dynamic_cast<const TaskCardAccessible*>(child);
    return card && children_.contains(card->taskId()) ? card->row() : -1;
}

QAccessibleInterface* TaskListAccessible::childAt(int x, int y) const
{
    // The incoming point is in screen coordinates while indexAt() expects those of the viewport,
    // not of the list widget around it.
    const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = list()->indexAt(local);
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* TaskListAccessible::focusChild() const
{
    const QModelIndex current = list()->currentIndex();
    return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
}

// Looks each task up in the shown model, so a task that is merely filtered out loses its item too;
// child() makes a new one when it returns. Ids handed out earlier for such a task stop resolving.
void TaskListAccessible::forgetStaleChildren()
{
    for (auto it = children_.begin(); it != children_.end();) {
        if (!list()->indexOfTask(it.key()).isValid()) {
            QAccessible::deleteAccessibleInterface(it.value());
            // erase() returns the next entry, so the iterator is advanced by hand only in the
            // other branch.
            it = children_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One card

QString TaskCardAccessible::runAction()
{
    // These four names are identifiers compared in doAction, so they stay untranslated;
    // localizedActionName supplies the words a user hears.
    return QStringLiteral("run");
}

QString TaskCardAccessible::stopAction()
{
    return QStringLiteral("stop");
}

QString TaskCardAccessible::deleteAction()
{
    return QStringLiteral("delete");
}

QString TaskCardAccessible::showLogAction()
{
    return QStringLiteral("showLog");
}

TaskCardAccessible::TaskCardAccessible(TaskCardList* list, QString taskId)
    : list_(list)
    , taskId_(std::move(taskId))
{
}

// An invalid index has row -1, so a deleted list and a task that is not shown give the same
// answer.
int TaskCardAccessible::row() const
{
    return list_ ? list_->indexOfTask(taskId_).row() : -1;
}

bool TaskCardAccessible::isValid() const
{
    return row() >= 0;
}

QWindow* TaskCardAccessible::window() const
{
    return list_ ? list_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* TaskCardAccessible::parent() const
{
    return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
}

// A task no longer shown yields the empty card data, not an error. Example for the description: a
// running, enabled task whose lastStatus is "success" and whose nextRun is empty starts "実行中、最終結果:
// 成功、有効、スケジュール: ".
QString TaskCardAccessible::text(QAccessible::Text type) const
{
    if (!list_) {
        return {};
    }
    const TaskCardData data = list_->cardData(taskId_);
    switch (type) {
    case QAccessible::Name:
        return data.name;
    case QAccessible::Description: {
        // What the eye takes from the card at a glance, in reading order.
        QStringList parts;
        if (data.running) {
            parts.append(QStringLiteral("実行中"));
        }
        parts.append(QStringLiteral("最終結果: ") + task_card_style::lastResultText(data.lastStatus));
        if (!data.nextRun.isEmpty()) {
            parts.append(data.nextRun);
        }
        parts.append(data.enabled ? QStringLiteral("有効") : QStringLiteral("無効"));
        parts.append(QStringLiteral("スケジュール: ") + data.scheduleText);
        parts.append(QStringLiteral("通知: ") + data.notifyMethod.toUpper());
        if (!data.tags.isEmpty()) {
            parts.append(QStringLiteral("タグ: ") + data.tags.join(QStringLiteral(", ")));
        }
        parts.append(QStringLiteral("コマンド: ") + data.command);
        return parts.join(QStringLiteral("、"));
    }
    case QAccessible::Help:
        // Fixed text that repeats the list's keyboard handling and keyBindingsForAction, so a
        // changed shortcut has to be changed here too.
        return QStringLiteral("Space: 有効/無効の切り替え、Ctrl+Enter: 今すぐ実行 (実行中は実行を中止)、Delete: 削除、"
                              "メニューキー: 操作一覧");
    default:
        return {};
    }
}

QRect TaskCardAccessible::rect() const
{
    const QModelIndex index = list_ ? list_->indexOfTask(taskId_) : QModelIndex();
    if (!index.isValid()) {
        return {};
    }
    const QRect local = list_->visualRect(index);
    // Only the corner is mapped, as the size is the same in both systems. With the viewport at
    // (300, 200) on screen, a card at (0, 96) is reported at (300, 296).
    return QRect(list_->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State TaskCardAccessible::state() const
{
    QAccessible::State state;
    const QModelIndex index = list_ ? list_->indexOfTask(taskId_) : QModelIndex();
    if (!index.isValid()) {
        state.invalid = true;
        return state;
    }
    const TaskCardData data = TaskCardData::from(index);
    state.focusable = true;
    state.focused = list_->hasFocus() && list_->currentIndex() == index;
    // The current card stays active while the focus is elsewhere; focused above also needs the
    // list to have the focus.
    state.active = list_->currentIndex() == index;
    state.checkable = true;
    state.checked = data.enabled;
    state.busy = data.running;
    const QRect visible = list_->visualRect(index).intersected(list_->viewport()->rect());
    // Offscreen means scrolled fully out of view. A card 120 high at y = -150 is offscreen, while
    // at y = -100 its last 20 pixels still show and it is not.
    state.offscreen = visible.isEmpty();
    state.invisible = !list_->isVisible();
    return state;
}

void* TaskCardAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The caller casts the void pointer straight back to the action interface. With two base
    // classes that part lies at another address than the object itself, so the static_cast must
    // come before the conversion to void*.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

// The names depend on the card's present state: a running task without a log offers toggle, stop,
// delete and the menu, but neither run nor showLog.
QStringList TaskCardAccessible::actionNames() const
{
    if (!list_) {
        return {};
    }
    const TaskCardData data = list_->cardData(taskId_);
    QStringList names{toggleAction()};
    names.append(data.running ? stopAction() : runAction());
    if (kLogDetailDialogAvailable && !data.lastStatus.isEmpty()) {
        names.append(showLogAction());
    }
    names.append(deleteAction());
    names.append(showMenuAction());
    return names;
}

QString TaskCardAccessible::localizedActionName(const QString& name) const
{
    if (name == toggleAction()) {
        return QStringLiteral("有効/無効の切り替え");
    }
    if (name == runAction()) {
        return QStringLiteral("今すぐ実行");
    }
    if (name == stopAction()) {
        return QStringLiteral("実行を中止");
    }
    if (name == showLogAction()) {
        return QStringLiteral("実行ログを表示");
    }
    if (name == deleteAction()) {
        return QStringLiteral("削除");
    }
    if (name == showMenuAction()) {
        return QStringLiteral("操作メニュー");
    }
    return {};
}

QString TaskCardAccessible::localizedActionDescription(const QString& name) const
{
    if (name == toggleAction()) {
        return QStringLiteral("タスクの有効と無効を切り替えます");
    }
    if (name == runAction()) {
        return QStringLiteral("タスクを今すぐ実行します");
    }
    if (name == stopAction()) {
        return QStringLiteral("確認のあと、実行中のコマンドを終了します");
    }
    if (name == showLogAction()) {
        return QStringLiteral("最後の実行ログを開きます");
    }
    if (name == deleteAction()) {
        return QStringLiteral("確認のあと、タスクを削除します");
    }
    if (name == showMenuAction()) {
        return QStringLiteral("このタスクの操作をすべて表示します");
    }
    return {};
}

// The name may come from a list of actions fetched before the state changed. The running state is
// not compared here; the page's runTask and stopTask test it again.
void TaskCardAccessible::doAction(const QString& name)
{
    if (!list_ || !isValid()) {
        return;
    }
    if (name == toggleAction()) {
        list_->activate(taskId_, CardPart::toggle);
    } else if (name == runAction()) {
        list_->activate(taskId_, CardPart::run);
    } else if (name == stopAction()) {
        list_->activate(taskId_, CardPart::stop);
    } else if (name == showLogAction()) {
        list_->activate(taskId_, CardPart::lastResult);
    } else if (name == deleteAction()) {
        list_->activate(taskId_, CardPart::remove);
    } else if (name == showMenuAction()) {
        const QRect card = list_->visualRect(list_->indexOfTask(taskId_));
        // The menu opens a little inside the card: a card at (0, 96) in the viewport gives (24,
        // 120).
        list_->showActionMenu(taskId_, card.topLeft() + QPoint(24, 24));
    }
}

QStringList TaskCardAccessible::keyBindingsForAction(const QString& name) const
{
    if (name == toggleAction()) {
        return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
    }
    if (name == runAction() || name == stopAction()) {
        return {QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText)};
    }
    if (name == showLogAction()) {
        return {QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText)};
    }
    if (name == deleteAction()) {
        return {QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText)};
    }
    if (name == showMenuAction()) {
        return {QKeySequence(Qt::Key_Menu).toString(QKeySequence::NativeText)};
    }
    return {};
}
