#include "ui/empleado_page.h"

#include "state/app_state.h"
#include "tarea.h"
#include "theme.h"
#include "ui/controles.h"
#include "ui/empleado_controles.h"
#include "ui/reloj.h"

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

    connect(&m_estado, &AppState::cambiado, this, &EmpleadoVista::reconstruir);
    reconstruir();

    cadaSegundo([this] { tic(); });
}

EmpleadoVista::~EmpleadoVista() = default;

QString EmpleadoVista::transcurrido(std::optional<qint64> inicio, qint64 ahora)
{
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
    if (!barra() || barra()->subtitulo() != texto) {
        auto *accion
            = new PillButton(QStringLiteral("more_time"), QStringLiteral("Sigo trabajando"));
        accion->setAccessibleName(QStringLiteral("Sigo trabajando"));
        connect(accion, &PillButton::pulsado, this,
            [this] { lanzar(extender(), "extender la jornada"); });
        setBarra(new AppTopBar(QStringLiteral("Mi estado"), texto, accion));
    }

    const std::optional<EstadoActual> actual = usuario ? usuario->state : std::nullopt;
    m_tarjeta->setEstado(
        actual ? actual->name : std::nullopt, actual ? actual->colorValue() : paleta::accent);
    m_inicio = actual ? actual->startedAt : std::nullopt;
    tic();
    reconstruirBotones();
}

void EmpleadoVista::reconstruirBotones()
{
    const QList<TipoEstado> &estados = m_estado.estados();
    if (estados != m_tipos) {
        for (BotonEstado *boton : std::as_const(m_botones))
            delete boton;
        m_botones.clear();
        m_tipos = estados;
        for (const TipoEstado &tipo : estados) {
            auto *boton = new BotonEstado(tipo.id, tipo.name,
                parseHexColor(tipo.color).value_or(paleta::accent), m_zonaBotones);
            connect(boton, &BotonEstado::elegido, this,
                [this](qint64 id) { lanzar(cambiar(id), "cambiar el estado"); });
            m_flujo->addWidget(boton);
            m_botones.append(boton);
        }
    }
    const std::optional<Usuario> &usuario = m_estado.usuario();
    const std::optional<qint64> actual
        = usuario && usuario->state ? std::optional(usuario->state->stateTypeId) : std::nullopt;
    for (BotonEstado *boton : std::as_const(m_botones))
        boton->setEsActual(actual && *actual == boton->id());
    marcarOcupados();
}

QCoro::Task<> EmpleadoVista::cambiar(qint64 id)
{
    QPointer<EmpleadoVista> vivo(this);
    ++m_cambiosEnCurso[id];
    marcarOcupados();
    // The highlight moves when AppState has the server's confirmation (it notifies
    // before this wait ends); the busy look ends then, or on a failure.
    co_await m_estado.cambiarEstado(id);
    if (!vivo)
        co_return;
    if (--m_cambiosEnCurso[id] <= 0)
        m_cambiosEnCurso.remove(id);
    marcarOcupados();
}

void EmpleadoVista::marcarOcupados()
{
    for (BotonEstado *boton : std::as_const(m_botones))
        boton->setOcupado(m_cambiosEnCurso.contains(boton->id()));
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
    connect(dialogo, &QObject::destroyed, &aviso, [&aviso] { aviso.avisar(0); });
    connect(dialogo, &QDialog::finished, dialogo, &QObject::deleteLater);
    dialogo->abrir();
    const std::optional<int> minutos = co_await qCoro(&aviso, &AvisoDialogo::listo);
    // Chosen or dismissed, the keyboard goes back to where the dialog came from.
    if (vivo && barra() && barra()->accion())
        barra()->accion()->setFocus(Qt::OtherFocusReason);
    if (!minutos || *minutos <= 0 || !estado)
        co_return;
    co_await estado->extender(*minutos);
}

} // namespace corvana

#include "empleado_page.moc"
