#pragma once
// A private D-Bus session bus for one test case. It activates no services, so only
// what the test starts answers on it: nothing, the real gnome-keyring, or a service
// that takes every call and never answers.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>
#include <memory>

namespace corvana::test {

class BusPrivado
{
public:
    explicit BusPrivado(QString carpeta)
        : m_carpeta(std::move(carpeta))
    { }

    ~BusPrivado()
    {
        for (const QString &nombre : std::as_const(m_conexiones))
            QDBusConnection::disconnectFromBus(nombre);
        for (QProcess *p : {&m_llavero, &m_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Starts the bus daemon; false when it does not come up.
    bool arrancar()
    {
        const QString config = m_carpeta + QStringLiteral("/bus.conf");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // No <servicedir>: nothing is started on demand.
        f.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:tmpdir=");
        f.write(QFile::encodeName(m_carpeta));
        f.write("</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
        f.close();
        m_bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                QStringLiteral("--nofork")});
        if (!m_bus.waitForStarted(10000))
            return false;
        while (!m_bus.canReadLine()) {
            if (!m_bus.waitForReadyRead(10000))
                return false;
        }
        m_direccion = QString::fromLocal8Bit(m_bus.readLine().trimmed());
        return !m_direccion.isEmpty();
    }

    QString direccion() const { return m_direccion; }

    // The environment of a process that should use this bus and this keyring's files.
    QProcessEnvironment entorno() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_direccion);
        env.insert(QStringLiteral("HOME"), m_carpeta + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_carpeta + QStringLiteral("/home/datos"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_carpeta + QStringLiteral("/run"));
        env.remove(QStringLiteral("DISPLAY")); // no prompt window on the test display
        return env;
    }

    // The real gnome-keyring with its login keyring unlocked by `clave`.
    bool arrancarLlavero(const QByteArray &clave)
    {
        QDir().mkpath(m_carpeta + QStringLiteral("/home/datos"));
        QDir().mkpath(m_carpeta + QStringLiteral("/run"));
        QFile::setPermissions(m_carpeta + QStringLiteral("/run"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_llavero.setProcessEnvironment(entorno());
        m_llavero.start(QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets")});
        if (!m_llavero.waitForStarted(10000))
            return false;
        m_llavero.write(clave);
        m_llavero.closeWriteChannel();
        return esperarNombre(QStringLiteral("org.freedesktop.secrets"));
    }

    // Locks the login keyring through the Secret Service, as the desktop's lock does.
    bool bloquear()
    {
        QDBusMessage llamada = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        llamada << QVariant::fromValue(QList<QDBusObjectPath>{
            QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
        const QDBusMessage r = conexion().call(llamada);
        return r.type() == QDBusMessage::ReplyMessage;
    }

    // How many items of the given attributes the Secret Service holds, locked ones
    // included (searching needs no unlocking); -1 when the search fails.
    int entradas(const QMap<QString, QString> &atributos)
    {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage llamada = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
        llamada << QVariant::fromValue(atributos);
        const QDBusMessage r = conexion().call(llamada);
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() != 2) {
            qWarning() << "SearchItems:" << r.errorMessage();
            return -1;
        }
        return int(qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(0)).size()
            + qdbus_cast<QList<QDBusObjectPath>>(r.arguments().at(1)).size());
    }

    // Owns `nombre` on the bus and takes every call without ever answering.
    bool servicioMudo(const QString &nombre)
    {
        QDBusConnection c = conexion();
        return c.registerVirtualObject(QStringLiteral("/"), &m_mudo, QDBusConnection::SubPath)
            && c.registerService(nombre);
    }

private:
    class Mudo : public QDBusVirtualObject
    {
    public:
        QString introspect(const QString &) const override { return {}; }
        bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
        {
            return true; // taken, never answered
        }
    };

    QDBusConnection conexion()
    {
        if (m_conexiones.isEmpty())
            m_conexiones << QStringLiteral("bus-privado-")
                    + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QDBusConnection::connectToBus(m_direccion, m_conexiones.first());
    }

    bool esperarNombre(const QString &nombre)
    {
        QDBusConnection c = conexion();
        return QTest::qWaitFor(
            [&] { return c.interface()->isServiceRegistered(nombre).value(); }, 10000);
    }

    QString m_carpeta;
    QString m_direccion;
    QProcess m_bus;
    QProcess m_llavero;
    Mudo m_mudo;
    QStringList m_conexiones;
};

} // namespace corvana::test
