// The mirror's target as the user gives it: what the recorder shows of it, and the passwords it
// refuses to take from the command line; a password from a secret store given beside it logs
// in to a real PostgreSQL server and shows nowhere.
#include "mirrortarget.h"
#include "postgresserver.h"
#include "servercheck.h"

#include <QtTest>

class MirrorTargetTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void isShownAsHostAndDatabase_data();
    void isShownAsHostAndDatabase();
    void aPasswordIsRefusedWithoutShowingIt_data();
    void aPasswordIsRefusedWithoutShowingIt();
    void somethingLibpqCannotReadIsRefused();
    void aPasswordGivenBesideTheTargetLogsIn();
};

void MirrorTargetTest::init()
{
    // libpq's defaults come from these; the cases below give what they need.
    for (const char *variable :
         {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGSERVICE", "PGSERVICEFILE"}) {
        qunsetenv(variable);
    }
}

void MirrorTargetTest::isShownAsHostAndDatabase_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("shown");
    QTest::newRow("host, port and database") << "postgresql://station@db.lab:5433/telvane"
                                             << "db.lab:5433/telvane";
    QTest::newRow("socket folder") << "postgresql:///runs?host=/tmp/pg&user=station"
                                   << "/tmp/pg/runs";
    QTest::newRow("key=value") << "host=db.lab dbname=telvane user=station"
                               << "db.lab/telvane";
    QTest::newRow("the user's database") << "postgresql://station@db.lab"
                                         << "db.lab/station";
}

void MirrorTargetTest::isShownAsHostAndDatabase()
{
    QFETCH(QString, uri);
    QFETCH(QString, shown);
    const Result<MirrorTarget> target = MirrorTarget::parse(uri);
    QVERIFY2(target.ok(), qPrintable(target.status().message()));
    QCOMPARE(target->shown(), shown);
    QCOMPARE(target->uri(), uri);
    QVERIFY(!MirrorTarget::holds_password(uri));
}

void MirrorTargetTest::aPasswordIsRefusedWithoutShowingIt_data()
{
    QTest::addColumn<QString>("uri");
    QTest::newRow("user:password@") << "postgresql://station:S3cret-pw@db.lab/telvane";
    QTest::newRow("password= in the query") << "postgresql://db.lab/telvane?password=S3cret-pw";
    QTest::newRow("key=value") << "host=db.lab dbname=telvane password=S3cret-pw";
}

void MirrorTargetTest::aPasswordIsRefusedWithoutShowingIt()
{
    QFETCH(QString, uri);
    const Result<MirrorTarget> target = MirrorTarget::parse(uri);
    QVERIFY(!target.ok());
    QVERIFY(target.status().is(Status::Kind::Invalid));
    QVERIFY2(target.status().message().contains(QStringLiteral("password")),
             qPrintable(target.status().message()));
    QVERIFY2(!target.status().message().contains(QStringLiteral("S3cret-pw")),
             qPrintable(target.status().message()));
    QVERIFY(MirrorTarget::holds_password(uri));
}

void MirrorTargetTest::somethingLibpqCannotReadIsRefused()
{
    const Result<MirrorTarget> target =
        MirrorTarget::parse(QStringLiteral("postgresql://db.lab/x?colour=blue"));
    QVERIFY(!target.ok());
    QVERIFY(target.status().is(Status::Kind::Invalid));
    QVERIFY(!MirrorTarget::parse(QString()).ok());
}

void MirrorTargetTest::aPasswordGivenBesideTheTargetLogsIn()
{
    // None of libpq's own places holds the password.
    qunsetenv("PGPASSWORD");
    QTemporaryDir home;
    qputenv("PGPASSFILE", home.filePath(QStringLiteral("no-pgpass")).toUtf8());
    PostgresServer server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    QVERIFY2(server.create_database(QStringLiteral("telvane")), qPrintable(server.error()));
    const QString password = QStringLiteral("Kept-in-the-st0re");
    QVERIFY2(server.create_role(QStringLiteral("station"), password), qPrintable(server.error()));
    QVERIFY2(!server.psql(QStringLiteral("GRANT CREATE ON SCHEMA public TO station")).isNull(),
             qPrintable(server.error()));

    const Result<MirrorTarget> target =
        MirrorTarget::parse(server.uri(QStringLiteral("telvane"), QStringLiteral("station")));
    QVERIFY2(target.ok(), qPrintable(target.status().message()));
    QCOMPARE(target->user(), QStringLiteral("station"));
    const Status without = check_server(*target, 10);
    QVERIFY(without.is(Status::Kind::Invalid));
    const MirrorTarget given = target->with_password(password);
    const Status with = check_server(given, 10);
    QVERIFY2(with.ok(), qPrintable(with.message()));
    QVERIFY(!given.uri().contains(password) && !given.shown().contains(password));
    qunsetenv("PGPASSFILE");
}

QTEST_GUILESS_MAIN(MirrorTargetTest)
#include "tst_mirrortarget.moc"
