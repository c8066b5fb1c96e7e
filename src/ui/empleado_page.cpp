/*
 * Shows the signed-in user's current state with its running time, and lets them change state or
 * extend the workday. AppState holds the data: its signals lead to reconstruir, which refreshes
 * the bar, card, buttons and failure notice, or to narrower updates of the busy marks and the
 * workday note. Clicks go the other way, as tasks started with lanzar that call AppState; the
 * screen changes when the signals come back. The time is worked out from m_inicio and the clock
 * once a second. Extending first waits for the minutes dialog, which the screen may not outlive.
 */
#include "empleado_page.h"

#include "app_state.h"
#include "aviso_fallo.h"
#include "barra_superior.h"
#include "capas.h"
#include "empleado_controles.h"
#include "insignias.h"
#include "reloj.h"
#include "tarea.h"
#include "textos.h"
#include "theme.h"

#include <QApplication>
#include <QCoroSignal>
#include <QLabel>
#include <QVBoxLayout>

namespace corvana {

// Passes the dialog's answer on exactly once, whether the dialog finishes or is
// destroyed with its window first, so the waiting task always resumes.
class AvisoDialogo : public QObject
{
    Q_OBJECT
public:
    void avisar(int minutos)
    {
        if (m_hecho)
            return;
        // Set before emitting, so that a later call is dropped: after finished(60), the dialog's
        // destroyed still calls avisar(0) if this object is alive.
        m_hecho = true;
        Q_EMIT listo(minutos);
    }

Q_SIGNALS:
    void listo(int minutos);

private:
    bool m_hecho = false;
};

EmpleadoVista::EmpleadoVista(AppState &estado, QWidget *parent)
    : MarcoVista(parent)
    , m_estado(estado)
    , m_reloj(relojDelSistema)
{
    QVBoxLayout *cuerpo = columnaDesplazable();
    // A failed action is told above everything else, where the eye starts.
    m_zonaAviso = new QWidget;
    auto *capaAviso = new QVBoxLayout(m_zonaAviso);
    capaAviso->setContentsMargins(0, 0, 0, 16);
    m_aviso = new AvisoFallo;
    capaAviso->addWidget(m_aviso);
    m_zonaAviso->hide();
    cuerpo->addWidget(m_zonaAviso);
    connect(m_aviso, &AvisoFallo::reintentar, this,
        [this] { lanzar(m_estado.reintentar(), "retry the action"); });
    connect(m_aviso, &AvisoFallo::descartado, &m_estado, &AppState::descartarFallo);
    m_tarjeta = new TarjetaEstado;
    cuerpo->addWidget(m_tarjeta);
    cuerpo->addSpacing(30);
    cuerpo->addWidget(textoPlano(QStringLiteral("Cambiar mi estado"), rol::titulo));
    cuerpo->addSpacing(4);
    cuerpo->addWidget(
        textoPlano(QStringLiteral("Toca el estado en el que estás ahora."), rol::subtitulo));
    cuerpo->addSpacing(16);
    m_zonaBotones = new QWidget;
    m_zonaBotones->setAccessibleName(QStringLiteral("Cambiar mi estado"));
    m_flujo = new CapaFlujo(m_zonaBotones, 14);
    cuerpo->addWidget(m_zonaBotones);
    cuerpo->addStretch(1);

    // The first fill comes after the widgets exist, because reconstruir uses the notice, the card
    // and the button area without checking them.
    connect(&m_estado, &AppState::cambiado, this, &EmpleadoVista::reconstruir);
    connect(&m_estado, &AppState::accionesCambiadas, this, &EmpleadoVista::marcarOcupados);
    connect(&m_estado.jornada(), &Jornada::faseCambiada, this, &EmpleadoVista::mostrarJornada);
    reconstruir();

    cadaSegundo([this] { tic(); });
}

EmpleadoVista::~EmpleadoVista() = default;

QString EmpleadoVista::transcurrido(std::optional<qint64> inicio, qint64 ahora)
{
    // No start time shows zeros; otherwise both values must share the unit and origin of the
    // clock, as their difference is what gets formatted.
    if (!inicio)
        return QStringLiteral("00:00:00");
    return textoDuracion(ahora - *inicio);
}

void EmpleadoVista::setReloj(Reloj reloj)
{
    m_reloj = std::move(reloj);
    tic();
}

qint64 EmpleadoVista::ahora() const
{
    // An empty Reloj falls back to the system clock instead of being called.
    return m_reloj ? m_reloj() : relojDelSistema();
}

void EmpleadoVista::tic()
{
    // Always computed from the clock, never counted, so a late tick cannot drift.
    m_tarjeta->setTiempo(transcurrido(m_inicio, ahora()));
}

void EmpleadoVista::reconstruir()
{
    const std::optional<Usuario> &usuario = m_estado.usuario();
    const QString texto = subtituloUsuario(usuario, &Usuario::campaign);
    // The bar is rebuilt only when it is missing or its subtitle changed; otherwise its action
    // button survives, along with any focus on it.
    if (!barra() || barra()->subtitulo() != texto) {
        auto *accion
            = new PillButton(QStringLiteral("more_time"), QStringLiteral("Sigo trabajando"));
        accion->setAccessibleName(QStringLiteral("Sigo trabajando"));
        connect(accion, &PillButton::pulsado, this,
            [this] { lanzar(extender(), "extend the workday"); });
        setBarra(new AppTopBar(QStringLiteral("Mi estado"), texto, accion));
        // A new bar starts without the workday note, so it is filled in again here.
        mostrarJornada();
    }

    const std::optional<EstadoActual> actual = usuario ? usuario->state : std::nullopt;
    m_tarjeta->setEstado(
        actual ? actual->name : std::nullopt, actual ? actual->colorValue() : paleta::accent);
    // Must be set before tic(), which reads it; calling tic() now spares the new state up to a
    // second of the old time.
    m_inicio = actual ? actual->startedAt : std::nullopt;
    tic();
    reconstruirBotones();
    mostrarFallo();
}

void EmpleadoVista::mostrarJornada()
{
    if (barra())
        barra()->setNota(m_estado.jornada().titulo());
}

void EmpleadoVista::mostrarFallo()
{
    const std::optional<AccionFallida> &fallo = m_estado.accionFallida();
    if (!fallo) {
        // The keyboard stays in the screen when the notice it was on goes away.
        const bool teniaFoco = m_aviso->isAncestorOf(QApplication::focusWidget());
        // teniaFoco is read before this, because hiding the notice takes the focus away from it.
        m_zonaAviso->hide();
        if (teniaFoco && barra() && barra()->accion())
            barra()->accion()->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_aviso->mostrarFallo(*fallo);
    m_zonaAviso->show();
    // Repeated after the notice has its failure, so that a retry already under way shows as busy.
    marcarOcupados();
}

void EmpleadoVista::reconstruirBotones()
{
    const QList<TipoEstado> &estados = m_estado.estados();
    // Buttons are recreated only when the list of types changed, so an ordinary refresh keeps
    // their focus, hover and turning arc.
    if (estados != m_tipos) {
        for (BotonEstado *boton : std::as_const(m_botones))
            delete boton;
        m_botones.clear();
        m_tipos = estados;
        for (const TipoEstado &tipo : estados) {
            // A colour that cannot be parsed becomes the accent.
            auto *boton = new BotonEstado(tipo.id, tipo.name,
                parseHexColor(tipo.color).value_or(paleta::accent), m_zonaBotones);
            connect(boton, &BotonEstado::elegido, this,
                [this](qint64 id) { lanzar(m_estado.cambiarEstado(id), "change the state"); });
            m_flujo->addWidget(boton);
            m_botones.append(boton);
        }
    }
    const std::optional<Usuario> &usuario = m_estado.usuario();
    const std::optional<qint64> actual
        = usuario && usuario->state ? std::optional(usuario->state->stateTypeId) : std::nullopt;
    // Without a current state `actual` is empty and no button is marked.
    for (BotonEstado *boton : std::as_const(m_botones))
        boton->setEsActual(actual && *actual == boton->id());
    marcarOcupados();
}

void EmpleadoVista::marcarOcupados()
{
    for (BotonEstado *boton : std::as_const(m_botones))
        boton->setOcupado(m_estado.cambiando(boton->id()));
    const std::optional<AccionFallida> &fallo = m_estado.accionFallida();
    if (fallo) {
        // For a failed state change `valor` is the state type's id, so a failed change to 3 is
        // busy while cambiando(3) holds; other failures follow the workday extension.
        m_aviso->setOcupado(fallo->tipo == AccionFallida::Tipo::CambioEstado
                ? m_estado.cambiando(fallo->valor)
                : m_estado.extendiendo());
    }
}

QCoro::Task<> EmpleadoVista::extender()
{
    // The dialog belongs to the window; after it closes only AppState is used,
    // so the screen may be gone by then.
    QPointer<AppState> estado(&m_estado);
    QPointer<EmpleadoVista> vivo(this);
    auto *dialogo = new DialogoMinutos(window());
    AvisoDialogo aviso;
    connect(dialogo, &QDialog::finished, &aviso, &AvisoDialogo::avisar);
    // Covers the window being destroyed with the dialog still open. With `aviso` as context the
    // connection ends with it, so the captured reference cannot dangle.
    connect(dialogo, &QObject::destroyed, &aviso, [&aviso] { aviso.avisar(0); });
    connect(dialogo, &QDialog::finished, dialogo, &QObject::deleteLater);
    dialogo->abrir();
    const std::optional<int> minutos = co_await qCoro(&aviso, &AvisoDialogo::listo);
    // Chosen or dismissed, the keyboard goes back to where the dialog came from.
    if (vivo && barra() && barra()->accion())
        barra()->accion()->setFocus(Qt::OtherFocusReason);
    // Dismissing yields 0, so nothing is sent.
    if (!minutos || *minutos <= 0 || !estado)
        co_return;
    co_await estado->extender(*minutos);
}

} // namespace corvana

#include "empleado_page.moc"
