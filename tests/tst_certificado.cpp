#include "api_client.h"
#include "certificado_local.h"
#include "local_server.h"
#include "red_espera.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <memory>
#include <optional>

using namespace corvana;
using corvana::test::Desenlace;
using corvana::test::esperar;
using corvana::test::LocalServer;
using corvana::test::Reply;

class TestCertificado : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void aceptaCertificado_data();
    void aceptaCertificado();
    void sinFabricaNadaSeAcepta();
    void createHttpClient_data();
    void createHttpClient();
    void createWebSocket_data();
    void createWebSocket();

private:
    struct Fila
    {
        QString url;
        bool acepta = false;
    };
    std::optional<Fila> instalarFila() const;

    // Rebuilt by init before each data row, so the request log starts empty and its counts belong
    // to one row.
    std::unique_ptr<LocalServer> m_server;
};

void TestCertificado::init()
{
    m_server = std::make_unique<LocalServer>(LocalServer::Mode::Tls);
    QVERIFY(m_server->listen());
    m_server->route("GET", "/api/v1/yo", Reply::json(200, R"({"id":1,"name":"Ana"})"));
}

void TestCertificado::cleanup()
{
    m_server.reset();
    // The policy is static state and would otherwise stay in force after the row that installed
    // it.
    CertificadoLocal::instalar(nullptr);
}

void TestCertificado::aceptaCertificado_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("acepta");

    // The rows fix the matching rule: an entry with a leading dot matches names that end in it, an
    // entry without one matches only the identical text.
    QTest::newRow("empty list") << QStringList() << "localhost" << false;
    QTest::newRow("exact entry") << QStringList{"dev.example"} << "dev.example" << true;
    QTest::newRow("exact entry is no suffix")
        << QStringList{"dev.example"} << "a.dev.example" << false;
    QTest::newRow("suffix entry") << QStringList{".dev.example"} << "api.dev.example" << true;
    // "xdev.example" has an "x" where ".dev.example" needs its dot, so a plain ending in
    // "dev.example" is not enough.
    QTest::newRow("suffix needs the dot") << QStringList{".dev.example"} << "xdev.example" << false;
    QTest::newRow("suffix entry is not its own name")
        << QStringList{".dev.example"} << "dev.example" << false;
    QTest::newRow("any entry of several")
        << QStringList{"uno", ".dos.local"} << "x.dos.local" << true;
    QTest::newRow("exact comparison") << QStringList{"localhost"} << "localhost." << false;
}

void TestCertificado::aceptaCertificado()
{
    QFETCH(QStringList, hosts);
    QFETCH(QString, host);
    QFETCH(bool, acepta);
    // The policy is asked without being installed, so this table does not depend on a connection.
    QCOMPARE(CertificadoLocal(hosts).aceptaCertificado(host), acepta);
}

void TestCertificado::sinFabricaNadaSeAcepta()
{
    CertificadoLocal::instalar(nullptr);
    QVERIFY(!CertificadoLocal::instalado());
    CORVANA_REQUIERE_LOCALHOST();
    const auto r = esperar(ApiClient(m_server->urlLocalhost(), QString("t")).me());
    QCOMPARE(r.desenlace.mensaje, QString("No se pudo conectar con el servidor."));
}

void TestCertificado::createHttpClient_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<bool>("porNombre"); // localhost, or else 127.0.0.1
    QTest::addColumn<bool>("acepta");

    QTest::newRow("empty list refuses") << QStringList() << true << false;
    QTest::newRow("exact host accepted") << QStringList{"localhost"} << true << true;
    QTest::newRow("suffix does not accept its bare name")
        << QStringList{".localhost"} << true << false;
    QTest::newRow("suffix accepts a host ending with it") << QStringList{".0.0.1"} << false << true;
    QTest::newRow("decided by the name, not the address")
        << QStringList{"127.0.0.1"} << true << false;
    QTest::newRow("address as exact entry") << QStringList{"127.0.0.1"} << false << true;
}

// Installs the policy of the current row of createHttpClient_data; gives the server's address
// as the row reaches it and whether the policy accepts it. None when the row reaches it
// by a name that does not resolve here.
std::optional<TestCertificado::Fila> TestCertificado::instalarFila() const
{
    QFETCH(QStringList, hosts);
    QFETCH(bool, porNombre);
    QFETCH(bool, acepta);
    // QSKIP needs a function without a result, so the empty optional leaves the skipping to the
    // calling test.
    if (porNombre && !corvana::test::localhostResolves())
        return std::nullopt;
    CertificadoLocal::instalar(std::make_unique<CertificadoLocal>(hosts));
    return Fila{porNombre ? m_server->urlLocalhost() : m_server->url(), acepta};
}

void TestCertificado::createHttpClient()
{
    const std::optional<Fila> fila = instalarFila();
    if (!fila)
        QSKIP("\"localhost\" does not resolve on this machine");
    const bool acepta = fila->acepta;

    const auto r = esperar(ApiClient(fila->url, QString("t")).me());
    if (acepta) {
        QCOMPARE(nombre(r.desenlace.tipo), nombre(Desenlace::Tipo::Exito));
        QCOMPARE(r.valor->name, QString("Ana"));
        QCOMPARE(m_server->requests().size(), 1);
    } else {
        QCOMPARE(nombre(r.desenlace.tipo), nombre(Desenlace::Tipo::Api));
        QCOMPARE(r.desenlace.mensaje, QString("No se pudo conectar con el servidor."));
        QVERIFY(m_server->requests().isEmpty());
    }
}

void TestCertificado::createWebSocket_data()
{
    createHttpClient_data();
}

void TestCertificado::createWebSocket()
{
    const std::optional<Fila> fila = instalarFila();
    if (!fila)
        QSKIP("\"localhost\" does not resolve on this machine");
    const bool acepta = fila->acepta;

    // The server has no WebSocket endpoint here: reaching it at all (its log shows the
    // upgrade request) is what tells an accepted certificate from a refused one.
    QObject dueno;
    QString url = fila->url;
    url.replace("https://", "wss://");
    const QUrl destino(url + "/app/clave");
    QWebSocket *socket = CertificadoLocal::createWebSocket(destino, &dueno);
    QCOMPARE(socket->parent(), &dueno);
    QSignalSpy errores(socket, &QWebSocket::sslErrors);
    socket->open(destino);
    QCOMPARE(socket->state(), QAbstractSocket::ConnectingState);

    QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(errores.size(), 1);
    if (acepta)
        QTRY_COMPARE(m_server->requests().size(), 1);
    else
        QVERIFY(m_server->requests().isEmpty());
}

QTEST_GUILESS_MAIN(TestCertificado)
#include "tst_certificado.moc"
