/*
 * Builds the signed-in screen: a navigation column on the left and the chosen view beside it.
 * HomeShell::reconstruir() runs on AppState::cambiado and after a choice, takes the entries from
 * itemsPara(), and replaces the column or the view only when what it would show has changed. A
 * click on an Opcion travels through the callback given to Lateral to HomeShell::elegir(), which
 * stores the index and rebuilds, so the column can be replaced while its own click is still being
 * handled.
 */
#include "shell.h"

#include "accesibilidad.h"
#include "acerca_page.h"
#include "actualizador.h"
#include "app_state.h"
#include "capas.h"
#include "config.h"
#include "empleado_page.h"
#include "esta_computadora_page.h"
#include "iconos.h"
#include "insignias.h"
#include "marco_vista.h"
#include "panel_page.h"
#include "tarea.h"
#include "textos.h"
#include "theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvana {

namespace {

constexpr int kAnchoLateral = 238;
constexpr int kAltoOpcion = 44;
constexpr int kIconoOpcion = 20;
constexpr int kPunto = 8;

// Also the key by which Lateral finds the entry it pins to the bottom, so both places must use
// this constant.
const QString kAcercaDe = QStringLiteral("Acerca de");

QString primeraMayuscula(const QString &texto)
{
    if (texto.isEmpty())
        return texto;
    // The first character as a whole code point.
    const int largo = texto.at(0).isHighSurrogate() && texto.size() > 1 ? 2 : 1;
    return texto.left(largo).toUpper() + texto.mid(largo);
}

bool hayActualizacion()
{
    const std::optional<Actualizacion> &valor = Actualizador::estado().valor();
    // With no result held yet, there is no update to show.
    return valor && valor->disponible;
}

} // namespace

// {"admin", "ventas"} gives "Admin · Ventas"; an empty list gives an empty string.
QString lineaRoles(const QStringList &roles)
{
    QStringList partes;
    partes.reserve(roles.size());
    for (const QString &r : roles)
        partes << primeraMayuscula(r);
    return partes.join(QStringLiteral(" \u00B7 "));
}

// The position in this list is the index used for the selection everywhere, though Lateral shows
// "Acerca de" last. Each entry carries a function instead of a widget, so a view is not built
// until it is chosen.
QList<Item> itemsPara(const Usuario &usuario)
{
    QList<Item> items;
    if (usuario.isEmployee)
        items << Item{QStringLiteral("Mi estado"), QStringLiteral("tune"),
            [](AppState &e) -> QWidget * { return new EmpleadoVista(e); }};
    else
        items << Item{QStringLiteral("Panel en vivo"), QStringLiteral("monitor_heart"),
            [](AppState &e) -> QWidget * { return new PanelVista(e); }};
    items << Item{kAcercaDe, QStringLiteral("info"),
        [](AppState &e) -> QWidget * { return new AcercaVista(e); }};
    items << Item{QStringLiteral("Esta computadora"), QStringLiteral("computer"),
        [](AppState &e) -> QWidget * { return new ComputadoraVista(e); }};
    return items;
}

// Opcion ----------------------------------------------------------------------

