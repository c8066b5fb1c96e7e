/*
 * Gives the tests a bus of their own and both ends of the tray protocol on it: a watcher that
 * items register with, one that takes calls without answering, and a host that queries items as a
 * panel would. Each of these opens its own connection to the address BusPrivado read from its
 * daemon. An item travels between them as one "service/path" string, built when it registers and
 * split again before a call. The host's calls all pass through llamar, and replies with nested
 * types are decoded by the readers at the top. Start the bus first, then a watcher, then register
 * the host.
 */
#include "bandeja_sni.h"

#include "programa.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QUuid>
#include <algorithm>

namespace corvana::test {

namespace {

const QString servicioVigilante = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString rutaVigilante = QStringLiteral("/StatusNotifierWatcher");
const QString interfazElemento = QStringLiteral("org.kde.StatusNotifierItem");
const QString interfazMenu = QStringLiteral("com.canonical.dbusmenu");

// Qt keeps connections by name for the whole process, and connectToBus with a name already in use
// returns the existing one. A fresh name therefore gives each object a real connection, with its
// own unique name on the bus.
QString nombreNuevo()
{
    return QStringLiteral("corvana-prueba-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// "service/path" into its two parts.
std::pair<QString, QString> partes(const QString &elemento)
{
    // A bus name cannot contain a slash, so the first one starts the path: ":1.7/Tray/Item" gives
    // ":1.7" and "/Tray/Item".
    const qsizetype barra = elemento.indexOf(u'/');
    if (barra < 0)
        return {elemento, QStringLiteral("/StatusNotifierItem")};
    return {elemento.left(barra), elemento.mid(barra)};
}

// A variant as D-Bus handed it: nested values stay QDBusArgument until read.
QDBusArgument argumento(const QVariant &valor)
{
    // Variants may be wrapped in variants; the recursion peels them until something else is left.
    // A value that is no QDBusArgument comes out as an empty one.
    if (valor.userType() == qMetaTypeId<QDBusVariant>())
        return argumento(qvariant_cast<QDBusVariant>(valor).variant());
    return qvariant_cast<QDBusArgument>(valor);
}

// (ia{sv}av): one menu entry and, recursively, its children.
EntradaSni leerEntrada(const QDBusArgument &arg)
{
    // The argument is a cursor that only moves forward, so fields must be read in signature order
    // and every begin needs its matching end, or the following reads land on the wrong element.
    EntradaSni entrada;
    arg.beginStructure();
    arg >> entrada.id;
    arg.beginMap();
    while (!arg.atEnd()) {
        QString clave;
        QDBusVariant valor;
        arg.beginMapEntry();
        arg >> clave >> valor;
        arg.endMapEntry();
        entrada.propiedades.insert(clave, valor.variant());
    }
    arg.endMap();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant hijo;
        arg >> hijo;
        // The protocol sends children as an array of variants, each holding one more structure of
        // this same shape, hence the unwrapping before the recursive call.
        entrada.hijos.append(leerEntrada(argumento(hijo.variant())));
    }
    arg.endArray();
    arg.endStructure();
    return entrada;
}

// a(iiay): ARGB32 images in network byte order.
QList<QImage> leerImagenes(const QDBusArgument &arg)
{
    QList<QImage> salida;
    arg.beginArray();
    while (!arg.atEnd()) {
        int ancho = 0;
        int alto = 0;
        QByteArray datos;
        arg.beginStructure();
        arg >> ancho >> alto >> datos;
        arg.endStructure();
        // Four bytes per pixel, so 22x22 needs exactly 1936 bytes. The product is computed as
        // qsizetype because two large int sides could overflow. A mismatch leaves a null image in
        // the list, so the count still equals what the item sent; the cursor is already past the
        // entry here.
        if (ancho <= 0 || alto <= 0 || datos.size() != qsizetype(ancho) * alto * 4) {
            salida.append(QImage());
            continue;
        }
        QImage imagen(ancho, alto, QImage::Format_ARGB32);
        const auto *origen = reinterpret_cast<const uchar *>(datos.constData());
        for (int y = 0; y < alto; ++y) {
            auto *fila = reinterpret_cast<QRgb *>(imagen.scanLine(y));
            // The bytes arrive as A, R, G, B while qRgba takes red, green, blue, alpha: 80 FF 00
            // 00 becomes qRgba(255, 0, 0, 128). Building the value this way works on either byte
            // order of the machine.
            for (int x = 0; x < ancho; ++x, origen += 4)
                fila[x] = qRgba(origen[1], origen[2], origen[3], origen[0]);
        }
        salida.append(imagen);
    }
    arg.endArray();
    // Null images have width 0 and so end up last. Images of equal width come in no fixed order.
    std::sort(salida.begin(), salida.end(),
        [](const QImage &a, const QImage &b) { return a.width() > b.width(); });
    return salida;
}

} // namespace

// Each early return leaves m_direccion empty, which is how a caller learns that there is no bus.
BusPrivado::BusPrivado()
{
    // The session bus's rules, without its service folders: nothing gets activated.
    const QString configuracion = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile archivo(configuracion);
    if (!archivo.open(QIODevice::WriteOnly))
        return;
    archivo.write(QStringLiteral(
        R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                      .arg(m_dir.path())
                      .toUtf8());
    // Closing flushes the buffered text; the daemon must find the whole file when it starts.
    archivo.close();
    morirConLaPrueba(m_daemon);
    // Without forking, the daemon stays the direct child of m_daemon, so the destructor can end
    // it. It prints its address on standard output once it listens.
    m_daemon.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + configuracion, QStringLiteral("--print-address"),
            QStringLiteral("--nofork")});
    if (!m_daemon.waitForStarted(espera))
        return;
    // A started process has not necessarily printed yet. Waiting with events running lets QProcess
    // collect the line.
    if (QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, espera))
        m_direccion = QString::fromUtf8(m_daemon.readLine().trimmed());
}

