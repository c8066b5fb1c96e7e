/*
 * Fills a tray submenu with the state types a signed-in employee can choose and composes the tray
 * tooltip, both read from the shared AppState. A menu owner calls llenar, which has construir
 * create the entries; later changes in AppState reach actualizar, which edits them in place and
 * returns to construir only when the list of types differs. A click goes through elegir to the
 * coroutine cambiar, which awaits the request and emits fallo if it left a new failure.
 */
#include "menu_estados.h"

#include "app_state.h"
#include "config.h"
#include "tarea.h"
#include "textos.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>

namespace corvana {

namespace {

// A menu entry longer than this is cut: a tray menu as wide as the screen helps nobody.
constexpr int maximoEtiqueta = 48;

const char *propiedadId = "corvanaTipoEstado";

} // namespace

MenuEstados::MenuEstados(AppState &estado, QObject *parent)
    : QObject(parent)
    , m_estado(estado)
{
    connect(&m_estado, &AppState::cambiado, this, &MenuEstados::alCambiar);
    connect(&m_estado, &AppState::accionesCambiadas, this, &MenuEstados::actualizar);
    // Starting values for alCambiar to compare with, so its first run emits only what differs from
    // now.
    m_aplicaba = aplica();
    m_consejo = consejo();
}

bool MenuEstados::aplica() const
{
    return m_estado.usuario() && m_estado.usuario()->isEmployee;
}

QString MenuEstados::etiqueta(const QString &nombre)
{
    QString texto = textoDeUnaLinea(nombre, maximoEtiqueta);
    // Doubled after the cut, so the extra characters don't count towards the limit and no pair is
    // split: "A & B" becomes "A && B".
    texto.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return texto;
}

QString MenuEstados::consejo() const
{
    const QString programa = AppConfig::appName;
    if (!aplica() || !m_estado.usuario()->state)
        return programa;
    const EstadoActual &actual = *m_estado.usuario()->state;
    QString linea = textoDeUnaLinea(actual.name.value_or(QString()), maximoEtiqueta);
    if (linea.isEmpty())
        return programa;
    if (actual.startedAt) {
        const QDateTime desde = QDateTime::fromSecsSinceEpoch(*actual.startedAt).toLocalTime();
        linea += QStringLiteral(" desde las ") + desde.toString(QStringLiteral("HH:mm"));
    }
    return programa + QLatin1Char('\n') + linea;
}

QMenu *MenuEstados::submenu() const
{
    return m_submenu;
}

void MenuEstados::llenar(QMenu &menu)
{
    m_tipos.clear();
    // Only forgets the earlier submenu, which belongs to the menu it was added to.
    m_submenu = nullptr;
    if (!aplica())
        return;
    m_submenu = menu.addMenu(QStringLiteral("Cambiar estado"));
    construir();
}

void MenuEstados::alCambiar()
{
    const bool ahora = aplica();
    if (ahora != m_aplicaba) {
        m_aplicaba = ahora;
        Q_EMIT rehacer();
    } else {
        actualizar();
    }
    const QString texto = consejo();
    if (texto != m_consejo) {
        m_consejo = texto;
        Q_EMIT consejoCambiado(m_consejo);
    }
}

void MenuEstados::construir()
{
    if (!m_submenu)
        return;
    m_submenu->clear();
    // Must be set before actualizar runs below: a list that still differed there would call
    // construir again without end.
    m_tipos = m_estado.estados();
    for (const TipoEstado &tipo : std::as_const(m_tipos)) {
        QAction *accion = m_submenu->addAction(etiqueta(tipo.name));
        accion->setProperty(propiedadId, tipo.id);
        accion->setCheckable(true);
        const qint64 id = tipo.id;
        connect(accion, &QAction::triggered, this, [this, id] { elegir(id); });
    }
    // A server that offers no state types leaves nothing to choose.
    m_submenu->menuAction()->setEnabled(!m_tipos.isEmpty());
    actualizar();
}

void MenuEstados::actualizar()
{
    if (!m_submenu)
        return;
    if (m_estado.estados() != m_tipos) {
        construir();
        return;
    }
    const std::optional<Usuario> &usuario = m_estado.usuario();
    // A flag and a value rather than an optional: g++ 12 warns, wrongly, of an optional
    // read uninitialised in the release build.
    const bool hayActual = usuario && usuario->state;
    const qint64 actual = hayActual ? usuario->state->stateTypeId : 0;
    // Entry i shows type i of m_tipos, since construir adds them in that order.
    const QList<QAction *> acciones = m_submenu->actions();
    for (qsizetype i = 0; i < acciones.size() && i < m_tipos.size(); ++i) {
        const TipoEstado &tipo = m_tipos.at(i);
        QAction *accion = acciones.at(i);
        const bool ocupado = m_estado.cambiando(tipo.id);
        const QString texto
            = ocupado ? etiqueta(tipo.name) + QStringLiteral(" (cambiando…)") : etiqueta(tipo.name);
        if (accion->text() != texto)
            accion->setText(texto);
        // The test of hayActual keeps a type whose id is 0 unchecked when there is no current
        // state.
        const bool marcado = hayActual && actual == tipo.id;
        if (accion->isChecked() != marcado)
            accion->setChecked(marcado);
        // A change under way is not asked for twice.
        if (accion->isEnabled() == ocupado)
            accion->setEnabled(!ocupado);
    }
}

void MenuEstados::elegir(qint64 id)
{
    // Checking is the server's to confirm: the click itself checks nothing.
    const std::optional<Usuario> &usuario = m_estado.usuario();
    const bool esActual = usuario && usuario->state && usuario->state->stateTypeId == id;
    // Qt has already toggled the clicked entry. With state 3 current, a click on 5 checks 5 and
    // this unchecks it; a click on 3 unchecks it and this checks it again.
    actualizar();
    if (esActual || !aplica() || m_estado.cambiando(id))
        return;
    lanzar(cambiar(id), "change the state from the tray");
}

QCoro::Task<> MenuEstados::cambiar(qint64 id)
{
    QPointer<MenuEstados> self(this);
    const std::optional<AccionFallida> &antes = m_estado.accionFallida();
    // Copied before the wait, because the reference would show a later failure afterwards. If the
    // number was 4, a failure numbered 5 for this id is reported, while one still numbered 4 is
    // old.
    const quint64 numero = antes ? antes->numero : 0;
    co_await m_estado.cambiarEstado(id);
    // The object may be destroyed during the wait, and m_estado is reached through it.
    if (!self)
        co_return;
    const std::optional<AccionFallida> &despues = m_estado.accionFallida();
    if (despues && despues->numero != numero && despues->valor == id)
        Q_EMIT fallo(*despues);
}

} // namespace corvana
