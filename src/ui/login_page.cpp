#include "login_page.h"

#include "accesibilidad.h"
#include "app_state.h"
#include "capas.h"
#include "config.h"
#include "iconos.h"
#include "progreso.h"
#include "sombra.h"
#include "tarea.h"
#include "textos.h"
#include "theme.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvana {

namespace {

constexpr int kAnchoColumna = 420;
constexpr int kIconoCampo = 20;
constexpr int kIconoOjo = 18;

// A label above its text field; the label names the field for screen readers.
QWidget *campo(const QString &etiqueta, QLineEdit *edicion, const QString &nombreIcono)
{
    auto *caja = new QWidget;
    auto *columna = new QVBoxLayout(caja);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(6);
    auto *texto = textoPlano(etiqueta, rol::etiqueta);
    texto->setBuddy(edicion);
    edicion->setAccessibleName(etiqueta);
    edicion->addAction(icono(nombreIcono, paleta::muted, kIconoCampo), QLineEdit::LeadingPosition);
    columna->addWidget(texto);
    columna->addWidget(edicion);
    return caja;
}

// QPushButton reads "&" as a mnemonic marker; a server text must show as typed.
QString sinMnemonicos(QString texto)
{
    return texto.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The brand logo, drawn from its vector source at the size shown: decoding the large
// PNG and scaling it down cost megabytes and milliseconds before the first frame.
QLabel *logoDeMarca(qreal escala)
{
    auto *logo = new QLabel;
    logo->setObjectName(QStringLiteral("loginLogo"));
    QSvgRenderer dibujo(QStringLiteral(":/assets/brand/logo-torvik-blanco.svg"));
    const QSizeF original = dibujo.defaultSize();
    if (dibujo.isValid() && original.height() > 0) {
        const int alto = qRound(64 * escala);
        QPixmap dibujado(qRound(original.width() * alto / original.height()), alto);
        dibujado.fill(Qt::transparent);
        QPainter pintor(&dibujado);
        pintor.setRenderHint(QPainter::Antialiasing);
        dibujo.render(&pintor);
        pintor.end();
        dibujado.setDevicePixelRatio(escala);
        logo->setPixmap(dibujado);
    }
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName(QString(AppConfig::appName));
    return logo;
}

QLabel *lemaDeMarca()
{
    auto *lema = textoPlano(QStringLiteral("CONTROL DE INGRESO"));
    lema->setObjectName(QStringLiteral("loginLema"));
    lema->setAlignment(Qt::AlignCenter);
    QFont fuenteLema = fuenteMichroma(13);
    fuenteLema.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    lema->setFont(fuenteLema);
    return lema;
}

} // namespace

QString LoginPage::hostDe(const QString &servidor)
{
    const QUrl url(servidor, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return servidor;
}

LoginPage::LoginPage(AppState &estado, QWidget *parent)
    : QWidget(parent)
    , m_estado(estado)
{
    setObjectName(QStringLiteral("loginPage"));
    QVBoxLayout *pila = construirLienzo();
    pila->addWidget(logoDeMarca(devicePixelRatioF()));
    pila->addSpacing(14);
    pila->addWidget(lemaDeMarca());
    pila->addSpacing(28);

    QVBoxLayout *formulario = construirTarjeta(pila);
    anadirEncabezado(formulario);
    anadirCredenciales(formulario);
    anadirServidor(formulario);
    anadirCajaError(formulario);
    anadirBotonEntrar(formulario);
    conectarTeclado();

    setFocusProxy(m_usuario);
    m_tarjeta->installEventFilter(this);
    reservarAltura();
    connect(&m_estado, &AppState::cambiado, this, &LoginPage::reconstruir);
    reconstruir();
    m_usuario->setFocus();
}

QVBoxLayout *LoginPage::construirLienzo()
{
    auto *capa = new QVBoxLayout(this);
    capa->setContentsMargins(0, 0, 0, 0);
    m_desplazable = new QScrollArea;
    m_desplazable->setObjectName(QStringLiteral("loginScroll"));
    m_desplazable->setWidgetResizable(true);
    m_desplazable->setFrameShape(QFrame::NoFrame);
    m_desplazable->setFocusPolicy(Qt::NoFocus); // no tab stop of its own; it follows the focus
    m_desplazable->viewport()->setAutoFillBackground(false);
    setRol(m_desplazable->viewport(), rol::transparente);
    capa->addWidget(m_desplazable);

    m_lienzo = new QWidget;
    setRol(m_lienzo, rol::transparente);
    auto *centrado = new QVBoxLayout(m_lienzo);
    centrado->setContentsMargins(24, 32, 24, 32);
    centrado->addStretch(1);

    m_columna = new QWidget;
    m_columna->setObjectName(QStringLiteral("loginColumna"));
    m_columna->setMaximumWidth(kAnchoColumna);
    m_columna->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *pila = new QVBoxLayout(m_columna);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    // At most 420 wide, centred; narrower windows get a narrower column.
    auto *fila = new QHBoxLayout;
    fila->addStretch(1);
    fila->addWidget(m_columna, 100);
    fila->addStretch(1);
    centrado->addLayout(fila);
    centrado->addStretch(1);
    m_desplazable->setWidget(m_lienzo);
    return pila;
}

QVBoxLayout *LoginPage::construirTarjeta(QVBoxLayout *pila)
{
    m_tarjeta = tarjeta();
    m_tarjeta->setObjectName(QStringLiteral("loginTarjeta"));
    auto *formulario = new QVBoxLayout(m_tarjeta);
    formulario->setContentsMargins(28, 28, 28, 28);
    formulario->setSpacing(0);
    pila->addWidget(m_tarjeta);
    // Room the card may grow into (server field, error box) stays below it.
    pila->addStretch(1);
    // Painted by the page's canvas: the column is no wider than the card, and the
    // canvas's margins leave the shadow room on every side.
    new Sombra(m_tarjeta, m_lienzo, conOpacidad(paleta::navy, 18), 40, QPoint(0, 12), 14);
    return formulario;
}

void LoginPage::anadirEncabezado(QVBoxLayout *formulario)
{
    auto *titulo = textoPlano(QStringLiteral("Inicia sesión"), rol::titulo);
    titulo->setObjectName(QStringLiteral("loginTitulo"));
    formulario->addWidget(titulo);
    formulario->addSpacing(4);
    auto *subtitulo
        = textoPlano(QStringLiteral("Entra con tu usuario de trabajo."), rol::subtitulo);
    formulario->addWidget(subtitulo);
    formulario->addSpacing(22);
}

void LoginPage::anadirCredenciales(QVBoxLayout *formulario)
{
    m_usuario = new QLineEdit;
    m_usuario->setObjectName(QStringLiteral("usuario"));
    formulario->addWidget(campo(QStringLiteral("Usuario"), m_usuario, QStringLiteral("person")));
    formulario->addSpacing(14);

    m_clave = new QLineEdit;
    m_clave->setObjectName(QStringLiteral("clave"));
    m_clave->setEchoMode(QLineEdit::Password);
    formulario->addWidget(campo(QStringLiteral("Contraseña"), m_clave, QStringLiteral("lock")));
    ojoEnLaClave();
    formulario->addSpacing(14);
}

// The server field (hidden until asked for) or, in its place, the server line.
void LoginPage::anadirServidor(QVBoxLayout *formulario)
{
    m_servidor = new QLineEdit(m_estado.servidor());
    m_servidor->setObjectName(QStringLiteral("servidor"));
    m_servidor->setPlaceholderText(QString(AppConfig::servidorPorDefecto));
    m_campoServidor = campo(QStringLiteral("Servidor"), m_servidor, QStringLiteral("dns"));
    m_campoServidor->setVisible(false);
    formulario->addWidget(m_campoServidor);

    m_lineaServidor = new QPushButton;
    m_lineaServidor->setObjectName(QStringLiteral("lineaServidor"));
    setRol(m_lineaServidor, rol::botonTexto);
    m_lineaServidor->setIcon(icono(QStringLiteral("shield"), paleta::slate, 16));
    m_lineaServidor->setCursor(Qt::PointingHandCursor);
    m_lineaServidor->setFocusPolicy(Qt::TabFocus); // its focus ring is for the keyboard
    m_lineaServidor->setAccessibleDescription(QStringLiteral("Cambiar servidor"));
    // Its text is cut to the card's width: a long host must not widen the column.
    m_lineaServidor->setMinimumWidth(0);
    m_lineaServidor->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_lineaServidor, &QPushButton::clicked, this, &LoginPage::mostrarServidor);
    formulario->addWidget(m_lineaServidor, 0, Qt::AlignHCenter);
}

// The error box, an alert for screen readers.
void LoginPage::anadirCajaError(QVBoxLayout *formulario)
{
    m_cajaError = new QFrame;
    m_cajaError->setObjectName(QStringLiteral("cajaError"));
    setRolAccesible(m_cajaError, QAccessible::AlertMessage);
    auto *filaError = new QHBoxLayout(m_cajaError);
    filaError->setContentsMargins(12, 10, 12, 10);
    filaError->setSpacing(8);
    auto *iconoError = new QLabel;
    iconoError->setPixmap(iconoPixmap(QStringLiteral("error"), qcolor(paleta::danger), 18));
    filaError->addWidget(iconoError, 0, Qt::AlignTop);
    m_mensajeError = textoPlano(QString());
    m_mensajeError->setObjectName(QStringLiteral("mensajeError"));
    m_mensajeError->setWordWrap(true);
    m_mensajeError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    filaError->addWidget(m_mensajeError, 1);
    formulario->addSpacing(14);
    formulario->addWidget(m_cajaError);
    formulario->addSpacing(18);
}

// The sign-in button; while signing in, a small white progress indicator replaces its label.
void LoginPage::anadirBotonEntrar(QVBoxLayout *formulario)
{
    m_entrar = new QPushButton;
    m_entrar->setObjectName(QStringLiteral("entrar"));
    m_entrar->setCursor(Qt::PointingHandCursor);
    m_entrar->setFocusPolicy(Qt::TabFocus); // its focus ring is for the keyboard
    m_entrar->setMinimumHeight(48);
    auto *dentro = new QHBoxLayout(m_entrar);
    dentro->setContentsMargins(0, 0, 0, 0);
    m_progreso = new Progreso(22, paleta::white);
    m_progreso->setVisible(false);
    dentro->addWidget(m_progreso, 0, Qt::AlignCenter);
    connect(m_entrar, &QPushButton::clicked, this, &LoginPage::pedirEntrada);
    formulario->addWidget(m_entrar);
}

void LoginPage::conectarTeclado()
{
    // Enter: in "Usuario" it moves on and signs in, in "Contraseña" it signs in,
    // in "Servidor" it only moves on.
    connect(m_usuario, &QLineEdit::returnPressed, this, [this] {
        m_clave->setFocus(Qt::TabFocusReason);
        pedirEntrada();
    });
    connect(m_clave, &QLineEdit::returnPressed, this, &LoginPage::pedirEntrada);
    connect(m_servidor, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });

    // Enter moves the focus on without Tab, which alone scrolls to it: keep the
    // focused control in view in a low window, however the focus got there.
    connect(qApp, &QApplication::focusChanged, m_lienzo,
        [desplazable = m_desplazable, lienzo = m_lienzo](QWidget *, QWidget *ahora) {
            if (ahora && lienzo->isAncestorOf(ahora))
                desplazable->ensureWidgetVisible(ahora);
        });
}

void LoginPage::reservarAltura()
{
    // The column is as tall from the start as with the server field and a two-line
    // error box, the card at its top: neither of them moves the card when it appears.
    const QString mensaje = m_mensajeError->text();
    m_campoServidor->setVisible(true);
    m_lineaServidor->setVisible(false);
    m_cajaError->setVisible(true);
    m_mensajeError->setText(QStringLiteral("-\n-"));
    QLayout *pila = m_columna->layout();
    pila->invalidate();
    const int alto = pila->hasHeightForWidth() ? pila->totalHeightForWidth(kAnchoColumna)
                                               : pila->totalSizeHint().height();
    m_columna->setMinimumHeight(alto);
    m_mensajeError->setText(mensaje);
    // reconstruir() puts the rest back as the state says.
}

void LoginPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_mostrada = true;
    ajustarLineaServidor();
}