Opcion::Opcion(const Item &item, bool seleccionada, bool punto, QWidget *parent)
    : QAbstractButton(parent)
    , m_icono(item.icono)
    , m_seleccionada(seleccionada)
    , m_punto(punto)
{
    setObjectName(QStringLiteral("opcion"));
    setAttribute(Qt::WA_Hover); // repaint on entering and leaving
    setText(item.etiqueta);
    setAccessibleName(item.etiqueta);
    // A tab to screen readers, selected or not (not a check box), whose action is the click.
    setRolAccesible(this, QAccessible::PageTab);
    setSeleccionAccesible(this, seleccionada);
    // Needed here because setPunto() returns early when the value is the one given at
    // construction.
    describirPunto();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The weight is set once: a new selection changes the signature in HomeShell::reconstruir(),
    // which builds new entries.
    setFont(fuentePoppins(14, seleccionada ? peso::seminegrita : peso::medio));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Opcion::setPunto(bool punto)
{
    if (punto == m_punto)
        return;
    m_punto = punto;
    describirPunto();
    update();
}

void Opcion::describirPunto()
{
    // The dot is only painted: the entry tells it in words.
    setAccessibleDescription(
        m_punto ? QStringLiteral("Hay una actualización disponible") : QString());
}

QSize Opcion::sizeHint() const
{
    // The width is a mere hint, as the horizontal policy expands; the height is fixed by the
    // vertical one.
    return {kAnchoLateral - 24, kAltoOpcion};
}

void Opcion::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF caja = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Selected gives 10, pressing adds 8 (18 when both), and hovering gives 5. Hover skips the
    // selected entry, which it would otherwise make fainter.
    double fondo = m_seleccionada ? 10 : 0;
    if (isDown())
        fondo += 8; // press highlight, inside the rounded shape
    else if (underMouse() && !m_seleccionada)
        fondo = 5;
    p.setPen(anilloDeFoco(this) ? QPen(conOpacidad(paleta::accent, 60), 1.5) : Qt::NoPen);
    p.setBrush(conOpacidad(paleta::accent, fondo));
    p.drawRoundedRect(caja, 10, 10);

    const QColor tinta = qcolor(m_seleccionada ? paleta::accent : paleta::muted);
    int x = 14;
    p.drawPixmap(x, (height() - kIconoOpcion) / 2,
        iconoPixmap(m_icono, tinta, kIconoOpcion, devicePixelRatioF()));
    x += kIconoOpcion + 12;

    // At a width of 200 with the dot, the text runs from 46 to 170 and is cut to 124 pixels; the
    // dot starts at 178, after a gap of 8.
    const int finTexto = width() - 14 - (m_punto ? kPunto + 8 : 0);
    p.setPen(qcolor(m_seleccionada ? paleta::ink : paleta::muted));
    p.setFont(font());
    const QString visible = fontMetrics().elidedText(text(), Qt::ElideRight, finTexto - x);
    p.drawText(QRect(x, 0, finTexto - x, height()), Qt::AlignVCenter | Qt::AlignLeft, visible);

    if (m_punto) {
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(paleta::success));
        p.drawEllipse(QRectF(width() - 14 - kPunto, (height() - kPunto) / 2.0, kPunto, kPunto));
    }
}

// Lateral ---------------------------------------------------------------------

Lateral::Lateral(const Usuario &usuario, const QList<Item> &items, int seleccionado,
    std::function<void(int)> alElegir, std::function<void()> alSalir, QWidget *parent)
    : QFrame(parent)
    , m_alSalir(std::move(alSalir))
{
    setObjectName(QStringLiteral("lateral"));
    setFixedWidth(kAnchoLateral); // white, hairline along the right edge (application sheet)

    auto *columna = new QVBoxLayout(this);
    columna->setContentsMargins(12, 18, 13, 14); // 13: the right edge line takes one pixel
    columna->setSpacing(0);

    // Header: the brand mark and the program's name.
    auto *cabecera = new QHBoxLayout;
    cabecera->setContentsMargins(6, 0, 0, 0);
    cabecera->setSpacing(10);
    auto *marca = new QLabel;
    marca->setPixmap(marcaDeLaCasa(32, devicePixelRatioF()));
    marca->setFixedSize(32, 32);
    cabecera->addWidget(marca);
    auto *nombreApp = textoPlano(QString(AppConfig::appName));
    nombreApp->setObjectName(QStringLiteral("lateralNombreApp"));
    cabecera->addWidget(nombreApp, 1);
    columna->addLayout(cabecera);
    columna->addSpacing(22);

    // The index passed back is the one in items, not the row on screen. The click handler copies
    // what it captures because it outlives this constructor. m_opciones keeps the order of
    // creation, which becomes the Tab order: for three items with "Acerca de" second, it holds
    // items 0, 2 and 1.
    auto crear = [&](int indice, bool punto) {
        auto *opcion = new Opcion(items.at(indice), indice == seleccionado, punto);
        connect(opcion, &QAbstractButton::clicked, this, [alElegir, indice] {
            if (alElegir)
                alElegir(indice);
        });
        m_opciones << opcion;
        return opcion;
    };

    // Every entry but "Acerca de", scrolling when the window is low.
    auto *desplazable = new QScrollArea;
    desplazable->setObjectName(QStringLiteral("lateralLista"));
    desplazable->setWidgetResizable(true);
    desplazable->setFrameShape(QFrame::NoFrame);
    desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    desplazable->setFocusPolicy(Qt::NoFocus); // the entries take the keyboard, not the list
    desplazable->viewport()->setAutoFillBackground(false);
    auto *lista = new QWidget;
    auto *filas = new QVBoxLayout(lista);
    filas->setContentsMargins(0, 0, 0, 0);
    filas->setSpacing(4);
    // -1 while no "Acerca de" has been found; it is set aside here and created after the list.
    int acerca = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).etiqueta == kAcercaDe) {
            if (acerca < 0)
                acerca = i;
            continue;
        }
        filas->addWidget(crear(i, false));
    }
    filas->addStretch(1);
    desplazable->setWidget(lista);
    setRol(lista, rol::transparente); // setWidget turned its background on
    columna->addWidget(desplazable, 1);

    // "Acerca de" at the bottom; only it follows the update state.
    if (acerca >= 0) {
        // Starts from the current state, because the signal below reports only later changes.
        m_acercaDe = crear(acerca, hayActualizacion());
        columna->addWidget(m_acercaDe);
        connect(&Actualizador::estado(), &EstadoActualizacion::cambiado, this,
            &Lateral::actualizarPunto);
    }
    columna->addSpacing(10);

    // A divider, then the footer with the signed-in user.
    columna->addWidget(separador());
    columna->addSpacing(12);
    columna->addWidget(pie(usuario));

    for (int i = 1; i < m_opciones.size(); ++i)
        setTabOrder(m_opciones.at(i - 1), m_opciones.at(i));
}

