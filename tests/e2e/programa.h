#pragma once

// The real program Corvana_Ruviroda as the end-to-end tests run it: a profile of its
// own per run (home, preferences, log), its log read back, and a process that never
// outlives the test.
#include "local_server.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvana::test {

// ms: the longest wait for the program, generous for a busy machine or a sanitizer
// build. Nothing waits for it unless a check fails.
constexpr int espera = 30000;

// Routes of a server on which the program's stored session belongs to an employee: who
// it is, no state types, no current state, heartbeats answered. The test adds the
// answer to the exit report ("/api/v1/empleado/leave").
inline void rutasEmpleado(LocalServer &servidor)
{
    servidor.route("GET", "/api/v1/yo",
        Reply::json(200,
            R"({"id":7,"name":"Ana Pruebas","username":"ana","email":null,"roles":["Empleado"],)"
            R"("is_employee":true,"can_view_panel":false,"campaign":"Ventas","position":null,)"
            R"("state":null,"workday_end":null,"realtime":null})"));
    servidor.route("GET", "/api/v1/estados", Reply::json(200, "[]"));
    servidor.route("GET", "/api/v1/empleado", Reply::json(200, R"({"state":null})"));
    servidor.route("GET", "/api/v1/empleado/heartbeat", Reply::json(200, "{}"));
}

// A process started by the tests dies with the test process, even when that one is
// killed by a time-out or a crash and cleans nothing up.
void morirConLaPrueba(QProcess &proceso);

// One run of the program with a profile of its own.
class Programa
{
public:
    explicit Programa(QString ruta);
    // Whatever a check left running ends here, before the next test starts.
    ~Programa();
    Programa(const Programa &) = delete;
    Programa &operator=(const Programa &) = delete;

    // The organisation server, and a session token as earlier versions stored it.
    void preferencias(const QString &servidor, const QString &token = {});
    void setDisplay(const QString &display) { setEntorno(QStringLiteral("DISPLAY"), display); }
    void setEntorno(const QString &nombre, const QString &valor);
    void quitarEntorno(const QString &nombre);

    void iniciar(const QStringList &args = {});

    QProcess &proceso() { return m_proceso; }
    qint64 pid() const { return m_proceso.processId(); }
    bool corriendo() const { return m_proceso.state() == QProcess::Running; }

    QStringList log() const;
    // The log's tray texts without their timestamps.
    QStringList lineasBandeja() const;
    // The tray set-up is the last step of the start: the guard is listening.
    bool arrancado() const;

private:
    QString m_ruta;
    QTemporaryDir m_dir;
    QProcessEnvironment m_entorno;
    QProcess m_proceso;
};

// An X display of the test's own, without a tray; its one screen as given to Xvfb
// ("WIDTHxHEIGHTxDEPTH").
class XvfbPropio
{
public:
    explicit XvfbPropio(const QString &pantalla = QStringLiteral("1280x800x24"));
    ~XvfbPropio();
    XvfbPropio(const XvfbPropio &) = delete;
    XvfbPropio &operator=(const XvfbPropio &) = delete;

    // ":N", empty when Xvfb did not start.
    QByteArray display() const { return m_display; }

private:
    QProcess m_xvfb;
    QByteArray m_display;
};

} // namespace corvana::test
