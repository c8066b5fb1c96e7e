/*
 * Feeds JSON literals and plain strings to the model decoders and text helpers and compares the
 * results, without a window or a server. Most tests are table driven: a _data slot fills rows, and
 * its partner fetches them by column name, so names and types must agree within each pair. Rows
 * expected to fail must end in ErrorDecodificacion, which one helper turns into a bool. The slots
 * share no fields, so none depends on another having run.
 */
#include "models.h"

#include <QTest>
#include <nlohmann/json.hpp>

using namespace corvana;

// Qt Test stores columns as meta types, so addColumn() and QFETCH need these declarations, at
// global scope and ahead of their first use.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<corvana::Color>)

namespace {

// For literals written in the tests; malformed text throws here, before a decoder is reached.
Json json(const char *texto)
{
    return Json::parse(texto);
}

// Runs a decoder and reports whether it failed with the decoding error (and nothing else).
template <typename Funcion> bool fallaDecodificando(Funcion &&decodificar)
{
    try {
        decodificar();
    } catch (const ErrorDecodificacion &) {
        // Only this type counts as the expected failure. Another exception is not caught and
        // leaves the helper, so it cannot pass for a decoding error.
        return true;
    }
    // The decoder accepted the input, which makes the caller's QVERIFY fail.
    return false;
}

} // namespace

// Qt Test finds the slots by name: x_data() runs first, then x() once for each row it added.
class TestModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseHexColor_data();
    void parseHexColor();
    void estadoActual_data();
    void estadoActual();
    void estadoActualInicio();
    void tipoEstado_data();
    void tipoEstado();
    void empleadoPanel_data();
    void empleadoPanel();
    void usuarioCompleto();
    void usuarioCasosLimite();
    void usuarioTipos_data();
    void usuarioTipos();
    void textoJson_data();
    void textoJson();
    void plegarTexto_data();
    void plegarTexto();
    void listaPanel_data();
    void listaPanel();
};

void TestModels::parseHexColor_data()
{
    QTest::addColumn<std::optional<QString>>("texto");
    QTest::addColumn<std::optional<Color>>("color");
    // An empty optional means "no colour", which is different from black or from a transparent
    // colour.
    const std::optional<Color> ninguno;
    QTest::newRow("absent") << std::optional<QString>() << ninguno;
    // Colours are 0xAARRGGBB. Six digits carry no alpha, so it is filled with FF: 1a2B3c becomes
    // FF1A2B3C, in either letter case.
    QTest::newRow("six digits") << std::optional<QString>("#1a2B3c")
                                << std::optional<Color>(0xFF1A2B3C);
    QTest::newRow("blanks around")
        << std::optional<QString>("  #00ff00 \t") << std::optional<Color>(0xFF00FF00);
    QTest::newRow("without #") << std::optional<QString>("0089FF")
                               << std::optional<Color>(0xFF0089FF);
    // With eight digits the first pair is the alpha, here 80, and nothing is added.
    QTest::newRow("eight digits take alpha")
        << std::optional<QString>("#80112233") << std::optional<Color>(0x80112233);
    // Taking the "#" out leaves 80112233, which then reads as eight digits.
    QTest::newRow("first # removed wherever it stands")
        << std::optional<QString>("80#112233") << std::optional<Color>(0x80112233);
    // One "#" is removed and 11#2233 remains, which still holds a character that is not a hex
    // digit.
    QTest::newRow("only the first #") << std::optional<QString>("#11#2233") << ninguno;
    QTest::newRow("not hex") << std::optional<QString>("#GG0000") << ninguno;
    // Without the "#" this has the right length, six, but a number parser that accepts a sign
    // would read it as 12345. Each character has to be a hex digit.
    QTest::newRow("sign is not a digit") << std::optional<QString>("#+12345") << ninguno;
    // The three-digit CSS form is not expanded; six and eight digits are the lengths accepted in
    // this table.
    QTest::newRow("short") << std::optional<QString>("#fff") << ninguno;
    QTest::newRow("seven digits") << std::optional<QString>("#1234567") << ninguno;
    QTest::newRow("empty") << std::optional<QString>("") << ninguno;
}

