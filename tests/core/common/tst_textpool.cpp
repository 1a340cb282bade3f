#include "core/common/textpool.h"

#include <QList>
#include <QTest>

// The pool of texts many devices hold alike: equal texts end up sharing one
// buffer, and texts nobody holds any more do not pile up.
class TestTextPool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void equalTextsShareCharacters();
    void unusedTextsAreDropped();
};

void TestTextPool::equalTextsShareCharacters()
{
    TextPool pool;
    // Two copies with their own buffers, as two answers off the wire would be.
    const QString first = QStringLiteral("Linux gateway 6.8.0 x86_64").toUpper().toLower();
    const QString second = QStringLiteral("Linux gateway 6.8.0 x86_64").toUpper().toLower();
    QVERIFY(first.constData() != second.constData());

    const QString a = pool.shared(first);
    const QString b = pool.shared(second);
    QCOMPARE(a, first);
    QCOMPARE(b, second);
    QCOMPARE(a.constData(), b.constData());

    const QString other = pool.shared(QStringLiteral("public"));
    QCOMPARE(other, QStringLiteral("public"));
    QVERIFY(other.constData() != a.constData());
    QVERIFY(pool.shared(QString()).isEmpty());
    QVERIFY(pool.shared(QStringLiteral("")).isEmpty());
}

void TestTextPool::unusedTextsAreDropped()
{
    TextPool pool;
    const QString kept = pool.shared(QStringLiteral("kept across sweeps").toLower());
    QList<QString> held;
    for (int i = 0; i < 10000; ++i) {
        const QString text = pool.shared(QStringLiteral("passing text %1").arg(i));
        if (i % 1000 == 0)
            held << text;
    }
    // Every text not held any more went in a sweep; the held ones stayed.
    QVERIFY2(pool.size() < 200, qPrintable(QString::number(pool.size())));
    QCOMPARE(pool.shared(QStringLiteral("kept across sweeps")).constData(), kept.constData());
    for (const QString &text : std::as_const(held))
        QCOMPARE(pool.shared(QString(text).toUpper().toLower()).constData(), text.constData());
}

QTEST_GUILESS_MAIN(TestTextPool)
#include "tst_textpool.moc"
