#pragma once

#include <QAbstractSocket>
#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <chrono>

class QTcpServer;
class QTcpSocket;

namespace corvana {

// What the single-instance listener allows one peer.
struct LimitesInstancia
{
    // A connection is cut this long after it was accepted, whatever it does.
    std::chrono::milliseconds vidaConexion{std::chrono::seconds(5)};
    // Connections held at once; further ones wait in the system's queue.
    int conexiones = 8;
};

// The single-instance listener on the loopback interface. The first copy of the
// program holds it; any data a later copy (or anyone else) sends asks for the
// window. Nothing is ever written back, and whatever arrives is read and thrown
// away, so no local program can make it grow, block or keep handles forever.
class InstanciaUnica : public QObject
{
    Q_OBJECT
public:
    using Limites = LimitesInstancia;

    explicit InstanciaUnica(Limites limites = {}, QObject *parent = nullptr);
    ~InstanciaUnica() override;

    // Binds 127.0.0.1 at the given port (0: any free one). False on failure; error()
    // then tells why.
    bool escuchar(quint16 puerto);
    QAbstractSocket::SocketError error() const;
    QString errorString() const;
    quint16 puerto() const;
    bool escuchando() const;
    // Stops listening and drops every held connection.
    void cerrar();

    // Connections held right now.
    int conexiones() const { return int(m_conexiones.size()); }

    // What a later copy does: connect to the listener on 127.0.0.1 at the given
    // port, send the seven bytes "mostrar" and close. Each step waits at most
    // `limite`. True when the bytes were handed to the system; false on any failure.
    static QCoro::Task<bool> avisar(quint16 puerto, std::chrono::milliseconds limite);

Q_SIGNALS:
    // Data arrived: the window should be shown. Chunks that arrive together are
    // reported once, so a flood costs one request per turn of the event loop.
    void mostrarPedido();

private:
    void aceptar();
    void leer(QTcpSocket *conexion);
    void soltar(QTcpSocket *conexion);
    void pedirMostrar();

    Limites m_limites;
    QTcpServer *m_servidor;
    QSet<QTcpSocket *> m_conexiones;
    bool m_pedidoPendiente = false;
};

} // namespace corvana
