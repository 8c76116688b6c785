#include "platform/user_temp_dir.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "support/isolated_environment.h"
#include "support/missing_fixture.h"

namespace {

mode_t modeOf(const QString& path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

} // namespace

// The update's files wait in this folder until the program has exited; on a machine shared with
// other users it must be ours alone.
class TestUserTempDir : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir systemTemp_;
    QString expected_;

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(systemTemp_.isValid());
        qputenv("TMPDIR", QFile::encodeName(systemTemp_.path()));
        expected_ = systemTemp_.path() + QStringLiteral("/tikkaro-") + QString::number(::geteuid());
    }

    void cleanup()
    {
        const QFileInfo info(expected_);
        if (info.isDir() && !info.isSymLink()) {
            QDir(expected_).removeRecursively();
        } else {
            QFile::remove(expected_);
        }
    }

    void createdForTheOwnerOnly()
    {
        QCOMPARE(user_temp_dir::path(), expected_);
        QCOMPARE(modeOf(expected_), mode_t(0700));
        // A second call finds it and keeps it.
        QVERIFY(QFile(expected_ + QStringLiteral("/kept")).open(QIODevice::WriteOnly));
        QCOMPARE(user_temp_dir::path(), expected_);
        QVERIFY(QFile::exists(expected_ + QStringLiteral("/kept")));
    }

    void existingFolderOpenToOthersIsClosed()
    {
        QVERIFY(QDir().mkpath(expected_));
        QCOMPARE(::chmod(QFile::encodeName(expected_).constData(), 0777), 0);
        QCOMPARE(user_temp_dir::path(), expected_);
        QCOMPARE(modeOf(expected_), mode_t(0700));
    }

    void plantedLinkIsRefused()
    {
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), expected_));
        QVERIFY_THROWS_EXCEPTION(AppException, user_temp_dir::path());
    }

    void plantedFileIsRefused()
    {
        QVERIFY(QFile(expected_).open(QIODevice::WriteOnly));
        QVERIFY_THROWS_EXCEPTION(AppException, user_temp_dir::path());
    }

    void folderOfAnotherUserIsRefused()
    {
        if (::geteuid() != 0) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(QStringLiteral("only root can give a folder to another user"));
        }
        QVERIFY(QDir().mkpath(expected_));
        QCOMPARE(::chown(QFile::encodeName(expected_).constData(), 65534, 65534), 0);
        QVERIFY_THROWS_EXCEPTION(AppException, user_temp_dir::path());
    }
};

QTEST_GUILESS_MAIN(TestUserTempDir)
#include "test_user_temp_dir.moc"
