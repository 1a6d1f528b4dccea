// The mirror's target as the user gives it: what the recorder shows of it, and the passwords it
// refuses to take from the command line.
#include "mirrortarget.h"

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
}

void MirrorTargetTest::somethingLibpqCannotReadIsRefused()
{
    const Result<MirrorTarget> target =
        MirrorTarget::parse(QStringLiteral("postgresql://db.lab/x?colour=blue"));
    QVERIFY(!target.ok());
    QVERIFY(target.status().is(Status::Kind::Invalid));
    QVERIFY(!MirrorTarget::parse(QString()).ok());
}

QTEST_GUILESS_MAIN(MirrorTargetTest)
#include "tst_mirrortarget.moc"
