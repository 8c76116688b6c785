#pragma once

#include "models/env_map.h"
#include "utils/async.h"
#include "views/edit/env_var_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class ClampedLabel;
class IconButton;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The secure environment variables of the task on the edit screen: a framed box with one row per
// variable (its name, "********" in place of the value, a delete button) and the button that adds
// one through EnvVarDialog. Values are kept only in their sealed form and never opened here, so a
// variable that is kept is saved exactly as it was read.
class EnvVarsSection : public QWidget
{
    Q_OBJECT

public:
    // Seals a plain value into its stored form; throws AppException (utils) when it cannot (no key).
    using Seal = EnvVarDialog::Seal;

    // `nameLabel` labels the add dialog's name field (empty: the dialog's own label).
    EnvVarsSection(EnvMap variables, Seal seal, QWidget* parent = nullptr, QString nameLabel = {});

    // Name -> sealed value, in insertion order.
    const EnvMap& variables() const { return variables_; }
    // "環境変数と値を追加": opens the add dialog.
    QPushButton* addButton() const { return add_; }

    // The parts, for the tests: one row per variable, in the map's order.
    struct Row
    {
        QWidget* row = nullptr;
        ClampedLabel* name = nullptr;
        QLabel* value = nullptr;
        IconButton* remove = nullptr;
    };
    const QList<Row>& rows() const { return rows_; }
    // "登録されている環境変数はありません。", shown only when there is no variable.
    QLabel* emptyLabel() const { return empty_; }
    QFrame* box() const { return box_; }
    // Dialogs opened from the add button and not yet closed.
    int operationsInFlight() const { return operations_.inFlight(); }

    // What the add button does: opens the add dialog and resumes once it is closed, with the
    // variable added (and variablesChanged emitted) when it was confirmed.
    QCoro::Task<> addVariable();

signals:
    void variablesChanged();

private:
    void rebuildRows();
    void removeVariable(const QString& name);
    void applyTheme();

    EnvMap variables_;
    Seal seal_;
    QString nameLabel_;
    DetachedOperations operations_;

    QFrame* box_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* add_ = nullptr;
    QList<Row> rows_;
};
