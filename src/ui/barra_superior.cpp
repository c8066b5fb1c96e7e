/*
 * Lays out the top bar as one row: brand mark, title over subtitle, offline label, note and
 * optional action. The offline label and the note start hidden, and their visibility is the state
 * itself: the getters read it back from the widgets, with no separate flag to keep in step.
 */
#include "barra_superior.h"

#include "config.h"
#include "iconos.h"
#include "insignias.h"
#include "textos.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvana {

AppTopBar::AppTopBar(
    const QString &titulo, const QString &subtitulo, PillButton *accion, QWidget *parent)
    : QFrame(parent)
    , m_accion(accion)
{
    // White, with its hairline along the bottom edge only (the application sheet).
    setObjectName(QStringLiteral("appTopBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(72);

    auto *fila = new QHBoxLayout(this);
    fila->setContentsMargins(medidas::margenPagina, 14, medidas::margenPagina, 14);
    fila->setSpacing(14);

    auto *marca = new QLabel;
    marca->setObjectName(QStringLiteral("topBarMarca"));
    // Rendered for the bar's pixel ratio at construction: 36 logical pixels become 72 real ones at
    // a ratio of 2.
    marca->setPixmap(marcaDeLaCasa(36, devicePixelRatioF()));
    marca->setFixedSize(36, 36);
    marca->setAccessibleName(QString(AppConfig::appName));
    fila->addWidget(marca, 0, Qt::AlignVCenter);

    auto *columna = new QVBoxLayout;
    columna->setSpacing(0);
    // Long names are cut with "…", never under the action.
    m_titulo = new TextoRecortado(titulo);
    m_titulo->setObjectName(QStringLiteral("topBarTitulo"));
    m_subtitulo = new TextoRecortado(subtitulo);
    m_subtitulo->setObjectName(QStringLiteral("topBarSubtitulo"));
    columna->addWidget(m_titulo);
    columna->addWidget(m_subtitulo);
    // The only cell with stretch: the titles take the spare width and give it up when a label or
    // the action needs room.
    fila->addLayout(columna, 1);

    m_sinConexion = textoPlano(QStringLiteral("Sin conexión"));
    m_sinConexion->setObjectName(QStringLiteral("sinConexion"));
    m_sinConexion->setAccessibleName(QStringLiteral("Sin conexión"));
    m_sinConexion->setVisible(false);
    fila->addWidget(m_sinConexion, 0, Qt::AlignVCenter);

    m_nota = textoPlano(QString(), rol::fuerte);
    m_nota->setObjectName(QStringLiteral("topBarNota"));
    m_nota->setVisible(false);
    fila->addWidget(m_nota, 0, Qt::AlignVCenter);

    if (m_accion) {
        // Reparenting makes the bar delete the action; a null action leaves the row ending at the
        // note.
        m_accion->setParent(this);
        fila->addWidget(m_accion, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
}

QString AppTopBar::titulo() const
{
    return m_titulo->text();
}

QString AppTopBar::subtitulo() const
{
    return m_subtitulo->text();
}

void AppTopBar::setSinConexion(bool sinConexion)
{
    m_sinConexion->setVisible(sinConexion);
}

bool AppTopBar::sinConexion() const
{
    // isHidden() tells what setVisible() asked for, so the answer holds even before the bar itself
    // is on screen, where isVisible() would be false.
    return !m_sinConexion->isHidden();
}

void AppTopBar::setNota(const QString &nota)
{
    m_nota->setText(nota);
    m_nota->setAccessibleName(nota);
    m_nota->setVisible(!nota.isEmpty());
    // A reader on the action hears why it matters now.
    if (m_accion)
        m_accion->setAccessibleDescription(nota);
}

QString AppTopBar::nota() const
{
    return m_nota->isHidden() ? QString() : m_nota->text();
}

} // namespace corvana
