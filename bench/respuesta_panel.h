#pragma once
// The panel answer as the server sends it, for the benchmarks: rows spread over 40
// campaigns, every fourth without a state, every seventh with overtime, the states
// started shortly before `ahora`.

#include <QByteArray>

namespace corvana::bench {

inline constexpr int campanasPanel = 40;

inline QByteArray respuestaPanel(int filas, qint64 ahora)
{
    QByteArray json = "[";
    for (int i = 0; i < filas; ++i) {
        if (i)
            json += ',';
        json += R"({"id":)" + QByteArray::number(i) + R"(,"name":"Empleada Número )"
            + QByteArray::number(i) + R"( Apellido","campaign":"Campaña )"
            + QByteArray::number(i % campanasPanel) + '"';
        if (i % 7 == 0)
            json += R"(,"overtime_until":"19:30")";
        json += R"(,"last_seen":1700000000,"state":)";
        if (i % 4 == 0)
            json += "null";
        else
            json += R"({"state_type_id":)" + QByteArray::number(i % 5 + 1)
                + R"(,"name":"Trabajando","color":"#16A34A","started_at":)"
                + QByteArray::number(ahora - i * 7) + "}";
        json += '}';
    }
    return json + ']';
}

} // namespace corvana::bench
