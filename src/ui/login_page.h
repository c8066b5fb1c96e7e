#pragma once

#include <QCoroTask>
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvana {

class AppState;
class Progreso;

// The sign-in screen: user name, password and (on request, or after a failed
// attempt) the server, over the brand gradient. Follows AppState: a successful
// sign-in makes the root replace it by the home shell.
class LoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(AppState &estado, QWidget *parent = nullptr);

    // Starts a sign-in with the current field contents. A failed attempt leaves
    // the "Servidor" field shown.
    QCoro::Task<> entrar();

    bool verClave() const { return m_verClave; }
    bool editarServidor() const { return m_editarServidor; }

    // The host shown on the server line: only the host name of the URL, or the
    // whole text when it has none.
    static QString hostDe(const QString &servidor);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *objeto, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The page is built in this order: the scrolling canvas with its centred column,
    // the card, then the form's rows top to bottom (which is also the tab order).
    QVBoxLayout *construirLienzo();
    QVBoxLayout *construirTarjeta(QVBoxLayout *pila);
    void anadirEncabezado(QVBoxLayout *formulario);
    void anadirCredenciales(QVBoxLayout *formulario);
    void anadirServidor(QVBoxLayout *formulario);
    void anadirCajaError(QVBoxLayout *formulario);
    void anadirBotonEntrar(QVBoxLayout *formulario);
    void conectarTeclado();
    void reconstruir();
    void reservarAltura();
    void ajustarLineaServidor();
    void ojoEnLaClave();
    void alternarClave();
    void mostrarServidor();
    // What the button and Enter do: nothing while a sign-in runs.
    void pedirEntrada();

    AppState &m_estado;
    QScrollArea *m_desplazable = nullptr;
    QWidget *m_lienzo = nullptr;
    QWidget *m_columna = nullptr;
    QFrame *m_tarjeta = nullptr;
    bool m_mostrada = false;
    bool m_verClave = false;
    bool m_editarServidor = false;

    QLineEdit *m_usuario = nullptr;
    QLineEdit *m_clave = nullptr;
    QAction *m_ojo = nullptr;
    QToolButton *m_botonOjo = nullptr;
    QWidget *m_campoServidor = nullptr;
    QLineEdit *m_servidor = nullptr;
    QPushButton *m_lineaServidor = nullptr;
    QFrame *m_cajaError = nullptr;
    QLabel *m_mensajeError = nullptr;
    QPushButton *m_entrar = nullptr;
    Progreso *m_progreso = nullptr;
};

} // namespace corvana
