#pragma once

#include "insignias.h"

#include <QFrame>
#include <QPointer>

class QLabel;

namespace corvana {

class TextoRecortado;

// The bar across the top of every signed-in screen: brand mark, title over
// subtitle, and the optional action at the right end. Takes ownership of `accion`.
class AppTopBar : public QFrame
{
    Q_OBJECT
public:
    AppTopBar(const QString &titulo, const QString &subtitulo, PillButton *accion = nullptr,
        QWidget *parent = nullptr);

    QString titulo() const;
    QString subtitulo() const;
    PillButton *accion() const { return m_accion; }

    // A discreet "Sin conexión" note before the action while background work cannot
    // reach the server. Not an error: nothing else changes.
    void setSinConexion(bool sinConexion);
    bool sinConexion() const;
    // A short note just before the action, about it (the workday's end beside
    // "Sigo trabajando"); empty hides it.
    void setNota(const QString &nota);
    QString nota() const;

private:
    TextoRecortado *m_titulo = nullptr;
    TextoRecortado *m_subtitulo = nullptr;
    QLabel *m_sinConexion = nullptr;
    QLabel *m_nota = nullptr;
    QPointer<PillButton> m_accion;
};

} // namespace corvana