BusPrivado::~BusPrivado()
{
    // The daemon ends here, before the members go: m_dir, which holds its socket and
    // configuration, is destroyed last.
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(espera)) {
        m_daemon.kill();
        m_daemon.waitForFinished(espera);
    }
}

VigilanteSni::VigilanteSni(const QString &direccion)
    : m_nombreConexion(nombreNuevo())
    , m_bus(QDBusConnection::connectToBus(direccion, m_nombreConexion))
{
    m_duenos.setConnection(m_bus);
    m_duenos.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(
        &m_duenos, &QDBusServiceWatcher::serviceUnregistered, this, &VigilanteSni::nombreLiberado);
    // The order matters: the object is exported before the name is requested, so whoever sees the
    // name appear can already call it. registerService does not queue, so a name held by another
    // watcher makes this false.
    m_activo = m_bus.isConnected()
        && m_bus.registerObject(rutaVigilante, this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                | QDBusConnection::ExportAllProperties)
        && m_bus.registerService(servicioVigilante);
}

VigilanteSni::~VigilanteSni()
{
    m_bus.unregisterObject(rutaVigilante);
    // This only drops Qt's entry for the name. The connection closes when the last QDBusConnection
    // copy goes, here with the members, and the bus then releases the watcher's name.
    QDBusConnection::disconnectFromBus(m_nombreConexion);
}

VigilanteMudo::VigilanteMudo(const QString &direccion)
    : m_nombreConexion(nombreNuevo())
    , m_bus(QDBusConnection::connectToBus(direccion, m_nombreConexion))
{
    // A virtual object receives the calls to its path raw, in handleMessage, whose true result
    // tells Qt that the call is taken and that no error reply is due.
    m_activo = m_bus.isConnected() && m_bus.registerVirtualObject(rutaVigilante, this)
        && m_bus.registerService(servicioVigilante);
}

VigilanteMudo::~VigilanteMudo()
{
    m_bus.unregisterObject(rutaVigilante);
    QDBusConnection::disconnectFromBus(m_nombreConexion);
}

