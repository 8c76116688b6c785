/*
 * Checks that an environment map can be compared in two ways: sameEntries() ignores the order of
 * the names, while operator== also wants the same order. A data table feeds pairs of maps, each
 * with both expected answers, to one test function. A further test replaces a value and then looks
 * at the key order and at the entries.
 */
#include "models/env_map.h"

#include <QTest>

// Makes EnvMap known to the meta-type system, through which addColumn() and QFETCH pass the maps.
Q_DECLARE_METATYPE(EnvMap)

class TestEnvMap : public QObject
{
    Q_OBJECT

private slots:
    void comparesEntriesWithAndWithoutOrder_data()
    {
        QTest::addColumn<EnvMap>("a");
        QTest::addColumn<EnvMap>("b");
        QTest::addColumn<bool>("sameEntries");
        QTest::addColumn<bool>("equal");

        const QString x = QStringLiteral("X");
        const QString y = QStringLiteral("Y");
        const QString one = QStringLiteral("1");
        const QString two = QStringLiteral("2");
        QTest::newRow("both empty") << EnvMap() << EnvMap() << true << true;
        QTest::newRow("same order") << EnvMap{{x, one}, {y, two}} << EnvMap{{x, one}, {y, two}} << true << true;
        // The one row where the two answers part: the pairs are the same, their order is not.
        QTest::newRow("other order") << EnvMap{{x, one}, {y, two}} << EnvMap{{y, two}, {x, one}} << true << false;
        QTest::newRow("one value differs")
            << EnvMap{{x, one}, {y, two}} << EnvMap{{y, one}, {x, one}} << false << false;
        // Both maps hold the same names and the same set of values, so nothing but comparing name
        // and value together tells them apart.
        QTest::newRow("values swapped") << EnvMap{{x, one}, {y, two}} << EnvMap{{x, two}, {y, one}} << false << false;
        QTest::newRow("a name more") << EnvMap{{x, one}} << EnvMap{{x, one}, {y, two}} << false << false;
        QTest::newRow("a name less") << EnvMap{{x, one}, {y, two}} << EnvMap{{y, two}} << false << false;
        // A lookup that gives an empty text for a missing name would see no difference here, so
        // the names themselves have to be compared.
        QTest::newRow("empty value is a value") << EnvMap{{x, QString()}} << EnvMap{{y, QString()}} << false << false;
        QTest::newRow("names differ in case")
            << EnvMap{{QStringLiteral("Path"), one}} << EnvMap{{QStringLiteral("PATH"), one}} << false << false;
    }
    void comparesEntriesWithAndWithoutOrder()
    {
        QFETCH(EnvMap, a);
        QFETCH(EnvMap, b);
        QFETCH(bool, sameEntries);
        QFETCH(bool, equal);
        QCOMPARE(a.sameEntries(b), sameEntries);
        // Asked from both sides, so that a map contained in a larger one does not pass in one
        // direction.
        QCOMPARE(b.sameEntries(a), sameEntries);
        QCOMPARE(a == b, equal);
    }

    void aReplacedValueKeepsItsPlace()
    {
        // Replacing a value neither moves the name nor adds one: the map stays the same set.
        EnvMap map{{QStringLiteral("X"), QStringLiteral("1")}, {QStringLiteral("Y"), QStringLiteral("2")}};
        map.insert(QStringLiteral("X"), QStringLiteral("3"));
        QCOMPARE(map.keys(), (QList<QString>{QStringLiteral("X"), QStringLiteral("Y")}));
        QVERIFY(map.sameEntries(
            EnvMap{{QStringLiteral("Y"), QStringLiteral("2")}, {QStringLiteral("X"), QStringLiteral("3")}}));
    }
};

QTEST_GUILESS_MAIN(TestEnvMap)
#include "test_env_map.moc"