bool LoginPage::eventFilter(QObject *objeto, QEvent *event)
{
    if (objeto == m_tarjeta && event->type() == QEvent::Resize)
        ajustarLineaServidor();
    return QWidget::eventFilter(objeto, event);
}

void LoginPage::ajustarLineaServidor()
{
    // The host, cut with "…" to the card's width, the whole of it in the tool tip.
    const QString host = hostDe(m_estado.servidor());
    if (!m_mostrada) {
        // Not laid out yet: the card's width means nothing.
        m_lineaServidor->setText(sinMnemonicos(host));
        m_lineaServidor->setToolTip(QStringLiteral("Cambiar servidor"));
        return;
    }
    const QMargins m = m_tarjeta->contentsMargins() + m_tarjeta->layout()->contentsMargins();
    const int extra = m_lineaServidor->sizeHint().width()
        - m_lineaServidor->fontMetrics().horizontalAdvance(m_lineaServidor->text());
    const int ancho = std::max(0, m_tarjeta->width() - m.left() - m.right() - extra);
    const QString visible = m_lineaServidor->fontMetrics().elidedText(host, Qt::ElideRight, ancho);
    m_lineaServidor->setText(sinMnemonicos(visible));
    m_lineaServidor->setToolTip(visible == host ? QStringLiteral("Cambiar servidor") : host);
}

