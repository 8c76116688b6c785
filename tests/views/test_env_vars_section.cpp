// The secure environment variables of the edit screen: the rows never show a value, the add
// dialog checks the name (pattern, duplicates ignoring case and surrounding spaces) and the value
// (empty refused, spaces kept), seals with the real cipher (what is stored opens back to what was
// typed), keeps its input when sealing fails, and deleting one variable leaves the others' sealed
// texts exactly as they were. PNG pictures in both themes for a person to look at.

#include "models/env_map.h"
#include "services/storage/secret_cipher.h"
#include "views/components/clamped_label.h"
#include "views/components/form_field.h"
#include "views/components/icon_button.h"
#include "views/components/password_field.h"
#include "views/edit/env_var_dialog.h"
#include "views/edit/env_vars_section.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "support/accessibility_audit.h"
#include "support/isolated_environment.h"
#include "support/test_cipher.h"

namespace {

// Picks the folder for the pictures: the one named by TIKKARO_TEST_OUTPUT_DIR when that variable
// is set, otherwise the system's temporary folder. It is created here, parents included, because
// saving a picture does not create missing folders and would simply return false.
QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

// One fixed mask is expected whatever the value is, so its length gives nothing away: a value of
// one character and a value of seven must look the same in a row.
const QString kMasked = QStringLiteral("********");
// The messages are compared whole with what the dialog shows, so a change of wording there has to
// be made here as well.
const QString kEmptyName = QStringLiteral("変数名を入力してください。");
const QString kBadName = QStringLiteral("変数名は英数字とアンダースコアのみ使用できます。");
const QString kDuplicate = QStringLiteral("この変数名は既に存在します。");
const QString kEmptyValue = QStringLiteral("値を入力してください。");

// The section in a shown window, sealing with `cipher`.
struct SectionFixture
{
    // The sealing function handed to the section holds the cipher by reference and may run on any
    // later add. The cipher must therefore outlive the fixture: pass a member or a local declared
    // before it, not a temporary.
    SectionFixture(const SecretCipher& cipher, EnvMap variables = {})
    {
        window = std::make_unique<QWidget>();
        window->resize(1150, 768);
        auto* column = new QVBoxLayout(window.get());
        section = new EnvVarsSection(
            std::move(variables), [&cipher](const QString& plain) { return cipher.encrypt(plain); }, window.get());
        column->addWidget(section);
        column->addStretch(1);
        window->show();
        // Clicks and isVisible() checks need a window that is really on screen. A failed wait ends
        // the whole run, because a QVERIFY in a constructor would only return from it and let the
        // test go on with a half-ready fixture.
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("the window did not show");
    }

    // Also runs when a failed check leaves a test early with the dialog still open. The dialog is
    // rejected first, then the wait lets the section finish its add operation, and only after this
    // body is the window destroyed together with the section.
    ~SectionFixture()
    {
        if (EnvVarDialog* dialog = openDialog())
            dialog->reject();
        if (!QTest::qWaitFor([this] { return section->operationsInFlight() == 0; }))
            qFatal("the add dialog did not end");
    }

    // A dialog that was closed can remain a child of the section until it is deleted, so finding
    // one is not enough: it counts as open only while it is visible. Returns null otherwise.
    EnvVarDialog* openDialog() const
    {
        EnvVarDialog* dialog = section->findChild<EnvVarDialog*>();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    // Clicks "環境変数と値を追加" and waits for the dialog.
    EnvVarDialog* clickAdd() const
    {
        // The dialog need not be up when the click returns, so it is polled for. If it does not
        // appear before the wait runs out the result is null, which is why callers check the
        // pointer before using it.
        QTest::mouseClick(section->addButton(), Qt::LeftButton);
        EnvVarDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = openDialog()) != nullptr; });
        if (dialog)
            (void)QTest::qWaitForWindowExposed(dialog);
        return dialog;
    }

    // Types into the two fields as a user does (the value key by key into the masked line).
    static void fill(EnvVarDialog* dialog, const QString& name, const QString& value)
    {
        // Selecting everything first makes insert() replace the old content instead of adding to
        // it. Each field then holds exactly the given text, and an empty string clears it.
        dialog->nameEdit()->selectAll();
        dialog->nameEdit()->insert(name);
        dialog->valueEdit()->lineEdit()->selectAll();
        dialog->valueEdit()->lineEdit()->insert(value);
    }

    // Reads the names from the row widgets, not from the stored map, so a comparison covers what
    // the user sees and in which order.
    QStringList rowNames() const
    {
        QStringList names;
        for (const EnvVarsSection::Row& row : section->rows())
            names.append(row.name->text());
        return names;
    }

    // Every text the section shows.
    QStringList shownTexts() const
    {
        // The search goes through all descendants, so the labels of an open dialog that belongs to
        // the section would be listed too. Callers use it with no dialog open. Hidden labels, such
        // as the empty text beside existing rows, are left out.
        QStringList texts;
        for (QLabel* label : section->findChildren<QLabel*>()) {
            if (label->isVisible())
                texts.append(label->text());
        }
        return texts;
    }

    // Owns everything in the fixture: the section is its child widget, so the raw pointer below is
    // valid exactly as long as this window lives.
    std::unique_ptr<QWidget> window;
    EnvVarsSection* section = nullptr;
};

} // namespace

