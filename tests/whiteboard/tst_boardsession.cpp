// Two users on one board, as the fuzz target drives them: the seed sessions
// and every input the fuzzer once found the boards disagreeing on (or
// crashing with) end with both boards holding the same items.
#include "boardsession.h"

#include <QDir>
#include <QtTest>

class tst_BoardSession : public QObject
{
    Q_OBJECT

private slots:
    void boardsEndAlike_data();
    void boardsEndAlike();
};

void tst_BoardSession::boardsEndAlike_data()
{
    QTest::addColumn<QByteArray>("input");
    for (const auto& [name, bytes] : boardsession::seeds())
        QTest::newRow(qPrintable(QStringLiteral("seed ") + name)) << bytes;
    const QDir kept(QStringLiteral(PARLO_BOARD_FUZZ_CASES));
    for (const QString& name : kept.entryList(QDir::Files, QDir::Name)) {
        QFile file(kept.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable(name)) << file.readAll();
    }
}

void tst_BoardSession::boardsEndAlike()
{
    QFETCH(QByteArray, input);
    const QStringList differences = boardsession::run(input);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_BoardSession)
#include "tst_boardsession.moc"
