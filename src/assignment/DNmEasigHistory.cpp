// What a post writes outside NM_EASIG besides the plan and the reporting lines: the history row of the
// assignment (NM_HEASI), the payroll novelties of the head-post difference and the management bonus, and
// the end date of the reporting lines whose head is the record's employee.
#include "DNmEasig.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/data/field.h"
#include "rulesupport.h"

namespace quorva {

using assignmentrules::filledIgnoringBlanks;
using assignmentrules::u8;

// Carries an assignment's data to the places that depend on it: a server call stores a history
// copy, further calls pass on payroll amounts, and an update sets the end date on reporting lines.
// The methods share no state but the current record, which they read without changing it. The
// history and payroll calls send positional lists, so the order of the values is part of their
// contract with the server.
void TDtmNmEasig::InsertarHistorico()
{
    // The row number is obtained before the list is built because it goes inside it. The three
    // values are wrapped as one list argument: company, table and column.
    VariantList numberArgs{Variant(
        VariantList{QryNmEasigCOD_EMPR->value(), QStringLiteral("NM_HEASI"), QStringLiteral("RMT_EASI")})};
    const Variant number = callServer(QStringLiteral("GenerarRMT"), numberArgs);

    enum Kind { Text, Whole, Number, Date };
    // Replaces a null field by the neutral value of its kind: empty text, 0, 0.0 or a default
    // DateTime. A null end date and a null amount therefore reach the server as typed values, not
    // as nulls.
    auto put = [](VariantList &values, Field *f, Kind kind) {
        switch (kind) {
        case Text:
            values.append(f->isNull() ? QString() : f->asString());
            break;
        case Whole:
            values.append(f->isNull() ? 0 : f->asInteger());
            break;
        case Number:
            values.append(f->isNull() ? 0.0 : f->asFloat());
            break;
        case Date:
            values.append(f->isNull() ? DateTime() : f->asDateTime());
            break;
        }
    };
    VariantList v;
    put(v, QryNmEasigACT_USUA, Text);
    put(v, QryNmEasigACT_HORA, Date);
    put(v, QryNmEasigACT_ESTA, Text);
    put(v, QryNmEasigCAS_CONT, Whole);
    put(v, QryNmEasigCOD_EMPR, Whole);
    // The generated number takes the sixth place, straight after the company. Adding, dropping or
    // moving a value shifts all that follow it.
    v.append(number);
    put(v, QryNmEasigCOD_EMPL, Number);
    put(v, QryNmEasigNRO_CONT, Text);
    put(v, QryNmEasigCOD_CARG, Text);
    put(v, QryNmEasigCOD_NIVE, Text);
    put(v, QryNmEasigRMT_REGI, Whole);
    put(v, QryNmEasigCOD_EDES, Number);
    put(v, QryNmEasigNRO_CDES, Text);
    put(v, QryNmEasigCOD_CDES, Text);
    put(v, QryNmEasigTIP_JEDE, Text);
    put(v, QryNmEasigCOD_JEDE, Whole);
    put(v, QryNmEasigCOD_ADES, Whole);
    put(v, QryNmEasigIDE_ADES, Text);
    put(v, QryNmEasigRMT_NDES, Whole);
    put(v, QryNmEasigTIP_REGI, Text);
    put(v, QryNmEasigFEC_DESD, Date);
    put(v, QryNmEasigFEC_HAST, Date);
    put(v, QryNmEasigNRO_ACTO, Text);
    put(v, QryNmEasigFEC_ACTO, Date);
    put(v, QryNmEasigEST_REGI, Text);
    put(v, QryNmEasigOBS_ERVA, Text);
    for (Field *level : {QryNmEasigCOD_NIV1, QryNmEasigCOD_NIV2, QryNmEasigCOD_NIV3, QryNmEasigCOD_NIV4,
                         QryNmEasigCOD_NIV5, QryNmEasigCOD_NIV6, QryNmEasigCOD_NIV7})
        put(v, level, Whole);
    put(v, QryNmEasigRMT_ANTE, Whole);
    put(v, QryNmEasigJEF_ATUR, Text);
    put(v, QryNmEasigFEC_DESP, Date);
    put(v, QryNmEasigFEC_HASP, Date);
    put(v, QryNmEasigFEC_TERM, Date);
    put(v, QryNmEasigRMT_PROR, Whole);
    put(v, QryNmEasigCAR_JEFA, Text);
    put(v, QryNmEasigSUE_EJEF, Number);
    put(v, QryNmEasigSUE_RJEF, Number);
    put(v, QryNmEasigSUE_VJEF, Number);
    put(v, QryNmEasigCAR_PRIM, Text);
    put(v, QryNmEasigSUE_EPRI, Number);
    put(v, QryNmEasigSUE_RPRI, Number);
    put(v, QryNmEasigSUE_VPRI, Number);
    put(v, QryNmEasigCAR_NIVE, Text);
    put(v, QryNmEasigCAR_GRAD, Text);
    put(v, QryNmEasigGEN_PAGO, Text);
    put(v, QryNmEasigVAC_DEFI, Text);
    put(v, QryNmEasigNUM_ROLE, Text);
    put(v, QryNmEasigFEC_INCR, Date);

    // The second argument starts empty and is where the server's reply is read from after the
    // call.
    VariantList args{Variant(v), Variant()};
    const Variant failed = callServer(QStringLiteral("InsertaHeasi"), args);
    // A true result means the insert failed. The first item of the reply is then the message, and
    // with an empty reply the exception carries only the fixed text.
    if (failed.toBool()) {
        const VariantList reply = args.value(1).toList();
        throw Exception(u8("Error Insertando Histórico de Asignaciones: ") +
                        (reply.isEmpty() ? QString() : varToStr(reply.first())));
    }
}

// Reads two payroll concepts from the company's parameters and sends one novelty for each that is
// filled in. pBoGraba is not tested here; it travels unchanged as the last value of each novelty.
void TDtmNmEasig::GenerarNovedad(bool pBoGraba)
{
    // Closed before the company is set, so that the open runs the query with the new value.
    QryNmPacar->close();
    QryNmPacar->paramByName(QStringLiteral("PCODEMPR")).value = company();
    QryNmPacar->open();
    // Both concepts are copied out before the dataset closes. A company without a parameter row
    // yields nulls, and then nothing is sent.
    const Variant difference = QryNmPacar->isEmpty()
                                   ? Variant::null()
                                   : QryNmPacar->fieldByName(QStringLiteral("COD_CO03"))->value();
    const Variant bonus = QryNmPacar->isEmpty()
                              ? Variant::null()
                              : QryNmPacar->fieldByName(QStringLiteral("COD_CO04"))->value();
    QryNmPacar->close();

    // The two novelties differ only in amount, concept and the S or N mark that tells the bonus
    // from the difference.
    auto send = [&](Field *amount, const Variant &payrollConcept, const char *isBonus) {
        VariantList novelty{fieldOrNull(QryNmEasigCOD_EMPR),
                            fieldOrNull(QryNmEasigCOD_EMPL),
                            fieldOrNull(QryNmEasigNRO_CONT),
                            fieldOrNull(QryNmEasigFEC_DESD),
                            fieldOrNull(QryNmEasigFEC_HAST),
                            fieldOrNull(QryNmEasigFEC_TERM),
                            fieldOrNull(QryNmEasigTIP_REGI),
                            fieldOrNull(QryNmEasigEST_REGI),
                            fieldOrNull(amount),
                            payrollConcept,
                            currentUser(),
                            QString::fromLatin1(isBonus),
                            pBoGraba};
        VariantList args{Variant(novelty), Variant()};
        callServer(QStringLiteral("GrabarNovedad"), args);
    };
    // With COD_CO03 filled and COD_CO04 blank, a single call goes out, carrying SUE_VJEF and the
    // mark N.
    if (filledIgnoringBlanks(difference))
        send(QryNmEasigSUE_VJEF, difference, "N");
    if (filledIgnoringBlanks(bonus))
        send(QryNmEasigSUE_VPRI, bonus, "S");
}

// Chooses one end date from the record's type and state, then writes it to the lines headed by its
// employee and contract.
void TDtmNmEasig::ActualizarFinJefatura()
{
    // The relations' end date is never left empty: the suite writes the zero date for "no end" here, and
    // an empty date of the record reads as that date too.
    const QString kind = QryNmEasigTIP_REGI->asString();
    auto dateOf = [](Field *field) { return field->isNull() ? DateTime() : field->asDateTime(); };
    DateTime end;
    if (kind == QLatin1String("P"))
        end = dateOf(QryNmEasigFEC_HASP);
    if (kind == QLatin1String("T"))
        end = dateOf(QryNmEasigFEC_TERM);
    // Tested last so that state T overrides the date chosen by type. A record of type P with
    // FEC_HASP 30 June, FEC_HAST 31 March and state T ends on 31 March. When none of the three
    // tests matches, end keeps its default value.
    if (QryNmEasigEST_REGI->asString() == QLatin1String("T"))
        end = dateOf(QryNmEasigFEC_HAST);
    QString error;
    // The REP_ columns identify the head, so one statement covers the lines of several people.
    // Only lines tagged QNmEasig with IND_INIC S and IND_FINA N are touched, and IND_FINA itself
    // is left as it was, so a later call can set the date again.
    if (executeStatement(
            QStringLiteral("UPDATE NM_HJEFE SET ACT_USUA = :ACT_USUA, ACT_HORA = :ACT_HORA, "
                           "ACT_ESTA = :ACT_ESTA, FEC_FINA = :FEC_FINA WHERE REP_EMPR = :REP_EMPR "
                           "AND REP_EMPL = :REP_EMPL AND REP_CONT = :REP_CONT AND IND_INIC = 'S' "
                           "AND IND_FINA = 'N' AND COD_PROG = 'QNmEasig'"),
            {currentUser(), serverNow(), QStringLiteral("M"), end, fieldOrNull(QryNmEasigCOD_EMPR),
             fieldOrNull(QryNmEasigCOD_EMPL), fieldOrNull(QryNmEasigNRO_CONT)},
            error) == 1)
        throw Exception(u8("Error en la Actualización de NM_HJEFE: ") + error);
}

} // namespace quorva
