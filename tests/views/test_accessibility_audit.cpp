// The accessibility audit the screens' tests run: what it reports and what it leaves alone, on a
// window holding one control at a time. A check that cannot fail would hide every problem, so
// each kind of problem is shown to be found.

#include "views/components/icon_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include "support/accessibility_audit.h"

using Builder = std::function<void(QWidget* window)>;
// Lets the builder functions be stored as a column of the test table and fetched again by type.
Q_DECLARE_METATYPE(Builder)

class TestAccessibilityAudit : public QObject
{
    Q_OBJECT

private slots:
    // Each row stores a function that is called only later, with the window of its own test run.
    // The controls are created with that window as parent, which also deletes them.
    void findsWhatAScreenReaderWouldMiss_data()
    {
        QTest::addColumn<Builder>("build");
        QTest::addColumn<QString>("problem"); // the start of the one line expected; empty = none

        QTest::newRow("button with text")
            << Builder([](QWidget* w) { new QPushButton(QStringLiteral("保存"), w); }) << QString();
        // Has an icon but neither text nor tooltip, so nothing is left from which a name could be
        // taken.
        QTest::newRow("icon-only button without a name") << Builder([](QWidget* w) {
            auto* button = new QPushButton(w);
            button->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
        }) << QStringLiteral("Button without a name");
        QTest::newRow("icon button named by its tooltip")
            << Builder([](QWidget* w) { new IconButton(QStringLiteral("delete"), QStringLiteral("削除"), w); })
            << QString();
        QTest::newRow("text field without a label")
            << Builder([](QWidget* w) { new QLineEdit(w); }) << QStringLiteral("EditableText without a name");
        // Making the field the label's buddy is what links the two: Qt then takes the field's
        // accessible name from the label.
        QTest::newRow("text field with its label") << Builder([](QWidget* w) {
            auto* label = new QLabel(QStringLiteral("タスク名"), w);
            label->setBuddy(new QLineEdit(w));
        }) << QString();
        QTest::newRow("check box without text")
            << Builder([](QWidget* w) { new QCheckBox(w); }) << QStringLiteral("CheckBox without a name");
        // The button has no name either, but it is hidden explicitly, and showing the window later
        // does not bring such a child back.
        QTest::newRow("hidden control is not read") << Builder([](QWidget* w) {
            auto* button = new QPushButton(w);
            button->hide();
        }) << QString();
        // The hand cursor is the only sign that this widget can be clicked. It is given a name so
        // that the missing role is the one problem left to report.
        QTest::newRow("clickable plain widget") << Builder([](QWidget* w) {
            auto* entry = new QWidget(w);
            entry->setCursor(Qt::PointingHandCursor);
            entry->setAccessibleName(QStringLiteral("タスク一覧"));
        }) << QStringLiteral("clickable widget without a control role");
        QTest::newRow("Tab stop without a role") << Builder([](QWidget* w) {
            auto* entry = new QWidget(w);
            entry->setFocusPolicy(Qt::StrongFocus);
        }) << QStringLiteral("Tab stop without a control role");
        QTest::newRow("scroll area") << Builder([](QWidget* w) { new QScrollArea(w); }) << QString();
        // The list itself has a name; without it the audit could report a second problem and the
        // count of one would not hold.
        QTest::newRow("list item without text") << Builder([](QWidget* w) {
            auto* list = new QListWidget(w);
            list->setAccessibleName(QStringLiteral("タスク"));
            list->addItem(QString());
        }) << QStringLiteral("ListItem without a name");
        QTest::newRow("list item with text") << Builder([](QWidget* w) {
            auto* list = new QListWidget(w);
            list->setAccessibleName(QStringLiteral("タスク"));
            list->addItem(QStringLiteral("バックアップ"));
        }) << QString();
    }

    // Builds the row's controls in a fresh window, shows it, and runs the audit on what is then
    // visible.
    void findsWhatAScreenReaderWouldMiss()
    {
        QFETCH(Builder, build);
        QFETCH(QString, problem);
        QWidget window;
        window.setWindowTitle(QStringLiteral("監査"));
        // The builders only set a parent, so the loop below puts the direct children into this
        // layout. Otherwise they would all lie on top of each other in the corner.
        new QVBoxLayout(&window);
        build(&window);
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            window.layout()->addWidget(child);
        window.show();
        // The audit leaves hidden controls alone, so the window has to be really on screen before
        // it runs.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QStringList problems = accessibilityProblems(&window);
        if (problem.isEmpty()) {
            QCOMPARE(problems, QStringList());
        } else {
            // Exactly one line is allowed, so a control reported twice fails as well. Only its
            // start is compared, which leaves the rest of the wording free.
            QCOMPARE(problems.size(), 1);
            QVERIFY2(problems.first().startsWith(problem), qPrintable(problems.first()));
        }
    }
};

// Widgets need a full QApplication, which this macro creates when Qt Widgets is in use; the
// guiless variant would not do.
QTEST_MAIN(TestAccessibilityAudit)
#include "test_accessibility_audit.moc"
