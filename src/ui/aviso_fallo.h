#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace corvana {

struct AccionFallida;

// The notice of a failed employee action, in place on the employee screen: what
// failed and why, "Reintentar" and "Descartar". Screen readers get it as an alert,
// once per failure; it never takes the keyboard focus.
class AvisoFallo : public QFrame
{
    Q_OBJECT
public:
    explicit AvisoFallo(QWidget *parent = nullptr);

    // What the notice says for a failure, the same in the window and on the desktop.
    static QString texto(const AccionFallida &fallo);

    // Shows `fallo`; a failure with a new number is announced, the same one again is not.
    void mostrarFallo(const AccionFallida &fallo);
    // The retry is waiting for the server.
    void setOcupado(bool ocupado);

    QString textoActual() const;
    QPushButton *botonReintentar() const { return m_reintentar; }
    QPushButton *botonDescartar() const { return m_descartar; }

Q_SIGNALS:
    void reintentar();
    void descartado();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_mensaje = nullptr;
    QPushButton *m_reintentar = nullptr;
    QPushButton *m_descartar = nullptr;
    quint64 m_numero = 0;
    quint64 m_anunciado = 0;
};

} // namespace corvana
