// The single-instance listener against real loopback connections: whatever a
// local program sends, the listener asks for the window and stays healthy; idle,
// endless and numerous connections cannot hold it. Raw sockets play the peers
// where a Qt socket would close by itself on the listener's end-of-stream.
#include "instancia_unica.h"
#include "par_tcp.h"
#include "red_espera.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <optional>

using namespace corvana;
using namespace std::chrono_literals;

using corvana::test::basura;
using Par = corvana::test::ParTcp;

namespace {

// Runs avisar in the background and notes its answer; the note outlives the test.
QCoro::Task<> anotarAviso(
    quint16 puerto, std::chrono::milliseconds limite, std::shared_ptr<std::optional<bool>> nota)
{
    *nota = co_await InstanciaUnica::avisar(puerto, limite);
}

} // namespace

class TestInstanciaUnica : public QObject
{
    Q_OBJECT

private:
    // Cuts connections only in the tests about cutting them; a short life elsewhere
    // would race with a slow machine.
    static std::unique_ptr<InstanciaUnica> guardia(LimitesInstancia limites = {10s, 8})
    {
        auto g = std::make_unique<InstanciaUnica>(limites);
        if (!g->escuchar(0))
            return nullptr;
        return g;
    }

private Q_SLOTS:
    void cualquierDato_pideMostrar_sinRespuesta_data()
    {
        QTest::addColumn<QByteArray>("datos");
        QTest::newRow("mostrar") << QByteArray("mostrar");
        QTest::newRow("other text") << QByteArray("GET / HTTP/1.1\r\n\r\n");
        QTest::newRow("one NUL byte") << QByteArray("\0", 1);
        QTest::newRow("binary garbage") << basura(5000);
        QTest::newRow("1 MiB") << basura(1024 * 1024);
    }
    void cualquierDato_pideMostrar_sinRespuesta()
    {
        QFETCH(QByteArray, datos);
        auto g = guardia();
        QVERIFY(g);
        QSignalSpy pedidos(g.get(), &InstanciaUnica::mostrarPedido);

        Par par(g->puerto());
        QVERIFY(par.conectado());
        qsizetype enviados = 0;
        QTRY_VERIFY([&] {
            const qint64 n = par.escribir(datos.mid(enviados));
            if (n > 0)
                enviados += n;
            return enviados == datos.size() || n < 0;
        }());
        QTRY_VERIFY(pedidos.count() >= 1);
        // Many chunks ask once per turn of the event loop, not once per chunk.
        QVERIFY(pedidos.count() <= qMax<qsizetype>(1, datos.size() / 1024));

        // Never a byte back: the sending direction was closed at once.
        QByteArray respuesta;
        QTRY_VERIFY(par.finRecibido(&respuesta));
        QVERIFY(respuesta.isEmpty());
        QVERIFY(g->escuchando());
    }

    void conexionMuda_noPideNada_yLaCortaElLimite()
    {
        // Long enough to see it held, even when the machine is slow.
        auto g = guardia({1s, 8});
        QVERIFY(g);
        QSignalSpy pedidos(g.get(), &InstanciaUnica::mostrarPedido);
        Par par(g->puerto());
        QVERIFY(par.conectado());
        QTRY_COMPARE(g->conexiones(), 1);
        QTRY_COMPARE(g->conexiones(), 0);
        QCOMPARE(pedidos.count(), 0);
        // The peer learns that it is gone: writing fails.
        QTRY_VERIFY(par.escribir("x") < 0);
        QCOMPARE(pedidos.count(), 0);
    }

    void flujoSinFin_seCortaTrasElLimite()
    {
        auto g = guardia({300ms, 8});
        QVERIFY(g);
        QSignalSpy pedidos(g.get(), &InstanciaUnica::mostrarPedido);
        Par par(g->puerto());
        QVERIFY(par.conectado());
        const QByteArray trozo = basura(64 * 1024);
        // Keep sending until the listener cuts the connection.
        QTRY_VERIFY_WITH_TIMEOUT(par.escribir(trozo) < 0, 10000);
        QVERIFY(pedidos.count() >= 1);
        QTRY_COMPARE(g->conexiones(), 0);

        // And it still answers the next copy.
        const int antes = pedidos.count();
        QVERIFY(test::completar(InstanciaUnica::avisar(g->puerto(), 10s)));
        QTRY_VERIFY(pedidos.count() > antes);
    }

