// Desktop notifications over a real D-Bus: a private bus per case, with a
// notification service that the test plays (it records Notify and can invoke an
// action), one that refuses, one that never answers, or none at all.
#include "app_state.h"
#include "avisos_escritorio.h"
#include "bus_privado.h"
#include "llavero_memoria.h"
#include "notificaciones_linux.h"
#include "red_espera.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace corvana;
using namespace std::chrono_literals;

namespace {

// org.freedesktop.Notifications as the test plays it.
class ServicioAvisos : public QDBusVirtualObject
{
public:
    // One accepted Notify. The field order matters: handleMessage() fills it by position from a
    // braced list.
    struct Llamada
    {
        QString programa;
        // The id the client asks to replace; 0 asks for a new notification.
        uint reemplaza = 0;
        QString titulo;
        QString cuerpo;
        QStringList acciones;
    };

    // Read on each Notify, so a test can set it after construction. Refused calls are not recorded
    // in llamadas.
    bool rechazar = false;
    QList<Llamada> llamadas;

    // The random name makes Qt open a connection of its own instead of handing back an existing
    // one of the same name. m_nombre is declared before m_bus because m_bus is initialised from
    // it.
    explicit ServicioAvisos(const QString &direccion)
        : m_nombre(QStringLiteral("servicio-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
        , m_bus(QDBusConnection::connectToBus(direccion, m_nombre))
    {
        // The object goes up before the service name, so whoever sees the name on the bus already
        // finds something behind it.
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
        m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~ServicioAvisos() override
    {
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(m_nombre);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &mensaje, const QDBusConnection &bus) override
    {
        // false leaves the message to Qt, which answers the caller with an error.
        if (mensaje.member() != QLatin1String("Notify"))
            return false;
        if (rechazar) {
            // The error is itself the reply, hence true below: the message counts as handled and
            // Qt adds no second answer.
            bus.send(mensaje.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("no")));
            return true;
        }
        const QVariantList a = mensaje.arguments();
        // The exact types are checked as well as the count, because toUInt() and toString() would
        // quietly convert a wrongly typed argument.
        if (a.size() != 8 || mensaje.signature() != QLatin1String("susssasa{sv}i"))
            return false;
        llamadas.append({a.at(0).toString(), a.at(1).toUInt(), a.at(3).toString(),
            a.at(4).toString(), a.at(5).toStringList()});
        // A replacement keeps its id and a new notification takes the next one. For example, a
        // first call with 0 gets 41, a second that replaces 41 gets 41 again, and a third with 0
        // gets 42.
        const uint id = llamadas.last().reemplaza ? llamadas.last().reemplaza : ++m_ultimo;
        bus.send(mensaje.createReply(QVariant::fromValue(id)));
        return true;
    }

    // What a desktop sends when the user clicks an action of notification `id`.
    void invocar(uint id, const QString &accion)
    {
        QDBusMessage senal
            = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        senal << id << accion;
        m_bus.send(senal);
    }

private:
    QString m_nombre;
    QDBusConnection m_bus;
    // Incremented before use, so the first id of every instance is 41, the number the tests
    // expect.
    uint m_ultimo = 40;
};

} // namespace

// Every case runs on a bus, folder and client connection of its own, so ids and registered names
// never carry over from one case to the next.
class TestNotificaciones : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Works in m_dir's folder, so it is declared after it and released before it.
    std::unique_ptr<test::BusPrivado> m_bus;
    // Remembers a single name for cleanup(), so a case should call cliente() once only.
    QString m_conexion;