void LoginPage::ojoEnLaClave()
{
    // A real button at the field's end (not a line-edit action, whose button takes
    // no focus), so the keyboard reaches it between the password and the server.
    m_ojo = new QAction(this);
    m_ojo->setObjectName(QStringLiteral("verClave"));
    connect(m_ojo, &QAction::triggered, this, &LoginPage::alternarClave);
    m_botonOjo = new QToolButton(m_clave);
    m_botonOjo->setObjectName(QStringLiteral("botonVerClave"));
    m_botonOjo->setDefaultAction(m_ojo);
    m_botonOjo->setIconSize(QSize(kIconoOjo, kIconoOjo));
    m_botonOjo->setCursor(Qt::PointingHandCursor);
    // Reached by Tab; a click leaves the focus in the field, so typing goes on.
    m_botonOjo->setFocusPolicy(Qt::TabFocus);
    auto *fila = new QHBoxLayout(m_clave);
    fila->setContentsMargins(0, 0, 8, 0);
    fila->addStretch(1);
    fila->addWidget(m_botonOjo, 0, Qt::AlignVCenter);
    m_clave->setTextMargins(0, 0, kIconoOjo + 14, 0);
}

void LoginPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient degradado(rect().topLeft(), rect().bottomRight());
    degradado.setColorAt(0.0, qcolor(paleta::navy));
    degradado.setColorAt(0.5, qcolor(paleta::royalBlue));
    degradado.setColorAt(1.0, qcolor(paleta::accent));
    p.fillRect(rect(), degradado);
}

void LoginPage::reconstruir()
{
    const bool cargando = m_estado.cargando();

    // Password: hidden with an open eye, shown with a crossed-out eye.
    m_clave->setEchoMode(m_verClave ? QLineEdit::Normal : QLineEdit::Password);
    const QString ojo
        = m_verClave ? QStringLiteral("visibility_off") : QStringLiteral("visibility");
    m_ojo->setIcon(icono(ojo, paleta::muted, kIconoOjo));
    m_ojo->setProperty("icono", ojo);
    const QString ayudaOjo
        = m_verClave ? QStringLiteral("Ocultar contraseña") : QStringLiteral("Mostrar contraseña");
    m_ojo->setText(ayudaOjo);
    m_ojo->setToolTip(ayudaOjo);
    m_botonOjo->setAccessibleName(ayudaOjo);

    // Server: the field once asked for, else the host of the server in use.
    m_campoServidor->setVisible(m_editarServidor);
    m_lineaServidor->setVisible(!m_editarServidor);
    m_lineaServidor->setAccessibleName(QStringLiteral("Servidor: ") + hostDe(m_estado.servidor()));
    ajustarLineaServidor();

    const std::optional<QString> &error = m_estado.error();
    const bool nuevoError = error && (m_cajaError->isHidden() || m_mensajeError->text() != *error);
    m_cajaError->setVisible(error.has_value());
    m_mensajeError->setText(error.value_or(QString()));
    m_cajaError->setAccessibleName(error.value_or(QString()));
    if (nuevoError)
        anunciarAlerta(m_cajaError);

    m_entrar->setEnabled(!cargando);
    m_entrar->setText(cargando ? QString() : QStringLiteral("Entrar"));
    m_entrar->setAccessibleName(QStringLiteral("Entrar"));
    m_progreso->setVisible(cargando);

    QWidget *servidor = m_editarServidor ? static_cast<QWidget *>(m_servidor) : m_lineaServidor;
    setTabOrder(m_usuario, m_clave);
    setTabOrder(m_clave, m_botonOjo);
    setTabOrder(m_botonOjo, servidor);
    setTabOrder(servidor, m_entrar);
}

void LoginPage::alternarClave()
{
    m_verClave = !m_verClave;
    reconstruir();
}

void LoginPage::mostrarServidor()
{
    if (m_editarServidor)
        return;
    m_editarServidor = true;
    reconstruir();
    m_servidor->setFocus(Qt::OtherFocusReason);
}

void LoginPage::pedirEntrada()
{
    // The keys follow the button: no second sign-in while one runs.
    if (m_estado.cargando())
        return;
    lanzar(entrar(), "sign in");
}

QCoro::Task<> LoginPage::entrar()
{
    QPointer<LoginPage> vivo(this);
    AppState &estado = m_estado;

    // A changed server is normalised and notified before the request is built.
    if (m_editarServidor)
        estado.cambiarServidor(m_servidor->text());
    // The user name without surrounding blanks; the password exactly as typed.
    const QString usuario = m_usuario->text().trimmed();
    const QString clave = m_clave->text();
    // The server's answer decides on empty values.
    co_await estado.login(usuario, clave);
    // A failed attempt leaves the server field shown, so the address can be checked.
    if (!vivo)
        co_return;
    if (estado.error() && !m_editarServidor) {
        m_editarServidor = true;
        reconstruir();
    }
    // The focus goes to what is to be corrected: a missing user name, the server
    // when it could not be reached, else the password (selected, to type it again).
    if (estado.error()) {
        QLineEdit *corregir = m_clave;
        if (m_usuario->text().trimmed().isEmpty())
            corregir = m_usuario;
        else if (estado.loginSinServidor())
            corregir = m_servidor;
        corregir->setFocus(Qt::OtherFocusReason);
        corregir->selectAll();
    }
}

} // namespace corvana
