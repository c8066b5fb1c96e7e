#include "barra_superior.h"
#include "iconos.h"
#include "insignias.h"
#include "sombra.h"
#include "textos.h"
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRawFont>
#include <QResource>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace corvana;

namespace {

// How far apart two images of one size are, per channel on 0..255: on average over
// every channel of every pixel, and at the worst one.
struct Distancia
{
    double media = 0;
    int peor = 0;
};

Distancia distancia(const QImage &a, const QImage &b)
{
    Distancia d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int canal : {qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                     qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))}) {
                d.media += canal;
                d.peor = std::max(d.peor, canal);
            }
        }
    }
    d.media /= 4.0 * a.width() * a.height();
    return d;
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { torvikTheme(*qApp); }

    void paleta_data()
    {
        QTest::addColumn<quint32>("valor");
        QTest::addColumn<quint32>("esperado");
        QTest::newRow("accent") << paleta::accent << 0xFF0089FFu;
        QTest::newRow("ink") << paleta::ink << 0xFF0F1F3Au;
        QTest::newRow("muted") << paleta::muted << 0xFF667586u;
        QTest::newRow("hairline") << paleta::hairline << 0xFFE3EBF5u;
        QTest::newRow("fieldBorder") << paleta::fieldBorder << 0xFFCFDBEBu;
        QTest::newRow("pageBackground") << paleta::pageBackground << 0xFFF4F7FBu;
        QTest::newRow("navy") << paleta::navy << 0xFF011B43u;
        QTest::newRow("royalBlue") << paleta::royalBlue << 0xFF0A3A8Cu;
        QTest::newRow("success") << paleta::success << 0xFF16A34Au;
        QTest::newRow("slate") << paleta::slate << 0xFF94A3B8u;
        QTest::newRow("danger") << paleta::danger << 0xFFE5484Du;
        QTest::newRow("warning") << paleta::warning << 0xFFF5A524u;
        QTest::newRow("white") << paleta::white << 0xFFFFFFFFu;
    }

    void paleta()
    {
        QFETCH(quint32, valor);
        QFETCH(quint32, esperado);
        QCOMPARE(valor, esperado);
        QCOMPARE(qcolor(valor).rgba(), esperado);
    }

    void conOpacidad_data()
    {
        QTest::addColumn<quint32>("color");
        QTest::addColumn<double>("porcentaje");
        QTest::addColumn<int>("alfa");
        QTest::newRow("8 %") << paleta::accent << 8.0 << 20;
        QTest::newRow("12 %") << paleta::slate << 12.0 << 31;
        QTest::newRow("35 %") << paleta::danger << 35.0 << 89;
        QTest::newRow("replaces, not multiplies") << 0x80112233u << 100.0 << 255;
        QTest::newRow("out of range is clamped") << paleta::ink << 150.0 << 255;
    }

    void conOpacidad()
    {
        QFETCH(quint32, color);
        QFETCH(double, porcentaje);
        QFETCH(int, alfa);
        const QColor c = corvana::conOpacidad(color, porcentaje);
        QCOMPARE(c.alpha(), alfa);
        QCOMPARE(c.rgb(), qcolor(color).rgb()); // red, green and blue unchanged
    }

    void fuentes_cargadasDesdeLosRecursos()
    {
        QCOMPARE(registrarFuentes(), 5); // Poppins in 4 weights and Michroma
        const QStringList familias = QFontDatabase::families();
        QVERIFY(familias.contains(QStringLiteral("Poppins")));
        QVERIFY(familias.contains(QStringLiteral("Michroma")));
        QCOMPARE(QFontInfo(qApp->font()).family(), QStringLiteral("Poppins"));
        QCOMPARE(QFontInfo(fuenteMichroma(12)).family(), QStringLiteral("Michroma"));
        // Every weight draws every letter the screens use from its own face, with no
        // fallback to a system font (split subsets of one face would do that).
        const QString muestra = QString::fromUtf8("Entra ñáéíóúÁÉÍÓÚ ·•—¿¡ 0123456789:");
        for (int w : {peso::regular, peso::medio, peso::seminegrita, peso::negrita}) {
            QTextLayout capa(muestra, fuentePoppins(14, w));
            capa.beginLayout();
            capa.createLine();
            capa.endLayout();
            for (const QGlyphRun &tramo : capa.glyphRuns()) {
                QCOMPARE(tramo.rawFont().familyName(), QStringLiteral("Poppins"));
                QCOMPARE(tramo.rawFont().weight(), w);
            }
        }
        QVERIFY(QFontDatabase::styles(QStringLiteral("Poppins")).size() >= 4);
        // Read in place: a compressed font would be unpacked into memory first.
        QCOMPARE(
            QResource(QStringLiteral(":/assets/fonts/Poppins-Regular.ttf")).compressionAlgorithm(),
            QResource::NoCompression);
    }

    void recursos_data()
    {
        QTest::addColumn<QString>("ruta");
        QTest::newRow("app icon") << ":/assets/icono.png";
        QTest::newRow("brand mark") << ":/assets/brand/isotipo.png";
        QTest::newRow("white logo") << ":/assets/brand/logo-torvik-blanco.png";
    }

    void recursos()
    {
        QFETCH(QString, ruta);
        QVERIFY(!QImage(ruta).isNull());
    }

    void iconos_data()
    {
        QTest::addColumn<QString>("nombre");
        for (const char *n : {"tune", "monitor_heart", "info", "computer", "logout", "refresh",
                 "more_time", "check", "check_circle", "visibility", "visibility_off", "person",
                 "lock", "dns", "shield", "schedule", "timer", "system_update_alt", "help", "error",
                 "keyboard_arrow_down", "keyboard_arrow_up"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }

    void iconos()
    {
        QFETCH(QString, nombre);
        const QPixmap p = iconoPixmap(nombre, qcolor(paleta::accent), 20, 2);
        QVERIFY(!p.isNull());
        QCOMPARE(p.size(), QSize(40, 40));
        QCOMPARE(p.devicePixelRatio(), 2.0);
    }

    // A glyph is drawn once for each name, colour, size and pixel ratio, and given
    // again after that: painted controls ask for theirs on every paint. What is given
    // again is the glyph asked for, in its own tint.
    void iconoPixmap_seDibujaUnaVez()
    {
        const QString nombre = QStringLiteral("refresh");
        const QColor azul = qcolor(paleta::accent);
        const QColor verde = qcolor(paleta::success);
        const QPixmap primero = iconoPixmap(nombre, azul, 18, 1);
        QCOMPARE(iconoPixmap(nombre, azul, 18, 1).cacheKey(), primero.cacheKey());

        const QPixmap otroTinte = iconoPixmap(nombre, verde, 18, 1);
        const QPixmap otroLado = iconoPixmap(nombre, azul, 20, 1);
        const QPixmap otraEscala = iconoPixmap(nombre, azul, 18, 2);
        const QPixmap otroNombre = iconoPixmap(QStringLiteral("timer"), azul, 18, 1);
        for (const QPixmap &otro : {otroTinte, otroLado, otraEscala, otroNombre})
            QVERIFY(otro.cacheKey() != primero.cacheKey());
        QCOMPARE(otroLado.width(), 20);
        QCOMPARE(otraEscala.width(), 36);
        QVERIFY(otroNombre.toImage() != primero.toImage());

        // Every opaque pixel in the tint it was asked for.
        auto tintes = [](const QPixmap &p) {
            QSet<QRgb> vistos;
            const QImage imagen = p.toImage();
            for (int y = 0; y < imagen.height(); ++y)
                for (int x = 0; x < imagen.width(); ++x)
                    if (qAlpha(imagen.pixel(x, y)) == 255)
                        vistos.insert(imagen.pixel(x, y));
            return vistos;
        };
        QCOMPARE(tintes(primero), QSet<QRgb>{azul.rgba()});
        QCOMPARE(tintes(otroTinte), QSet<QRgb>{verde.rgba()});
    }

    // Drawn for the screen's pixels: at 2x (QT_SCALE_FACTOR=2) and with 1.5x text
    // (QT_FONT_DPI=144), which Qt turns into a device pixel ratio, the brand mark in
    // the top bar and the icons of a pill are as sharp as at 1x. The same suite runs
    // under those settings too (ctest theme_2x, theme_texto_1_5x).
    void nitidezEnPantalla_data()
    {
        QTest::addColumn<QString>("que");
        QTest::newRow("brand mark of the top bar") << "marca";
        QTest::newRow("tinted icon") << "icono";
    }

    void nitidezEnPantalla()
    {
        QFETCH(QString, que);
        const qreal escala = qApp->devicePixelRatio();
        QPixmap p;
        int lado = 0;
        if (que == QLatin1String("marca")) {
            AppTopBar barra(QStringLiteral("T"), QStringLiteral("S"));
            p = barra.findChild<QLabel *>(QStringLiteral("topBarMarca"))->pixmap();
            lado = 36;
        } else {
            p = iconoPixmap(QStringLiteral("refresh"), qcolor(paleta::accent), 18);
            lado = 18;
        }
        QVERIFY(!p.isNull());
        QCOMPARE(p.devicePixelRatio(), escala);
        QCOMPARE(p.width(), qRound(lado * escala));
    }

    // The window icon is drawn from the vector source the PNG was made from: both
    // must stay the same picture at every size a window manager asks for.
    void iconoPrograma_comoSuPng_data()
    {
        QTest::addColumn<int>("lado");
        QTest::newRow("16") << 16;
        QTest::newRow("64") << 64;
        QTest::newRow("256") << 256;
    }

    void iconoPrograma_comoSuPng()
    {
        QFETCH(int, lado);
        const QIcon programa = iconoPrograma();
        const QImage vectorial
            = programa.pixmap(QSize(lado, lado)).toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!vectorial.isNull());
        const QImage png
            = imagenPng(QStringLiteral(":/assets/icono.png"))
                  .toImage()
                  .scaled(vectorial.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32);
        const double diferencia = distancia(vectorial, png).media;
        QVERIFY2(diferencia < 6, qPrintable(QString::number(diferencia)));
    }

    // The card's shadow is worked out pixel by pixel: it must look as its layers
    // would, painted one over the other in sixteen bits a channel, all round the card
    // also when the card's own parent is no larger than the card.
    void sombra_comoSusCapasPintadas_data()
    {
        QTest::addColumn<bool>("enColumna");
        QTest::newRow("card on the background") << false;
        QTest::newRow("card in a column its own size") << true;
    }

    void sombra_comoSusCapasPintadas()
    {
        QFETCH(bool, enColumna);
        const QColor color = corvana::conOpacidad(paleta::navy, 18);
        const int alcance = 40;
        const int radio = 14;
        const QPoint desplazamiento(0, 12);
        const QRect lugar(70, 50, 180, 130);
        QWidget fondo;
        fondo.resize(320, 260);
        QWidget columna(&fondo);
        columna.setGeometry(lugar);
        QWidget tarjeta(enColumna ? &columna : &fondo);
        tarjeta.setGeometry(enColumna ? QRect(QPoint(0, 0), lugar.size()) : lugar);
        for (QWidget *w : {&fondo, &tarjeta}) {
            w->setAutoFillBackground(true);
            QPalette blanco = w->palette();
            blanco.setColor(QPalette::Window, Qt::white);
            w->setPalette(blanco);
        }
        new Sombra(&tarjeta, &fondo, color, alcance, desplazamiento, radio);
        fondo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fondo));
        const QImage pintada = fondo.grab().toImage().convertToFormat(QImage::Format_RGB32);

        // At the screen's scale, as the grab is.
        QImage esperada(pintada.size(), QImage::Format_RGBA64_Premultiplied);
        esperada.setDevicePixelRatio(pintada.devicePixelRatio());
        esperada.fill(Qt::white);
        {
            QPainter p(&esperada);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            const int capas = alcance / 2;
            QColor capa = color;
            capa.setAlphaF(color.alphaF() / capas);
            p.setBrush(capa);
            const QRectF base = QRectF(lugar).translated(desplazamiento);
            for (int i = capas; i >= 1; --i)
                p.drawRoundedRect(base.adjusted(-i, -i, i, i), radio + i, radio + i);
            p.fillRect(lugar, Qt::white);
        }
        const QImage referencia = esperada.convertToFormat(QImage::Format_RGB32);
        // Both opaque: the worst channel is a colour's.
        const int peor = distancia(pintada, referencia).peor;
        QVERIFY2(peor <= 2, qPrintable(QString::number(peor)));
        // And there is a shadow: under the card's lower edge it is darkest.
        const qreal escala = pintada.devicePixelRatio();
        QVERIFY(qBlue(pintada.pixel(QPointF(160, lugar.bottom() + 4).toPoint() * escala)) < 235);
    }

    void iconoDesconocido_noFalla()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("missing icon")));
        QVERIFY(icono(QStringLiteral("no-existe"), paleta::accent).isNull());
    }

    void appTopBar_data()
    {
        QTest::addColumn<bool>("conAccion");
        QTest::newRow("without action") << false;
        QTest::newRow("with action") << true;
    }

    void appTopBar()
    {
        QFETCH(bool, conAccion);
        auto *pill = conAccion
            ? new PillButton(QStringLiteral("refresh"), QStringLiteral("Actualizar"))
            : nullptr;
        AppTopBar barra(QStringLiteral("Panel en vivo"), QStringLiteral("<i>Ana</i> · Jefa"), pill);
        QCOMPARE(barra.titulo(), QStringLiteral("Panel en vivo"));
        QCOMPARE(barra.subtitulo(), QStringLiteral("<i>Ana</i> · Jefa"));
        QCOMPARE(barra.findChildren<PillButton *>().size(), conAccion ? 1 : 0);
        QCOMPARE(barra.accion(), pill);
        for (QLabel *l : barra.findChildren<QLabel *>())
            if (!l->text().isEmpty())
                QCOMPARE(l->textFormat(), Qt::PlainText);
        if (pill) {
            barra.resize(800, 72);
            barra.show();
            QSignalSpy pulsado(pill, &PillButton::pulsado);
            QTest::mouseClick(
                pill, Qt::LeftButton, {}, QPoint(4, pill->height() / 2)); // anywhere on the pill
            QCOMPARE(pulsado.size(), 1);
            QCOMPARE(pill->accessibleName(), QStringLiteral("Actualizar"));
            QCOMPARE(pill->color(), paleta::accent);
        }
    }

    // Focusing a text field turns its border from 1 px fieldBorder into a thicker
    // accent one (style sheets take whole pixels: 2 px).
    void campoDeTexto_bordeAlEnfocar()
    {
        QWidget ventana;
        auto *capa = new QVBoxLayout(&ventana);
        auto *campo = new QLineEdit;
        auto *otro = new QLineEdit;
        capa->addWidget(campo);
        capa->addWidget(otro);
        ventana.show();
        QVERIFY(QTest::qWaitForWindowActive(&ventana));
        otro->setFocus();
        QTRY_VERIFY(otro->hasFocus());
        auto borde = [campo](int x) {
            return campo->grab().toImage().pixelColor(x, campo->height() / 2).rgba();
        };
        QCOMPARE(borde(0), paleta::fieldBorder);
        QCOMPARE(borde(1), paleta::white);

        campo->setFocus();
        QTRY_VERIFY(campo->hasFocus());
        QCOMPARE(borde(0), paleta::accent);
        QCOMPARE(borde(1), paleta::accent);
        QCOMPARE(borde(2), paleta::white);
    }

    // A cut text offers the whole text as its tool tip, shown as written even when
    // it looks like markup.
    void textoRecortado_ayudaComoTextoPlano_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::newRow("markup") << "<b>Ana</b> María de los Ángeles Fernández <i>de Córdoba</i>";
        QTest::newRow("entity and ampersand") << "Ana &amp; Luis & compañía de soporte técnico";
        QTest::newRow("plain") << "Ana María de los Ángeles Fernández de Córdoba y Montenegro";
    }

    void textoRecortado_ayudaComoTextoPlano()
    {
        QFETCH(QString, texto);
        TextoRecortado etiqueta(texto);
        etiqueta.resize(80, 20);
        etiqueta.show();
        QVERIFY(etiqueta.textoVisible() != texto);
        QTextDocument mostrado;
        if (Qt::mightBeRichText(etiqueta.toolTip()))
            mostrado.setHtml(etiqueta.toolTip());
        else
            mostrado.setPlainText(etiqueta.toolTip());
        QCOMPARE(mostrado.toPlainText(), texto);
        QCOMPARE(etiqueta.accessibleName(), texto);

        etiqueta.resize(2000, 20); // not cut: no tool tip
        QCOMPARE(etiqueta.textoVisible(), texto);
        QVERIFY(etiqueta.toolTip().isEmpty());
    }

    void estadoBadge_tanAnchoComoSuContenido()
    {
        EstadoBadge corto(QStringLiteral("Pausa"), paleta::slate);
        EstadoBadge largo(QStringLiteral("Capacitación externa"), 0xFF22AA55);
        QVERIFY(largo.sizeHint().width() > corto.sizeHint().width());
        QCOMPARE(corto.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(corto.accessibleName(), QStringLiteral("Pausa"));
        QCOMPARE(largo.color(), 0xFF22AA55u);
    }

    // Its digits are measured once per font: a new font, also one from the style
    // sheet, is measured again, and every digit keeps one width in it.
    void textoTabular_sigueASuFuente()
    {
        QWidget marco;
        auto *reloj = new TextoTabular(QStringLiteral("01:17:41"), &marco);
        reloj->setFont(fuentePoppins(14));
        marco.show();
        QVERIFY(QTest::qWaitForWindowExposed(&marco));
        reloj->repaint();
        const int antes = reloj->anchoDe(QStringLiteral("00:00:00"));
        const int altoAntes = reloj->sizeHint().height();

        marco.setStyleSheet(QStringLiteral("font-size: 28px;"));
        const int despues = reloj->anchoDe(QStringLiteral("00:00:00"));
        QVERIFY2(despues > antes * 3 / 2,
            qPrintable(QStringLiteral("%1 -> %2").arg(antes).arg(despues)));
        QCOMPARE(reloj->anchoDe(QStringLiteral("11:11:11")), despues);
        QCOMPARE(reloj->sizeHint().width(), reloj->anchoDe(reloj->text()));
        QVERIFY(reloj->sizeHint().height() > altoAntes);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
