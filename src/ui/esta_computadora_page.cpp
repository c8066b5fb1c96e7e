/*
 * Builds a read-only card with two rows, the installed version and the server address, and keeps
 * both current. The constructor creates the rows, fills them once and starts an asynchronous
 * version query. Its answer and each change signal from AppState end in the same refresh, which
 * rewrites both values from m_version and m_estado.
 */
#include "esta_computadora_page.h"

#include "actualizador.h"
#include "app_state.h"
#include "capas.h"
#include "iconos.h"
#include "tarea.h"
#include "textos.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace corvana {

namespace {

// One row of the card: icon, title, and the value below it (one line, a long
// server address cut with "…" and whole in the tool tip).
TextoRecortado *fila(
    QVBoxLayout *columna, const QString &icono, const QString &titulo, QWidget *padre)
{
    auto *linea = new QHBoxLayout;
    linea->setContentsMargins(20, 16, 20, 16);
    linea->setSpacing(14);
    auto *imagen = new QLabel(padre);
    imagen->setPixmap(iconoPixmap(icono, qcolor(paleta::accent), 22));
    // Logical pixels: at a screen scale of 2 the pixmap holds 44 by 44 pixels and still fills this
    // 22 by 22 label.
    imagen->setFixedSize(22, 22);
    linea->addWidget(imagen, 0, Qt::AlignTop);
    auto *textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(textoPlano(titulo, rol::fuerte, padre));
    auto *valor = new TextoRecortado(QString(), rol::subtitulo, padre);
    textos->addWidget(valor);
    linea->addLayout(textos, 1);
    columna->addLayout(linea);
    return valor;
}

} // namespace

ComputadoraVista::ComputadoraVista(AppState &estado, QWidget *parent)
    : MarcoVista(QStringLiteral("Esta computadora"),
        QStringLiteral("Arranque, versión y registros de la app."), parent)
    , m_estado(estado)
{
    QVBoxLayout *cuerpo = columnaDesplazable();

    // bloque: the two rows in one card.
    QFrame *marco = tarjeta();
    auto *filas = new QVBoxLayout(marco);
    filas->setContentsMargins(0, 4, 0, 4);
    filas->setSpacing(0);
    m_textoVersion
        = fila(filas, QStringLiteral("info"), QStringLiteral("Versión instalada"), marco);
    filas->addWidget(separador(Qt::Horizontal, marco));
    m_textoServidor = fila(filas, QStringLiteral("dns"), QStringLiteral("Servidor"), marco);
    cuerpo->addWidget(marco);
    cuerpo->addStretch(1);

    // Connected only once both rows exist, because reconstruir uses their pointers unchecked.
    connect(&m_estado, &AppState::cambiado, this, &ComputadoraVista::reconstruir);
    reconstruir();
    lanzar(cargarVersion(), "read the installed version");
}

QCoro::Task<> ComputadoraVista::cargarVersion()
{
    // The page may be destroyed while the query is pending, so no member is touched after the wait
    // unless this pointer still holds.
    QPointer<ComputadoraVista> yo(this);
    const QString version = co_await Actualizador::versionActual();
    if (yo)
        yo->setVersion(version);
}

// A value set while cargarVersion is still waiting is replaced when its answer arrives.
void ComputadoraVista::setVersion(const QString &version)
{
    m_version = version;
    reconstruir();
}

void ComputadoraVista::reconstruir()
{
    // Until a version is set, m_version is empty and the row shows the name alone.
    m_textoVersion->setTexto(QStringLiteral("Corvana Ruviroda ") + m_version);
    m_textoServidor->setTexto(m_estado.servidor());
}

} // namespace corvana
