#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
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
// window. Nothing is ever written back, and of whatever arrives only the first
// `maxMensaje` bytes are kept (to read the activation token from) and the rest is
// thrown away, so no local program can make it grow, block or keep handles forever.
//
// The message: "mostrar", then, where the later copy's launcher gave it an
// activation token (XDG_ACTIVATION_TOKEN), a line break, "XDG_ACTIVATION_TOKEN=",
// the token and a line break. A copy that knows nothing of tokens reads it all as
// "show the window", as before.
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

    // Bytes of one connection's message kept to read the token from.
    static constexpr qsizetype maxMensaje = 1024;
    // Longest activation token taken; real ones are a few dozen characters.
    static constexpr qsizetype maxToken = 255;

    // The message a later copy sends, with `token` where it is usable.
    static QByteArray mensaje(const QByteArray &token = {});
    // The activation token of a message (`datos`), or empty: absent, incomplete (no line end
    // yet), longer than maxToken, or with anything but printable ASCII in it.
    static QByteArray tokenActivacion(const QByteArray &datos);

    // What a later copy does: connect to the listener on 127.0.0.1 at the given
    // port, send the message (the seven bytes "mostrar" without a token) and close.
    // Each step waits at most `limite`. True when the bytes were handed to the
    // system; false on any failure.
    static QCoro::Task<bool> avisar(
        quint16 puerto, std::chrono::milliseconds limite, QByteArray token = {});

Q_SIGNALS:
    // Data arrived: the window should be shown, with the activation token that came
    // with it (empty without one). Chunks that arrive together are reported once, so
    // a flood costs one request per turn of the event loop.
    void mostrarPedido(const QByteArray &token);

private:
    void aceptar();
    void leer(QTcpSocket *conexion);
    void soltar(QTcpSocket *conexion);
    void pedirMostrar();

    Limites m_limites;
    QTcpServer *m_servidor;
    // What is kept of one connection's message.
    struct Recibido
    {
        QByteArray inicio; // at most maxMensaje bytes
        bool tokenLeido = false; // a token is handed on once
    };
    QHash<QTcpSocket *, Recibido> m_conexiones;
    QByteArray m_token;
    bool m_pedidoPendiente = false;
};

} // namespace corvana
