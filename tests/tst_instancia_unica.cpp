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

    void avisar_entregaMostrar()
    {
        QTcpServer receptor;
        QVERIFY(receptor.listen(QHostAddress(QHostAddress::LocalHost)));
        QByteArray recibido;
        bool cerrado = false;
        connect(&receptor, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *c = receptor.nextPendingConnection();
            connect(c, &QTcpSocket::readyRead, this, [&recibido, c] { recibido += c->readAll(); });
            connect(c, &QTcpSocket::disconnected, this, [&cerrado] { cerrado = true; });
        });
        QVERIFY(test::completar(InstanciaUnica::avisar(receptor.serverPort(), 10s)));
        QTRY_VERIFY_WITH_TIMEOUT(cerrado, 15000);
        QCOMPARE(recibido, QByteArray("mostrar"));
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
