// The about screen: what it shows for each shape of the server's answer, the
// initial expansion and marking of versions in both arrival orders, and answers
// that come late or never.
#include "acerca_filas.h"
#include "acerca_page.h"
#include "barra_superior.h"
#include "corvana_version.h"
#include "estilo_prueba.h"
#include "pantalla_prueba.h"
#include "progreso.h"
#include "textos.h"

#include <QScrollArea>
#include <QScrollBar>
#include <nlohmann/json.hpp>

using namespace corvana;
using corvana::test::Reply;
using corvana::test::textosVisibles;

namespace {

const QString instalada = QStringLiteral(CORVANA_VERSION);

// Three releases; the third one is the installed version.
QByteArray tresVersiones()
{
    return R"({"versiones":[)"
           R"({"v":"9.9.9","fecha":"2026-03-01","cambios":["a","b"]},)"
           R"({"v":"9.9.8","fecha":"2026-02-01","cambios":["c"]},)"
           R"({"v":")"
        + instalada.toUtf8() + R"(","fecha":"2026-01-01","cambios":[]}]})";
}

// `n` releases, none of them the installed version, each with one change.
QByteArray versiones(int n)
{
    QByteArray r = R"({"versiones":[)";
    for (int i = 0; i < n; ++i)
        r += QByteArray(i ? "," : "") + R"({"v":"0.0.)" + QByteArray::number(i)
            + R"(","fecha":"2020-01-01","cambios":["a"]})";
    return r + "]}";
}

// The colour the application sheet gives to the title of `fila`.
QRgb colorDelTitulo(FilaVersion *fila)
{
    for (QLabel *l : fila->cabecera()->findChildren<QLabel *>()) {
        if (l->text() == fila->titulo()) {
            l->ensurePolished();
            return l->palette().color(QPalette::WindowText).rgba();
        }
    }
    return 0;
}

// The news answer in `texto` (a JSON object), as the screen receives it.
Novedades novedades(const char *texto)
{
    return Novedades::fromJson(Json::parse(texto)).value();
}

} // namespace

class TestAcercaPage : public corvana::test::PruebaPantalla
{
    Q_OBJECT

private:
    // A screen whose news request gets `respuesta`.
    std::unique_ptr<AcercaVista> abrir(Reply respuesta)
    {
        m_servidor->route("GET", "/api/v1/app/novedades", std::move(respuesta));
        auto vista = std::make_unique<AcercaVista>(*m_estado);
        mostrar(vista.get());
        return vista;
    }

