#include "marco_vista.h"

#include "barra_superior.h"
#include "capas.h"
#include "theme.h"

#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvana {

MarcoVista::MarcoVista(QWidget *parent)
    : QWidget(parent)
{
    setRol(this, rol::pagina);
    setAttribute(Qt::WA_StyledBackground);
    m_columna = new QVBoxLayout(this);
    m_columna->setContentsMargins(0, 0, 0, 0);
    m_columna->setSpacing(0);
}

MarcoVista::MarcoVista(const QString &titulo, const QString &subtitulo, QWidget *parent)
    : MarcoVista(parent)
{
    setBarra(new AppTopBar(titulo, subtitulo));
}

void MarcoVista::setBarra(AppTopBar *barra)
{
    if (m_barra) {
        reemplazar(*m_columna, m_barra, barra);
    } else {
        m_columna->insertWidget(0, barra);
    }
    m_barra = barra;
    m_barra->setSinConexion(m_sinConexion);
}

void MarcoVista::setSinConexion(bool sinConexion)
{
    m_sinConexion = sinConexion;
    if (m_barra)
        m_barra->setSinConexion(sinConexion);
}

QVBoxLayout *MarcoVista::columnaDesplazable(int espacio)
{
    auto *desplazable = new QScrollArea(this);
    desplazable->setFrameShape(QFrame::NoFrame);
    desplazable->setWidgetResizable(true);
    desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own (it would show no focus): the keys the focused card
    // control leaves unused (Page Up/Down, arrows) reach the area and scroll it, and
    // Tab scrolls the focused control into view.
    desplazable->setFocusPolicy(Qt::NoFocus);
    desplazable->viewport()->setFocusPolicy(Qt::NoFocus);
    setRol(desplazable, rol::transparente);
    auto *contenido = new QWidget;
    setRol(contenido, rol::transparente);
    auto *columna = new QVBoxLayout(contenido);
    // The same left edge as the top bar's content.
    columna->setContentsMargins(medidas::margenPagina, 24, medidas::margenPagina, 28);
    columna->setSpacing(espacio);
    desplazable->setWidget(contenido);
    setCuerpo(desplazable);
    return columna;
}

void MarcoVista::setCuerpo(QWidget *cuerpo)
{
    m_columna->addWidget(cuerpo, 1);
}

void MarcoVista::cadaSegundo(std::function<void()> tic)
{
    auto *segundero = new QTimer(this);
    segundero->setInterval(1000);
    connect(segundero, &QTimer::timeout, this, std::move(tic));
    segundero->start();
}

QString subtituloUsuario(
    const std::optional<Usuario> &usuario, std::optional<QString> Usuario::*detalle)
{
    if (!usuario)
        return {};
    const std::optional<QString> &texto = (*usuario).*detalle;
    return texto ? usuario->name + QStringLiteral(" · ") + *texto : usuario->name;
}

} // namespace corvana
