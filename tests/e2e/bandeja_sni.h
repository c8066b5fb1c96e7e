#pragma once

// The StatusNotifierItem side of a desktop, as the end-to-end tests need it: a
// session bus of their own, the watcher that items register with, and a host that
// reads an item and its menu and acts on them the way a panel does.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <optional>

namespace corvana::test {

// A session bus (dbus-daemon) that only the test and the programs it starts see.
// Nothing on it is started on demand: no keyring, no portal, no desktop service.
class BusPrivado
{
public:
    BusPrivado();
    ~BusPrivado();
    BusPrivado(const BusPrivado &) = delete;
    BusPrivado &operator=(const BusPrivado &) = delete;

    // Empty when the daemon did not start.
    QString direccion() const { return m_direccion; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_direccion;
};

// org.kde.StatusNotifierWatcher on its own connection to the bus: destroying it is a
// watcher that goes away, with every name it held.
class VigilanteSni : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ elementos)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hayAnfitrion)
    Q_PROPERTY(int ProtocolVersion READ version)

public:
    explicit VigilanteSni(const QString &direccion);
    ~VigilanteSni() override;

    // Whether it holds the watcher's name on the bus.
    bool activo() const { return m_activo; }
    // "service/path" of every registered item whose owner is still on the bus.
    QStringList elementos() const { return m_elementos; }
    bool hayAnfitrion() const { return !m_anfitriones.isEmpty(); }
    int version() const { return 0; }
    // How many registrations arrived, repeated ones included.
    int registros() const { return m_registros; }

public Q_SLOTS:
    // D-Bus methods, named as the protocol names them.
    void RegisterStatusNotifierItem(const QString &servicio);
    void RegisterStatusNotifierHost(const QString &servicio);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &elemento);
    void StatusNotifierItemUnregistered(const QString &elemento);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    void nombreLiberado(const QString &nombre);

    QString m_nombreConexion;
    QDBusConnection m_bus;
    QDBusServiceWatcher m_duenos;
    bool m_activo = false;
    QStringList m_elementos;
    QStringList m_anfitriones;
    int m_registros = 0;
};

// A StatusNotifier watcher that hangs: it holds the watcher's name on a connection of
// its own and takes every call to the watcher's object without ever answering (only
// the bus's own introspection is answered, as a hung service still has it).
class VigilanteMudo : public QDBusVirtualObject
{
public:
    explicit VigilanteMudo(const QString &direccion);
    ~VigilanteMudo() override;

    bool activo() const { return m_activo; }
    // Calls taken and never answered.
    int preguntas() const { return m_preguntas; }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++m_preguntas;
        return true;
    }

private:
    QString m_nombreConexion;
    QDBusConnection m_bus;
    bool m_activo = false;
    int m_preguntas = 0;
};

// One entry of an item's menu (com.canonical.dbusmenu), with its properties.
struct EntradaSni
{
    int id = 0;
    QVariantMap propiedades;
    QList<EntradaSni> hijos;

    bool separador() const
    {
        return propiedades.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    }
    QString etiqueta() const { return propiedades.value(QStringLiteral("label")).toString(); }
    // Absent properties take the protocol's defaults.
    bool habilitada() const { return propiedades.value(QStringLiteral("enabled"), true).toBool(); }
    bool visible() const { return propiedades.value(QStringLiteral("visible"), true).toBool(); }
};

// A tray host (the panel of a desktop) on a connection of its own. Its calls wait
// with the event loop running, so the watcher in the same process can answer.
class AnfitrionSni
{
public:
    explicit AnfitrionSni(const QString &direccion);
    ~AnfitrionSni();
    AnfitrionSni(const AnfitrionSni &) = delete;
    AnfitrionSni &operator=(const AnfitrionSni &) = delete;

    // Takes a host name and tells the watcher about it.
    bool registrar();

    // org.kde.StatusNotifierItem property of an item ("service/path").
    QVariant propiedad(const QString &elemento, const QString &nombre);
    // The title of the item's tooltip.
    std::optional<QString> tituloConsejo(const QString &elemento);
    // The images of the item's IconPixmap, largest first.
    QList<QImage> imagenes(const QString &elemento);
    // The whole menu below its root, from the object named by the item's "Menu".
    std::optional<QList<EntradaSni>> menu(const QString &elemento);

    // What a panel sends on a click on the item, and on a menu entry. The menu's read
    // and the entry's click are asked again, for as long as the end-to-end tests wait,
    // while they fail.
    bool activar(const QString &elemento);
    // A click as a Wayland panel sends it: its activation token, then Activate.
    bool activarConToken(const QString &elemento, const QString &token);
    bool clic(const QString &elemento, int id);

private:
    std::optional<QList<EntradaSni>> leerMenu(const QString &elemento);
    bool enviarClic(const QString &elemento, int id);
    QVariantList llamar(const QString &servicio, const QString &ruta, const QString &interfaz,
        const QString &metodo, const QVariantList &argumentos, QString *error = nullptr);

    QString m_nombreConexion;
    QDBusConnection m_bus;
};

// A desktop's tray on the bus: the watcher, and a host registered with it.
struct PanelSni
{
    explicit PanelSni(const QString &direccion)
        : vigilante(direccion)
        , anfitrion(direccion)
    { }
    VigilanteSni vigilante;
    AnfitrionSni anfitrion;
};

} // namespace corvana::test
