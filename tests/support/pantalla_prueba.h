#pragma once
// Shared set-up of the screen tests: private preferences and the theme for the
// whole program, and for each test a local server with a session object pointed
// at it (not signed in until the test says so).

#include "app_state.h"
#include "app_state_prueba.h"
#include "local_server.h"
#include "theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QPaintEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace corvana::test {

// Base of a screen test class; its slots call these steps.
class PruebaPantalla : public QObject
{
protected:
    // initTestCase
    void prepararPrograma()
    {
        QVERIFY(m_prefs.isValid());
        preferenciasPrivadas(m_prefs);
        torvikTheme(*qApp);
    }

    // init
    void prepararPrueba()
    {
        QSettings().clear();
        m_servidor = std::make_unique<LocalServer>();
        QVERIFY(m_servidor->listen());
        m_estado = std::make_unique<AppState>(std::make_unique<LlaveroMemoria>());
        m_estado->cambiarServidor(m_servidor->url());
    }

    // cleanup, after the test's own screens are gone
    void terminarPrueba()
    {
        m_estado.reset();
        m_servidor.reset();
    }

    // Signs in as the user that `yo` describes; the routes that sign-in loads
    // besides ("/estados", "/empleado", "/panel") are the caller's to set first.
    bool entrar(const QByteArray &yo)
    {
        m_servidor->route("POST", "/api/v1/login", Reply::json(200, R"({"token":"t"})"));
        m_servidor->route("GET", "/api/v1/yo", Reply::json(200, yo));
        completar(m_estado->login(QStringLiteral("usuario"), QStringLiteral("x")));
        return m_estado->usuario().has_value();
    }

public:
    // Shows `w` at the main window's size; true once it is on the screen.
    static bool mostrar(QWidget *w)
    {
        w->resize(1100, 720);
        w->show();
        return QTest::qWaitForWindowExposed(w);
    }

protected:
    QTemporaryDir m_prefs;
    std::unique_ptr<LocalServer> m_servidor;
    std::unique_ptr<AppState> m_estado;
};

// The texts of the labels under `w` that are not hidden, in creation order.
inline QStringList textosVisibles(const QWidget *w)
{
    // Widgets added to a shown screen appear on the next turn of the event loop.
    QCoreApplication::processEvents();
    QStringList lista;
    for (const QLabel *l : w->findChildren<QLabel *>()) {
        if (!l->text().isEmpty() && !l->isHidden())
            lista.append(l->text());
    }
    return lista;
}

// Counts the paints of a widget that cover the whole of it.
class PinturasCompletas : public QObject
{
public:
    explicit PinturasCompletas(QWidget *control)
        : m_control(control)
    {
        control->installEventFilter(this);
    }

    int cuenta = 0;

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (objeto == m_control && evento->type() == QEvent::Paint
            && (QRegion(m_control->rect()) - static_cast<QPaintEvent *>(evento)->region())
                   .isEmpty())
            ++cuenta;
        return false;
    }

private:
    QWidget *m_control;
};

// Keeps a one-pixel paint of a widget due on every turn of the event loop, as a
// spinner or a running clock keeps one due, until it is stopped or goes.
class PinturaPendiente
{
public:
    explicit PinturaPendiente(QWidget *control)
    {
        QObject::connect(
            &m_timer, &QTimer::timeout, control, [control] { control->update(0, 0, 1, 1); });
        m_timer.start(0);
    }

    void parar() { m_timer.stop(); }

private:
    QTimer m_timer;
};

// The loop's next few turns, for any paint still on its way.
inline void asentarPinturas()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace corvana::test