void TestModels::parseHexColor()
{
    QFETCH(std::optional<QString>, texto);
    QFETCH(std::optional<Color>, color);
    QCOMPARE(corvana::parseHexColor(texto), color);
}

// The failing rows carry 0 and Color(0) just to fill their columns; the test returns before
// fetching them.
void TestModels::estadoActual_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<bool>("falla");
    QTest::addColumn<qint64>("tipo");
    QTest::addColumn<Color>("color");

    QTest::newRow("full") << QByteArray(
        R"({"state_type_id":3,"name":"Trabajando","color":"#22aa44","started_at":1700000000})")
                          << false << qint64(3) << Color(0xFF22AA44);
    QTest::newRow("only id") << QByteArray(R"({"state_type_id":7})") << false << qint64(7)
                             << colorPorDefecto;
    // Colour text that cannot be read is tolerated and gives the default, whereas a colour of the
    // wrong JSON type, further down, rejects the object.
    QTest::newRow("color not hex gives the default")
        << QByteArray(R"({"state_type_id":1,"color":"#zzzzzz"})") << false << qint64(1)
        << colorPorDefecto;
    // A null optional field counts as absent. The id is required, so a null there fails like a
    // missing one.
    QTest::newRow("nulls are absent")
        << QByteArray(R"({"state_type_id":1,"name":null,"color":null,"started_at":null})") << false
        << qint64(1) << colorPorDefecto;
    QTest::newRow("id missing") << QByteArray(R"({"name":"x"})") << true << qint64(0) << Color(0);
    QTest::newRow("id null") << QByteArray(R"({"state_type_id":null})") << true << qint64(0)
                             << Color(0);
    QTest::newRow("id as text") << QByteArray(R"({"state_type_id":"3"})") << true << qint64(0)
                                << Color(0);
    // The parser stores 3.0 as a floating-point number, and it is refused even though its value is
    // whole.
    QTest::newRow("id as float") << QByteArray(R"({"state_type_id":3.0})") << true << qint64(0)
                                 << Color(0);
    // This is 2^64 - 1: it fits an unsigned 64-bit integer but not qint64, where a plain
    // conversion would give -1.
    QTest::newRow("id beyond 64 bits")
        << QByteArray(R"({"state_type_id":18446744073709551615})") << true << qint64(0) << Color(0);
    QTest::newRow("name as number")
        << QByteArray(R"({"state_type_id":1,"name":5})") << true << qint64(0) << Color(0);
    QTest::newRow("color as number")
        << QByteArray(R"({"state_type_id":1,"color":255})") << true << qint64(0) << Color(0);
    QTest::newRow("started_at as text")
        << QByteArray(R"({"state_type_id":1,"started_at":"1700000000"})") << true << qint64(0)
        << Color(0);
    QTest::newRow("a list") << QByteArray(R"([{"state_type_id":1}])") << true << qint64(0)
                            << Color(0);
}

void TestModels::estadoActual()
{
    QFETCH(QByteArray, entrada);
    QFETCH(bool, falla);
    // Parsed outside the helper, so a row with broken JSON cannot count as the failure it expects.
    const Json objeto = Json::parse(entrada.toStdString());
    if (falla) {
        QVERIFY(fallaDecodificando([&] { EstadoActual::fromJson(objeto); }));
        return;
    }
    QFETCH(qint64, tipo);
    QFETCH(Color, color);
    const EstadoActual estado = EstadoActual::fromJson(objeto);
    QCOMPARE(estado.stateTypeId, tipo);
    // colorValue() gives the parsed colour or the default, so the absent, null and unreadable
    // cases are all checked here.
    QCOMPARE(estado.colorValue(), color);
}

void TestModels::estadoActualInicio()
{
    const EstadoActual cero = EstadoActual::fromJson(json(R"({"state_type_id":1,"started_at":0})"));
    // Zero is a real instant, the epoch, and must not be taken for "no start time".
    QVERIFY(cero.inicio());
    QCOMPARE(cero.inicio()->timeSpec(), Qt::LocalTime);
    // Compared in UTC, so the result does not depend on the zone of the machine running the test.
    QCOMPARE(cero.inicio()->toUTC(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));

    const EstadoActual sin = EstadoActual::fromJson(json(R"({"state_type_id":1})"));
    QVERIFY(!sin.inicio());

    const EstadoActual completo = EstadoActual::fromJson(
        json(R"({"state_type_id":1,"name":"Pausa","color":"#112233","started_at":1700000000})"));
    QCOMPARE(completo.name, QString("Pausa"));
    QCOMPARE(completo.color, QString("#112233"));
    // The instant is compared as seconds, which again leaves the local zone out of it.
    QCOMPARE(completo.inicio()->toSecsSinceEpoch(), 1700000000);

    // Seconds no calendar can hold must not overflow into some other time.
    const EstadoActual lejano
        = EstadoActual::fromJson(json(R"({"state_type_id":1,"started_at":9223372036854775807})"));
    // The value is the largest qint64, so decoding accepts it and only inicio() returns nothing.
    // Multiplied by 1000 for milliseconds it would overflow.
    QVERIFY(!lejano.inicio());
}

void TestModels::tipoEstado_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<bool>("falla");

    // is_default holds text here and the row must still decode.
    QTest::newRow("full") << QByteArray(
        R"({"id":1,"name":"Trabajando","color":"#00aa00","icon":"work","max_duration_minutes":60,"is_productive":true,"is_default":"x"})")
                          << false;
    QTest::newRow("icon and max null")
        << QByteArray(R"({"id":1,"name":"A","icon":null,"max_duration_minutes":null})") << false;
    QTest::newRow("icon as number") << QByteArray(R"({"id":1,"name":"A","icon":5})") << true;
    QTest::newRow("max as text") << QByteArray(R"({"id":1,"name":"A","max_duration_minutes":"60"})")
                                 << true;
    // Minutes have to be an integer; 1.5 is an error and is not rounded or cut to 1.
    QTest::newRow("max as float") << QByteArray(R"({"id":1,"name":"A","max_duration_minutes":1.5})")
                                  << true;
    // The name is required here, while in EstadoActual it may be missing.
    QTest::newRow("name missing") << QByteArray(R"({"id":1})") << true;
    QTest::newRow("id as text") << QByteArray(R"({"id":"1","name":"A"})") << true;
    QTest::newRow("color as bool") << QByteArray(R"({"id":1,"name":"A","color":true})") << true;
    QTest::newRow("not an object") << QByteArray(R"("A")") << true;
}

void TestModels::tipoEstado()
{
    QFETCH(QByteArray, entrada);
    QFETCH(bool, falla);
    const Json objeto = Json::parse(entrada.toStdString());
    if (falla) {
        QVERIFY(fallaDecodificando([&] { TipoEstado::fromJson(objeto); }));
        return;
    }
    const TipoEstado tipo = TipoEstado::fromJson(objeto);
    // The rows that decode all use id 1, so the table needs no column for it.
    QCOMPARE(tipo.id, 1);
    QVERIFY(!tipo.name.isEmpty());
}

// conEstado and conCampana say which optional parts a decoded row must have; in failing rows they
// are only filler.
void TestModels::empleadoPanel_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<bool>("falla");
    QTest::addColumn<bool>("conEstado");
    QTest::addColumn<bool>("conCampana");

    QTest::newRow("full") << QByteArray(
        R"({"id":9,"name":"Ana","campaign":"Ventas","overtime_until":"18:30","last_seen":1700000000,"state":{"state_type_id":2,"name":"Pausa"}})")
                          << false << true << true;
    // A null state and a missing campaign both end as empty optionals.
    QTest::newRow("state null, campaign absent")
        << QByteArray(R"({"id":9,"name":"Ana","state":null,"last_seen":null})") << false << false
        << false;
    QTest::newRow("id missing") << QByteArray(R"({"name":"Ana"})") << true << false << false;
    QTest::newRow("id null") << QByteArray(R"({"id":null,"name":"Ana"})") << true << false << false;
    QTest::newRow("id as text") << QByteArray(R"({"id":"9","name":"Ana"})") << true << false
                                << false;
    QTest::newRow("last_seen as text")
        << QByteArray(R"({"id":9,"name":"Ana","last_seen":"ayer"})") << true << false << false;
    QTest::newRow("state not an object")
        << QByteArray(R"({"id":9,"name":"Ana","state":"trabajando"})") << true << false << false;
    // An error inside the nested state rejects the whole row; it does not leave a row with an
    // empty state.
    QTest::newRow("state without its id")
        << QByteArray(R"({"id":9,"name":"Ana","state":{"name":"x"}})") << true << false << false;
    QTest::newRow("overtime as number")
        << QByteArray(R"({"id":9,"name":"Ana","overtime_until":1830})") << true << false << false;
    QTest::newRow("name missing") << QByteArray(R"({"id":9})") << true << false << false;
}

void TestModels::empleadoPanel()
{
    QFETCH(QByteArray, entrada);
    QFETCH(bool, falla);
    QFETCH(bool, conEstado);
    QFETCH(bool, conCampana);
    const Json objeto = Json::parse(entrada.toStdString());
    if (falla) {
        QVERIFY(fallaDecodificando([&] { EmpleadoPanel::fromJson(objeto); }));
        return;
    }
    const EmpleadoPanel fila = EmpleadoPanel::fromJson(objeto);
    QCOMPARE(fila.name, QString("Ana"));
    QCOMPARE(fila.state.has_value(), conEstado);
    QCOMPARE(fila.campaign.has_value(), conCampana);
    // Only a row with a state may be dereferenced, and the one that has it uses id 2.
    if (conEstado)
        QCOMPARE(fila.state->stateTypeId, 2);
    // In these rows the campaign and the overtime limit appear together, so one flag covers both.
    if (conCampana)
        QCOMPARE(fila.overtimeUntil, QString("18:30"));
}

void TestModels::usuarioCompleto()
{
    const Usuario u = Usuario::fromJson(json(R"({
        "id": 42, "name": "Ana Pérez", "username": "aperez", "email": "ana@example.org",
        "roles": ["supervisor", "agente"], "is_employee": true, "can_view_panel": true,
        "campaign": "Ventas", "position": "Líder", "workday_end": 1700003600,
        "state": {"state_type_id": 2, "name": "Pausa", "color": "#ffaa00", "started_at": 1700000000},
        "realtime": {"key": "k1", "channel": "private-panel"}})"));
    // Built by hand and compared as a whole, so a field the decoder skipped keeps its default and
    // breaks the equality.
    Usuario esperado;
    esperado.id = 42;
    esperado.name = "Ana Pérez";
    esperado.username = "aperez";
    esperado.email = "ana@example.org";
    esperado.roles = {"supervisor", "agente"};
    esperado.isEmployee = true;
    esperado.canViewPanel = true;
    esperado.campaign = "Ventas";
    esperado.position = "Líder";
    esperado.workdayEnd = 1700003600;
    // Aggregate initialisation follows the order of the fields: id, name, colour and start.
    esperado.state = EstadoActual{2, QString("Pausa"), QString("#ffaa00"), 1700000000};
    // The nested "realtime" object ends up as two separate fields of the user.
    esperado.realtimeKey = "k1";
    esperado.realtimeChannel = "private-panel";
    QCOMPARE(u, esperado);
}

void TestModels::usuarioCasosLimite()
{
    // Only id and name: everything else takes its default.
    const Usuario minimo = Usuario::fromJson(json(R"({"id":1,"name":"B"})"));
    // A missing username is empty text, while the missing email, campaign and position stay empty
    // optionals.
    QCOMPARE(minimo.username, QString(""));
    QVERIFY(minimo.roles.isEmpty());
    QVERIFY(!minimo.isEmployee && !minimo.canViewPanel);
    QVERIFY(!minimo.email && !minimo.campaign && !minimo.position && !minimo.state
        && !minimo.workdayEnd && !minimo.realtimeKey && !minimo.realtimeChannel);

    // Odd but accepted input: flags of the wrong type, roles that are not text, half a realtime
    // object and nulls.
    const Usuario raro = Usuario::fromJson(json(R"({"id":1,"name":"B","is_employee":1,
        "can_view_panel":"true","roles":[7,"admin",1.5,null],"realtime":{"key":"k"},
        "username":null,"state":null,"workday_end":null})"));
    // Neither the number 1 nor the text "true" grants the flag, and neither is an error: an
    // unexpected type reads as false.
    QVERIFY(!raro.isEmployee);
    QVERIFY(!raro.canViewPanel);
    // Each element becomes text, so 7 gives "7" and null gives "null"; none is dropped and the
    // order stays.
    QCOMPARE(raro.roles, QStringList({"7", "admin", "1.5", "null"}));
    QCOMPARE(raro.realtimeKey, QString("k"));
    // The key and the channel are independent: one can be present without the other.
    QVERIFY(!raro.realtimeChannel);
    QCOMPARE(raro.username, QString(""));
    QVERIFY(!raro.state);

    // A null realtime object equals a missing one.
    const Usuario sinRealtime = Usuario::fromJson(json(R"({"id":1,"name":"B","realtime":null})"));
    QVERIFY(!sinRealtime.realtimeKey && !sinRealtime.realtimeChannel);

    // A null list of roles gives an empty list, like a missing one.
    const Usuario falso
        = Usuario::fromJson(json(R"({"id":1,"name":"B","is_employee":false,"roles":null})"));
    QVERIFY(!falso.isEmployee);
    QVERIFY(falso.roles.isEmpty());
}

// Every row here must fail, so there is no column for the outcome.
void TestModels::usuarioTipos_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::newRow("name missing") << QByteArray(R"({"id":1})");
    QTest::newRow("name null") << QByteArray(R"({"id":1,"name":null})");
    QTest::newRow("id as text") << QByteArray(R"({"id":"1","name":"B"})");
    QTest::newRow("id missing") << QByteArray(R"({"name":"B"})");
    // The type is wrong, so it fails, while a null username decodes to empty text.
    QTest::newRow("username as number") << QByteArray(R"({"id":1,"name":"B","username":3})");
    QTest::newRow("email as list") << QByteArray(R"({"id":1,"name":"B","email":[]})");
    QTest::newRow("campaign as bool") << QByteArray(R"({"id":1,"name":"B","campaign":true})");
    QTest::newRow("position as object") << QByteArray(R"({"id":1,"name":"B","position":{}})");
    // The container must be a list, although its elements may have other types.
    QTest::newRow("roles as text") << QByteArray(R"({"id":1,"name":"B","roles":"admin"})");
    QTest::newRow("state as text") << QByteArray(R"({"id":1,"name":"B","state":"x"})");
    // An empty object is not null: it is decoded as a state and lacks its id.
    QTest::newRow("state without id") << QByteArray(R"({"id":1,"name":"B","state":{}})");
    QTest::newRow("workday_end as text") << QByteArray(R"({"id":1,"name":"B","workday_end":"18"})");
    QTest::newRow("realtime as text") << QByteArray(R"({"id":1,"name":"B","realtime":"k"})");
    QTest::newRow("realtime key as number")
        << QByteArray(R"({"id":1,"name":"B","realtime":{"key":1}})");
    QTest::newRow("realtime channel as bool")
        << QByteArray(R"({"id":1,"name":"B","realtime":{"channel":false}})");
    QTest::newRow("not an object") << QByteArray(R"([1,"B"])");
    // Null is tolerated in optional fields, not as the user itself.
    QTest::newRow("null") << QByteArray("null");
}

void TestModels::usuarioTipos()
{
    QFETCH(QByteArray, entrada);
    const Json objeto = Json::parse(entrada.toStdString());
    QVERIFY(fallaDecodificando([&] { Usuario::fromJson(objeto); }));
}

// Text comes back without its quotes and escapes; other values come back as their JSON form.
void TestModels::textoJson_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<QString>("texto");
    QTest::newRow("text unchanged") << QByteArray(R"("Año \"x\"")") << QString("Año \"x\"");
    QTest::newRow("integer") << QByteArray("42") << QString("42");
    QTest::newRow("negative") << QByteArray("-7") << QString("-7");
    // 2^64 - 1 must keep every digit, so it may pass neither through a signed integer nor through
    // a double.
    QTest::newRow("big unsigned") << QByteArray("18446744073709551615")
                                  << QString("18446744073709551615");
    QTest::newRow("float") << QByteArray("1.5") << QString("1.5");
    QTest::newRow("empty list") << QByteArray("[]") << QString("[]");
    QTest::newRow("bool") << QByteArray("true") << QString("true");
}

