/*
 * Checks the application log by calling logApp() and reading back log.txt from the folder that
 * carpetaDatos() names. Both follow the environment at the moment of the call, so a test first
 * points XDG_DATA_HOME at a place of its own and then logs. The expected line is a time stamp, one
 * blank and the text with its control characters escaped, ended by a line feed. When the folder or
 * the file cannot be made, logApp() must simply return.
 */
#include "log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace corvana;

class TestLog : public QObject
{
    Q_OBJECT

private:
    // Holds the folders of all the cases and removes them with their contents when the test object
    // is destroyed.
    QTemporaryDir m_tmp;
    int m_caso = 0;

    // A fresh, not yet existing data folder with missing parents for each case.
    QString nuevaCarpeta()
    {
        const QString base = m_tmp.filePath(QStringLiteral("caso%1/a/b").arg(++m_caso));
        // The variable must be set before carpetaDatos() is asked, since that is where the answer
        // comes from. The counter makes the base "caso1/a/b" on the first call and "caso2/a/b" on
        // the second.
        qputenv("XDG_DATA_HOME", base.toUtf8());
        return carpetaDatos();
    }

    // A file that cannot be opened gives an empty list. An empty file, or one whose last line is
    // not ended, gives a single marked entry that matches no expected text. The final line feed is
    // removed before splitting, so "a\nb\n" gives two entries and not a third empty one.
    static QStringList lineas(const QString &carpeta)
    {
        QFile f(carpeta + QStringLiteral("/log.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString texto = QString::fromUtf8(f.readAll());
        if (!texto.endsWith(QLatin1Char('\n')))
            return {QStringLiteral("<sin salto final>") + texto};
        texto.chop(1);
        return texto.split(QLatin1Char('\n'));
    }

    // Relies on the stamp containing no blank: it is whatever stands before the first one.
    static QString marca(const QString &linea) { return linea.section(QLatin1Char(' '), 0, 0); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void carpetaDatos_sigueXdg()
    {
        qputenv("XDG_DATA_HOME", "/datos/xdg");
        QCOMPARE(carpetaDatos(), QStringLiteral("/datos/xdg/Corvana Ruviroda"));
        // A relative path is ignored, and the folder then comes from HOME, just as when the
        // variable is not set.
        qputenv("XDG_DATA_HOME", "relativo/no/vale");
        qputenv("HOME", "/home/ana");
        QCOMPARE(carpetaDatos(), QStringLiteral("/home/ana/.local/share/Corvana Ruviroda"));
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(carpetaDatos(), QStringLiteral("/home/ana/.local/share/Corvana Ruviroda"));
    }

    void primeraLlamada_creaCarpetaYUnaLinea()
    {
        const QString carpeta = nuevaCarpeta();
        QVERIFY(!QDir(carpeta).exists());
        logApp(QStringLiteral("tray: create -> true"));
        const QStringList l = lineas(carpeta);
        QCOMPARE(l.size(), 1);
        QVERIFY(l[0].endsWith(QStringLiteral(" tray: create -> true")));
    }

    void dosLlamadas_enOrden()
    {
        const QString carpeta = nuevaCarpeta();
        logApp(QStringLiteral("uno"));
        logApp(QStringLiteral("dos ñandú"));
        const QStringList l = lineas(carpeta);
        QCOMPARE(l.size(), 2);
        QCOMPARE(l[0].section(QLatin1Char(' '), 1), QStringLiteral("uno"));
        QCOMPARE(l[1].section(QLatin1Char(' '), 1), QStringLiteral("dos ñandú"));
        // Year-first stamps of this shape sort as text in time order. Equality is allowed because
        // both calls may fall in the same instant.
        QVERIFY(marca(l[0]) <= marca(l[1]));
    }

    void textoVacio_soloMarcaYBlanco()
    {
        const QString carpeta = nuevaCarpeta();
        logApp(QString());
        const QStringList l = lineas(carpeta);
        QCOMPARE(l.size(), 1);
        QCOMPARE(l[0], marca(l[0]) + QLatin1Char(' '));
    }

    void controles_escapados_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("escrito");
        // The raw string holds a backslash followed by "n", not a line feed. It is written
        // unchanged, so backslashes themselves are not doubled.
        QTest::newRow("no controls, untouched")
            << QStringLiteral(R"(reverb: state.changed Ana \n -> "Pausa" ñ€)")
            << QStringLiteral(R"(reverb: state.changed Ana \n -> "Pausa" ñ€)");
        QTest::newRow("LF opens no false line")
            << QStringLiteral("reverb: state.changed Ana\n2025-01-01T00:00:00.000 tray: x -> y")
            << QStringLiteral(R"(reverb: state.changed Ana\n2025-01-01T00:00:00.000 tray: x -> y)");
        QTest::newRow("CR and CRLF")
            << QStringLiteral("a\rb\r\nc") << QStringLiteral(R"(a\rb\r\nc)");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral(R"(a\tb)");
        // Controls without a short form are written as two hex digits: 27 becomes \x1b and 0
        // becomes \x00. The NUL is added as a QChar so that it is really part of the text.
        QTest::newRow("ANSI escape and NUL")
            << QStringLiteral("\x1b[31mrojo") + QChar(0) << QStringLiteral(R"(\x1b[31mrojo\x00)");
        QTest::newRow("DEL") << QStringLiteral("a\x7f") << QStringLiteral(R"(a\x7f)");
        QTest::newRow("Unicode separators are not C0")
            << QStringLiteral("a\u2028b\u0085c") << QStringLiteral("a\u2028b\u0085c");
    }

    void controles_escapados()
    {
        QFETCH(QString, texto);
        QFETCH(QString, escrito);
        const QString carpeta = nuevaCarpeta();
        logApp(texto);
        const QStringList l = lineas(carpeta);
        // A line feed that got through unescaped would show up here as a second entry.
        QCOMPARE(l.size(), 1);
        QCOMPARE(l[0].section(QLatin1Char(' '), 1), escrito);
    }

    void contenidoExistente_seConserva()
    {
        const QString carpeta = nuevaCarpeta();
        QVERIFY(QDir().mkpath(carpeta));
        QFile f(carpeta + QStringLiteral("/log.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("previo 1\nprevio 2\n");
        // Closing flushes the earlier lines to disk before logApp() opens the same file.
        f.close();
        logApp(QStringLiteral("nuevo"));
        const QStringList l = lineas(carpeta);
        QCOMPARE(l.size(), 3);
        QCOMPARE(l[0], QStringLiteral("previo 1"));
        QCOMPARE(l[1], QStringLiteral("previo 2"));
        QVERIFY(l[2].endsWith(QStringLiteral(" nuevo")));
    }

    void carpetaImposible_vuelveSinCrearNada()
    {
        // A regular file in the path: no one, not even root, can create the folder.
        const QString archivo = m_tmp.filePath(QStringLiteral("soy-un-archivo"));
        QFile f(archivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv("XDG_DATA_HOME", (archivo + QStringLiteral("/datos")).toUtf8());
        logApp(QStringLiteral("se pierde"));
        // The folder would have to lie below a regular file, so it cannot exist, and that file
        // must still be empty.
        QVERIFY(!QFile::exists(carpetaDatos()));
        QCOMPARE(QFileInfo(archivo).size(), 0);
    }

    void archivoImposible_vuelveNormalmente()
    {
        // "log.txt" is a folder: the file cannot be opened for appending.
        const QString carpeta = nuevaCarpeta();
        QVERIFY(QDir().mkpath(carpeta + QStringLiteral("/log.txt")));
        logApp(QStringLiteral("se pierde"));
        QVERIFY(QFileInfo(carpeta + QStringLiteral("/log.txt")).isDir());
    }

    void sinHome_noRegistra()
    {
        qunsetenv("XDG_DATA_HOME");
        const QByteArray home = qgetenv("HOME");
        qunsetenv("HOME");
        QCOMPARE(carpetaDatos(), QString());
        logApp(QStringLiteral("nada")); // must simply return
        qputenv("HOME", home);
    }

    void marcaDeTiempo_formato()
    {
        const QString carpeta = nuevaCarpeta();
        for (int i = 0; i < 20; ++i)
            logApp(QStringLiteral("x"));
        // Three digits of a second are required and three more are optional; the lone "x" at the
        // end is the logged text.
        const QRegularExpression forma(
            QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.(\d{3})(\d{3})? x$)"));
        const QDateTime antes = QDateTime::currentDateTime().addSecs(-60);
        for (const QString &linea : lineas(carpeta)) {
            const auto m = forma.match(linea);
            QVERIFY2(m.hasMatch(), qPrintable(linea));
            // Extra digits appear only when they are not all zero.
            QVERIFY2(m.captured(2) != QStringLiteral("000"), qPrintable(linea));
            // The first 23 characters run from the year to the milliseconds, as in
            // 2025-01-01T00:00:00.000; any further digits are left out of the parsing.
            const QDateTime t = QDateTime::fromString(marca(linea).left(23), Qt::ISODateWithMs);
            QVERIFY(t.isValid());
            // The parsed stamp is taken as local time. A stamp written in UTC would, in a zone two
            // hours ahead, lie 7200 seconds back and miss the 60 second window.
            QVERIFY(t >= antes && t <= QDateTime::currentDateTime().addSecs(1)); // local time
        }
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