    void muchasConexiones_soloUnasPocasALaVez()
    {
        const int limite = 3;
        // Each lives long enough to be seen held together with the others.
        auto g = guardia({1s, limite});
        QVERIFY(g);
        QSignalSpy pedidos(g.get(), &InstanciaUnica::mostrarPedido);
        std::vector<std::unique_ptr<Par>> mudas;
        for (int i = 0; i < 12; ++i) {
            mudas.push_back(std::make_unique<Par>(g->puerto()));
            QVERIFY(mudas.back()->conectado());
        }
        // A real message waits behind them and still gets through.
        Par mensaje(g->puerto());
        QVERIFY(mensaje.conectado());
        QCOMPARE(mensaje.escribir("mostrar"), 7);

        int maximo = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                maximo = qMax(maximo, g->conexiones());
                return pedidos.count() >= 1;
            }(),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                maximo = qMax(maximo, g->conexiones());
                return g->conexiones() == 0;
            }(),
            30000);
        QVERIFY2(maximo <= limite, qPrintable(QString::number(maximo)));
        QCOMPARE(maximo, limite);
    }

    void tokenActivacion_soloUnoUsable_data()
    {
        QTest::addColumn<QByteArray>("datos");
        QTest::addColumn<QByteArray>("token");
        const QByteArray linea = "mostrar\nXDG_ACTIVATION_TOKEN=";
        QTest::newRow("plain mostrar") << QByteArray("mostrar") << QByteArray();
        QTest::newRow("token") << linea + "sway-5f3c_a.b-9\n" << QByteArray("sway-5f3c_a.b-9");
        QTest::newRow("more after the token")
            << linea + "abc\notra cosa" + basura(100) << QByteArray("abc");
        // Not all there yet: the line end counts.
        QTest::newRow("no line end") << linea + "abc" << QByteArray();
        QTest::newRow("empty token") << linea + "\n" << QByteArray();
        QTest::newRow("255 bytes") << linea + QByteArray(255, 'x') + "\n" << QByteArray(255, 'x');
        QTest::newRow("256 bytes") << linea + QByteArray(256, 'x') + "\n" << QByteArray();
        QTest::newRow("a space") << linea + "a b\n" << QByteArray();
        QTest::newRow("a control character") << linea
                + "a\x01"
                  "b\n" << QByteArray();
        QTest::newRow("a carriage return") << linea + "ab\r\n" << QByteArray();
        QTest::newRow("not ASCII") << linea
                + "a\xc3\xb1"
                  "b\n" << QByteArray();
        QTest::newRow("garbage") << basura(3000) << QByteArray();
        QTest::newRow("another first line")
            << QByteArray("hola\nXDG_ACTIVATION_TOKEN=abc\n") << QByteArray();
    }
    void tokenActivacion_soloUnoUsable()
    {
        QFETCH(QByteArray, datos);
        QFETCH(QByteArray, token);
        QCOMPARE(InstanciaUnica::tokenActivacion(datos), token);
        // A later copy never sends a token the listener would not take.
        const QByteArray mensaje = InstanciaUnica::mensaje(token);
        QCOMPARE(InstanciaUnica::tokenActivacion(mensaje), token);
        QVERIFY(mensaje.startsWith("mostrar"));
    }

    void mensaje_sinTokenUsable_esSoloMostrar_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("with a line break") << QByteArray("a\nXDG_ACTIVATION_TOKEN=b");
        QTest::newRow("too long") << QByteArray(4096, 'x');
        QTest::newRow("a space") << QByteArray("a b");
    }
    void mensaje_sinTokenUsable_esSoloMostrar()
    {
        QFETCH(QByteArray, token);
        QCOMPARE(InstanciaUnica::mensaje(token), QByteArray("mostrar"));
    }

    void tokenQueLlega_vaConElPedido_data()
    {
        QTest::addColumn<QList<QByteArray>>("trozos");
        QTest::addColumn<QByteArray>("token");
        const QByteArray mensaje = InstanciaUnica::mensaje("tok-123");
        QTest::newRow("one write") << QList<QByteArray>{mensaje} << QByteArray("tok-123");
        QTest::newRow("token in a later write")
            << QList<QByteArray>{mensaje.first(9), mensaje.sliced(9)} << QByteArray("tok-123");
        // A token line longer than what is kept of a message is never taken.
        QTest::newRow("token line past 1 KiB") << QList<QByteArray>{
            QByteArray("mostrar\nXDG_ACTIVATION_TOKEN=") + QByteArray(2000, 'x'),
            "\n"} << QByteArray();
        // A second start that sends 10 MB after its message: the token counts, the
        // rest is thrown away as it comes.
        QTest::newRow("token then 10 MB")
            << QList<QByteArray>{mensaje, basura(10 * 1024 * 1024)} << QByteArray("tok-123");
    }
    void tokenQueLlega_vaConElPedido()
    {
        QFETCH(QList<QByteArray>, trozos);
        QFETCH(QByteArray, token);
        auto g = guardia();
        QVERIFY(g);
        QSignalSpy pedidos(g.get(), &InstanciaUnica::mostrarPedido);
        Par par(g->puerto());
        QVERIFY(par.conectado());
        for (const QByteArray &trozo : trozos) {
            qsizetype enviados = 0;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const qint64 n = par.escribir(trozo.sliced(enviados));
                    if (n > 0)
                        enviados += n;
                    return enviados == trozo.size() || n < 0;
                }(),
                30000);
            QCOMPARE(enviados, trozo.size());
            // Each write is read in a turn of its own.
            QTRY_VERIFY(!pedidos.isEmpty());
        }
        QByteArrayList tokens;
        QTRY_VERIFY([&] {
            tokens.clear();
            for (const QList<QVariant> &pedido : std::as_const(pedidos))
                tokens.append(pedido.constFirst().toByteArray());
            return token.isEmpty() || tokens.contains(token);
        }());
        // The token is handed on once; without one, every request carries none.
        QCOMPARE(tokens.count(token), token.isEmpty() ? tokens.size() : 1);
        QVERIFY(g->escuchando());
    }

    void avisar_entregaMostrar_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("esperado");
        QTest::newRow("no token") << QByteArray() << QByteArray("mostrar");
        QTest::newRow("launcher's token")
            << QByteArray("abc") << QByteArray("mostrar\nXDG_ACTIVATION_TOKEN=abc\n");
        QTest::newRow("unusable token") << QByteArray("a b") << QByteArray("mostrar");
    }
    void avisar_entregaMostrar()
    {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, esperado);
        QTcpServer receptor;
        QVERIFY(receptor.listen(QHostAddress(QHostAddress::LocalHost)));
        QByteArray recibido;
        bool cerrado = false;
        connect(&receptor, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *c = receptor.nextPendingConnection();
            connect(c, &QTcpSocket::readyRead, this, [&recibido, c] { recibido += c->readAll(); });
            connect(c, &QTcpSocket::disconnected, this, [&cerrado] { cerrado = true; });
        });
        QVERIFY(test::completar(InstanciaUnica::avisar(receptor.serverPort(), 10s, token)));
        QTRY_VERIFY_WITH_TIMEOUT(cerrado, 15000);
        QCOMPARE(recibido, esperado);
    }

    void avisar_sinNadie_fallaEnSeguida()
    {
        quint16 libre = 0;
        {
            QTcpServer efimero;
            QVERIFY(efimero.listen(QHostAddress(QHostAddress::LocalHost)));
            libre = efimero.serverPort();
        }
        // A refused connection ends the attempt then, not when the limit runs out.
        auto entregado = std::make_shared<std::optional<bool>>();
        anotarAviso(libre, 1h, entregado);
        QTRY_VERIFY_WITH_TIMEOUT(entregado->has_value(), 30000);
        QVERIFY(!**entregado);
    }

    void puertoOcupado_errorDeDireccionEnUso()
    {
        auto primera = guardia();
        QVERIFY(primera);
        InstanciaUnica segunda;
        QVERIFY(!segunda.escuchar(primera->puerto()));
        QCOMPARE(segunda.error(), QAbstractSocket::AddressInUseError);
    }

    void cerrar_sueltaTodo()
    {
        auto g = guardia({10s, 8});
        QVERIFY(g);
        Par a(g->puerto()), b(g->puerto());
        QTRY_COMPARE(g->conexiones(), 2);
        const quint16 puerto = g->puerto();
        g->cerrar();
        QCOMPARE(g->conexiones(), 0);
        QVERIFY(!g->escuchando());
        // The port is free again at once.
        InstanciaUnica otra;
        QVERIFY(otra.escuchar(puerto));
    }
};

QTEST_GUILESS_MAIN(TestInstanciaUnica)
#include "tst_instancia_unica.moc"
