#include "instancia_unica.h"

#include "sistema.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace corvana {

Q_LOGGING_CATEGORY(lcInstancia, "corvana.instancia")

namespace {

// Whatever a peer sends is thrown away; this bounds what one connection buffers.
constexpr qint64 bufferLectura = 16 * 1024;

// Starts the line of the activation token, after "mostrar" and a line break.
const QByteArray prefijoToken = QByteArrayLiteral("XDG_ACTIVATION_TOKEN=");

// The listener never answers: closing the sending direction at once tells the peer
// so, while its data can still arrive.
void cerrarEnvio(QTcpSocket *conexion)
{
    sistema::cerrarEnvio(conexion->socketDescriptor());
}

// Ends one wait of a socket: the awaited signal, or an error.
class FinEspera : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void fin(bool logrado);
};

// Waits for the socket's `senal`, at most `limite`. False on a time-out or as soon
// as the socket reports an error: QCoro's waits would sit out the whole time-out
// on a refused connection.
template <typename Senal>
QCoro::Task<bool> esperarSocket(QTcpSocket &socket, Senal senal, std::chrono::milliseconds limite)
{
    FinEspera espera;
    QObject::connect(&socket, senal, &espera, [&espera] { Q_EMIT espera.fin(true); });
    QObject::connect(
        &socket, &QAbstractSocket::errorOccurred, &espera, [&espera] { Q_EMIT espera.fin(false); });
    const auto logrado = co_await qCoro(&espera, &FinEspera::fin, limite);
    co_return logrado.value_or(false);
}

} // namespace

InstanciaUnica::InstanciaUnica(Limites limites, QObject *parent)
    : QObject(parent)
    , m_limites(limites)
    , m_servidor(new QTcpServer(this))
{
    // Connections beyond the limit stay in the system's queue, not in this process.
    m_servidor->setMaxPendingConnections(qMax(1, m_limites.conexiones));
    connect(m_servidor, &QTcpServer::newConnection, this, &InstanciaUnica::aceptar);
}

InstanciaUnica::~InstanciaUnica()
{
    cerrar();
}

bool InstanciaUnica::escuchar(quint16 puerto)
{
    return m_servidor->listen(QHostAddress(QHostAddress::LocalHost), puerto);
}

QAbstractSocket::SocketError InstanciaUnica::error() const
{
    return m_servidor->serverError();
}

QString InstanciaUnica::errorString() const
{
    return m_servidor->errorString();
}

quint16 InstanciaUnica::puerto() const
{
    return m_servidor->serverPort();
}

bool InstanciaUnica::escuchando() const
{
    return m_servidor->isListening();
}

void InstanciaUnica::cerrar()
{
    m_servidor->close();
    const auto conexiones = m_conexiones.keys();
    for (QTcpSocket *conexion : conexiones)
        soltar(conexion);
}

void InstanciaUnica::aceptar()
{
    while (conexiones() < m_limites.conexiones && m_servidor->hasPendingConnections()) {
        QTcpSocket *conexion = m_servidor->nextPendingConnection();
        if (!conexion)
            break;
        qCDebug(lcInstancia) << "connection accepted";
        m_conexiones.insert(conexion, {});
        conexion->setReadBufferSize(bufferLectura);
        connect(conexion, &QTcpSocket::readyRead, this, [this, conexion] { leer(conexion); });
        connect(conexion, &QTcpSocket::disconnected, this, [this, conexion] { soltar(conexion); });
        QTimer::singleShot(
            m_limites.vidaConexion, conexion, [this, conexion] { soltar(conexion); });
        cerrarEnvio(conexion);
        leer(conexion); // data may have come with the connection
    }
    if (conexiones() >= m_limites.conexiones)
        m_servidor->pauseAccepting();
}

void InstanciaUnica::leer(QTcpSocket *conexion)
{
    const auto guardado = m_conexiones.find(conexion);
    if (guardado == m_conexiones.end())
        return;
    QByteArray &inicio = guardado->inicio;
    qint64 recibidos = 0;
    while (conexion->bytesAvailable() > 0) {
        qint64 n = 0;
        if (inicio.size() < maxMensaje) {
            const QByteArray trozo
                = conexion->read(qMin<qint64>(bufferLectura, maxMensaje - inicio.size()));
            n = trozo.size();
            inicio.append(trozo);
        } else {
            n = conexion->skip(bufferLectura);
        }
        if (n <= 0)
            break;
        recibidos += n;
    }
    if (recibidos > 0) {
        qCDebug(lcInstancia) << recibidos << "bytes received";
        if (!guardado->tokenLeido) {
            if (QByteArray token = tokenActivacion(inicio); !token.isEmpty()) {
                m_token = std::move(token);
                guardado->tokenLeido = true;
            }
        }
        pedirMostrar();
    }
}

void InstanciaUnica::soltar(QTcpSocket *conexion)
{
    if (!m_conexiones.remove(conexion))
        return;
    conexion->disconnect(this);
    conexion->abort();
    conexion->deleteLater();
    if (m_servidor->isListening()) {
        m_servidor->resumeAccepting();
        // Connections that waited in the queue get no signal of their own.
        QMetaObject::invokeMethod(this, &InstanciaUnica::aceptar, Qt::QueuedConnection);
    }
}

void InstanciaUnica::pedirMostrar()
{
    if (m_pedidoPendiente)
        return;
    m_pedidoPendiente = true;
    QTimer::singleShot(0, this, [this] {
        m_pedidoPendiente = false;
        Q_EMIT mostrarPedido(std::exchange(m_token, {}));
    });
}

QByteArray InstanciaUnica::mensaje(const QByteArray &token)
{
    QByteArray datos("mostrar");
    const QByteArray linea = "\n" + prefijoToken + token + "\n";
    if (!token.isEmpty() && tokenActivacion(datos + linea) == token)
        datos += linea;
    return datos;
}

QByteArray InstanciaUnica::tokenActivacion(const QByteArray &datos)
{
    const QByteArray inicio = "mostrar\n" + prefijoToken;
    if (!datos.startsWith(inicio))
        return {};
    const qsizetype fin = datos.indexOf('\n', inicio.size());
    if (fin < 0)
        return {};
    const QByteArray token = datos.sliced(inicio.size(), fin - inicio.size());
    if (token.isEmpty() || token.size() > maxToken)
        return {};
    for (const char letra : token) {
        if (letra < 0x21 || letra > 0x7e)
            return {};
    }
    return token;
}

QCoro::Task<bool> InstanciaUnica::avisar(
    quint16 puerto, std::chrono::milliseconds limite, QByteArray token)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), puerto);
    // A loopback connection may be settled before connectToHost returns.
    bool conectado = socket.state() == QAbstractSocket::ConnectedState;
    if (!conectado && socket.state() != QAbstractSocket::UnconnectedState)
        conectado = co_await esperarSocket(socket, &QAbstractSocket::connected, limite);
    if (!conectado) {
        qCDebug(lcInstancia) << "no copy answers on port" << puerto << socket.errorString();
        co_return false;
    }
    const QByteArray datos = mensaje(token);
    if (socket.write(datos) != datos.size())
        co_return false;
    socket.flush();
    while (socket.bytesToWrite() > 0) {
        if (!co_await esperarSocket(socket, &QAbstractSocket::bytesWritten, limite))
            co_return false;
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        co_await esperarSocket(socket, &QAbstractSocket::disconnected, limite);
    co_return true;
}

} // namespace corvana

#include "instancia_unica.moc"