void Lateral::actualizarPunto()
{
    if (m_acercaDe)
        m_acercaDe->setPunto(hayActualizacion());
}

QWidget *Lateral::pie(const Usuario &usuario)
{
    auto *caja = new QWidget;
    caja->setObjectName(QStringLiteral("pie"));
    auto *fila = new QHBoxLayout(caja);
    fila->setContentsMargins(4, 0, 0, 0);
    fila->setSpacing(10);

    auto *avatar = new Avatar(iniciales(usuario.name), 38);
    avatar->setObjectName(QStringLiteral("pieAvatar"));
    fila->addWidget(avatar);

    auto *textos = new QVBoxLayout;
    textos->setSpacing(0);
    auto *nombre = new TextoRecortado(usuario.name);
    nombre->setObjectName(QStringLiteral("pieNombre"));
    auto *roles = new TextoRecortado(lineaRoles(usuario.roles));
    roles->setObjectName(QStringLiteral("pieRoles"));
    textos->addWidget(nombre);
    textos->addWidget(roles);
    // The stretch gives the name and roles all the width that the avatar and the button leave.
    fila->addLayout(textos, 1);

    auto *salir = new QToolButton;
    salir->setObjectName(QStringLiteral("cerrarSesion"));
    setRol(salir, rol::botonIcono);
    salir->setIcon(icono(QStringLiteral("logout"), paleta::muted, 20));
    salir->setIconSize(QSize(20, 20));
    salir->setToolTip(QStringLiteral("Cerrar sesión"));
    salir->setAccessibleName(QStringLiteral("Cerrar sesión"));
    salir->setCursor(Qt::PointingHandCursor);
    salir->setFocusPolicy(Qt::StrongFocus);
    connect(salir, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function would throw.
        if (m_alSalir)
            m_alSalir();
    });
    fila->addWidget(salir);
    return caja;
}

// HomeShell -------------------------------------------------------------------

HomeShell::HomeShell(AppState &estado, QWidget *parent)
    : QWidget(parent)
    , m_estado(estado)
{
    setObjectName(QStringLiteral("homeShell"));
    setRol(this, rol::pagina);
    m_fila = new QHBoxLayout(this);
    m_fila->setContentsMargins(0, 0, 0, 0);
    m_fila->setSpacing(0);
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("contenido"));
    m_contenido = new QVBoxLayout(area);
    m_contenido->setContentsMargins(0, 0, 0, 0);
    m_contenido->setSpacing(0);
    m_fila->addWidget(area, 1);

    connect(&m_estado, &AppState::cambiado, this, &HomeShell::reconstruir);
    connect(&m_estado, &AppState::conexionCambiada, this, &HomeShell::seguirConexion);
    // The signals tell of later changes only, so the user already signed in is shown from here.
    reconstruir();
}

