/*
 * Checks the workflow date functions and the conditional reopening of a parameterised dataset. The
 * date tests are mostly tables: a row holds inputs and the expected result, and one test body runs
 * once per row, so a new case is usually just a new row. The reopening tests share a fixture with
 * an in-memory provider, whose fetch counter shows whether a call read again or reused the open
 * data. Inside those tests the order of calls matters, because a call is judged against the
 * parameter values left by the one before.
 */
#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "platform/data/memoryprovider.h"
#include "server/SClientDataSet.h"
#include "workflow/UWfInterface.h"

#include <gtest/gtest.h>
#include <string>

using namespace quorva;

namespace {

// Hour and minute default to zero, so a row that names just a day means midnight. Rows about the
// time of day pass both, as in fecha(2024, 3, 10, 14, 30).
DateTime fecha(int y, int m, int d, int h = 0, int n = 0)
{
    return DateTime::encode(y, m, d, h, n);
}

// GoogleTest appends this text to the test's name, so names must be unique within a table and keep
// to ASCII letters, digits and underscores. Anio is therefore written without its ñ.
template<class Row>
std::string rowName(const testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// ---- SumaAFecha --------------------------------------------------------------------------------------

struct SumaRow
{
    const char *name;
    // Signed: a negative amount goes back in time. The rows run from -13 to 12.
    std::int16_t cantidad;
    // The rows use M for months, A or Y for years, D for days and S for weeks. Lower-case m, a, d
    // and s are expected to work as well.
    char16_t unidad;
    // The year row proves the order of the two steps: 28 February 2023 becomes 1 March 2023 and
    // then 1 March 2024, while adding the year first would end on 29 February 2024. The month row
    // cannot tell them apart, since 31 January 2024 reaches 1 March either way.
    bool desdeDiaSiguiente;
    DateTime desde;
    DateTime esperado;
};

class SumaAFechaTest : public testing::TestWithParam<SumaRow>
{
};

TEST_P(SumaAFechaTest, GivesTheExpectedDate)
{
    const SumaRow &r = GetParam();
    // Comparing ISO text makes a mismatch print as two readable dates.
    EXPECT_EQ(SumaAFecha(r.cantidad, QChar(r.unidad), r.desdeDiaSiguiente, r.desde).toIsoString(),
              r.esperado.toIsoString());
}

// Months and years move the month, limit the day to the length of the month reached and drop the
// time. For 30 November 2023 plus 3 months, month 14 of 2023 is February 2024 and day 30 is cut to
// 29. For 15 January 2024 minus 13 months, the month becomes -12, which is December 2022. Even
// zero months drop the time, whereas zero days keep it.
INSTANTIATE_TEST_SUITE_P(
    UWfInterface, SumaAFechaTest,
    testing::Values(
        // Month ends through the normalised date.
        SumaRow{"Mes_31Ene_A_28Feb", 1, u'M', false, fecha(2023, 1, 31), fecha(2023, 2, 28)},
        SumaRow{"Mes_31Ene_A_29FebDivisiblePor4", 1, u'M', false, fecha(2024, 1, 31), fecha(2024, 2, 29)},
        SumaRow{"Mes_31May_A_30Jun", 1, u'M', false, fecha(2023, 5, 31), fecha(2023, 6, 30)},
        SumaRow{"MenosUnMes_15Ene_A_15DicAnterior", -1, u'M', false, fecha(2024, 1, 15), fecha(2023, 12, 15)},
        SumaRow{"MenosUnMes_31Mar_A_29Feb", -1, u'M', false, fecha(2024, 3, 31), fecha(2024, 2, 29)},
        SumaRow{"MenosTreceMeses", -13, u'M', false, fecha(2024, 1, 15), fecha(2022, 12, 15)},
        SumaRow{"DoceMesesDesdeDiciembre", 12, u'M', false, fecha(2023, 12, 15), fecha(2024, 12, 15)},
        SumaRow{"TresMesesCruzanElAnio", 3, u'M', false, fecha(2023, 11, 30), fecha(2024, 2, 29)},
        SumaRow{"MesEnMinuscula", 2, u'm', false, fecha(2023, 1, 10), fecha(2023, 3, 10)},
        SumaRow{"Mes_QuitaLaHora", 1, u'M', false, fecha(2024, 3, 10, 14, 30), fecha(2024, 4, 10)},
        SumaRow{"CeroMeses_QuitaLaHora", 0, u'M', false, fecha(2024, 3, 10, 14, 30), fecha(2024, 3, 10)},
        // Years.
        SumaRow{"Anio_29Feb_A_28Feb", 1, u'A', false, fecha(2024, 2, 29), fecha(2025, 2, 28)},
        SumaRow{"Anio_ConY", 1, u'Y', false, fecha(2024, 2, 29), fecha(2025, 2, 28)},
        SumaRow{"CuatroAnios_29Feb_A_29Feb", 4, u'a', false, fecha(2024, 2, 29), fecha(2028, 2, 29)},
        SumaRow{"MenosUnAnio_QuitaLaHora", -1, u'A', false, fecha(2024, 6, 1, 8, 0), fecha(2023, 6, 1)},
        // Days and weeks keep the time of day.
        SumaRow{"Dias_ConservanLaHora", 5, u'D', false, fecha(2024, 3, 10, 14, 30),
                fecha(2024, 3, 15, 14, 30)},
        SumaRow{"MenosUnDia_A_29Feb", -1, u'd', false, fecha(2024, 3, 1), fecha(2024, 2, 29)},
        SumaRow{"Semanas_SonSieteDias", 2, u'S', false, fecha(2024, 3, 10, 9, 15), fecha(2024, 3, 24, 9, 15)},
        SumaRow{"MenosUnaSemana", -1, u's', false, fecha(2024, 1, 3), fecha(2023, 12, 27)},
        // Starting from the next day: the day is added before the unit's arithmetic.
        SumaRow{"DesdeSiguiente_CeroDias", 0, u'D', true, fecha(2024, 1, 31, 7, 0), fecha(2024, 2, 1, 7, 0)},
        SumaRow{"DesdeSiguiente_Mes", 1, u'M', true, fecha(2024, 1, 31), fecha(2024, 3, 1)},
        SumaRow{"DesdeSiguiente_Anio", 1, u'A', true, fecha(2023, 2, 28), fecha(2024, 3, 1)},
        SumaRow{"DesdeSiguiente_MenosUnaSemana", -1, u'S', true, fecha(2024, 1, 8), fecha(2024, 1, 2)},
        // The zero date 1899-12-30 is an ordinary date.
        SumaRow{"FechaCero_MasUnMes", 1, u'M', false, DateTime(), fecha(1900, 1, 30)},
        SumaRow{"FechaCero_MenosUnDia", -1, u'D', false, DateTime(), fecha(1899, 12, 29)},
        SumaRow{"FechaCero_CeroDias", 0, u'D', false, DateTime(), DateTime()},
        // Century years without a 29 February end the month on the 28th instead of failing.
        SumaRow{"Mes_31Ene2100_A_28Feb", 1, u'M', false, fecha(2100, 1, 31), fecha(2100, 2, 28)},
        SumaRow{"CuatroAnios_29Feb2096_A_28Feb2100", 4, u'A', false, fecha(2096, 2, 29), fecha(2100, 2, 28)}),
    rowName<SumaRow>);

class SumaAFechaUnidadInvalidaTest : public testing::TestWithParam<char16_t>
{
};

TEST_P(SumaAFechaUnidadInvalidaTest, FailsWithTheSuiteMessage)
{
    // The unit has to be refused whichever starting day is chosen, so both values of the flag are
    // tried.
    for (const bool desdeSiguiente : {false, true}) {
        try {
            SumaAFecha(1, QChar(GetParam()), desdeSiguiente, fecha(2024, 1, 15));
            // Reached when the call returns normally. Without it such a unit would pass silently,
            // because the other check sits in the handler. The cast prints the character's code,
            // which keeps the space and the null character recognisable.
            ADD_FAILURE() << "no exception for unit " << int(GetParam());
        } catch (const Exception &e) {
            // Compared word for word, accents included, so rewording the message in SumaAFecha
            // breaks this test.
            EXPECT_EQ(e.message(), QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
        }
    }
}

// H and W look plausible but are refused: weeks are S here and there is no unit for hours. The
// space, the null character and the non-ASCII letter show that an odd value does not fall through
// to some default unit.
INSTANTIATE_TEST_SUITE_P(UWfInterface, SumaAFechaUnidadInvalidaTest,
                         testing::Values(u'X', u'H', u'W', u' ', u'0', u'\0', u'Ñ'));

// ---- FechaNormalizada and EsBisiesto ---------------------------------------------------------------

struct NormalizadaRow
{
    const char *name;
    int anio;
    // May lie outside 1 to 12; the excess is carried into the year. The rows include -12, 0, 14
    // and 25.
    int mes;
    // From 1 to 31. A day that the month lacks is cut to the month's last day, while 0 and 32 are
    // errors.
    int dia;
    DateTime esperado;
};

class FechaNormalizadaTest : public testing::TestWithParam<NormalizadaRow>
{
};

// The day can be limited only once the final year and month are known. Month 14 of 2023 first
// becomes February 2024, and day 31 is then cut to 29; measuring it against February 2023 would
// give 28.
TEST_P(FechaNormalizadaTest, NormalisesMonthThenDay)
{
    const NormalizadaRow &r = GetParam();
    EXPECT_EQ(FechaNormalizada(r.anio, r.mes, r.dia).toIsoString(), r.esperado.toIsoString());
}

// Month 0 is December of the year before, and -12 lies twelve months earlier still, so from 2024
// it reaches December 2022. Month 25 of 2022 passes two full years and lands in January 2024.
INSTANTIATE_TEST_SUITE_P(
    UWfInterface, FechaNormalizadaTest,
    testing::Values(NormalizadaRow{"MesCatorce_Dia31_A_29Feb", 2023, 14, 31, fecha(2024, 2, 29)},
                    NormalizadaRow{"MesCero_EsDiciembreAnterior", 2024, 0, 15, fecha(2023, 12, 15)},
                    NormalizadaRow{"MesMenosDoce", 2024, -12, 31, fecha(2022, 12, 31)},
                    NormalizadaRow{"MesVeinticinco", 2022, 25, 1, fecha(2024, 1, 1)},
                    NormalizadaRow{"Febrero30_A_28", 2023, 2, 30, fecha(2023, 2, 28)},
                    NormalizadaRow{"Junio31_A_30", 2023, 6, 31, fecha(2023, 6, 30)},
                    NormalizadaRow{"Noviembre31_A_30", 2023, 11, 31, fecha(2023, 11, 30)},
                    NormalizadaRow{"Julio31_Queda", 2023, 7, 31, fecha(2023, 7, 31)},
                    NormalizadaRow{"Febrero29De1900_A_28", 1900, 2, 29, fecha(1900, 2, 28)},
                    NormalizadaRow{"Febrero29De2000_Queda", 2000, 2, 29, fecha(2000, 2, 29)}),
    rowName<NormalizadaRow>);

TEST(UWfInterface, FechaNormalizadaRejectsDaysNoMonthHas)
{
    EXPECT_THROW(FechaNormalizada(2024, 3, 0), EConvertError);
    EXPECT_THROW(FechaNormalizada(2024, 3, 32), EConvertError);
    // The day is valid here. Month 13 carries the date into year 10000, and that is what has to be
    // refused.
    EXPECT_THROW(FechaNormalizada(9999, 13, 1), EConvertError);
}

// The rule is plain divisibility by four, so 1900 and 2100 answer true although the Gregorian
// calendar gives them no 29 February. The length of February cannot be taken from this answer
// alone: the date tables expect the 28th in both years.
TEST(UWfInterface, EsBisiestoIsDivisibilityByFour)
{
    EXPECT_TRUE(EsBisiesto(2024));
    EXPECT_TRUE(EsBisiesto(2000));
    EXPECT_TRUE(EsBisiesto(1900));
    EXPECT_TRUE(EsBisiesto(2100));
    EXPECT_FALSE(EsBisiesto(2023));
    EXPECT_FALSE(EsBisiesto(2026));
}

// ---- FinDeMes ----------------------------------------------------------------------------------------

struct FinDeMesRow
{
    const char *name;
    DateTime fecha;
    DateTime esperado;
};

class FinDeMesTest : public testing::TestWithParam<FinDeMesRow>
{
};

TEST_P(FinDeMesTest, IsTheLastDayAtMidnight)
{
    EXPECT_EQ(FinDeMes(GetParam().fecha).toIsoString(), GetParam().esperado.toIsoString());
}

// A date already at the month's end keeps its day. The default DateTime is 30 December 1899, so
// its month ends one day later, on the 31st.
INSTANTIATE_TEST_SUITE_P(UWfInterface, FinDeMesTest,
                         testing::Values(FinDeMesRow{"Febrero2024", fecha(2024, 2, 10), fecha(2024, 2, 29)},
                                         FinDeMesRow{"Febrero2023", fecha(2023, 2, 10), fecha(2023, 2, 28)},
                                         FinDeMesRow{"Abril", fecha(2024, 4, 10), fecha(2024, 4, 30)},
                                         FinDeMesRow{"Diciembre", fecha(2023, 12, 1), fecha(2023, 12, 31)},
                                         FinDeMesRow{"YaEsFinDeMes", fecha(2024, 1, 31), fecha(2024, 1, 31)},
                                         FinDeMesRow{"QuitaLaHora", fecha(2024, 4, 10, 18, 45),
                                                     fecha(2024, 4, 30)},
                                         FinDeMesRow{"FechaCero", DateTime(), fecha(1899, 12, 31)},
                                         FinDeMesRow{"Febrero2100", fecha(2100, 2, 3), fecha(2100, 2, 28)}),
                         rowName<FinDeMesRow>);

// ---- DiasComerciales and DiasEntre -----------------------------------------------------------------

struct ComercialRow
{
    const char *name;
    DateTime inicio;
    DateTime fin;
    int esperado;
};

class DiasComercialesTest : public testing::TestWithParam<ComercialRow>
{
};

// The rows agree with this sum: 360 per year, 30 per month, the difference of the days, plus 1.
// Day 31 counts as 30, and so does the last day of February when it is the end date. From 15 March
// to 14 April that is 30 + 14 - 15 + 1 = 30. From 1 to 28 February 2024 it is 28, because that
// month ends on the 29th.
TEST_P(DiasComercialesTest, CountsThirtyDayMonthsBothEndsIncluded)
{
    const ComercialRow &r = GetParam();
    EXPECT_EQ(DiasComerciales(r.inicio, r.fin), r.esperado);
    // Method C of DiasEntre has to give the same count as the direct call, so the whole table is
    // run through both.
    EXPECT_EQ(DiasEntre(u'C', r.inicio, r.fin), r.esperado);
}

// A start in February is not raised to 30: 28 February to 31 March 2023 is 30 + 30 - 28 + 1 = 33.
// Reversed dates go negative: 31 January to 1 January is 1 - 30 + 1 = -28. The special case turns
// 28 February 2023 to 28 February 2024 from 361 into 360. For the limits, 150 years would be 54000
// and stop at 32767, while 90 years give 32400 and fit.
INSTANTIATE_TEST_SUITE_P(
    UWfInterface, DiasComercialesTest,
    testing::Values(
        ComercialRow{"Enero", fecha(2024, 1, 1), fecha(2024, 1, 31), 30},
        ComercialRow{"AnioCompleto", fecha(2024, 1, 1), fecha(2024, 12, 31), 360},
        ComercialRow{"QuinceMarzo_CatorceAbril", fecha(2024, 3, 15), fecha(2024, 4, 14), 30},
        ComercialRow{"FebreroNoDivisiblePor4", fecha(2023, 2, 1), fecha(2023, 2, 28), 30},
        ComercialRow{"FebreroDivisiblePor4", fecha(2024, 2, 1), fecha(2024, 2, 29), 30},
        ComercialRow{"Febrero28EnAnioDivisiblePor4_NoEsFinDeMes", fecha(2024, 2, 1), fecha(2024, 2, 28), 28},
        ComercialRow{"MismoDia", fecha(2024, 3, 15), fecha(2024, 3, 15), 1},
        ComercialRow{"Treinta_NoSuperaElUmbral", fecha(2024, 3, 1), fecha(2024, 3, 30), 30},
        ComercialRow{"Dia31CuentaComo30", fecha(2024, 3, 1), fecha(2024, 3, 31), 30},
        ComercialRow{"TreintaYUno", fecha(2024, 3, 1), fecha(2024, 4, 1), 31},
        ComercialRow{"InicioEnFebreroConservaSuDia", fecha(2023, 2, 28), fecha(2023, 3, 31), 33},
        ComercialRow{"InicioDia31", fecha(2024, 1, 31), fecha(2024, 2, 15), 16},
        ComercialRow{"LaHoraNoCuenta", fecha(2024, 1, 1, 23, 0), fecha(2024, 1, 31, 1, 0), 30},
        ComercialRow{"FinAntesDelInicio_Negativo", fecha(2024, 1, 31), fecha(2024, 1, 1), -28},
        // Both in February: the last day of one to the day before the last of another is whole years.
        ComercialRow{"Febrero_CasoEspecial_UnAnio", fecha(2023, 2, 28), fecha(2024, 2, 28), 360},
        ComercialRow{"Febrero_CasoEspecial_DesdeDia29", fecha(2024, 2, 29), fecha(2025, 2, 27), 360},
        ComercialRow{"Febrero_CasoEspecial_MismoFebrero", fecha(2023, 2, 28), fecha(2023, 2, 27), 0},
        ComercialRow{"Febrero_SinCasoEspecial", fecha(2023, 2, 27), fecha(2024, 2, 28), 362},
        // Century years: 28 February is the month end.
        ComercialRow{"Febrero2100", fecha(2100, 2, 1), fecha(2100, 2, 28), 30},
        ComercialRow{"Febrero1900", fecha(1900, 2, 1), fecha(1900, 2, 28), 30},
        // Beyond the 16-bit range the count stops at the limit instead of wrapping.
        ComercialRow{"SigloYMedio_Satura", fecha(1900, 1, 1), fecha(2049, 12, 31), 32767},
        ComercialRow{"SigloYMedioAlReves_Satura", fecha(2049, 12, 31), fecha(1900, 1, 1), -32768},
        ComercialRow{"NoventaAnios_SinSaturar", fecha(1930, 1, 1), fecha(2019, 12, 31), 32400}),
    rowName<ComercialRow>);

struct EntreRow
{
    const char *name;
    // Case matters here, unlike the units of SumaAFecha: a lower-case a is an unknown method and
    // gives 0, not an error.
    char16_t metodo;
    DateTime inicio;
    DateTime fin;
    int esperado;
};

class DiasEntreTest : public testing::TestWithParam<EntreRow>
{
};

TEST_P(DiasEntreTest, CountsByMethod)
{
    const EntreRow &r = GetParam();
    EXPECT_EQ(DiasEntre(QChar(r.metodo), r.inicio, r.fin), r.esperado);
}

// Method A takes the whole days elapsed, ignores which date comes first and adds 1. From 10:00 to
// 9:00 the next day no whole day has passed, so the result is 1. From 1900 to 2000 it is 36524 + 1
// = 36525, beyond the limit at which method C stops.
INSTANTIATE_TEST_SUITE_P(
    UWfInterface, DiasEntreTest,
    testing::Values(EntreRow{"A_Enero", u'A', fecha(2024, 1, 1), fecha(2024, 1, 31), 31},
                    EntreRow{"A_Febrero2024", u'A', fecha(2024, 2, 1), fecha(2024, 3, 1), 30},
                    EntreRow{"A_MismoDia", u'A', fecha(2024, 1, 1), fecha(2024, 1, 1), 1},
                    EntreRow{"A_EnCualquierOrden", u'A', fecha(2024, 1, 31), fecha(2024, 1, 1), 31},
                    EntreRow{"A_MenosDe24Horas", u'A', fecha(2024, 1, 1, 10, 0), fecha(2024, 1, 2, 9, 0), 1},
                    EntreRow{"A_Siglo_SinLimite16Bits", u'A', fecha(1900, 1, 1), fecha(2000, 1, 1), 36525},
                    EntreRow{"A_FechaCero", u'A', DateTime(), fecha(1900, 1, 1), 3},
                    EntreRow{"C_Enero", u'C', fecha(2024, 1, 1), fecha(2024, 1, 31), 30},
                    EntreRow{"MetodoEnMinuscula_Cero", u'a', fecha(2024, 1, 1), fecha(2024, 1, 31), 0},
                    EntreRow{"MetodoDesconocido_Cero", u'X', fecha(2024, 1, 1), fecha(2024, 1, 31), 0}),
    rowName<EntreRow>);

// ---- ReabrirConParametros ---------------------------------------------------------------------------

class ReabrirTest : public testing::Test
{
protected:
    // Leaves the dataset configured but closed, so a test's first call does the opening. Two rows
    // have COD_EMPR 1 and one has 2: the values (1, 10) select two records and (2, 10) select one.
    void SetUp() override
    {
        FieldDef cod{QStringLiteral("COD_EMPR"), FieldType::SmallInt};
        cod.inKey = true;
        FieldDef emp{QStringLiteral("COD_EMPL"), FieldType::Integer};
        emp.inKey = true;
        FieldDef fec{QStringLiteral("FEC_DESD"), FieldType::DateTime};
        server.addTable(QStringLiteral("NM_EASIG"), {cod, emp, fec});
        server.addProvider(QStringLiteral("PrvNmEasig"), QStringLiteral("NM_EASIG"));
        server.addRow(QStringLiteral("NM_EASIG"), {std::int16_t(1), 10, fecha(2024, 1, 1)});
        server.addRow(QStringLiteral("NM_EASIG"), {std::int16_t(1), 11, fecha(2024, 2, 1)});
        server.addRow(QStringLiteral("NM_EASIG"), {std::int16_t(2), 12, fecha(2024, 3, 1)});
        // This name is part of the error text expected in
        // ParameterWithoutValueFailsNamingItsPosition, so the two have to change together.
        qry.setObjectName(QStringLiteral("QryNmEasig"));
        qry.setProviderName(QStringLiteral("PrvNmEasig"));
        qry.setRemoteServer(&server);
        qry.setCommandText(
            QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND COD_EMPL >= :DESDE"));
    }

    // Declared before the dataset that is given its address. Members are destroyed in reverse
    // order, so the provider outlives the dataset.
    test::MemoryProvider server;
    SClientDataSet qry;
};

TEST_F(ReabrirTest, SameValuesTwiceFetchOnceAndGoToTheFirstRecord)
{
    ReabrirConParametros(qry, {1, 10});
    EXPECT_EQ(server.fetchCount(), 1);
    EXPECT_EQ(qry.recordCount(), 2);
    // Moves off the first record, so that the position checked below proves that the second call
    // went back to it.
    qry.last();

    ReabrirConParametros(qry, {1, 10});
    EXPECT_EQ(server.fetchCount(), 1);
    EXPECT_EQ(qry.recNo(), 1);

    // A different value, or one left null, reads again.
    ReabrirConParametros(qry, {2, 10});
    EXPECT_EQ(server.fetchCount(), 2);
    EXPECT_EQ(qry.recordCount(), 1);
    // The parameters end up as (2, 10), the same as after the previous call, yet a new fetch is
    // expected.
    ReabrirConParametros(qry, {Variant::null(), 10});
    EXPECT_EQ(server.fetchCount(), 3);
    EXPECT_EQ(qry.params().at(0).value.toInt(), 2); // a null value leaves the parameter as it was
}

TEST_F(ReabrirTest, ValuesEqualOnceConvertedToTheParametersTypeFetchOnce)
{
    // A date parameter keeps the day of a date-time, a text parameter the text of a date-time: the same
    // values again are the values the parameters hold.
    qry.setCommandText(QStringLiteral("SELECT * FROM NM_EASIG WHERE FEC_DESD = :FEC_DESD AND :NOMBRE <> ''"));
    // Types are set after the command text because these positions refer to the parameters it
    // names: 0 is FEC_DESD and 1 is NOMBRE.
    qry.params()[0].dataType = FieldType::Date;
    qry.params()[1].dataType = FieldType::String;
    ReabrirConParametros(qry, {fecha(2024, 2, 1, 9, 15), fecha(2024, 2, 1, 9, 15)});
    EXPECT_EQ(server.fetchCount(), 1);
    EXPECT_EQ(qry.recordCount(), 1);
    ReabrirConParametros(qry, {fecha(2024, 2, 1, 9, 15), fecha(2024, 2, 1, 9, 15)});
    EXPECT_EQ(server.fetchCount(), 1);
    // Another time of the same day is still that day for the date parameter; the text differs.
    ReabrirConParametros(qry, {fecha(2024, 2, 1, 17, 0), fecha(2024, 2, 1, 9, 15)});
    EXPECT_EQ(server.fetchCount(), 1);
    // The day is still 1 February; just the text moved from 9:15 to 17:00, and that is enough to
    // read again.
    ReabrirConParametros(qry, {fecha(2024, 2, 1, 9, 15), fecha(2024, 2, 1, 17, 0)});
    EXPECT_EQ(server.fetchCount(), 2);
    ReabrirConParametros(qry, {fecha(2024, 3, 1, 9, 15), fecha(2024, 2, 1, 17, 0)});
    EXPECT_EQ(server.fetchCount(), 3);
    EXPECT_EQ(qry.recordCount(), 1);
}

TEST_F(ReabrirTest, ClosedDatasetIsAlwaysOpened)
{
    ReabrirConParametros(qry, {1, 10});
    // The values below are the same as before, so the closed state alone accounts for the second
    // fetch.
    qry.close();
    ReabrirConParametros(qry, {1, 10});
    EXPECT_EQ(server.fetchCount(), 2);
    EXPECT_TRUE(qry.isActive());
}

TEST_F(ReabrirTest, ParameterWithoutValueFailsNamingItsPosition)
{
    try {
        // Nothing was assigned earlier, so the null has no previous value to fall back on, unlike
        // in the first test. The message counts positions from 1.
        ReabrirConParametros(qry, {1, Variant::null()});
        FAIL() << "opened with a parameter without value";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No se ha asignado el parámetro 2 de la consulta QryNmEasig"));
    }
    EXPECT_FALSE(qry.isActive());
    EXPECT_EQ(server.fetchCount(), 0);
    // Three values for two parameters are refused as well.
    EXPECT_THROW(ReabrirConParametros(qry, {1, 10, 3}), EDatabaseError);
}

TEST_F(ReabrirTest, ValuesTakeTheDeclaredTypeOrTheirOwn)
{
    // The literals are ints. The SmallInt parameter converts its value to 16 bits, while the one
    // of unknown type takes over the type of the value it receives.
    qry.params()[0].dataType = FieldType::SmallInt;
    qry.params()[1].dataType = FieldType::Unknown;
    ReabrirConParametros(qry, {1, 10});
    EXPECT_EQ(qry.params().at(0).value.type(), VarType::Int16);
    EXPECT_EQ(qry.params().at(1).dataType, FieldType::Integer);

    qry.setCommandText(QStringLiteral("SELECT * FROM NM_EASIG WHERE FEC_DESD = :FEC_DESD AND :NOMBRE = 'x'"));
    qry.params()[0].dataType = FieldType::Date;
    qry.params()[1].dataType = FieldType::String;
    // The date parameter drops 15:30 and keeps midnight; the text parameter turns the number 25
    // into the text "25".
    ReabrirConParametros(qry, {fecha(2024, 1, 1, 15, 30), 25});
    EXPECT_EQ(qry.params().at(0).value.toDateTime().toIsoString(), fecha(2024, 1, 1).toIsoString());
    EXPECT_EQ(qry.params().at(1).value.type(), VarType::String);
    EXPECT_EQ(qry.params().at(1).value.toString(), QStringLiteral("25"));
    EXPECT_EQ(qry.recordCount(), 1);
}

} // namespace