void VigilanteSni::RegisterStatusNotifierItem(const QString &servicio)
{
    // A path alone names an object of the caller.
    const QString remitente = message().service();
    // From sender ":1.7", "/Tray" becomes ":1.7/Tray"; a name such as "org.example.Item" becomes
    // "org.example.Item/StatusNotifierItem". The sender comes from message(), which is only valid
    // while the slot runs for a D-Bus call.
    const QString elemento = servicio.startsWith(u'/')
        ? remitente + servicio
        : servicio + QStringLiteral("/StatusNotifierItem");
    ++m_registros;
    const QString dueno = partes(elemento).first;
    // Watching comes before the check below: an owner that leaves in between is then reported by
    // the watcher. In the opposite order its item could stay listed for good.
    m_duenos.addWatchedService(dueno);
    // The owner may have left before its call was read.
    if (!m_bus.interface()->isServiceRegistered(dueno))
        return;
    if (!m_elementos.contains(elemento))
        m_elementos.append(elemento);
    // A repeated registration adds no second entry but is still announced.
    Q_EMIT StatusNotifierItemRegistered(elemento);
}

void VigilanteSni::RegisterStatusNotifierHost(const QString &servicio)
{
    m_duenos.addWatchedService(servicio);
    if (!m_anfitriones.contains(servicio))
        m_anfitriones.append(servicio);
    Q_EMIT StatusNotifierHostRegistered();
}

void VigilanteSni::nombreLiberado(const QString &nombre)
{
    // Backwards, because takeAt shifts the entries behind the removed one. One owner may hold
    // several items, and each gets its own signal, after it has left the list.
    for (qsizetype i = m_elementos.size() - 1; i >= 0; --i) {
        if (partes(m_elementos.at(i)).first == nombre) {
            const QString elemento = m_elementos.takeAt(i);
            Q_EMIT StatusNotifierItemUnregistered(elemento);
        }
    }
    // Announced only when this very name was the last host; without the first condition, an item's
    // owner leaving a tray that has no host would trigger it too.
    if (m_anfitriones.removeAll(nombre) > 0 && m_anfitriones.isEmpty())
        Q_EMIT StatusNotifierHostUnregistered();
}

AnfitrionSni::AnfitrionSni(const QString &direccion)
    : m_nombreConexion(nombreNuevo())
    , m_bus(QDBusConnection::connectToBus(direccion, m_nombreConexion))
{ }

AnfitrionSni::~AnfitrionSni()
{
    QDBusConnection::disconnectFromBus(m_nombreConexion);
}

