#include "iconos.h"

#include "sistema_grafico.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>

namespace corvana {

Q_LOGGING_CATEGORY(lcIconos, "corvana.iconos")

namespace {

QString rutaIcono(const QString &nombre)
{
    return QStringLiteral(":/assets/icons/%1.svg").arg(nombre);
}

qreal escalaPantalla()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// What tells one drawn glyph from another.
struct ClaveIcono
{
    QString nombre;
    QRgb color;
    int pixeles;
    qreal escala;

    bool operator==(const ClaveIcono &otra) const = default;
};

size_t qHash(const ClaveIcono &clave, size_t semilla = 0)
{
    return qHashMulti(semilla, clave.nombre, clave.color, clave.pixeles, clave.escala);
}

// Never emptied: a glyph dropped here would be parsed again in the next paint.
QHash<ClaveIcono, QPixmap> &iconosDibujados()
{
    static QHash<ClaveIcono, QPixmap> dibujados;
    return dibujados;
}

QPixmap dibujarIcono(const QString &nombre, const QColor &color, int pixeles)
{
    const QString ruta = rutaIcono(nombre);
    if (!QFile::exists(ruta)) {
        qCWarning(lcIconos) << "missing icon" << nombre;
        return {};
    }
    QSvgRenderer svg(ruta);
    if (!svg.isValid()) {
        qCWarning(lcIconos) << "missing icon" << nombre;
        return {};
    }
    QPixmap pixmap(pixeles, pixeles);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, pixeles, pixeles));
    // The glyphs are drawn in black: keep their shape, take the tint's colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pixmap.rect(), color);
    return pixmap;
}

// Draws its SVG at whatever size is asked and keeps no image between requests. It
// names no sizes of its own: for such an icon the platform picks the sizes a window
// manager is offered (on X11, 16 to 128 pixels).
class MotorVectorial : public QIconEngine
{
public:
    explicit MotorVectorial(QString ruta)
        : m_ruta(std::move(ruta))
    { }

    void paint(QPainter *p, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        QSvgRenderer(m_ruta).render(p, rect);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode modo, QIcon::State estado) override
    {
        QImage imagen(size, QImage::Format_ARGB32_Premultiplied);
        imagen.fill(Qt::transparent);
        QPainter p(&imagen);
        p.setRenderHint(QPainter::Antialiasing);
        paint(&p, imagen.rect(), modo, estado);
        p.end();
        return QPixmap::fromImage(std::move(imagen));
    }

    QIconEngine *clone() const override { return new MotorVectorial(m_ruta); }
    QString key() const override { return QStringLiteral("corvana.vectorial"); }

private:
    QString m_ruta;
};

} // namespace

QPixmap imagenPng(const QString &ruta)
{
    QImageReader lector(ruta, "png");
    lector.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(lector.read());
}

QIcon iconoPrograma()
{
    if (sistema::iconoEnMapasDeBits())
        return QIcon(imagenPng(QStringLiteral(":/assets/icono.png")));
    return QIcon(new MotorVectorial(QStringLiteral(":/assets/icono.svg")));
}

QPixmap marcaDeLaCasa(int lado, qreal escala)
{
    if (escala <= 0)
        escala = escalaPantalla();
    QPixmap isotipo = imagenPng(QStringLiteral(":/assets/brand/isotipo.png"));
    if (isotipo.isNull())
        return {};
    isotipo
        = isotipo.scaled(QSize(lado, lado) * escala, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    isotipo.setDevicePixelRatio(escala);
    return isotipo;
}

QPixmap iconoPixmap(const QString &nombre, const QColor &color, int lado, qreal escala)
{
    if (escala <= 0)
        escala = escalaPantalla();
    const int pixeles = qMax(1, qRound(lado * escala));
    const ClaveIcono clave{nombre, color.rgba(), pixeles, escala};
    QHash<ClaveIcono, QPixmap> &dibujados = iconosDibujados();
    if (const auto hallado = dibujados.constFind(clave); hallado != dibujados.cend())
        return *hallado;
    QPixmap pixmap = dibujarIcono(nombre, color, pixeles);
    // A missing name is not kept: it warns on each request, as it always did.
    if (pixmap.isNull())
        return {};
    pixmap.setDevicePixelRatio(escala);
    dibujados.insert(clave, pixmap);
    return pixmap;
}

QIcon icono(const QString &nombre, const QColor &color, int lado)
{
    const QPixmap pixmap = iconoPixmap(nombre, color, lado);
    if (pixmap.isNull())
        return {};
    QIcon i;
    i.addPixmap(pixmap, QIcon::Normal);
    i.addPixmap(pixmap, QIcon::Active);
    i.addPixmap(pixmap, QIcon::Disabled);
    return i;
}

QIcon icono(const QString &nombre, Color color, int lado)
{
    return icono(nombre, qcolor(color), lado);
}

} // namespace corvana
