#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class TaskCardList;

// What assistive technology (AT-SPI on Linux, UI Automation on Windows) sees of the task list: a
// list whose items are the cards. The cards are painted, so without this a screen reader would
// find one nameless picture. Each item has the task's name, a description of its state
// ("実行中", the last result, the schedule, on or off), the checked state for the switch, the busy
// state while running, and the card's actions: switch on/off, run now (stop while it runs),
// delete, and the menu.
class TaskListAccessible : public QAccessibleWidget
{
public:
    explicit TaskListAccessible(TaskCardList* list);
    ~TaskListAccessible() override;

    // Makes the accessibility framework build this for every TaskCardList.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    TaskCardList* list() const;
    // Drops the items whose tasks are no longer shown.
    void forgetStaleChildren();

private:
    // Items by task id: an item follows its task wherever the filter and the order put it.
    mutable QHash<QString, QAccessible::Id> children_;
};

// One card.
class TaskCardAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // Action names beside QAccessibleActionInterface's own (toggle, show menu).
    static QString runAction();
    static QString stopAction();
    static QString deleteAction();
    static QString showLogAction();

    TaskCardAccessible(TaskCardList* list, QString taskId);

    const QString& taskId() const { return taskId_; }
    int row() const;

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    QString localizedActionName(const QString& name) const override;
    QString localizedActionDescription(const QString& name) const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    QPointer<TaskCardList> list_;
    QString taskId_;
};
