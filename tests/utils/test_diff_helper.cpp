#include "utils/diff_helper.h"

#include <QStringList>
#include <QTest>

#include <algorithm>

#include "support/isolated_environment.h"

using namespace Qt::StringLiterals;

namespace {

// One side written as "=common|-gone" / "=common|+new": the type of every segment and where the
// segments split, so that unmerged neighbours show as well as wrong types.
QString describe(const QList<DiffSegment>& segments)
{
    QStringList parts;
    for (const auto& segment : segments) {
        const QChar mark = segment.type == DiffType::normal  ? QLatin1Char('=')
                           : segment.type == DiffType::added ? QLatin1Char('+')
                                                             : QLatin1Char('-');
        parts << mark + segment.text;
    }
    return parts.join(QLatin1Char('|'));
}

QString joined(const QList<DiffSegment>& segments, std::initializer_list<DiffType> types)
{
    QString text;
    for (const auto& segment : segments) {
        if (std::find(types.begin(), types.end(), segment.type) != types.end()) {
            text += segment.text;
        }
    }
    return text;
}

// Man, woman and girl / boy joined by zero-width joiners: one family on screen, five code points.
const QString kFamilyGirl = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
const QString kFamilyBoy = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F466");
// Two regional indicators each; the flags of Japan and Jamaica share the first one.
const QString kFlagJapan = QStringLiteral("\U0001F1EF\U0001F1F5");
const QString kFlagJamaica = QStringLiteral("\U0001F1EF\U0001F1F2");

} // namespace

class TestDiffHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void compare_data()
    {
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("oldSide");
        QTest::addColumn<QString>("newSide");

        QTest::newRow("last letter replaced") << u"abc"_s << u"abd"_s << u"=ab|-c"_s << u"=ab|+d"_s;
        QTest::newRow("both empty") << QString() << QString() << QString() << QString();
        QTest::newRow("old empty") << QString() << u"x"_s << QString() << u"+x"_s;
        QTest::newRow("new empty") << u"xy"_s << QString() << u"-xy"_s << QString();
        QTest::newRow("equal") << u"同じ"_s << u"同じ"_s << u"=同じ"_s << u"=同じ"_s;
        QTest::newRow("nothing in common") << u"ab"_s << u"cd"_s << u"-ab"_s << u"+cd"_s;
        QTest::newRow("changes apart") << u"abcdef"_s << u"abXdeYf"_s << u"=ab|-c|=def"_s << u"=ab|+X|=de|+Y|=f"_s;
        QTest::newRow("last character removed") << u"echo hi!"_s << u"echo hi"_s << u"=echo hi|-!"_s << u"=echo hi"_s;
        QTest::newRow("japanese") << u"バックアップ実行"_s << u"バックアップ停止"_s << u"=バックアップ|-実行"_s
                                  << u"=バックアップ|+停止"_s;

        // A unit is what the user sees as one character: a code-unit or code-point diff would
        // keep the shared man-woman part or the shared regional indicator as common text.
        QTest::newRow("family emoji") << u"a"_s + kFamilyGirl + u"b"_s << u"a"_s + kFamilyBoy + u"b"_s
                                      << u"=a|-"_s + kFamilyGirl + u"|=b"_s << u"=a|+"_s + kFamilyBoy + u"|=b"_s;
        QTest::newRow("flag") << kFlagJapan << kFlagJamaica << u"-"_s + kFlagJapan << u"+"_s + kFlagJamaica;
        QTest::newRow("flag kept") << kFlagJapan + u"x"_s << kFlagJapan + u"y"_s << u"="_s + kFlagJapan + u"|-x"_s
                                   << u"="_s + kFlagJapan + u"|+y"_s;
        QTest::newRow("combining accent added") << u"cafe"_s << u"cafe\u0301"_s << u"=caf|-e"_s << u"=caf|+e\u0301"_s;
        QTest::newRow("combining accent changed")
            << u"e\u0301x"_s << u"e\u0300x"_s << u"-e\u0301|=x"_s << u"+e\u0300|=x"_s;

        // Where two alignments are equally long, the walk back from the end takes the new
        // text's unit first: the later of two possible matches is the common one.
        QTest::newRow("tie: swapped pair") << u"ab"_s << u"ba"_s << u"-a|=b"_s << u"=b|+a"_s;
        QTest::newRow("tie: letter doubled") << u"a"_s << u"aa"_s << u"=a"_s << u"+a|=a"_s;
        QTest::newRow("tie: letter halved") << u"aa"_s << u"a"_s << u"-a|=a"_s << u"=a"_s;
    }

    void compare()
    {
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QString, oldSide);
        QFETCH(QString, newSide);

        const DiffResult result = DiffHelper::compare(oldText, newText);
        QCOMPARE(describe(result.oldSegments), oldSide);
        QCOMPARE(describe(result.newSegments), newSide);

        // Each side spells its own text, and both sides agree on what is common.
        const auto normal = {DiffType::normal};
        QCOMPARE(joined(result.oldSegments, {DiffType::normal, DiffType::deleted}), oldText);
        QCOMPARE(joined(result.newSegments, {DiffType::normal, DiffType::added}), newText);
        QCOMPARE(joined(result.oldSegments, normal), joined(result.newSegments, normal));
    }

    // Inputs far beyond what a commit description holds must neither fill a 10^10-cell table
    // nor lose the common text around a small change.
    void largeTextsKeepTheirCommonEnds()
    {
        const QString head(50'000, QLatin1Char('h'));
        const QString tail(50'000, QLatin1Char('t'));
        const DiffResult result = DiffHelper::compare(head + u"old"_s + tail, head + u"new"_s + tail);
        QCOMPARE(describe(result.oldSegments), u"="_s + head + u"|-old|="_s + tail);
        QCOMPARE(describe(result.newSegments), u"="_s + head + u"|+new|="_s + tail);
    }

    // A large changed middle is shown as a whole replacement between the common ends, although
    // it has plenty in common ("ab" repeated against "ba" repeated).
    void largeChangedMiddleIsReplacedWhole()
    {
        const QString oldMiddle = u"ab"_s.repeated(1'500);
        const QString newMiddle = u"ba"_s.repeated(1'500) + u"c"_s;
        QVERIFY(qsizetype(oldMiddle.size()) * newMiddle.size() > DiffHelper::kMaxTableCells);

        const DiffResult result =
            DiffHelper::compare(u"start "_s + oldMiddle + u" end"_s, u"start "_s + newMiddle + u" end"_s);
        QCOMPARE(describe(result.oldSegments), u"=start |-"_s + oldMiddle + u"|= end"_s);
        QCOMPARE(describe(result.newSegments), u"=start |+"_s + newMiddle + u"|= end"_s);

        // Below the limit the same kind of texts are compared unit by unit.
        const DiffResult small = DiffHelper::compare(u"abab"_s, u"baba"_s);
        QCOMPARE(describe(small.oldSegments), u"-a|=bab"_s);
        QCOMPARE(describe(small.newSegments), u"=bab|+a"_s);
    }
};

QTEST_GUILESS_MAIN(TestDiffHelper)
#include "test_diff_helper.moc"