    QDBusConnection cliente()
    {
        m_conexion
            = QStringLiteral("cliente-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QDBusConnection::connectToBus(m_bus->direccion(), m_conexion);
    }

    static Notificaciones::Aviso avisoDePrueba()
    {
        return {QStringLiteral("Título"), QStringLiteral("Cuerpo"),
            QStringLiteral("sigo-trabajando"), QStringLiteral("Sigo trabajando")};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected titles contain clock times, which must not depend on the machine's zone;
        // tzset() makes the C library take up the change.
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_bus = std::make_unique<test::BusPrivado>(m_dir->path());
        QVERIFY2(m_bus->arrancar(), "dbus-daemon did not start");
    }

    void cleanup()
    {
        // Empty when a case ended before asking for a client. The client leaves before its bus
        // goes away.
        if (!m_conexion.isEmpty())
            QDBusConnection::disconnectFromBus(m_conexion);
        m_conexion.clear();
        m_bus.reset();
        m_dir.reset();
    }

    void notify_llevaTodoYReemplazaPorClase()
    {
        ServicioAvisos servicio(m_bus->direccion());
        NotificacionesFreedesktop avisos(cliente(), 5s);
        QVERIFY(test::completar(avisos.mostrar(QStringLiteral("jornada"), avisoDePrueba())));
        // Sent only after the first has completed, since the id to replace is known from that
        // reply.
        QVERIFY(test::completar(avisos.mostrar(QStringLiteral("jornada"), avisoDePrueba())));
        QVERIFY(test::completar(avisos.mostrar(
            QStringLiteral("fallo"), {QStringLiteral("Otro"), QStringLiteral("Cuerpo"), {}, {}})));
        QCOMPARE(servicio.llamadas.size(), 3);
        const auto &primera = servicio.llamadas.at(0);
        QCOMPARE(primera.programa, QStringLiteral("Corvana Ruviroda"));
        QCOMPARE(primera.titulo, QStringLiteral("Título"));
        QCOMPARE(primera.cuerpo, QStringLiteral("Cuerpo"));
        QCOMPARE(primera.acciones, (QStringList{"sigo-trabajando", "Sigo trabajando"}));
        QCOMPARE(primera.reemplaza, 0u);
        // The second one of the class replaces the first; another class does not.
        QCOMPARE(servicio.llamadas.at(1).reemplaza, 41u);
        QCOMPARE(servicio.llamadas.at(2).reemplaza, 0u);
        // An empty key and label give no action at all, not a pair of empty strings.
        QCOMPARE(servicio.llamadas.at(2).acciones, QStringList());
    }

    // No service, one that refuses, one that never answers: not an error, and never
    // longer than the bound.
    void sinServicioORechazo_noEsError_data()
    {
        QTest::addColumn<QString>("servicio");
        QTest::newRow("none") << "ninguno";
        QTest::newRow("refuses") << "rechaza";
        QTest::newRow("does not answer") << "mudo";
    }

    void sinServicioORechazo_noEsError()
    {
        QFETCH(QString, servicio);
        // Declared outside the branch so that the refusing service lives through the call;
        // destroyed earlier, this row would turn into "none".
        std::unique_ptr<ServicioAvisos> jugado;
        if (servicio == QLatin1String("rechaza")) {
            jugado = std::make_unique<ServicioAvisos>(m_bus->direccion());
            jugado->rechazar = true;
        } else if (servicio == QLatin1String("mudo")) {
            // Here the name has an owner, so the call does not fail for lack of a service and only
            // the 300 ms bound ends it.
            QVERIFY(m_bus->servicioMudo(QStringLiteral("org.freedesktop.Notifications")));
        }
        NotificacionesFreedesktop avisos(cliente(), 300ms);
        QElapsedTimer reloj;
        reloj.start();
        QVERIFY(!test::completar(avisos.mostrar(QStringLiteral("jornada"), avisoDePrueba())));
        // Far above the 300 ms bound, to tolerate a slow machine, yet well below the 25 s that
        // D-Bus calls wait by default.
        QVERIFY(reloj.elapsed() < 5000);
    }

    // The action chosen on our notification comes back with its class; an action of
    // a notification that is not ours is ignored.
    void accionInvocada()
    {
        ServicioAvisos servicio(m_bus->direccion());
        NotificacionesFreedesktop avisos(cliente(), 5s);
        QSignalSpy elegida(&avisos, &Notificaciones::accionElegida);
        QVERIFY(test::completar(avisos.mostrar(QStringLiteral("jornada"), avisoDePrueba())));
        // No notification has id 7 here. Both signals carry the same action, so only the id can
        // tell them apart.
        servicio.invocar(7, QStringLiteral("sigo-trabajando"));
        servicio.invocar(41, QStringLiteral("sigo-trabajando"));
        QTRY_COMPARE(elegida.count(), 1);
        QCOMPARE(elegida.first().at(0).toString(), QStringLiteral("jornada"));
        QCOMPARE(elegida.first().at(1).toString(), QStringLiteral("sigo-trabajando"));
    }

    // The workday's end on the desktop, and "Sigo trabajando" coming back from it.
    void jornada_seAnunciaYVuelveSigoTrabajando()
    {
        ServicioAvisos servicio(m_bus->direccion());
        NotificacionesFreedesktop notificaciones(cliente(), 5s);
        AppState estado(std::make_unique<LlaveroMemoria>());
        const qint64 ahora = 1700000000;
        // This clock gives milliseconds while setFin() takes seconds. It stands still, so the
        // warning's timing does not depend on how long the test runs.
        estado.jornada().setReloj([] { return qint64(1700000000) * 1000; });
        // Declared after the state and the notifications it is built from, so it is destroyed
        // before them.
        AvisosEscritorio avisos(estado, notificaciones, [] { return false; });
        QSignalSpy sigo(&avisos, &AvisosEscritorio::sigoTrabajando);

        // 1700000000 is 22:13:20 UTC; 300 s later is 22:18:20, shown as 22:18. The later end, 60 s
        // before, is 22:12:20, shown as 22:12.
        estado.jornada().setFin(ahora + 300);
        QTRY_COMPARE(servicio.llamadas.size(), 1);
        QCOMPARE(servicio.llamadas.at(0).titulo, QStringLiteral("Tu jornada termina a las 22:18"));
        QVERIFY(!servicio.llamadas.at(0).cuerpo.isEmpty());
        QCOMPARE(servicio.llamadas.at(0).acciones,
            (QStringList{AvisosEscritorio::accionSigo, "Sigo trabajando"}));

        servicio.invocar(41, AvisosEscritorio::accionSigo);
        QTRY_COMPARE(sigo.count(), 1);

        // Passed, once more, in place of the warning.
        estado.jornada().setFin(ahora - 60);
        QTRY_COMPARE(servicio.llamadas.size(), 2);
        QCOMPARE(servicio.llamadas.at(1).titulo, QStringLiteral("Tu jornada terminó a las 22:12"));
        // 41 again: the warning and the end share a class, so the desktop shows one notification,
        // not two.
        QCOMPARE(servicio.llamadas.at(1).reemplaza, 41u);
    }

    // A change chosen in the tray that failed: on the desktop only while the window
    // is not on screen (it shows the notice itself otherwise).
    void falloDesdeLaBandeja_data()
    {
        QTest::addColumn<bool>("ventanaVisible");
        QTest::newRow("window hidden") << false;
        QTest::newRow("window shown") << true;
    }

    void falloDesdeLaBandeja()
    {
        QFETCH(bool, ventanaVisible);
        ServicioAvisos servicio(m_bus->direccion());
        NotificacionesFreedesktop notificaciones(cliente(), 5s);
        AppState estado(std::make_unique<LlaveroMemoria>());
        AvisosEscritorio avisos(
            estado, notificaciones, [ventanaVisible] { return ventanaVisible; });
        avisos.falloDesdeLaBandeja(AccionFallida{AccionFallida::Tipo::CambioEstado, 3,
            QStringLiteral("Almuerzo\nlargo"), QStringLiteral("Error 503"), 1});
        if (ventanaVisible) {
            // An absence has no event to wait for, so the loop runs a moment to let an unwanted
            // notification arrive before counting.
            QTest::qWait(100);
            QCOMPARE(servicio.llamadas.size(), 0);
            return;
        }
        QTRY_COMPARE(servicio.llamadas.size(), 1);
        QCOMPARE(servicio.llamadas.at(0).titulo, QStringLiteral("No se pudo cambiar el estado"));
        // The line break in the state's name has become a space, which keeps the body on one line.
        QCOMPARE(servicio.llamadas.at(0).cuerpo,
            QStringLiteral("No se pudo cambiar a «Almuerzo largo»: Error 503"));
    }
};

QTEST_MAIN(TestNotificaciones)
#include "tst_notificaciones.moc"
