// Renders the application icon into the hicolor sizes of the desktop icon theme:
//   corvana_iconos <icono.svg|icono.png> <salida> <nombre> <tamaño>...
// writes <salida>/<N>x<N>/apps/<nombre>.png for each size; or into the icon file of
// a macOS bundle:
//   corvana_iconos --icns <icono.svg|icono.png> <salida.icns>
// A PNG source is scaled; an SVG source is drawn at each size, so small icons stay
// sharp.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {

// The icon drawn at one size.
QImage dibujar(QSvgRenderer &svg, const QImage &png, bool vectorial, int lado)
{
    QImage imagen(lado, lado, QImage::Format_ARGB32_Premultiplied);
    imagen.fill(Qt::transparent);
    if (vectorial) {
        QPainter pintor(&imagen);
        pintor.setRenderHint(QPainter::Antialiasing);
        svg.render(&pintor, QRectF(0, 0, lado, lado));
    } else {
        imagen = png.scaled(lado, lado, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return imagen;
}

void agregarUint32(QByteArray &datos, quint32 valor)
{
    const quint32 bigEndian = qToBigEndian(valor);
    datos.append(reinterpret_cast<const char *>(&bigEndian), sizeof(bigEndian));
}

// An .icns file: the "icns" header, then one element per size, each a four-letter
// type, its length and a PNG image (the form macOS reads since 10.7).
bool escribirIcns(QSvgRenderer &svg, const QImage &png, bool vectorial, const QString &salida)
{
    struct Elemento
    {
        const char *tipo;
        int lado;
    };
    // The standard set of an application icon: 16 to 512 points, at 1x and 2x.
    const Elemento elementos[] = {{"icp4", 16}, {"ic11", 32}, {"icp5", 32}, {"ic12", 64},
        {"ic07", 128}, {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
    QByteArray cuerpo;
    for (const Elemento &elemento : elementos) {
        QByteArray imagen;
        QBuffer buffer(&imagen);
        buffer.open(QIODevice::WriteOnly);
        if (!dibujar(svg, png, vectorial, elemento.lado).save(&buffer, "PNG"))
            return false;
        cuerpo.append(elemento.tipo, 4);
        agregarUint32(cuerpo, quint32(8 + imagen.size()));
        cuerpo.append(imagen);
    }
    QByteArray archivo("icns");
    agregarUint32(archivo, quint32(8 + cuerpo.size()));
    archivo.append(cuerpo);
    QSaveFile destino(salida);
    return destino.open(QIODevice::WriteOnly) && destino.write(archivo) == archivo.size()
        && destino.commit();
}

} // namespace

int main(int argc, char **argv)
{
    const bool icns = argc == 4 && QByteArray(argv[1]) == "--icns";
    if (argc < 5 && !icns) {
        std::fprintf(stderr,
            "uso: %s <origen> <salida> <nombre> <tamaño>...\n"
            "     %s --icns <origen> <salida.icns>\n",
            argv[0], argv[0]);
        return 2;
    }
    // Drawing needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString origen = QString::fromLocal8Bit(argv[icns ? 2 : 1]);
    const bool vectorial = origen.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);

    QSvgRenderer svg;
    QImage png;
    if (vectorial ? !svg.load(origen) : !png.load(origen)) {
        std::fprintf(stderr, "no se pudo leer %s\n", qPrintable(origen));
        return 1;
    }

    if (icns) {
        if (!escribirIcns(svg, png, vectorial, QString::fromLocal8Bit(argv[3]))) {
            std::fprintf(stderr, "no se pudo escribir %s\n", argv[3]);
            return 1;
        }
        return 0;
    }

    const QString salida = QString::fromLocal8Bit(argv[2]);
    const QString nombre = QString::fromLocal8Bit(argv[3]);

    for (int i = 4; i < argc; ++i) {
        const int lado = QByteArray(argv[i]).toInt();
        if (lado <= 0) {
            std::fprintf(stderr, "tamaño no válido: %s\n", argv[i]);
            return 2;
        }
        const QImage imagen = dibujar(svg, png, vectorial, lado);
        const QString carpeta = QStringLiteral("%1/%2x%2/apps").arg(salida).arg(lado);
        if (!QDir().mkpath(carpeta)
            || !imagen.save(QStringLiteral("%1/%2.png").arg(carpeta, nombre), "PNG")) {
            std::fprintf(stderr, "no se pudo escribir el icono de %d px\n", lado);
            return 1;
        }
    }
    return 0;
}
