/*
 * Shows a map of names to sealed values as rows of widgets and lets the user add or delete
 * entries. The map is the source and the rows are derived from it: both adding and removing change
 * variables_ first, then call rebuildRows(), then emit variablesChanged(), so a listener finds map
 * and rows in agreement. Removing happens at once, while adding is a coroutine that waits for the
 * dialog to close.
 */
#include "views/edit/env_vars_section.h"

#include "views/components/clamped_label.h"
#include "views/components/icon_button.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconPixels = 18;

// The same eight characters for each value, so a row does not reveal the length of the secret.
const QString kMaskedValue = QStringLiteral("********");

} // namespace

EnvVarsSection::EnvVarsSection(EnvMap variables, Seal seal, QWidget* parent, QString nameLabel)
    : QWidget(parent)
    , variables_(std::move(variables))
    , seal_(std::move(seal))
    , nameLabel_(std::move(nameLabel))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("EnvVarsBox"));
    outer->addWidget(box_);

    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    // Rows get a layout of their own, so those added by a later rebuild still land above the empty
    // text and the add button.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    column->addLayout(rowsLayout_);

    empty_ = new QLabel(QStringLiteral("登録されている環境変数はありません。"), box_);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setWordWrap(true);
    empty_->setProperty("role", QStringLiteral("muted"));
    column->addWidget(empty_);

    add_ = new QPushButton(QStringLiteral("環境変数と値を追加"), box_);
    add_->setProperty("variant", QStringLiteral("outlined"));
    add_->setCursor(Qt::PointingHandCursor);
    // Inside a QDialog a push button is auto-default, and Enter pressed in another field could
    // then trigger it.
    add_->setAutoDefault(false);
    // The click handler cannot wait for the coroutine, so the task is handed to operations_, whose
    // count operationsInFlight() reports.
    connect(add_, &QPushButton::clicked, this, [this] {
        operations_.launch(addVariable(), QStringLiteral("環境変数の追加に失敗しました"));
    });
    column->addWidget(add_, 0, Qt::AlignLeft);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &EnvVarsSection::applyTheme);
    // Needs rowsLayout_ and empty_, so it runs only once the layout above is complete.
    rebuildRows();
    applyTheme();
}

void EnvVarsSection::rebuildRows()
{
    for (const Row& row : std::as_const(rows_)) {
        // Later: the row may hold the delete button whose click is being handled.
        row.row->hide();
        // Deletion waits for the event loop; without the hide() before it, old and new rows would
        // show together until then.
        row.row->deleteLater();
    }
    // Drops the pointers to the rows awaiting deletion, so applyTheme() cannot reach them.
    rows_.clear();
    const ColorScheme& colors = AppTheme::instance().colors();
    for (const auto& [name, sealed] : variables_) {
        Row row;
        row.row = new QWidget(box_);
        auto* line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // The user's own text: never markup, and cut with an ellipsis rather than widening the form.
        row.name = new ClampedLabel(name, 1, row.row);
        row.name->setTextFormat(Qt::PlainText);
        row.name->setBreakAnywhere(true);
        row.name->setFont(app_fonts::mono(14));
        QFont bold = row.name->font();
        bold.setBold(true);
        row.name->setFont(bold);
        line->addWidget(row.name, 1, Qt::AlignVCenter);
        row.value = new QLabel(kMaskedValue, row.row);
        row.value->setTextFormat(Qt::PlainText);
        row.value->setFont(app_fonts::mono(14));
        row.value->setProperty("role", QStringLiteral("muted"));
        row.value->setAccessibleName(QStringLiteral("値（非表示）"));
        line->addWidget(row.value, 0, Qt::AlignVCenter);
        row.remove = new IconButton(QStringLiteral("delete"), QStringLiteral("「%1」を削除").arg(name), row.row);
        row.remove->setIconColor(colors.error);
        // A copy held by the handler, not a reference into variables_, whose entry
        // removeVariable() erases while it still has the name in use.
        const QString key = name;
        connect(row.remove, &QAbstractButton::clicked, this, [this, key] { removeVariable(key); });
        line->addWidget(row.remove);
        rowsLayout_->addWidget(row.row);
        rows_.append(row);
    }
    empty_->setVisible(variables_.isEmpty());
}

// A name that is not in the map leaves the rows alone and emits no signal.
void EnvVarsSection::removeVariable(const QString& name)
{
    // The others keep their sealed values as they are: nothing here is opened and sealed again.
    if (!variables_.remove(name))
        return;
    rebuildRows();
    emit variablesChanged();
}

QCoro::Task<> EnvVarsSection::addVariable()
{
    // The section can be destroyed while the dialog is open. This pointer then becomes null, which
    // is how the code after the wait finds out.
    QPointer<EnvVarsSection> self(this);
    const QStringList names = variables_.keys();
    QCoro::Task<std::optional<EnvVarDialog::Entry>> asked = EnvVarDialog::ask(this, names, seal_, nameLabel_);
    const std::optional<EnvVarDialog::Entry> entry = co_await std::move(asked);
    // self is tested before any member is touched; an empty entry means the dialog closed without
    // a variable.
    if (!self || !entry)
        co_return;
    variables_.insert(entry->first, entry->second);
    rebuildRows();
    emit variablesChanged();
}

void EnvVarsSection::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    box_->setStyleSheet(
        QStringLiteral("QFrame#EnvVarsBox { border: 1px solid %1; border-radius: 12px; background: transparent; }")
            .arg(colors.outlineVariant.name()));
    add_->setIcon(icons::icon(u"add", kIconPixels, colors.primary));
    // Existing rows are recoloured in place, without a rebuild; rows created later take the
    // current colour in rebuildRows().
    for (const Row& row : std::as_const(rows_))
        row.remove->setIconColor(colors.error);
}