bool AnfitrionSni::registrar()
{
    // The counter keeps names apart when one process creates several hosts: the first ends in
    // "-1", the next in "-2".
    static int cuenta = 0;
    const QString nombre = QStringLiteral("org.kde.StatusNotifierHost-%1-%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(++cuenta);
    if (!m_bus.isConnected() || !m_bus.registerService(nombre))
        return false;
    // The watcher's method returns nothing, so an empty reply says nothing about success; the
    // error text does.
    QString error;
    llamar(servicioVigilante, rutaVigilante, servicioVigilante,
        QStringLiteral("RegisterStatusNotifierHost"), {nombre}, &error);
    return error.isEmpty();
}

QVariantList AnfitrionSni::llamar(const QString &servicio, const QString &ruta,
    const QString &interfaz, const QString &metodo, const QVariantList &argumentos, QString *error)
{
    QDBusMessage mensaje = QDBusMessage::createMethodCall(servicio, ruta, interfaz, metodo);
    mensaje.setArguments(argumentos);
    const QDBusMessage respuesta = m_bus.call(mensaje, QDBus::BlockWithGui, espera);
    // The error text is written only on failure and then holds at least ": ", so callers pass in
    // an empty string and test whether it still is.
    if (respuesta.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = respuesta.errorName() + QStringLiteral(": ") + respuesta.errorMessage();
        return {};
    }
    return respuesta.arguments();
}

QVariant AnfitrionSni::propiedad(const QString &elemento, const QString &nombre)
{
    const auto [servicio, ruta] = partes(elemento);
    const QVariantList respuesta
        = llamar(servicio, ruta, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {interfazElemento, nombre});
    // An invalid variant stands for a failed read; callers test for it before decoding.
    if (respuesta.isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(respuesta.first()).variant();
}

std::optional<QString> AnfitrionSni::tituloConsejo(const QString &elemento)
{
    const QVariant valor = propiedad(elemento, QStringLiteral("ToolTip"));
    if (!valor.isValid())
        return std::nullopt;
    // (sa(iiay)ss): icon name, icon images, title, description.
    const QDBusArgument arg = argumento(valor);
    QString nombreIcono;
    QString titulo;
    QString descripcion;
    arg.beginStructure();
    arg >> nombreIcono;
    // The images are not wanted, but reading them moves the cursor on to the title.
    leerImagenes(arg);
    arg >> titulo >> descripcion;
    arg.endStructure();
    return titulo;
}

QList<QImage> AnfitrionSni::imagenes(const QString &elemento)
{
    const QVariant valor = propiedad(elemento, QStringLiteral("IconPixmap"));
    if (!valor.isValid())
        return {};
    return leerImagenes(argumento(valor));
}

// A panel asks again when a call fails: a program that replaces its menu drops the
// calls already queued for the old one ("unknown object").
template <typename Llamada> auto insistir(Llamada llamada)
{
    // The call is made at least once and then about every 50 ms until the deadline, after which
    // the last failure is returned. It works for bool and optional alike, since it only asks
    // whether the result is false.
    QDeadlineTimer plazo(espera);
    auto resultado = llamada();
    while (!resultado && !plazo.hasExpired()) {
        QTest::qWait(50);
        resultado = llamada();
    }
    return resultado;
}

std::optional<QList<EntradaSni>> AnfitrionSni::menu(const QString &elemento)
{
    // Each attempt reads the "Menu" property anew, so a menu that moved to another object is
    // found. An empty menu is still a value and ends the retries.
    return insistir([&] { return leerMenu(elemento); });
}

std::optional<QList<EntradaSni>> AnfitrionSni::leerMenu(const QString &elemento)
{
    const QVariant ruta = propiedad(elemento, QStringLiteral("Menu"));
    if (!ruta.canConvert<QDBusObjectPath>())
        return std::nullopt;
    // Asks from the root entry 0, with depth -1 for all levels and an empty list for all
    // properties.
    const QVariantList respuesta
        = llamar(partes(elemento).first, qvariant_cast<QDBusObjectPath>(ruta).path(), interfazMenu,
            QStringLiteral("GetLayout"), {0, -1, QStringList()});
    // (u revision, (ia{sv}av) layout)
    if (respuesta.size() != 2)
        return std::nullopt;
    return leerEntrada(argumento(respuesta.at(1))).hijos;
}

bool AnfitrionSni::activar(const QString &elemento)
{
    const auto [servicio, ruta] = partes(elemento);
    QString error;
    llamar(servicio, ruta, interfazElemento, QStringLiteral("Activate"), {0, 0}, &error);
    return error.isEmpty();
}

bool AnfitrionSni::activarConToken(const QString &elemento, const QString &token)
{
    const auto [servicio, ruta] = partes(elemento);
    QString error;
    llamar(servicio, ruta, interfazElemento, QStringLiteral("ProvideXdgActivationToken"), {token},
        &error);
    // The token has to arrive before Activate to count for it; if it is refused, Activate is not
    // sent.
    return error.isEmpty() && activar(elemento);
}

bool AnfitrionSni::clic(const QString &elemento, int id)
{
    return insistir([&] { return enviarClic(elemento, id); });
}

bool AnfitrionSni::enviarClic(const QString &elemento, int id)
{
    const QVariant ruta = propiedad(elemento, QStringLiteral("Menu"));
    if (!ruta.canConvert<QDBusObjectPath>())
        return false;
    QString error;
    // The arguments are the entry, the event's name, its data and a timestamp. The suffix in 0u
    // matters: the protocol wants an unsigned integer there, and a plain 0 would be sent as a
    // signed one.
    llamar(partes(elemento).first, qvariant_cast<QDBusObjectPath>(ruta).path(), interfazMenu,
        QStringLiteral("Event"),
        {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u}, &error);
    return error.isEmpty();
}

} // namespace corvana::test