void TestModels::textoJson()
{
    QFETCH(QByteArray, entrada);
    QFETCH(QString, texto);
    // The qualified name is needed: inside the class the bare one finds this slot, which takes no
    // arguments.
    QCOMPARE(corvana::textoJson(Json::parse(entrada.toStdString())), texto);
}

void TestModels::plegarTexto_data()
{
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("ASCII: lower case") << "Ana LÓPEZ"
                                       << "ana lopez";
    QTest::newRow("acute accents and eñe") << "Núñez Álvarez"
                                           << "nunez alvarez";
    QTest::newRow("diaeresis and cedilla") << "Güemes Çelik"
                                           << "guemes celik";
    // The accent is already a separate combining mark (U+0301) after the "e", and it has to go
    // just as when it is part of the letter.
    QTest::newRow("already decomposed") << QString::fromUtf8("Jose\u0301") << "jose";
    // U+FB01 is a single character for "fi". Canonical decomposition leaves it whole; splitting it
    // takes the compatibility form.
    QTest::newRow("ligature") << QString::fromUtf8("\uFB01n") << "fin";
    QTest::newRow("empty") << ""
                           << "";
}

void TestModels::plegarTexto()
{
    QFETCH(QString, entrada);
    // QTEST fetches the named column itself and compares it with the result.
    QTEST(corvana::plegarTexto(entrada), "esperado");
}

