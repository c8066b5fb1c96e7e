// Renders the application icon into the hicolor sizes of the desktop icon theme:
//   corvana_iconos <icono.svg|icono.png> <salida> <nombre> <tamaño>...
// writes <salida>/<N>x<N>/apps/<nombre>.png for each size. A PNG source is scaled;
// an SVG source is drawn at each size, so small icons stay sharp.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "uso: %s <origen> <salida> <nombre> <tamaño>...\n", argv[0]);
        return 2;
    }
    // Drawing needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString origen = QString::fromLocal8Bit(argv[1]);
    const QString salida = QString::fromLocal8Bit(argv[2]);
    const QString nombre = QString::fromLocal8Bit(argv[3]);
    const bool vectorial = origen.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);

    QSvgRenderer svg;
    QImage png;
    if (vectorial ? !svg.load(origen) : !png.load(origen)) {
        std::fprintf(stderr, "no se pudo leer %s\n", argv[1]);
        return 1;
    }

    for (int i = 4; i < argc; ++i) {
        const int lado = QByteArray(argv[i]).toInt();
        if (lado <= 0) {
            std::fprintf(stderr, "tamaño no válido: %s\n", argv[i]);
            return 2;
        }
        QImage imagen(lado, lado, QImage::Format_ARGB32_Premultiplied);
        imagen.fill(Qt::transparent);
        if (vectorial) {
            QPainter pintor(&imagen);
            pintor.setRenderHint(QPainter::Antialiasing);
            svg.render(&pintor, QRectF(0, 0, lado, lado));
        } else {
            imagen = png.scaled(lado, lado, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        const QString carpeta = QStringLiteral("%1/%2x%2/apps").arg(salida).arg(lado);
        if (!QDir().mkpath(carpeta)
            || !imagen.save(QStringLiteral("%1/%2.png").arg(carpeta, nombre), "PNG")) {
            std::fprintf(stderr, "no se pudo escribir el icono de %d px\n", lado);
            return 1;
        }
    }
    return 0;
}
