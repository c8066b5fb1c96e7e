/*
 * Fills three cards, product, manual and news, from two independent queries: the installed version
 * and the published data. The constructor first draws the cards with what is known, then starts
 * both queries, which may finish in any order. Each result is stored and the affected parts are
 * redrawn from m_version and m_datos, so the outcome does not depend on which came first, except
 * for which version row starts open. Redrawing empties a card's content layout and leaves its
 * heading in place.
 */
#include "acerca_page.h"

#include "acerca_filas.h"
#include "actualizador.h"
#include "app_state.h"
#include "capas.h"
#include "iconos.h"
#include "progreso.h"
#include "tarea.h"
#include "textos.h"
#include "theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace corvana {

namespace {

const QString nombrePorDefecto = QStringLiteral("Corvana Ruviroda");

void vaciar(QLayout *capa)
{
    // Deleting a layout does not delete the widgets it arranges, so nested layouts are emptied
    // first. For those the item is the layout itself, and the last line frees it.
    while (QLayoutItem *elemento = capa->takeAt(0)) {
        if (QWidget *w = elemento->widget())
            delete w;
        else if (QLayout *hijo = elemento->layout())
            vaciar(hijo);
        delete elemento;
    }
}

// A card whose heading is the title in capitals, followed by the contents.
QVBoxLayout *bloque(
    const QString &titulo, QVBoxLayout *columna, TextoRecortado **encabezado = nullptr)
{
    QFrame *marco = tarjeta();
    auto *dentro = new QVBoxLayout(marco);
    dentro->setContentsMargins(22, 20, 22, 20);
    dentro->setSpacing(12);
    auto *cabeza = new TextoRecortado(titulo.toUpper(), rol::encabezado, marco);
    dentro->addWidget(cabeza);
    auto *contenido = new QVBoxLayout;
    contenido->setSpacing(6);
    dentro->addLayout(contenido);
    columna->addWidget(marco);
    if (encabezado)
        *encabezado = cabeza;
    // Only the inner layout is handed out, so that emptying it spares the heading. The frame is
    // still reachable through its parentWidget().
    return contenido;
}

QPixmap iconoApp(int lado)
{
    // At least 2x, so it stays sharp wherever the window moves.
    const qreal escala = std::max<qreal>(2, qApp->devicePixelRatio());
    QPixmap original = imagenPng(QStringLiteral(":/assets/icono.png"));
    // The pixmap is allocated in physical pixels and painted in logical ones: a side of 50 on a 1x
    // screen gives 100x100 pixels, while the drawing below still uses 50.
    QPixmap redondo(int(lado * escala), int(lado * escala));
    redondo.setDevicePixelRatio(escala);
    redondo.fill(Qt::transparent);
    QPainter p(&redondo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(0, 0, lado, lado), 12, 12);
    p.setClipPath(forma);
    // Without the image, a plain rounded square in the accent colour takes its place.
    if (!original.isNull())
        p.drawPixmap(QRect(0, 0, lado, lado), original);
    else
        p.fillPath(forma, qcolor(paleta::accent));
    return redondo;
}

} // namespace

AcercaVista::AcercaVista(AppState &estado, QWidget *parent)
    : MarcoVista(QStringLiteral("Acerca de"),
        QStringLiteral("Qué es Corvana Ruviroda, cómo se usa y qué trae cada versión."), parent)
    , m_estado(estado)
{
    QVBoxLayout *tarjetas = columnaDesplazable(18);
    m_producto = bloque(nombrePorDefecto, tarjetas, &m_encabezadoProducto);
    m_manual = bloque(QStringLiteral("Manual de uso"), tarjetas);
    m_novedades = bloque(QStringLiteral("Novedades"), tarjetas);
    tarjetas->addStretch(1);

    // Must come before the queries start: a task runs at once up to its first suspension, and one
    // that finishes without waiting would call the setters from inside this constructor.
    reconstruirProducto();
    reconstruirManual();
    reconstruirNovedades();

    lanzar(cargarVersion(), "read the installed version");
    lanzar(cargar(), "load the news");
}

AcercaVista::~AcercaVista() = default;

QCoro::Task<> AcercaVista::cargarVersion()
{
    // The screen may be closed during the wait. After co_await, members may be reached only
    // through this pointer, once it has been checked.
    QPointer<AcercaVista> yo(this);
    const QString version = co_await Actualizador::versionActual();
    if (yo)
        yo->setVersion(version);
}

QCoro::Task<> AcercaVista::cargar()
{
    QPointer<AcercaVista> yo(this);
    Novedades datos;
    try {
        // m_estado is read before the wait, while the view surely exists.
        datos = co_await m_estado.novedades();
    } catch (...) {
        // No message, log line or retry: the screen shows what it has until the user
        // opens it again, without a progress indicator that would turn for ever.
        if (yo)
            yo->sinRespuesta();
        co_return;
    }
    if (!yo)
        co_return;
    yo->setDatos(datos);
}

void AcercaVista::sinRespuesta()
{
    // Data that has already been delivered stays on screen; a failure does not remove it.
    if (m_datos)
        return;
    // Removes the progress indicator. The product card stays, with the default name and the
    // version.
    vaciar(m_novedades);
    if (QWidget *tarjetaManual = m_manual->parentWidget())
        tarjetaManual->setVisible(false);
    if (QWidget *tarjetaNovedades = m_novedades->parentWidget())
        tarjetaNovedades->setVisible(false);
}