    // Waits until the news request of an earlier opening has been answered and
    // handled: a second one, sent later, has then been answered too.
    void esperarRespuesta()
    {
        // Whether it failed does not matter here, only that it ended.
        test::esperar(m_estado->novedades());
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init() { prepararPrueba(); }
    void cleanup() { terminarPrueba(); }

    void barraYVersion()
    {
        auto vista = abrir(Reply::json(200, "{}"));
        auto *barra = vista->findChild<AppTopBar *>();
        QVERIFY(barra);
        QCOMPARE(barra->titulo(), QStringLiteral("Acerca de"));
        QCOMPARE(barra->subtitulo(),
            QStringLiteral("Qué es Corvana Ruviroda, cómo se usa y qué trae cada versión."));
        QVERIFY(!barra->accion());
        QVERIFY(
            textosVisibles(vista.get())
                .contains(QStringLiteral("Versión ") + instalada + QStringLiteral("  ·  Windows")));
        vista->setVersion(QString());
        QVERIFY(textosVisibles(vista.get()).contains(QStringLiteral("Versión   ·  Windows")));
    }

    // The installed version is known at once, before the answer: the matching
    // release opens, the first stays closed.
    void versionAntesQueLaRespuesta()
    {
        auto vista = abrir(Reply::json(200, tresVersiones()));
        QCOMPARE(vista->version(), instalada);
        QTRY_VERIFY(vista->tieneDatos());
        const auto filas = vista->filasVersion();
        QCOMPARE(filas.size(), 3);
        QCOMPARE(filas[2]->titulo(), QStringLiteral("Versión ") + instalada);
        QVERIFY(filas[2]->marcada());
        QVERIFY(filas[2]->expandida());
        QVERIFY(!filas[0]->expandida());
        QVERIFY(!filas[0]->marcada());
        QVERIFY(!filas[1]->marcada());
        QCOMPARE(filas[0]->subtitulo(), QStringLiteral("2026-03-01  ·  2 novedades"));
        QCOMPARE(filas[1]->subtitulo(), QStringLiteral("2026-02-01  ·  1 novedad"));
        QCOMPARE(filas[2]->subtitulo(), QStringLiteral("2026-01-01  ·  0 novedades"));
    }

    // The answer first: the first release opens; the version arriving later marks
    // the third without opening it or closing the first.
    void respuestaAntesQueLaVersion()
    {
        auto vista = abrir(Reply{.neverAnswer = true});
        vista->setVersion(QString());
        vista->setDatos(novedades(tresVersiones().constData()));
        auto filas = vista->filasVersion();
        QCOMPARE(filas.size(), 3);
        QVERIFY(filas[0]->expandida());
        QVERIFY(!filas[1]->expandida());
        QVERIFY(!filas[2]->expandida());
        for (FilaVersion *f : filas)
            QVERIFY(!f->marcada());

        vista->setVersion(instalada);
        QCOMPARE(vista->filasVersion(), filas);
        QVERIFY(filas[2]->marcada());
        QVERIFY(filas[2]->actual());
        QVERIFY(!filas[2]->expandida());
        QVERIFY(filas[0]->expandida());
        QVERIFY(!filas[0]->marcada());
    }

    void clicAbreYCierra()
    {
        auto vista = abrir(Reply::json(200, tresVersiones()));
        QTRY_VERIFY(vista->tieneDatos());
        FilaVersion *fila = vista->filasVersion().at(1);
        QTest::mouseClick(fila->cabecera(), Qt::LeftButton);
        QVERIFY(fila->expandida());
        QTest::keyClick(fila->cabecera(), Qt::Key_Space);
        QVERIFY(!fila->expandida());
        // A later version arrival leaves the user's choice alone.
        vista->setVersion(QStringLiteral("9.9.8"));
        QVERIFY(!fila->expandida());
        QVERIFY(fila->marcada());
    }

    // The look comes from the application sheet: no widget carries a sheet of its
    // own, and the installed version's title turns accent while the others are ink.
    void aspectoDelTema()
    {
        auto vista = abrir(Reply::json(200, tresVersiones()));
        QTRY_VERIFY(vista->tieneDatos());
        QCoreApplication::processEvents();
        QCOMPARE(test::conHojaPropia(vista.get()), QStringList());
        const auto filas = vista->filasVersion();
        QCOMPARE(colorDelTitulo(filas[0]), QRgb(paleta::ink));
        QCOMPARE(colorDelTitulo(filas[2]), QRgb(paleta::accent));
        vista->setVersion(QStringLiteral("9.9.9"));
        QCOMPARE(colorDelTitulo(filas[0]), QRgb(paleta::accent));
        QCOMPARE(colorDelTitulo(filas[2]), QRgb(paleta::ink));
    }

    // The scrolling area is no Tab stop of its own, yet the keyboard scrolls it:
    // Tab brings the focused row into view, and Page Up, which the rows leave
    // alone, moves the page.
    void elTecladoDesplaza()
    {
        auto vista = abrir(Reply::json(200, versiones(14)));
        vista->resize(900, 400);
        QTRY_VERIFY(vista->tieneDatos());
        auto *area = vista->findChild<QScrollArea *>();
        QVERIFY(area);
        QCOMPARE(area->focusPolicy(), Qt::NoFocus);
        QScrollBar *barra = area->verticalScrollBar();

        // The rows are laid out on later turns of the event loop than the one that adds
        // them; a scroll range alone proves nothing, the loading page already has one.
        // Wait until the last row lies below the visible part.
        const auto filas = vista->filasVersion();
        QWidget *ultima = filas.last()->cabecera();
        QTRY_VERIFY(ultima->height() > 0
            && ultima->mapTo(area->viewport(), QPoint()).y() >= area->viewport()->height());
        QCOMPARE(barra->value(), 0);

        filas.first()->cabecera()->setFocus(Qt::TabFocusReason);
        for (qsizetype i = 1; i < filas.size(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), ultima);
        const QRect visible = area->viewport()->rect();
        QVERIFY(visible.contains(QRect(ultima->mapTo(area->viewport(), QPoint()), ultima->size())));

        const int antes = barra->value();
        QVERIFY(antes > 0);
        QTest::keyClick(ultima, Qt::Key_PageUp);
        QVERIFY(barra->value() < antes);
        QCOMPARE(QApplication::focusWidget(), ultima);
    }

    void formas_data()
    {
        QTest::addColumn<QByteArray>("respuesta");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("presentes");
        QTest::addColumn<QStringList>("ausentes");
        QTest::addColumn<int>("filasManual");
        QTest::addColumn<QStringList>("versiones"); // title and subtitle, '|' between

        const QString nombre = QStringLiteral("Corvana Ruviroda");
        QTest::newRow("empty: default name, empty texts")
            << QByteArray("{}") << instalada
            << QStringList{nombre.toUpper(), nombre, "MANUAL DE USO", "NOVEDADES",
                   "Todavía no hay novedades publicadas."}
            << QStringList{"Hecho por "} << 0 << QStringList{};
        QTest::newRow("full product")
            << QByteArray(R"({"acerca_de":{"nombre":"Marca","para_que_sirve":"Sirve.",)"
                          R"("puntos":["Uno",2],"hecho_por":"Equipo"},"versiones":[]})")
            << instalada << QStringList{"MARCA", "Marca", "Sirve.", "Uno", "2", "Hecho por Equipo"}
            << QStringList{nombre.toUpper()} << 0 << QStringList{};
        QTest::newRow("null name and null members")
            << QByteArray(R"({"acerca_de":{"nombre":null,"para_que_sirve":null,"hecho_por":null}})")
            << instalada << QStringList{nombre.toUpper(), nombre} << QStringList{"Hecho por "} << 0
            << QStringList{};
        QTest::newRow("number 2 matches version \"2\"")
            << QByteArray(R"({"versiones":[{"v":2,"cambios":["x"]}]})") << QStringLiteral("2")
            << QStringList{} << QStringList{} << 0
            << QStringList{"Versión 2|  ·  1 novedad|actual"};
        QTest::newRow("foreign shapes are skipped")
            << QByteArray(R"({"acerca_de":"texto","manual":{"a":1},)"
                          R"("versiones":[7,{"fecha":"hoy","cambios":"no lista"},null]})")
            << instalada << QStringList{nombre.toUpper()} << QStringList{} << 0
            << QStringList{"Versión |hoy  ·  0 novedades|"};
        QTest::newRow("manual with odd entries")
            << QByteArray(R"({"manual":[{"icono":"estado","titulo":"Cambiar","pasos":["a","b"]},)"
                          R"(3,{"pasos":"x"},{"titulo":5,"pasos":[1,null]}]})")
            << instalada << QStringList{"Cambiar", "1.", "2.", "a", "b", "5"} << QStringList{} << 3
            << QStringList{};
        QTest::newRow("versiones not a list") << QByteArray(R"({"versiones":"1.0"})") << instalada
                                              << QStringList{"Todavía no hay novedades publicadas."}
                                              << QStringList{} << 0 << QStringList{};
    }

    void formas()
    {
        QFETCH(QByteArray, respuesta);
        QFETCH(QString, version);
        QFETCH(QStringList, presentes);
        QFETCH(QStringList, ausentes);
        auto vista = abrir(Reply{.neverAnswer = true});
        vista->setVersion(version);
        vista->setDatos(novedades(respuesta.constData()));

        const QStringList vistos = textosVisibles(vista.get());
        for (const QString &t : presentes)
            QVERIFY2(vistos.contains(t), qPrintable(t + " is not among " + vistos.join(" / ")));
        for (const QString &t : ausentes)
            QVERIFY2(!vistos.contains(t), qPrintable(t));
        QVERIFY(!vista->findChild<Progreso *>());
        QTEST(int(vista->filasManual().size()), "filasManual");

        QStringList versiones;
        for (FilaVersion *f : vista->filasVersion())
            versiones.append(f->titulo() + '|' + f->subtitulo() + '|'
                + (f->marcada() ? QStringLiteral("actual") : QString()));
        QTEST(versiones, "versiones");
    }

    void iconosDelManual_data()
    {
        QTest::addColumn<QByteArray>("icono");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("estado") << QByteArray(R"("estado")") << "tune";
        QTest::newRow("trabajando") << QByteArray(R"("trabajando")") << "more_time";
        QTest::newRow("actualizar") << QByteArray(R"("actualizar")") << "system_update_alt";
        QTest::newRow("unknown") << QByteArray(R"("cohete")") << "help";
        QTest::newRow("not text") << QByteArray("7") << "help";
        QTest::newRow("absent") << QByteArray() << "help";
    }

    void iconosDelManual()
    {
        QFETCH(QByteArray, icono);
        const QByteArray entrada = icono.isNull()
            ? QByteArray(R"({"titulo":"T","pasos":["uno"]})")
            : QByteArray(R"({"titulo":"T","pasos":["uno"],"icono":)") + icono + "}";
        auto vista = abrir(Reply::json(200, R"({"manual":[)" + entrada + "]}"));
        QTRY_VERIFY(vista->tieneDatos());
        QCOMPARE(vista->filasManual().size(), 1);
        FilaManual *fila = vista->filasManual().first();
        QTEST(fila->nombreIcono(), "esperado");
        // Reachable, named, and collapsed until clicked.
        QCOMPARE(fila->cabecera()->accessibleName(), QStringLiteral("T"));
        QVERIFY(fila->cabecera()->focusPolicy() & Qt::TabFocus);
        QVERIFY(!fila->expandida());
        QTest::keyClick(fila->cabecera(), Qt::Key_Return);
        QVERIFY(fila->expandida());
    }

    void sinRespuesta_sinIndicadorNiTarjetasVacias_data()
    {
        QTest::addColumn<int>("estado");
        QTest::newRow("server error") << 500;
        QTest::newRow("not an object") << 200;
    }

    // A failed news call shows no message, but no progress indicator turning for
    // ever either, nor empty cards: the product card stays, alone.
    void sinRespuesta_sinIndicadorNiTarjetasVacias()
    {
        QFETCH(int, estado);
        auto vista = abrir(Reply::json(estado, estado == 200 ? "[1,2]" : R"({"message":"x"})"));
        esperarRespuesta();
        QVERIFY(!vista->tieneDatos());
        QTRY_VERIFY(!vista->findChild<Progreso *>());
        QStringList textos; // on the screen now, whatever their own flags say
        for (const QLabel *l : vista->findChildren<QLabel *>())
            if (l->isVisible())
                textos << l->text();
        QVERIFY(!textos.contains(QStringLiteral("x")));
        QVERIFY(textos.contains(QStringLiteral("CORVANA RUVIRODA")));
        QVERIFY(!textos.contains(QStringLiteral("MANUAL DE USO")));
        QVERIFY(!textos.contains(QStringLiteral("NOVEDADES")));
        QCOMPARE(vista->filasManual().size(), 0);
    }

    // While the answer has not come, the indicator turns (a slow server is not a failure).
    void sinRespuestaAun_indicadorVisible()
    {
        auto vista = abrir(Reply{.neverAnswer = true});
        QVERIFY(vista->findChild<Progreso *>());
        QVERIFY(textosVisibles(vista.get()).contains(QStringLiteral("MANUAL DE USO")));
    }

    // Long names and versions are cut with "…", whole in the tool tip.
    void textosLargosRecortados()
    {
        const QString nombre
            = QStringLiteral("Corvana Ruviroda para la atención al cliente ").repeated(4);
        const QString version = QStringLiteral("1.").repeated(200) + QStringLiteral("0");
        auto vista = abrir(Reply::json(200,
            R"({"acerca_de":{"nombre":")" + nombre.toUtf8() + R"("},"versiones":[{"v":")"
                + version.toUtf8() + R"(","cambios":[]}]})"));
        QTRY_VERIFY(vista->tieneDatos());
        // Laid out: the heading has its card's width.
        auto cortado = [&vista](const QString &texto) {
            for (TextoRecortado *t : vista->findChildren<TextoRecortado *>())
                if (t->texto() == texto && t->isVisible())
                    return t->textoVisible() != texto;
            return false;
        };
        QTRY_VERIFY(cortado(QStringLiteral("Versión ") + version));
        QStringList cortados;
        for (TextoRecortado *t : vista->findChildren<TextoRecortado *>()) {
            if (!t->isVisible() || t->textoVisible() == t->texto())
                continue;
            QVERIFY(t->textoVisible().endsWith(QChar(0x2026)));
            QVERIFY(t->toolTip().contains(t->texto().toHtmlEscaped()));
            QVERIFY(
                t->fontMetrics().horizontalAdvance(t->textoVisible()) <= t->contentsRect().width());
            cortados << t->texto();
        }
        QVERIFY(cortados.contains(nombre.toUpper())); // the card's heading
        QVERIFY(cortados.contains(nombre)); // the bold name
        QVERIFY(cortados.contains(QStringLiteral("Versión ") + version));
        QVERIFY(vista->minimumSizeHint().width() < 900);
    }

    void respuestaTardiaDescartada()
    {
        auto vista = abrir(Reply::json(200, tresVersiones()));
        QTRY_COMPARE(m_servidor->requests("GET", "/api/v1/app/novedades").size(), 1);
        vista.reset();
        esperarRespuesta(); // the first answer reaches a screen that is gone
        QCOMPARE(m_servidor->requests("GET", "/api/v1/app/novedades").size(), 2);
    }

    void textoPlanoSiempre()
    {
        auto vista = abrir(Reply{.neverAnswer = true});
        vista->setDatos(
            novedades(R"({"acerca_de":{"nombre":"<b>X</b>","puntos":["<i>y</i>"]},)"
                      R"("versiones":[{"v":"<u>1</u>","cambios":["<a href='z'>z</a>"]}]})"));
        for (const QLabel *l : vista->findChildren<QLabel *>()) {
            if (!l->text().isEmpty())
                QCOMPARE(l->textFormat(), Qt::PlainText);
        }
        QVERIFY(textosVisibles(vista.get()).contains(QStringLiteral("<b>X</b>")));
    }
};

QTEST_MAIN(TestAcercaPage)
#include "tst_acerca_page.moc"
