/*
 * Checks how a cron expression is taken apart: white space separates its fields, commas separate
 * the elements of one field, and a single text is read as a signed 64-bit number. Qt Test runs
 * each slot once for every row of the matching _data function, so a new case needs only a new row.
 * Split results come back as views and are copied into strings before they are compared.
 */
#include "utils/cron_fields.h"

#include <QTest>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

// Lets the optional serve as a test data column, which Qt Test stores by meta type.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// The views do not own their characters, so the string that was split must still be alive when
// this runs.
QStringList texts(const QList<QStringView>& views)
{
    QStringList result;
    for (const QStringView view : views) {
        result << view.toString();
    }
    return result;
}

} // namespace

class TestCronFields : public QObject
{
    Q_OBJECT

private slots:
    void splitsFieldsAtRunsOfWhiteSpace_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("five") << u"0 9 * * 1"_s << QStringList{u"0"_s, u"9"_s, u"*"_s, u"*"_s, u"1"_s};
        // Runs at either end give no empty field, and a line feed separates like a space.
        QTest::newRow("runs, tabs, ends") << u"  0 \t 9\n*  "_s << QStringList{u"0"_s, u"9"_s, u"*"_s};
        // Typed with a Japanese input method, the space between fields is often the wide one.
        QTest::newRow("ideographic space") << u"0\u30009"_s << QStringList{u"0"_s, u"9"_s};
        // White space wins over the comma, so the first field ends in a comma and would yield an
        // empty last element.
        QTest::newRow("commas stay inside a field") << u"1, 2"_s << QStringList{u"1,"_s, u"2"_s};
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("only white space") << u" \t "_s << QStringList();
    }
    void splitsFieldsAtRunsOfWhiteSpace()
    {
        QFETCH(QString, expression);
        QFETCH(QStringList, fields);
        QCOMPARE(texts(cron_fields::fields(expression)), fields);
    }

    void splitsElementsAtEveryComma_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("elements");
        QTest::newRow("one") << u"*/5"_s << QStringList{u"*/5"_s};
        QTest::newRow("list") << u"1,3-5,*/2"_s << QStringList{u"1"_s, u"3-5"_s, u"*/2"_s};
        // Unlike white space, neighbouring commas are not merged: three elements, the middle one
        // empty.
        QTest::newRow("empty piece kept") << u"1,,3"_s << QStringList{u"1"_s, QString(), u"3"_s};
        QTest::newRow("trailing comma") << u"1,"_s << QStringList{u"1"_s, QString()};
    }
    void splitsElementsAtEveryComma()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, elements);
        QCOMPARE(texts(cron_fields::elements(field)), elements);
    }

    void readsSignedIntegersOf64Bits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("value");
        const std::optional<qint64> none;
        QTest::newRow("digits") << u"42"_s << std::optional<qint64>(42);
        // Read as decimal; under octal rules 09 would be invalid.
        QTest::newRow("leading zero") << u"09"_s << std::optional<qint64>(9);
        QTest::newRow("plus") << u"+7"_s << std::optional<qint64>(7);
        QTest::newRow("minus") << u"-5"_s << std::optional<qint64>(-5);
        QTest::newRow("largest") << u"9223372036854775807"_s << std::optional<qint64>(9223372036854775807LL);
        // Written with min() because the literal would be a minus applied to 9223372036854775808,
        // which does not fit a signed 64-bit type.
        QTest::newRow("smallest") << u"-9223372036854775808"_s
                                  << std::optional<qint64>(std::numeric_limits<qint64>::min());
        // Overflow gives no value, neither a wrapped nor a clamped one.
        QTest::newRow("one beyond the largest") << u"9223372036854775808"_s << none;
        QTest::newRow("one beyond the smallest") << u"-9223372036854775809"_s << none;
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("sign alone") << u"-"_s << none;
        QTest::newRow("two signs") << u"+-1"_s << none;
        QTest::newRow("space") << u" 1"_s << none;
        QTest::newRow("wide digits") << u"\uFF11\uFF12"_s << none;
        QTest::newRow("letters") << u"1a"_s << none;
    }
    void readsSignedIntegersOf64Bits()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, value);
        QCOMPARE(cron_fields::integer(text), value);
    }
};

QTEST_GUILESS_MAIN(TestCronFields)
#include "test_cron_fields.moc"
