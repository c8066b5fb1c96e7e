#pragma once
// What several suites read back from the program: the lines of its diagnostic log, and
// the console messages of one logging category. Also the step macro for helpers that
// check things.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QtGlobal>
#include <optional>

// Runs a helper that checks things and stops the test function when one of its
// checks failed (QVERIFY in a helper only leaves the helper).
#define PASO(llamada)                                                                              \
    do {                                                                                           \
        llamada;                                                                                   \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

namespace corvana::test {

// A home of the test program's own in `carpeta`, with the data folder (where the
// diagnostic log goes) inside it.
inline void hogarPrivado(const QString &carpeta)
{
    qputenv("HOME", carpeta.toUtf8());
    qputenv("XDG_DATA_HOME", (carpeta + QStringLiteral("/datos")).toUtf8());
}

// The lines of the log file at `ruta`, each from `desde` on: the timestamp before it is
// not ours to test. Lines without it come whole.
inline QStringList lineasLog(const QString &ruta, const QString &desde)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lineas;
    for (const QString &linea : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype i = linea.indexOf(desde);
        lineas.append(i < 0 ? linea : linea.mid(i));
    }
    return lineas;
}

// Collects the console messages of one logging category while it lives; every other
// message, and with `reenviar` these too, goes on to the handler installed before.
// One at a time.
class CapturaMensajes
{
public:
    explicit CapturaMensajes(QByteArray categoria, bool reenviar = true)
        : m_categoria(std::move(categoria))
        , m_reenviar(reenviar)
    {
        activa() = this;
        m_anterior = qInstallMessageHandler(&CapturaMensajes::manejar);
    }
    ~CapturaMensajes()
    {
        qInstallMessageHandler(m_anterior);
        activa() = nullptr;
    }
    Q_DISABLE_COPY_MOVE(CapturaMensajes)

    // The texts captured so far, of one type or of all.
    QStringList textos(std::optional<QtMsgType> tipo = std::nullopt) const
    {
        QStringList lineas;
        for (const auto &[t, texto] : m_mensajes) {
            if (!tipo || t == *tipo)
                lineas.append(texto);
        }
        return lineas;
    }
    void vaciar() { m_mensajes.clear(); }

private:
    static CapturaMensajes *&activa()
    {
        static CapturaMensajes *captura = nullptr;
        return captura;
    }

    static void manejar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &texto)
    {
        CapturaMensajes *captura = activa();
        if (!captura)
            return;
        const bool nuestro = contexto.category && captura->m_categoria == contexto.category;
        if (nuestro)
            captura->m_mensajes.append({tipo, texto});
        if (captura->m_anterior && (!nuestro || captura->m_reenviar))
            captura->m_anterior(tipo, contexto, texto);
    }

    QByteArray m_categoria;
    bool m_reenviar;
    QtMessageHandler m_anterior = nullptr;
    QList<std::pair<QtMsgType, QString>> m_mensajes;
};

} // namespace corvana::test