// Runs on each connection change and again after a view is created, since a new view has missed
// the earlier signals. Views that are not a MarcoVista are passed over.
void HomeShell::seguirConexion()
{
    if (auto *marco = qobject_cast<MarcoVista *>(m_vista.data()))
        marco->setSinConexion(m_estado.sinConexion());
}

void HomeShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Signed in: the keyboard starts on the first entry, unless it is in here already.
    if (!m_lateral || m_lateral->opciones().isEmpty())
        return;
    QWidget *foco = QApplication::focusWidget();
    if (!foco || !isAncestorOf(foco))
        m_lateral->opciones().first()->setFocus(Qt::OtherFocusReason);
}

int HomeShell::seleccionado() const
{
    // Without entries the upper limit would be -1, below the lower one, which std::clamp does not
    // allow. Otherwise a stored index of 7 with three entries gives 2.
    if (m_items.isEmpty())
        return 0;
    return std::clamp(m_seleccionado, 0, int(m_items.size()) - 1);
}

void HomeShell::elegir(int indice)
{
    // Stored unchecked; seleccionado() brings it into range whenever it is read.
    m_seleccionado = indice;
    reconstruir();
}

void HomeShell::reconstruir()
{
    const std::optional<Usuario> &usuario = m_estado.usuario();
    if (!usuario)
        return; // signing out: the root replaces this screen
    m_items = itemsPara(*usuario);
    // After m_items is renewed, because the limit depends on its size.
    const int indice = seleccionado();

    // The navigation, when anything it shows has changed.
    QStringList firma{usuario->name, lineaRoles(usuario->roles), QString::number(indice)};
    for (const Item &item : std::as_const(m_items))
        firma << item.etiqueta;
    if (!m_lateral || firma != m_firmaLateral) {
        // Asked before the swap, while the old column can still hold the focus; without this,
        // choosing an entry by keyboard would lose the user's place.
        const bool teniaFoco = m_lateral && m_lateral->isAncestorOf(focusWidget());
        // The callbacks live in the column and may be called when this object is gone; the pointer
        // is null by then and they do nothing.
        QPointer<HomeShell> vivo(this);
        auto *nuevo = new Lateral(
            *usuario, m_items, indice,
            [vivo](int i) {
                if (vivo)
                    vivo->elegir(i);
            },
            [vivo] {
                if (vivo)
                    lanzar(vivo->m_estado.logout(), "sign out");
            });
        if (m_lateral) {
            reemplazar(*m_fila, m_lateral, nuevo);
        } else {
            m_fila->insertWidget(0, nuevo);
            nuevo->show(); // now, not on the next turn of the loop: the focus may move to it
        }
        m_lateral = nuevo;
        m_firmaLateral = firma;
        if (teniaFoco && indice < nuevo->opciones().size()) {
            // Searched by flag, not by index, because Lateral's list puts "Acerca de" last and so
            // differs in order from m_items.
            for (Opcion *o : nuevo->opciones())
                if (o->seleccionada())
                    o->setFocus(Qt::OtherFocusReason);
        }
    }

    // The screen: created fresh when another entry is selected.
    const Item &item = m_items.at(indice);
    // The label is compared too: a user of the other kind gets "Mi estado" instead of "Panel en
    // vivo" at the same index 0. When nothing differs the view stays, so a state change does not
    // discard what the user was doing in it.
    if (!m_vista || indice != m_indiceVista || item.etiqueta != m_etiquetaVista) {
        QWidget *nueva = item.vista(m_estado);
        if (m_vista) {
            reemplazar(*m_contenido, m_vista, nueva);
        } else {
            m_contenido->addWidget(nueva);
            nueva->show();
        }
        m_vista = nueva;
        m_indiceVista = indice;
        m_etiquetaVista = item.etiqueta;
        seguirConexion();
    }
}

} // namespace corvana