// Qt Test calls initTestCase() first and then the other private slots in the order they are
// declared, running a test once per row when a slot of the same name ending in _data exists. Each
// test builds its own SectionFixture, so what they share is the cipher and the application's
// theme. The usual path is to seal some variables, open the section on them, click as a user
// would, and compare the section's map, its rows and the change signal.
class TestEnvVarsSection : public QObject
{
    Q_OBJECT

private:
    // The same cipher prepares stored variables, seals inside the section and opens results for
    // checking. As a member it outlives the fixtures that refer to it.
    SecretCipher cipher_ = testCipher();

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        // The dark theme holds for all tests; grabs() is the one that switches it, and it sets
        // dark again at its end.
        AppTheme::instance().apply(*qApp, true);
    }

    // Stored variables are listed by name in their order, the values masked; none stored says so.
    void showsRowsWithoutValues()
    {
        {
            // The inner block closes this window before the second fixture is built, so the two
            // sections are not on screen together.
            SectionFixture empty(cipher_);
            QVERIFY(empty.section->rows().isEmpty());
            QVERIFY(empty.section->emptyLabel()->isVisible());
            QCOMPARE(empty.section->emptyLabel()->text(), QStringLiteral("登録されている環境変数はありません。"));
            QCOMPARE(empty.section->addButton()->text(), QStringLiteral("環境変数と値を追加"));
            QCOMPARE(accessibilityProblems(empty.window.get()), QStringList());
        }
        // ZETA stands before ALPHA on purpose: a section that sorted its rows by name would show
        // ALPHA first and fail the order check below.
        const EnvMap stored{{QStringLiteral("ZETA"), cipher_.encrypt(QStringLiteral("zeta-secret"))},
                            {QStringLiteral("ALPHA"), cipher_.encrypt(QStringLiteral("alpha-secret"))}};
        SectionFixture f(cipher_, stored);
        QCOMPARE(f.section->variables(), stored);
        QVERIFY(!f.section->emptyLabel()->isVisible());
        QCOMPARE(f.rowNames(), (QStringList{QStringLiteral("ZETA"), QStringLiteral("ALPHA")}));
        for (const EnvVarsSection::Row& row : f.section->rows()) {
            QCOMPARE(row.value->text(), kMasked);
            // Plain text keeps a label from interpreting a name as markup, so the row shows the
            // name literally.
            QCOMPARE(row.name->textFormat(), Qt::PlainText);
            // The delete buttons look alike from row to row, so the accessible name has to carry
            // the variable's name for a screen reader to tell them apart.
            QVERIFY(row.remove->accessibleName().contains(row.name->text()));
            QCOMPARE(row.remove->iconColor(), AppTheme::instance().colors().error);
        }
        // Neither the plain values nor their sealed texts are on screen.
        const QString shown = f.shownTexts().join(QLatin1Char('\n'));
        // Here the shown texts were joined into one string, so this finds a secret even when it is
        // only part of a label's text.
        for (const auto& [name, sealed] : stored) {
            QVERIFY(!shown.contains(sealed));
            QVERIFY(!shown.contains(cipher_.decrypt(sealed)));
        }
        QCOMPARE(accessibilityProblems(f.window.get()), QStringList());
    }

    void addsSealedVariable_data()
    {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("typedValue");
        // The name expected in the map, which differs from the typed one only in the row where
        // surrounding spaces and a tab are cut off.
        QTest::addColumn<QString>("storedName");

        QTest::newRow("plain") << QStringLiteral("MY_API_KEY") << QStringLiteral("s3cr3t!")
                               << QStringLiteral("MY_API_KEY");
        QTest::newRow("name trimmed") << QStringLiteral("  TOKEN\t") << QStringLiteral("abc")
                                      << QStringLiteral("TOKEN");
        // A digit is fine after the first character. The opposite case, 1ABC, is among the refused
        // names.
        QTest::newRow("underscore first, digit later")
            << QStringLiteral("_x1") << QStringLiteral("v") << QStringLiteral("_x1");
        // The value is sealed exactly as typed: spaces are a value, and are not trimmed.
        QTest::newRow("value of spaces") << QStringLiteral("PADDING") << QStringLiteral("   ")
                                         << QStringLiteral("PADDING");
        QTest::newRow("value with surrounding spaces and Japanese")
            << QStringLiteral("GREETING") << QStringLiteral(" こんにちは 世界 ") << QStringLiteral("GREETING");
    }

    void addsSealedVariable()
    {
        QFETCH(QString, typedName);
        QFETCH(QString, typedValue);
        QFETCH(QString, storedName);

        // Sealed once and kept in a variable, so the check after the add can compare the stored
        // text itself and not merely what it opens to.
        const QString keptSealed = cipher_.encrypt(QStringLiteral("kept"));
        SectionFixture f(cipher_, EnvMap{{QStringLiteral("EXISTING"), keptSealed}});
        // Attached before the dialog opens so that it counts each signal of the add.
        QSignalSpy changed(f.section, &EnvVarsSection::variablesChanged);
        EnvVarDialog* dialog = f.clickAdd();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("安全な環境変数の追加"));
        QCOMPARE(dialog->nameField()->label()->text(), QStringLiteral("変数名 (例: MY_API_KEY)"));
        QCOMPARE(dialog->nameEdit()->placeholderText(), QStringLiteral("英数字とアンダースコアのみ"));
        QCOMPARE(dialog->valueField()->label()->text(), QStringLiteral("値 (機密情報)"));
        QCOMPARE(dialog->valueEdit()->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("キャンセル"));
        QCOMPARE(dialog->addButton()->text(), QStringLiteral("追加"));
        QCOMPARE(accessibilityProblems(dialog), QStringList());

        SectionFixture::fill(dialog, typedName, typedValue);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        // The result reaches the section through the event loop, so both the signal and the
        // closing of the dialog are waited for before the map is read.
        QTRY_COMPARE(changed.count(), 1);
        QTRY_VERIFY(!f.openDialog());

        const EnvMap& variables = f.section->variables();
        // The order matters too: the new variable goes after the existing one, under its trimmed
        // name.
        QCOMPARE(variables.keys(), (QList<QString>{QStringLiteral("EXISTING"), storedName}));
        QCOMPARE(variables.value(QStringLiteral("EXISTING")), keptSealed);
        // The lookup gives an optional. A missing name becomes an empty string here, so the test
        // does not read an optional that holds nothing.
        const QString sealed = variables.value(storedName).value_or(QString());
        QVERIFY(SecretCipher::looksLikeCipherText(sealed));
        // Comparing optionals keeps a text that cannot be opened apart from one that opens to the
        // wrong value. For the row of spaces, exactly three spaces have to come back.
        QCOMPARE(cipher_.tryDecrypt(sealed), std::optional<QString>(typedValue));
        QCOMPARE(f.rowNames(), (QStringList{QStringLiteral("EXISTING"), storedName}));
        QCOMPARE(f.section->rows().last().value->text(), kMasked);
        // On a list, contains() matches whole entries. That suits short values: the typed "v"
        // would be found as a letter inside many ordinary texts, but here it fails only if some
        // label reads exactly "v".
        QVERIFY(!f.shownTexts().contains(typedValue));
    }

    void refusesInput_data()
    {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("typedValue");
        // An empty string in either error column means that this field must show no error.
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("valueError");

        const QString value = QStringLiteral("value");
        QTest::newRow("empty name") << QString() << value << kEmptyName << QString();
        // The name is trimmed before it is judged, so three spaces count as no name and give the
        // empty message, not the one about allowed characters.
        QTest::newRow("spaces only") << QStringLiteral("   ") << value << kEmptyName << QString();
        QTest::newRow("digit first") << QStringLiteral("1ABC") << value << kBadName << QString();
        QTest::newRow("hyphen") << QStringLiteral("MY-KEY") << value << kBadName << QString();
        QTest::newRow("inner space") << QStringLiteral("MY KEY") << value << kBadName << QString();
        QTest::newRow("dollar") << QStringLiteral("$HOME") << value << kBadName << QString();
        QTest::newRow("non-ASCII letters") << QStringLiteral("変数") << value << kBadName << QString();
        // These are letters in Unicode but not in ASCII, so a check built on a general "is a
        // letter" test would wrongly let them through.
        QTest::newRow("full-width letters") << QStringLiteral("ＡＢＣ") << value << kBadName << QString();
        QTest::newRow("same name") << QStringLiteral("MY_KEY") << value << kDuplicate << QString();
        QTest::newRow("same name with spaces") << QStringLiteral(" MY_KEY ") << value << kDuplicate << QString();
        // Windows environments ignore case: "my_key" would overwrite "MY_KEY" when the task runs.
        QTest::newRow("other case") << QStringLiteral("my_key") << value << kDuplicate << QString();
        QTest::newRow("mixed case") << QStringLiteral("My_Key") << value << kDuplicate << QString();
        QTest::newRow("empty value") << QStringLiteral("OTHER") << QString() << QString() << kEmptyValue;
        // Both fields are judged in the same attempt: the value's message appears even though the
        // name has already failed.
        QTest::newRow("both wrong") << QStringLiteral("MY-KEY") << QString() << kBadName << kEmptyValue;
    }

    void refusesInput()
    {
        QFETCH(QString, typedName);
        QFETCH(QString, typedValue);
        QFETCH(QString, nameError);
        QFETCH(QString, valueError);

        // The one stored name that the duplicate rows collide with. The other rows fail for
        // reasons that do not depend on it.
        const EnvMap stored{{QStringLiteral("MY_KEY"), cipher_.encrypt(QStringLiteral("first"))}};
        SectionFixture f(cipher_, stored);
        QSignalSpy changed(f.section, &EnvVarsSection::variablesChanged);
        EnvVarDialog* dialog = f.clickAdd();
        QVERIFY(dialog);
        SectionFixture::fill(dialog, typedName, typedValue);
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        // That nothing happens cannot be polled for. The short pause gives a wrongly accepted
        // input time to close the dialog before the checks look.
        QTest::qWait(50);

        // Still open, with the messages under the fields and what was typed kept.
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->nameField()->error(), nameError);
        QCOMPARE(dialog->nameField()->errorLabel()->isVisible(), !nameError.isEmpty());
        QCOMPARE(dialog->valueField()->error(), valueError);
        // The field keeps the untrimmed text: for " MY_KEY " the spaces are still there, although
        // the check ignored them.
        QCOMPARE(dialog->nameEdit()->text(), typedName);
        QCOMPARE(dialog->valueEdit()->text(), typedValue);
        QVERIFY(!dialog->result());
        QCOMPARE(accessibilityProblems(dialog), QStringList());

        // Cancelling adds nothing.
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.openDialog());
        // The dialog disappearing and the section finishing its operation are separate events.
        // Waiting for both means that a late change would already show in the two checks below.
        QTRY_COMPARE(f.section->operationsInFlight(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.section->variables(), stored);
    }

    // A name added here collides with itself on the next try, whatever its case.
    void addingTwiceIsRefused()
    {
        SectionFixture f(cipher_);
        EnvVarDialog* first = f.clickAdd();
        QVERIFY(first);
        SectionFixture::fill(first, QStringLiteral("MY_KEY"), QStringLiteral("one"));
        QTest::mouseClick(first->addButton(), Qt::LeftButton);
        // Stored, closed and finished are waited for in turn, so the next click on the add button
        // starts with no earlier operation pending.
        QTRY_COMPARE(f.section->variables().size(), 1);
        QTRY_VERIFY(!f.openDialog());
        QTRY_COMPARE(f.section->operationsInFlight(), 0);

        for (const QString& again : {QStringLiteral("MY_KEY"), QStringLiteral(" my_key ")}) {
            EnvVarDialog* second = f.clickAdd();
            QVERIFY(second);
            SectionFixture::fill(second, again, QStringLiteral("two"));
            QTest::mouseClick(second->addButton(), Qt::LeftButton);
            // Compared without waiting, so the test relies on the name being checked during the
            // click itself.
            QCOMPARE(second->nameField()->error(), kDuplicate);
            QVERIFY(second->isVisible());
            // Escape rejects the dialog, which leaves the section ready for the next round of the
            // loop.
            QTest::keyClick(second, Qt::Key_Escape);
            QTRY_VERIFY(!f.openDialog());
            QTRY_COMPARE(f.section->operationsInFlight(), 0);
        }
        QCOMPARE(f.section->variables().size(), 1);
        // The size alone would not notice an overwrite. Opening the stored text shows that "two"
        // did not replace "one".
        QCOMPARE(cipher_.decrypt(f.section->variables().value(QStringLiteral("MY_KEY")).value_or(QString())),
                 QStringLiteral("one"));
    }

    // Without a key nothing can be sealed: the dialog says why and keeps what was typed, so the
    // value is never stored in the clear and the user loses nothing.
    void sealFailureKeepsTheDialogOpen()
    {
        // Declared before the fixture because the section's sealing function refers to it. The
        // text given here is the reason the dialog is expected to pass on to the user.
        const SecretCipher keyless = SecretCipher::withoutKey(QStringLiteral("秘密鍵を読み込めませんでした。"));
        SectionFixture f(keyless);
        QSignalSpy changed(f.section, &EnvVarsSection::variablesChanged);
        EnvVarDialog* dialog = f.clickAdd();
        QVERIFY(dialog);
        SectionFixture::fill(dialog, QStringLiteral("API_TOKEN"), QStringLiteral("tok-123"));
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QTest::qWait(50);

        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->sealErrorLabel()->isVisible());
        QVERIFY(dialog->sealErrorLabel()->text().contains(QStringLiteral("秘密鍵を読み込めませんでした。")));
        // The message may explain the failure but must not repeat the secret, since unlike the
        // value field it is readable on screen.
        QVERIFY(!dialog->sealErrorLabel()->text().contains(QStringLiteral("tok-123")));
        QCOMPARE(dialog->nameEdit()->text(), QStringLiteral("API_TOKEN"));
        QCOMPARE(dialog->valueEdit()->text(), QStringLiteral("tok-123"));
        // Name and value were both valid, so the failure must not be blamed on either field; it
        // has a label of its own.
        QVERIFY(!dialog->nameField()->hasError());
        QVERIFY(!dialog->valueField()->hasError());
        // Editing the value takes the message away: it spoke of the earlier attempt.
        QTest::keyClick(dialog->valueEdit()->lineEdit(), Qt::Key_4);
        QVERIFY(!dialog->sealErrorLabel()->isVisible());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_COMPARE(f.section->operationsInFlight(), 0);
        QCOMPARE(changed.count(), 0);
        QVERIFY(f.section->variables().isEmpty());
    }

    void deleteKeepsTheOthers_data()
    {
        // The position of the variable to delete in the stored order: 0 is A, 1 is B and 2 is C.
        QTest::addColumn<int>("removed");
        QTest::newRow("first") << 0;
        QTest::newRow("middle") << 1;
        QTest::newRow("last") << 2;
    }

    // The others keep their sealed texts byte for byte: nothing is opened and sealed again.
    void deleteKeepsTheOthers()
    {
        QFETCH(int, removed);
        const EnvMap stored{{QStringLiteral("A"), cipher_.encrypt(QStringLiteral("a"))},
                            {QStringLiteral("B"), cipher_.encrypt(QStringLiteral("b"))},
                            {QStringLiteral("C"), cipher_.encrypt(QStringLiteral("c"))}};
        SectionFixture f(cipher_, stored);
        QSignalSpy changed(f.section, &EnvVarsSection::variablesChanged);
        QTest::mouseClick(f.section->rows().at(removed).remove, Qt::LeftButton);
        // Checked straight after the click: deleting takes effect at once, with no question asked
        // and exactly one signal.
        QCOMPARE(changed.count(), 1);

        // Built from the same sealed texts instead of sealing again, so the comparison covers the
        // remaining texts themselves. With position 1 removed, A and C must remain.
        EnvMap expected = stored;
        expected.remove(stored.keys().at(removed));
        QCOMPARE(f.section->variables(), expected);
        QStringList names = stored.keys();
        names.removeAt(removed);
        QCOMPARE(f.rowNames(), names);
        QVERIFY(!f.section->emptyLabel()->isVisible());

        // Down to none: the empty text comes back.
        while (!f.section->rows().isEmpty())
            QTest::mouseClick(f.section->rows().first().remove, Qt::LeftButton);
        QVERIFY(f.section->variables().isEmpty());
        QVERIFY(f.section->emptyLabel()->isVisible());
        // One signal from the first deletion and one for each of the two variables the loop
        // removed.
        QCOMPARE(changed.count(), 3);
    }

    // A name longer than the row is cut with an ellipsis and does not widen the section.
    void longNamesAreElided()
    {
        // Fifteen characters twenty times make 300, without a space at which the text could wrap.
        const QString longName = QStringLiteral("VERY_LONG_NAME_").repeated(20);
        SectionFixture f(cipher_, EnvMap{{longName, cipher_.encrypt(QStringLiteral("x"))}});
        f.window->resize(600, 400);
        // The section must fill the 600 pixel window less its two side margins, the left one being
        // counted twice. Had the long name set the width, the section would be wider than this.
        // Layout follows the resize, hence the wait.
        QTRY_COMPARE(f.section->width(),
                     f.window->contentsRect().width() - 2 * f.window->layout()->contentsMargins().left());
        const EnvVarsSection::Row& row = f.section->rows().first();
        QVERIFY(row.name->isElided(row.name->width()));
        // The delete button must stay inside the row, where it can still be clicked, and not be
        // pushed out by the name.
        QVERIFY(row.remove->geometry().right() <= row.row->width());
        // Shortening affects the drawing only: text() still gives the full name, which rowNames()
        // and the accessible name check depend on.
        QCOMPARE(row.name->text(), longName);
    }

    void grabs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    // The pictures are not compared with anything, so this fails only when a dialog or an expected
    // error is missing or a file cannot be saved. Each theme gives four pictures of the section,
    // empty and with rows at two sizes, and two of the dialog.
    void grabs()
    {
        QFETCH(bool, dark);
        AppTheme::instance().apply(*qApp, dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QDir out(outputFolder());
        for (const QSize& size : {QSize(1150, 768), QSize(1100, 600)}) {
            // Size and theme go into the file name, as in 1150x768_dark, so that no picture
            // overwrites another.
            const QString sized = QStringLiteral("%1x%2_%3").arg(size.width()).arg(size.height()).arg(suffix);
            SectionFixture empty(cipher_);
            empty.window->resize(size);
            QVERIFY(empty.window->grab().save(out.filePath(QStringLiteral("env_vars_empty_%1.png").arg(sized))));
            // One short name and one of 180 characters, to show both kinds of row in one picture.
            SectionFixture rows(cipher_,
                                EnvMap{{QStringLiteral("MY_API_KEY"), cipher_.encrypt(QStringLiteral("a"))},
                                       {QStringLiteral("DATABASE_PASSWORD_FOR_THE_NIGHTLY_BACKUP_JOB_").repeated(4),
                                        cipher_.encrypt(QStringLiteral("b"))}});
            rows.window->resize(size);
            QVERIFY(rows.window->grab().save(out.filePath(QStringLiteral("env_vars_rows_%1.png").arg(sized))));
        }
        SectionFixture f(cipher_, EnvMap{{QStringLiteral("MY_KEY"), cipher_.encrypt(QStringLiteral("a"))}});
        EnvVarDialog* dialog = f.clickAdd();
        QVERIFY(dialog);
        QVERIFY(dialog->grab().save(out.filePath(QStringLiteral("env_var_dialog_%1.png").arg(suffix))));
        // Differs from the stored MY_KEY only in case and comes with an empty value, so both
        // fields show their messages in the picture.
        SectionFixture::fill(dialog, QStringLiteral("my_key"), QString());
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog->nameField()->hasError());
        QVERIFY(dialog->grab().save(out.filePath(QStringLiteral("env_var_dialog_errors_%1.png").arg(suffix))));
        // The dialog is still open at this point; the fixture's destructor rejects it and waits
        // for the section to finish.
        AppTheme::instance().apply(*qApp, true);
    }
};

// Creates the QApplication that widgets need before any slot runs. The moc file is included below
// because a class with Q_OBJECT defined in a source file needs its generated code in the same
// unit.
QTEST_MAIN(TestEnvVarsSection)

#include "test_env_vars_section.moc"