void TestModels::listaPanel_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<bool>("falla");
    QTest::addColumn<QStringList>("claves");
    QTest::newRow("empty list") << QByteArray("[]") << false << QStringList{};
    // The key is name, campaign and state, folded and joined by line breaks. Luis has neither of
    // the last two, yet both breaks stay: "luis\n\n".
    QTest::newRow("keys: name, campaign and state folded")
        << QByteArray(R"([{"id":1,"name":"Ana Núñez","campaign":"Ventas",)"
                      R"("state":{"state_type_id":1,"name":"En PAUSA"}},)"
                      R"({"id":2,"name":"Luis","state":null}])")
        << false << QStringList{"ana nunez\nventas\nen pausa", "luis\n\n"};
    QTest::newRow("an object, not a list")
        << QByteArray(R"({"id":1,"name":"Ana"})") << true << QStringList{};
    // One bad element rejects the whole list, even though the first row is good.
    QTest::newRow("an element that is not an object")
        << QByteArray(R"([{"id":1,"name":"Ana"},3])") << true << QStringList{};
    QTest::newRow("a row without id") << QByteArray(R"([{"name":"Ana"}])") << true << QStringList{};
}

void TestModels::listaPanel()
{
    QFETCH(QByteArray, entrada);
    QFETCH(bool, falla);
    const Json lista = Json::parse(entrada.toStdString());
    if (falla) {
        QVERIFY(fallaDecodificando([&] { EmpleadoPanel::listaFromJson(lista); }));
        return;
    }
    const QList<EmpleadoPanel> filas = EmpleadoPanel::listaFromJson(lista);
    QStringList claves;
    // Collects the keys in list order, so the final comparison also checks that the rows were not
    // reordered.
    for (const EmpleadoPanel &fila : filas) {
        claves.append(fila.busqueda);
        // The key follows from the fields alone.
        QCOMPARE(fila.busqueda, EmpleadoPanel::claveBusqueda(fila));
    }
    QTEST(claves, "claves");
}

// Nothing here needs a GUI, so a QCoreApplication is enough and no display platform is loaded.
QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
