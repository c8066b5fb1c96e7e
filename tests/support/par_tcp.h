#pragma once

// A plain loopback TCP peer for the tests of the single-instance listener. Raw
// sockets, because a QTcpSocket that sees the listener's end of stream before it
// has written closes by itself without sending.
#include <QByteArray>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A peer that has gone must not kill the test with SIGPIPE: Linux says so per send,
// macOS per socket (SO_NOSIGPIPE, set below).
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

namespace corvana::test {

// Does only what the test tells it.
class ParTcp
{
public:
    explicit ParTcp(quint16 puerto)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
#ifdef SO_NOSIGPIPE
        const int si = 1;
        if (m_fd >= 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_NOSIGPIPE, &si, sizeof(si));
#endif
        sockaddr_in direccion{};
        direccion.sin_family = AF_INET;
        direccion.sin_port = htons(puerto);
        direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_conectado = m_fd >= 0
            && ::connect(m_fd, reinterpret_cast<sockaddr *>(&direccion), sizeof(direccion)) == 0;
    }
    ~ParTcp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ParTcp(const ParTcp &) = delete;
    ParTcp &operator=(const ParTcp &) = delete;

    bool conectado() const
    {
        return m_conectado;
    }

    // Writes without blocking; the number of bytes taken, -1 once the peer is gone.
    qint64 escribir(const QByteArray &datos)
    {
        const auto n
            = ::send(m_fd, datos.constData(), size_t(datos.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0)
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        return n;
    }
    // Writes everything, blocking; false as soon as the peer is gone.
    bool escribirTodo(const QByteArray &datos)
    {
        qsizetype enviados = 0;
        while (m_conectado && enviados < datos.size()) {
            const auto n = ::send(
                m_fd, datos.constData() + enviados, size_t(datos.size() - enviados), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            enviados += n;
        }
        return m_conectado;
    }
    // What the listener sent: bytes, or an end of stream (true once seen).
    bool finRecibido(QByteArray *bytes = nullptr)
    {
        char bufer[4096];
        for (;;) {
            const auto n = ::recv(m_fd, bufer, sizeof(bufer), MSG_DONTWAIT);
            if (n > 0) {
                if (bytes)
                    bytes->append(bufer, n);
                continue;
            }
            return n == 0;
        }
    }

private:
    int m_fd = -1;
    bool m_conectado = false;
};

// Connects, sends all of `datos` and closes; true when all were taken.
inline bool enviarA(quint16 puerto, const QByteArray &datos)
{
    ParTcp par(puerto);
    return par.escribirTodo(datos);
}

// Bytes of every value, in no useful order.
inline QByteArray basura(qsizetype n)
{
    QByteArray datos(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        datos[i] = char((i * 131 + 7) % 256);
    return datos;
}

} // namespace corvana::test
