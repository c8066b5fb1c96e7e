#pragma once

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace corvana {

class TextoRecortado;

// The clickable head of an expandable row. Checked while the row is open, so
// screen readers hear the state; Space and Enter toggle it (the shared key handling).
class CabeceraFila : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CabeceraFila(QWidget *parent = nullptr);

    QHBoxLayout *contenido() const { return m_contenido; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QHBoxLayout *m_contenido = nullptr;
};

// A row that shows its body only while expanded. Whether it starts open is the
// caller's choice; afterwards only clicks change it.
class FilaExpandible : public QWidget
{
    Q_OBJECT
public:
    explicit FilaExpandible(QWidget *parent = nullptr);

    CabeceraFila *cabecera() const { return m_cabecera; }
    QVBoxLayout *cuerpo() const { return m_cuerpo; }

    bool expandida() const;
    void setExpandida(bool expandida);

private:
    CabeceraFila *m_cabecera = nullptr;
    QWidget *m_zonaCuerpo = nullptr;
    QVBoxLayout *m_cuerpo = nullptr;
};

// One topic of the user manual: icon and title; expanded, its numbered steps.
class FilaManual : public FilaExpandible
{
    Q_OBJECT
public:
    FilaManual(const std::optional<QString> &palabra, const QString &titulo,
        const QStringList &pasos, QWidget *parent = nullptr);

    // The icon a manual keyword picks: "estado", "trabajando", "actualizar", else help.
    static QString iconoPara(const std::optional<QString> &palabra);

    QString nombreIcono() const { return m_icono; }
    QString titulo() const { return m_titulo; }

private:
    QString m_icono;
    QString m_titulo;
};

// One released version: title (accent and "La que tienes" when it is the installed
// one), date and number of changes; expanded, the list of changes.
class FilaVersion : public FilaExpandible
{
    Q_OBJECT
public:
    FilaVersion(const QString &version, const QString &fecha, const QStringList &cambios,
        bool actual, QWidget *parent = nullptr);

    // "fecha  ·  n novedad(es)"
    static QString subtituloPara(const QString &fecha, qsizetype cambios);

    bool actual() const { return m_actual; }
    void setActual(bool actual);

    QString titulo() const;
    QString subtitulo() const;
    // Whether the "La que tienes" marker is shown.
    bool marcada() const;

private:
    TextoRecortado *m_titulo = nullptr;
    QLabel *m_marca = nullptr;
    TextoRecortado *m_subtitulo = nullptr;
    bool m_actual = false;
};

} // namespace corvana
