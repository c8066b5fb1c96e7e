// The single-instance listener against real loopback connections: whatever a
// local program sends, the listener asks for the window and stays healthy; idle,
// endless and numerous connections cannot hold it. Raw sockets play the peers
// where a Qt socket would close by itself on the listener's end-of-stream.
#include "instancia_unica.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvana;
using namespace std::chrono_literals;

namespace {

// A plain blocking loopback client that does only what the test tells it.
class Par
{
public:
    explicit Par(quint16 puerto)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in direccion{};
        direccion.sin_family = AF_INET;
        direccion.sin_port = htons(puerto);
        direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_conectado = m_fd >= 0
            && ::connect(m_fd, reinterpret_cast<sockaddr *>(&direccion), sizeof(direccion)) == 0;
    }
    ~Par()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool conectado() const { return m_conectado; }

    // Writes without blocking; the number of bytes taken, -1 once the peer is gone.
    qint64 escribir(const QByteArray &datos)
    {
        const auto n
            = ::send(m_fd, datos.constData(), size_t(datos.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0)
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        return n;
    }
    // What the listener sent: bytes, or an end of stream (true once seen).
    bool finRecibido(QByteArray *bytes = nullptr)
    {
        char buffer[4096];
        for (;;) {
            const auto n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0) {
                if (bytes)
                    bytes->append(buffer, n);
                continue;
            }
            return n == 0;
        }
    }

private:
    int m_fd = -1;
    bool m_conectado = false;
};

QByteArray basura(qsizetype n)
{
    QByteArray datos(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        datos[i] = char((i * 131 + 7) % 256);
    return datos;
}

} // namespace

class TestInstanciaUnica : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<InstanciaUnica> guardia(LimitesInstancia limites = {300ms, 8})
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
        auto g = guardia({200ms, 8});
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
        QVERIFY(QCoro::waitFor(InstanciaUnica::avisar(g->puerto(), 2s)));
        QTRY_VERIFY(pedidos.count() > antes);
    }

    void muchasConexiones_soloUnasPocasALaVez()
    {
        const int limite = 3;
        auto g = guardia({300ms, limite});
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
            15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                maximo = qMax(maximo, g->conexiones());
                return g->conexiones() == 0;
            }(),
            15000);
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
        QVERIFY(QCoro::waitFor(InstanciaUnica::avisar(receptor.serverPort(), 2s)));
        QTRY_VERIFY(cerrado);
        QCOMPARE(recibido, QByteArray("mostrar"));
    }

    void avisar_sinNadie_fallaSinMas()
    {
        quint16 libre = 0;
        {
            QTcpServer efimero;
            QVERIFY(efimero.listen(QHostAddress(QHostAddress::LocalHost)));
            libre = efimero.serverPort();
        }
        QVERIFY(!QCoro::waitFor(InstanciaUnica::avisar(libre, 2s)));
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
