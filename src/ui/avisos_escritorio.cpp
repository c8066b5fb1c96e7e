/*
 * Turns two events into desktop notifications: a workday phase signalled by Jornada and a failed
 * state change passed to falloDesdeLaBandeja(). Both fill an Aviso and launch mostrarSinEsperar()
 * without waiting for its outcome. A chosen action comes back through accionElegida, where class
 * and action key together decide whether sigoTrabajando() is emitted.
 */
#include "avisos_escritorio.h"

#include "app_state.h"
#include "aviso_fallo.h"
#include "tarea.h"

namespace corvana {

namespace {

// Used both to send the workday notice and to recognise its action, so the two sides must share
// this constant.
const QString claseJornada = QStringLiteral("jornada");
const QString claseFallo = QStringLiteral("fallo");

// A refusal or a desktop without the service is not an error: the window tells it.
QCoro::Task<> mostrarSinEsperar(
    QPointer<Notificaciones> notificaciones, QString clase, Notificaciones::Aviso aviso)
{
    // The class and notice are taken by value, so the coroutine owns them after its caller has
    // returned.
    if (notificaciones)
        co_await notificaciones->mostrar(std::move(clase), std::move(aviso));
}

} // namespace

AvisosEscritorio::AvisosEscritorio(AppState &estado, Notificaciones &notificaciones,
    std::function<bool()> ventanaVisible, QObject *parent)
    : QObject(parent)
    , m_estado(estado)
    , m_notificaciones(notificaciones)
    , m_ventanaVisible(std::move(ventanaVisible))
{
    connect(&m_estado.jornada(), &Jornada::avisar, this, &AvisosEscritorio::avisarJornada);
    connect(&m_notificaciones, &Notificaciones::accionElegida, this,
        [this](const QString &clase, const QString &accion) {
            if (clase == claseJornada && accion == accionSigo)
                Q_EMIT sigoTrabajando();
        });
}

void AvisosEscritorio::avisarJornada(Jornada::Fase cual, qint64 fin)
{
    Notificaciones::Aviso aviso;
    aviso.titulo = Jornada::titulo(cual, fin);
    aviso.cuerpo = cual == Jornada::Fase::PorTerminar
        ? QStringLiteral("Si vas a seguir trabajando, pulsa «Sigo trabajando».")
        : QStringLiteral("Si sigues trabajando, pulsa «Sigo trabajando».");
    aviso.accion = accionSigo;
    aviso.textoAccion = QStringLiteral("Sigo trabajando");
    lanzar(
        mostrarSinEsperar(&m_notificaciones, claseJornada, std::move(aviso)), "workday end notice");
}

void AvisosEscritorio::falloDesdeLaBandeja(const AccionFallida &fallo)
{
    // An empty ventanaVisible counts as a window out of sight, so the notice is sent.
    if (m_ventanaVisible && m_ventanaVisible())
        return;
    Notificaciones::Aviso aviso;
    aviso.titulo = QStringLiteral("No se pudo cambiar el estado");
    aviso.cuerpo = AvisoFallo::texto(fallo);
    lanzar(
        mostrarSinEsperar(&m_notificaciones, claseFallo, std::move(aviso)), "failed change notice");
}

} // namespace corvana
