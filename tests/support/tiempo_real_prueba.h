#pragma once
// Shared set-up of the real-time channel's suites: a private home (the diagnostic log
// goes there) and, for each test, a fresh local server with its Pusher endpoint that
// expects the credentials of canal_prueba.h.

#include "canal_prueba.h"
#include "local_server.h"
#include "log.h"
#include "pusher_server.h"
#include "registro_prueba.h"
#include "tiempo_real.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace corvana::test {

// Base of the real-time test classes; their slots call these steps.
class PruebaCanal : public QObject
{
protected:
    // initTestCase
    void prepararPrograma()
    {
        QVERIFY(m_home.isValid());
        hogarPrivado(m_home.path());
    }

    // init
    void prepararPrueba()
    {
        QFile::remove(carpetaDatos() + QStringLiteral("/log.txt"));
        m_eventos.clear();
        m_conexion.clear();
        m_server = std::make_unique<LocalServer>();
        QVERIFY(m_server->listen());
        m_pusher = std::make_unique<PusherServer>(*m_server, kClave, kSecreto);
        m_pusher->setAuthToken(QString::fromLatin1(kToken));
    }

    // cleanup: the client first, then what it talks to.
    void terminarPrueba()
    {
        m_tr.reset();
        m_pusher.reset();
        m_server.reset();
    }

    // The log's lines from "reverb: " on.
    static QStringList lineas()
    {
        return lineasLog(carpetaDatos() + QStringLiteral("/log.txt"), QStringLiteral("reverb: "));
    }

    QTemporaryDir m_home;
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<PusherServer> m_pusher;
    std::unique_ptr<TiempoReal> m_tr;
    QStringList m_eventos; // the data of the events the client passed on
    QList<bool> m_conexion; // what the client reported of its subscription
};

} // namespace corvana::test
