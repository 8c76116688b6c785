// The form field: the label names the input for assistive technology (also a composite input's
// inner field), the error shows below in the error colour only while there is one, turns the
// input's border to the error colour, and is the input's accessible description.

#include "views/components/form_field.h"
#include "views/components/password_field.h"
#include "views/theme/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "support/accessibility_audit.h"

using InputFactory = std::function<QWidget*()>;
Q_DECLARE_METATYPE(InputFactory)

class TestFormField : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::instance().apply(*qApp, true); }

    void labelNamesTheInputAndTheErrorComesAndGoes_data()
    {
        QTest::addColumn<InputFactory>("makeInput");
        QTest::addColumn<bool>("dark");
        const InputFactory lineEdit = [] {
            return new QLineEdit;
        };
        const InputFactory password = [] {
            return new PasswordField;
        };
        const InputFactory combo = [] {
            auto* box = new QComboBox;
            box->addItems({QStringLiteral("SYSTEM"), QStringLiteral("NONE")});
            return box;
        };
        QTest::newRow("text field, dark") << lineEdit << true;
        QTest::newRow("text field, light") << lineEdit << false;
        QTest::newRow("password field") << password << true;
        QTest::newRow("drop-down") << combo << false;
    }

    void labelNamesTheInputAndTheErrorComesAndGoes()
    {
        QFETCH(InputFactory, makeInput);
        QFETCH(bool, dark);
        AppTheme::instance().apply(*qApp, dark);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QWidget* input = makeInput();
        auto* field = new FormField(QStringLiteral("タスク名"), input, &window);
        column->addWidget(field);
        window.resize(420, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QWidget* keys = input->focusProxy() ? input->focusProxy() : input;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(keys);
        // Named by the label: as its name, or (a drop-down on Linux, whose name is its current
        // choice) through the "labelled by" relation.
        bool labelled = node->text(QAccessible::Name) == u"タスク名";
        for (const auto& [other, relation] : node->relations(QAccessible::Label))
            labelled = labelled || other->object() == field->label();
        QVERIFY(labelled);
        QVERIFY(field->label()->geometry().bottom() < input->geometry().top());
        QVERIFY(!field->errorLabel()->isVisible());
        QCOMPARE(accessibilityProblems(&window), QStringList());
        const QColor normalBorder = input->grab().toImage().pixelColor(0, input->height() / 2);

        const QString error = QStringLiteral("タスク名を入力してください。<b>");
        field->setError(error);
        QVERIFY(field->hasError());
        QVERIFY(field->errorLabel()->isVisible());
        QCOMPARE(field->errorLabel()->text(), error);
        QCOMPARE(field->errorLabel()->textFormat(), Qt::PlainText);
        QVERIFY(field->errorLabel()->geometry().top() > input->geometry().bottom());
        QCOMPARE(field->errorLabel()->palette().color(QPalette::WindowText), AppTheme::instance().colors().error);
        QCOMPARE(node->text(QAccessible::Description), error);
        // The input's border takes the error colour (a line edit or drop-down draws it itself).
        const QImage withError = input->grab().toImage();
        QCOMPARE(withError.pixelColor(0, input->height() / 2), AppTheme::instance().colors().error);

        field->setError(QString());
        QVERIFY(!field->hasError());
        QVERIFY(!field->errorLabel()->isVisible());
        QVERIFY(node->text(QAccessible::Description).isEmpty());
        QCOMPARE(input->grab().toImage().pixelColor(0, input->height() / 2), normalBorder);
        AppTheme::instance().apply(*qApp, true);
    }
};

QTEST_MAIN(TestFormField)
#include "test_form_field.moc"
