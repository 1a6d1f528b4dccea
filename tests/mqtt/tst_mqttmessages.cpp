#include "brokeraddress.h"
#include "runmessages.h"
#include "samplebatch.h"

#include <QTest>

#include <cmath>
#include <limits>

// Broker addresses as the recorder and the window take them, and the samples message read
// back as it was sent.
class MqttMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void addressesAreReadOrRefusedWithAReason_data();
    void addressesAreReadOrRefusedWithAReason();
    void aSamplesMessageReadsBackEveryValueExactly();
    void aSamplesMessageThatDoesNotFitItsColumnsIsRefused_data();
    void aSamplesMessageThatDoesNotFitItsColumnsIsRefused();
};

void MqttMessagesTest::addressesAreReadOrRefusedWithAReason_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("shown"); // or a word of the refusal
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");

    QTest::newRow("plain, default port")
        << "mqtt://broker.lab/lab/st1" << true << "broker.lab:1883/lab/st1" << false << "";
    QTest::newRow("tls, default port")
        << "mqtts://broker.lab/st" << true << "broker.lab:8883/st" << true << "";
    QTest::newRow("user, port, trailing slash") << "mqtts://alice@10.0.0.5:9883/lab/st2/" << true
                                                << "10.0.0.5:9883/lab/st2" << true << "alice";
    QTest::newRow("password in the address")
        << "mqtt://alice:s3cret@broker.lab/st" << false << "TELVANE_MQTT_PASSWORD" << false << "";
    QTest::newRow("no prefix") << "mqtt://broker.lab" << false << "prefix" << false << "";
    QTest::newRow("wildcard prefix") << "mqtt://broker.lab/lab/#" << false << "#" << false << "";
    QTest::newRow("other scheme") << "http://broker.lab/st" << false << "scheme" << false << "";
    QTest::newRow("port out of range")
        << "mqtt://broker.lab:70000/st" << false << "mqtt://" << false << "";
}

void MqttMessagesTest::addressesAreReadOrRefusedWithAReason()
{
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QFETCH(QString, shown);
    QFETCH(bool, tls);
    QFETCH(QString, user);

    const Result<BrokerAddress> address = BrokerAddress::parse(url);
    QCOMPARE(address.ok(), valid);
    if (!valid) {
        QVERIFY2(address.status().message().contains(shown),
                 qPrintable(address.status().message()));
        // A refused address never repeats a password it held.
        QVERIFY(!address.status().message().contains(QLatin1String("s3cret")));
        return;
    }
    QCOMPARE(address->shown(), shown);
    QCOMPARE(address->tls, tls);
    QCOMPARE(address->user, user);
    QCOMPARE(address->samples_topic(), address->prefix + QStringLiteral("/samples"));
    // The address written back reads the same.
    const Result<BrokerAddress> again = BrokerAddress::parse(address->url());
    QVERIFY(again.ok());
    QCOMPARE(again->shown(), shown);
    QCOMPARE(again->user, user);
}

void MqttMessagesTest::aSamplesMessageReadsBackEveryValueExactly()
{
    // Values stored from the instrument's floats, ones needing all 17 digits, tiny, huge and
    // negative ones, and a value that is no number (JSON has none: it travels as null).
    const double values[] = {
        -128.10000610351562,     0.1,       1e-300,
        -1.7976931348623157e308, 2.0 / 3.0, std::numeric_limits<double>::quiet_NaN()};
    SampleBatch batch(41, 2);
    for (int i = 0; i < 6; i += 2) {
        const double row[2] = {values[i], values[i + 1]};
        batch.append(0.0002 * (41 + i) + 1.0 / 3.0, row);
    }
    const QStringList columns{"id", "time", "Vol1", "Vol2"};
    const QByteArray message = run_messages::samples("dataSample_x", columns, batch);

    const Result<run_messages::Samples> read = run_messages::read_samples(message);
    QVERIFY2(read.ok(), qPrintable(read.status().message()));
    QCOMPARE(read->run, QStringLiteral("dataSample_x"));
    QCOMPARE(read->columns, columns);
    QCOMPARE(read->ids, (QList<qint64>{42, 43, 44}));
    for (int row = 0; row < 3; ++row) {
        QVERIFY(read->times.at(row) == batch.times().at(row)); // exact, not fuzzy
        for (int column = 0; column < 2; ++column) {
            const double sent = batch.column(column).at(row);
            const double got = read->values.at(column).at(row);
            QVERIFY2(got == sent || (std::isnan(sent) && std::isnan(got)),
                     qPrintable(QStringLiteral("row %1 column %2: %3 != %4")
                                    .arg(row)
                                    .arg(column)
                                    .arg(got, 0, 'g', 17)
                                    .arg(sent, 0, 'g', 17)));
        }
    }
}

void MqttMessagesTest::aSamplesMessageThatDoesNotFitItsColumnsIsRefused_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("not JSON") << QByteArray("[1,2");
    QTest::newRow("no run") << QByteArray(R"({"columns":["id","time","Vol"],"rows":[]})");
    QTest::newRow("columns not id, time")
        << QByteArray(R"({"run":"r","columns":["time","id","Vol"],"rows":[]})");
    QTest::newRow("short row") << QByteArray(
        R"({"run":"r","columns":["id","time","Vol"],"rows":[[1,0.0]]})");
    QTest::newRow("text value") << QByteArray(
        R"({"run":"r","columns":["id","time","Vol"],"rows":[[1,0.0,"x"]]})");
}

void MqttMessagesTest::aSamplesMessageThatDoesNotFitItsColumnsIsRefused()
{
    QFETCH(QByteArray, message);
    const Result<run_messages::Samples> read = run_messages::read_samples(message);
    QVERIFY(!read.ok());
    QVERIFY(read.status().is(Status::Kind::Invalid));
}

QTEST_GUILESS_MAIN(MqttMessagesTest)
#include "tst_mqttmessages.moc"