void AcercaVista::setVersion(const QString &version)
{
    m_version = version;
    reconstruirProducto();
    // The news rows are marked in place and not rebuilt, so that those the user opened or closed
    // stay as they are.
    marcarVersiones();
}

void AcercaVista::setDatos(const Novedades &datos)
{
    // Stored first, because the three rebuilds read it. They create the rows anew, so pointers
    // obtained earlier from filasManual or filasVersion are no longer valid.
    m_datos = datos;
    reconstruirProducto();
    reconstruirManual();
    reconstruirNovedades();
}

void AcercaVista::reconstruirProducto()
{
    vaciar(m_producto);
    const Novedades::Acerca acerca = m_datos ? m_datos->acercaDe : Novedades::Acerca();
    const QString nombre = acerca.nombre.value_or(nombrePorDefecto);
    // The heading lies outside the emptied layout and is updated separately; the published name
    // may differ from the default one.
    m_encabezadoProducto->setTexto(nombre.toUpper());

    auto *fila = new QHBoxLayout;
    fila->setSpacing(16);
    auto *icono = new QLabel;
    icono->setPixmap(iconoApp(50));
    icono->setFixedSize(50, 50);
    fila->addWidget(icono, 0, Qt::AlignTop);

    auto *columna = new QVBoxLayout;
    columna->setSpacing(6);
    columna->addWidget(new TextoRecortado(nombre, rol::tituloTarjeta));
    // Until the version query answers, m_version is empty and the line shows no number.
    columna->addWidget(new TextoRecortado(
        QStringLiteral("Versión ") + m_version + QStringLiteral("  ·  Windows"), rol::secundario));
    if (const auto &parrafo = acerca.paraQueSirve) {
        auto *etiqueta = textoPlano(*parrafo, rol::texto);
        etiqueta->setWordWrap(true);
        columna->addSpacing(4);
        columna->addWidget(etiqueta);
    }
    for (const QString &punto : acerca.puntos) {
        auto *linea = new QHBoxLayout;
        linea->setSpacing(8);
        auto *marca = new QLabel;
        marca->setPixmap(iconoPixmap(QStringLiteral("check"), qcolor(paleta::success), 18));
        marca->setFixedSize(18, 18);
        auto *etiqueta = textoPlano(punto, rol::texto);
        etiqueta->setWordWrap(true);
        linea->addWidget(marca, 0, Qt::AlignTop);
        linea->addWidget(etiqueta, 1);
        columna->addLayout(linea);
    }
    if (const auto &autor = acerca.hechoPor) {
        columna->addSpacing(4);
        columna->addWidget(textoPlano(QStringLiteral("Hecho por ") + *autor, rol::secundario));
    }
    fila->addLayout(columna, 1);
    m_producto->addLayout(fila);
}

void AcercaVista::reconstruirManual()
{
    vaciar(m_manual);
    // The rows have just been deleted, so the list must not keep their pointers.
    m_filasManual.clear();
    if (!m_datos)
        return;
    for (const Novedades::EntradaManual &entrada : m_datos->manual) {
        auto *fila = new FilaManual(entrada.icono, entrada.titulo, entrada.pasos);
        m_manual->addWidget(fila);
        m_filasManual.append(fila);
    }
}

void AcercaVista::reconstruirNovedades()
{
    vaciar(m_novedades);
    m_filasVersion.clear();
    m_versiones.clear();
    // No data yet and an empty list are different cases: the first shows the progress indicator,
    // the second a sentence.
    if (!m_datos) {
        m_novedades->addWidget(new Progreso(32), 0, Qt::AlignHCenter);
        return;
    }
    const QList<Novedades::Version> &versiones = m_datos->versiones;
    if (versiones.isEmpty()) {
        m_novedades->addWidget(
            textoPlano(QStringLiteral("Todavía no hay novedades publicadas."), rol::subtitulo));
        return;
    }
    for (int j = 0; j < versiones.size(); ++j) {
        const Novedades::Version &entrada = versiones[j];
        // With "2.1" installed and rows "2.2" and "2.1", the second one opens. While the version
        // is unknown the first opens, and a version arriving later moves only the mark. A known
        // version that matches no row leaves them all closed.
        const bool actual = esActual(entrada.v);
        auto *fila = new FilaVersion(
            entrada.v.value_or(QString()), entrada.fecha, entrada.cambios, actual);
        // Decided once, when the row first appears; later only clicks change it.
        fila->setExpandida(m_version.isEmpty() ? j == 0 : actual);
        m_novedades->addWidget(fila);
        m_filasVersion.append(fila);
        // Kept at the same index as the row, because marcarVersiones pairs both lists by position.
        // An entry without "v" is stored empty and never counts as current.
        m_versiones.append(entrada.v);
    }
}

bool AcercaVista::esActual(const std::optional<QString> &v) const
{
    // Compared as text; while the installed version is unknown no row is the current one.
    return v && !m_version.isEmpty() && *v == m_version;
}

void AcercaVista::marcarVersiones()
{
    // Rows whose mark does not change return at once from setActual. Before the data arrives the
    // list is empty and nothing happens.
    for (int j = 0; j < m_filasVersion.size(); ++j)
        m_filasVersion[j]->setActual(esActual(m_versiones[j]));
}

} // namespace corvana
