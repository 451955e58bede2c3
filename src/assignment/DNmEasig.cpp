#include "DNmEasig.h"

#include "datasetrows.h"

#include "entry/modulecontext.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "server/SDCOMConnection.h"
#include "workflow/UWfInterface.h"

#include <QHash>
#include <QSet>

namespace quorva {

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

bool filled(const Variant &value)
{
    return !value.isNullOrEmpty() && !(value.isText() && value.toString().isEmpty());
}

struct FieldDeclaration
{
    const char *name;
    FieldType type;
    int size;
    bool required;
    const char *label;
    Field *TDtmNmEasig::*member;
};

#define QUORVA_FIELD(name, type, size, required, label)                                                      \
    FieldDeclaration                                                                                         \
    {                                                                                                        \
#name, FieldType::type, size, required, label, &TDtmNmEasig::QryNmEasig##name                        \
    }

const FieldDeclaration nmEasigFields[] = {
    QUORVA_FIELD(ACT_USUA, String, 8, false, ""),
    QUORVA_FIELD(ACT_HORA, DateTime, 0, false, ""),
    QUORVA_FIELD(ACT_ESTA, String, 1, false, ""),
    QUORVA_FIELD(COD_EMPR, SmallInt, 0, true, "Empresa"),
    QUORVA_FIELD(CAS_CONT, Integer, 0, false, "Secuencial WorkFlow"),
    QUORVA_FIELD(RMT_EASI, Integer, 0, true, "Secuencial Asignación"),
    QUORVA_FIELD(COD_EMPL, Float, 0, true, "Identificación Empleado"),
    QUORVA_FIELD(NRO_CONT, String, 12, false, "Nro. Contrato"),
    QUORVA_FIELD(COD_CARG, String, 6, true, "Cargo"),
    QUORVA_FIELD(COD_NIVE, String, 2, true, "Nivel de Cargo"),
    QUORVA_FIELD(RMT_REGI, Integer, 0, false, "Secuencial Designación"),
    QUORVA_FIELD(TIP_REGI, String, 1, true, "Tipo de Registro"),
    QUORVA_FIELD(FEC_DESD, DateTime, 0, true, "Fecha Desde"),
    QUORVA_FIELD(FEC_HAST, DateTime, 0, false, "Fecha Hasta"),
    QUORVA_FIELD(NRO_ACTO, String, 20, false, "Nro. Acto Administrativo"),
    QUORVA_FIELD(FEC_ACTO, DateTime, 0, false, "Fecha Acto Administrativo"),
    QUORVA_FIELD(EST_REGI, String, 1, true, "Estado Asignación"),
    QUORVA_FIELD(COD_EDES, Float, 0, false, "Identif. Empleado Designación"),
    QUORVA_FIELD(NRO_CDES, String, 12, false, "Nro. Contrato Designación"),
    QUORVA_FIELD(COD_CDES, String, 6, false, "Cargo Designación"),
    QUORVA_FIELD(TIP_JEDE, String, 1, false, "Tipo Designación"),
    QUORVA_FIELD(COD_JEDE, SmallInt, 0, false, "Designación"),
    QUORVA_FIELD(COD_ADES, SmallInt, 0, false, "Arbol Designación"),
    QUORVA_FIELD(IDE_ADES, String, 2, false, "Ident. Arbol Designación"),
    QUORVA_FIELD(RMT_NDES, Integer, 0, true, "Dependencia Designación"),
    QUORVA_FIELD(OBS_ERVA, String, 250, false, "Causal que Origina Asignación"),
    QUORVA_FIELD(COD_NIV1, SmallInt, 0, false, "Nivel 1"),
    QUORVA_FIELD(COD_NIV2, SmallInt, 0, false, "Nivel 2"),
    QUORVA_FIELD(COD_NIV3, SmallInt, 0, false, "Nivel 3"),
    QUORVA_FIELD(COD_NIV4, SmallInt, 0, false, "Nivel 4"),
    QUORVA_FIELD(COD_NIV5, SmallInt, 0, false, "Nivel 5"),
    QUORVA_FIELD(COD_NIV6, SmallInt, 0, false, "Nivel 6"),
    QUORVA_FIELD(COD_NIV7, SmallInt, 0, false, "Nivel 7"),
    QUORVA_FIELD(RMT_ANTE, Integer, 0, false, "Secuencial Nivel Anterior"),
    QUORVA_FIELD(JEF_ATUR, String, 1, false, "Jefatura a Desempeñar"),
    QUORVA_FIELD(FEC_DESP, DateTime, 0, false, "Fecha Desde Prorroga"),
    QUORVA_FIELD(FEC_HASP, DateTime, 0, false, "Fecha Hasta Prorroga"),
    QUORVA_FIELD(FEC_TERM, DateTime, 0, false, "Fecha Terminación Anticipada"),
    QUORVA_FIELD(RMT_PROR, Integer, 0, false, "Secuencial Prorroga"),
    QUORVA_FIELD(CAR_JEFA, String, 6, false, "Cargo Jefatura"),
    QUORVA_FIELD(SUE_EJEF, Float, 0, false, "Sueldo"),
    QUORVA_FIELD(SUE_RJEF, Float, 0, false, "Sueldo Relacionado Jefatura"),
    QUORVA_FIELD(SUE_VJEF, Float, 0, false, "Valor Jefatura"),
    QUORVA_FIELD(CAR_PRIM, String, 6, false, "Cargo Prima Dirección"),
    QUORVA_FIELD(SUE_EPRI, Float, 0, false, "Sueldo Prima Dirección"),
    QUORVA_FIELD(SUE_RPRI, Float, 0, false, "Sueldo Relacionado Prima Dirección"),
    QUORVA_FIELD(SUE_VPRI, Float, 0, false, "Valor Prima Dirección"),
    QUORVA_FIELD(CAR_NIVE, String, 2, false, "Nivel Jefatura"),
    QUORVA_FIELD(CAR_GRAD, String, 4, false, "Grado Jefatura"),
    QUORVA_FIELD(GEN_PAGO, String, 1, false, "Genera Pago"),
    QUORVA_FIELD(FEC_INCR, DateTime, 0, false, "Fecha Último Incremento"),
    QUORVA_FIELD(VAC_DEFI, String, 1, false, "Vacante Definitiva"),
    QUORVA_FIELD(NUM_ROLE, String, 6, false, "Número Rol"),
    QUORVA_FIELD(COD_MDEJ, String, 5, false, "Motivo Asignación"),
    QUORVA_FIELD(SEP_FUNC, String, 1, false, "Separar Funciones"),
};

#undef QUORVA_FIELD

struct CalcDeclaration
{
    const char *name;
    int size;
    const char *label;
    Field *TDtmNmEasig::*member;
};

const CalcDeclaration nmEasigCalcFields[] = {
    {"DtfNmbEmple", 250, "Nombres Empleado", &TDtmNmEasig::DtfNmbEmple},
    {"DtfApeEmple", 250, "Apellidos Empleado", &TDtmNmEasig::DtfApeEmple},
    {"DtfCodInte", 70, "Código Interno", &TDtmNmEasig::DtfCodInte},
    {"DtfNmbEmdes", 250, "Nombres Empleado Designación", &TDtmNmEasig::DtfNmbEmdes},
    {"DtfApeEmdes", 250, "Apellidos Empleado Designación", &TDtmNmEasig::DtfApeEmdes},
    {"DtfCodInteEmdes", 70, "Cod. Inte Empleado Designación", &TDtmNmEasig::DtfCodInteEmdes},
    {"DtfNmbCargo", 250, "Nombre Cargo", &TDtmNmEasig::DtfNmbCargo},
    {"DtfNmbCargoDes", 250, "Nombre Cargo Designación", &TDtmNmEasig::DtfNmbCargoDes},
    {"DtfNmbCarDesig", 250, "Nombre Cargo Designado", &TDtmNmEasig::DtfNmbCarDesig},
    {"DtfNmbCarPrima", 250, "Nombre Cargo Prima", &TDtmNmEasig::DtfNmbCarPrima},
    {"DtfNmbNivDesg", 250, "Nombre Nivel de Designación de Jefatura", &TDtmNmEasig::DtfNmbNivDesg},
    {"DtfNmbNivel", 250, "Nombre Nivel de Cargo", &TDtmNmEasig::DtfNmbNivel},
    {"DtfNmbDesig", 250, "Nombre Designación", &TDtmNmEasig::DtfNmbDesig},
    {"DtfNmbDepenDesig", 250, "Nombre Dependencia Designación", &TDtmNmEasig::DtfNmbDepenDesig},
    {"DtfNmbRole", 35, "Nombre Rol", &TDtmNmEasig::DtfNmbRole},
    {"dtfDesMovdej", 40, "Nombre Motivo", &TDtmNmEasig::dtfDesMovdej},
};

const char *const amountFields[] = {"SUE_EJEF", "SUE_RJEF", "SUE_VJEF", "SUE_EPRI", "SUE_RPRI", "SUE_VPRI"};

// An IN list of literals for a composed statement: numbers as numbers, texts quoted with their quotes
// doubled. Key values come from the database or the record, but they are still outside input.
QString literalList(const QList<VariantList> &keys, int column)
{
    QStringList items;
    QSet<QString> seen;
    for (const VariantList &key : keys) {
        const Variant &v = key.at(column);
        const QString item = v.isNumeric() ? QString::number(v.toDouble(), 'g', 17) : quotedStr(v.toString());
        if (!seen.contains(item)) {
            seen.insert(item);
            items.append(item);
        }
    }
    return items.join(QLatin1Char(','));
}

// A decimal number stored as text: the platform's format first, then the other separator, since company
// and employee variables are typed in by hand on workstations of either convention.
bool readDecimal(const QString &text, double &value)
{
    if (tryStrToFloat(text, value))
        return true;
    QString other = text;
    other.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = other.toDouble(&ok);
    return ok;
}

} // namespace

// ---- creation ------------------------------------------------------------------------------------------

TDtmNmEasig::TDtmNmEasig(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DtmNmEasig"));
    createDataSets();
    createFields();
    defineLookups();

    FValidate = true;
    QryNmEasig->setHandler(DataSetEvent::AfterScroll, [this](DataSet &ds) { QryNmEasigAfterScroll(ds); });
    QryNmEasig->setHandler(DataSetEvent::AfterPost, [this](DataSet &ds) { QryNmEasigAfterPost(ds); });
    QryNmEasig->setHandler(DataSetEvent::OnNewRecord, [this](DataSet &ds) { QryNmEasigNewRecord(ds); });
    QryNmEasig->setHandler(DataSetEvent::AfterEdit, [this](DataSet &ds) { QryNmEasigAfterEdit(ds); });
    QryNmEasig->setHandler(DataSetEvent::BeforeInsert, [this](DataSet &ds) { QryNmEasigBeforeInsert(ds); });
    QryNmEasig->setHandler(DataSetEvent::BeforeEdit, [this](DataSet &ds) { QryNmEasigBeforeEdit(ds); });
    QryNmEasig->setHandler(DataSetEvent::AfterOpen, [this](DataSet &ds) { QryNmEasigAfterOpen(ds); });
    QryNmEasig->setHandler(DataSetEvent::AfterInsert, [this](DataSet &ds) { QryNmEasigAfterInsert(ds); });
    QryNmEasig->setHandler(DataSetEvent::AfterCancel, [this](DataSet &ds) { QryNmEasigAfterCancel(ds); });
    QryNmEasig->setHandler(DataSetEvent::AfterDelete, [this](DataSet &ds) { QryNmEasigAfterDelete(ds); });
    QryNmEasig->setHandler(DataSetEvent::OnCalcFields, [this](DataSet &ds) { QryNmEasigCalcFields(ds); });
    QryNmEasig->setHandler(DataSetEvent::BeforePost, [this](DataSet &ds) { QryNmEasigBeforePost(ds); });
    QryNmEasig->setOnDataRead(
        [this](const QList<FieldDef> &defs, const QList<VariantList> &rows) { expectLookups(defs, rows); });

    QryNmEasigCOD_EMPL->setOnChange([this](Field &f) { QryNmEasigCOD_EMPLChange(f); });
    QryNmEasigCOD_EMPL->setOnValidate([this](Field &f) { QryNmEasigCOD_EMPLValidate(f); });
    QryNmEasigTIP_REGI->setOnChange([this](Field &f) { QryNmEasigTIP_REGIChange(f); });
    QryNmEasigRMT_NDES->setOnChange([this](Field &f) { QryNmEasigRMT_NDESChange(f); });
    QryNmEasigRMT_NDES->setOnValidate([this](Field &f) { QryNmEasigRMT_NDESValidate(f); });
    QryNmEasigCOD_JEDE->setOnValidate([this](Field &f) { QryNmEasigCOD_JEDEValidate(f); });

    SQLDiasHab =
        QStringLiteral("SELECT C.FEC_CALE FROM NM_CONTR T, NM_GPROT G, GN_CALEN C "
                       "WHERE G.COD_EMPR = T.COD_EMPR AND G.COD_GPRO = T.COD_GPRO "
                       "AND C.COD_EMPR = T.COD_EMPR AND C.COD_TIPC = G.CAL_NORM "
                       "AND C.INI_TIPC = 'BI' AND C.TIP_DIAS = 'H' "
                       "AND T.COD_EMPR = :COD_EMPR AND T.COD_EMPL = :COD_EMPL AND T.NRO_CONT = :NRO_CONT "
                       "AND C.FEC_CALE >= :FEC_CALE "
                       "ORDER BY C.FEC_CALE");
}

TDtmNmEasig::~TDtmNmEasig() = default;

void TDtmNmEasig::createDataSets()
{
    auto make = [this](const char *name, const char *provider) {
        auto *ds = new SClientDataSet(this);
        ds->setObjectName(QString::fromLatin1(name));
        ds->setProviderName(QString::fromLatin1(provider));
        return ds;
    };
    auto typed = [](SClientDataSet *ds, const QList<std::pair<const char *, FieldType>> &types) {
        for (const auto &[name, type] : types)
            ds->paramByName(QString::fromLatin1(name)).dataType = type;
    };

    QryNmEasig = new ObservedClientDataSet(this);
    QryNmEasig->setObjectName(QStringLiteral("QryNmEasig"));
    QryNmEasig->setProviderName(QStringLiteral("DtsPNmEasig"));
    QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG"));
    QryNmEasig->setSMainTable(QStringLiteral("NM_EASIG"));
    QryNmEasig->setSAuditFields(true);

    QryTemporal = make("QryTemporal", "DtsPTemporal");
    QryTemporal2 = make("QryTemporal2", "DtsPTemporal");
    QryTemporal3 = make("QryTemporal3", "DtsPTemporal");
    QryTemporal4 = make("QryTemporal4", "DtsPTemporal");
    QryTemporal5 = make("QryTemporal5", "DtsPTemporal");
    QryGnNivel = make("QryGnNivel", "DtsPTemporal");

    QryAcNivel = make("QryAcNivel", "DtsPAcNivel");
    QryAcNivel->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_NIVE, NOM_NIVE FROM AC_NIVEL "
                                              "WHERE COD_EMPR = :CODEMPR AND COD_NIVE = :CODNIVE"));
    typed(QryAcNivel, {{"CODEMPR", FieldType::SmallInt}, {"CODNIVE", FieldType::String}});

    QryNmPacar = make("QryNmPacar", "DtsPNmPacar");
    QryNmPacar->setSql(
        {QStringLiteral("SELECT * FROM NM_PACAR"), QStringLiteral("WHERE COD_EMPR =:PCODEMPR")});
    typed(QryNmPacar, {{"PCODEMPR", FieldType::SmallInt}});

    QryBiCargoRol = make("QryBiCargoRol", "DtsPBiCargoRol");
    QryBiCargoRol->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_CARG, NOM_CARG FROM BI_CARGO "
                                                 "WHERE COD_EMPR = :P_COD_EMPR AND COD_CARG = :P_COD_CARG"));
    typed(QryBiCargoRol, {{"P_COD_EMPR", FieldType::SmallInt}, {"P_COD_CARG", FieldType::String}});

    QryAcPlant = make("QryAcPlant", "DtsAcPlant");
    QryAcPlant->setCommandText(QStringLiteral("SELECT COD_RTEM FROM AC_PLANT "
                                              "WHERE COD_EMPR = :PCOD_EMPR AND RMT_PLAN = :PRMT_PLAN"));
    typed(QryAcPlant, {{"PCOD_EMPR", FieldType::SmallInt}, {"PRMT_PLAN", FieldType::Integer}});

    QryBiRtemp = make("QryBiRtemp", "DtsBiRtemp");
    QryBiRtemp->setCommandText(QStringLiteral("SELECT * FROM BI_RTEMP "
                                              "WHERE COD_EMPR = :COD_EMPR AND RMT_PLAN = :RMT_PLAN "
                                              "AND IND_ACTI = :IND_ACTI ORDER BY RMT_RTEM DESC"));
    typed(QryBiRtemp, {{"COD_EMPR", FieldType::SmallInt},
                       {"RMT_PLAN", FieldType::Integer},
                       {"IND_ACTI", FieldType::String}});

    CdsEmpCarg = new MemoryDataSet(this);
    CdsEmpCarg->setObjectName(QStringLiteral("CdsEmpCarg"));
    CdsEmpCarg->addField(QStringLiteral("COD_EMPL"), FieldType::Float);
    CdsEmpCarg->addField(QStringLiteral("NRO_CONT"), FieldType::String, 12);
}

void TDtmNmEasig::createFields()
{
    for (const FieldDeclaration &declared : nmEasigFields) {
        Field *f = QryNmEasig->addField(QString::fromLatin1(declared.name), declared.type, declared.size);
        f->setRequired(declared.required);
        if (*declared.label)
            f->setDisplayLabel(u8(declared.label));
        this->*declared.member = f;
    }
    for (const char *name : amountFields)
        QryNmEasig->fieldByName(QString::fromLatin1(name))->setDisplayFormat(QStringLiteral("#,###.00"));
    for (const CalcDeclaration &declared : nmEasigCalcFields) {
        Field *f = QryNmEasig->addField(QString::fromLatin1(declared.name), FieldType::String, declared.size,
                                        FieldKind::Calculated);
        f->setDisplayLabel(u8(declared.label));
        this->*declared.member = f;
    }
}

void TDtmNmEasig::setConnection(SDCOMConnection *connection)
{
    m_connection = connection;
    for (SClientDataSet *ds :
         {static_cast<SClientDataSet *>(QryNmEasig), QryTemporal, QryTemporal2, QryTemporal3, QryTemporal4,
          QryTemporal5, QryGnNivel, QryAcNivel, QryNmPacar, QryBiCargoRol, QryAcPlant, QryBiRtemp})
        ds->setRemoteServer(connection);
}

// ---- context and server ----------------------------------------------------------------------------------

int TDtmNmEasig::company() const
{
    return m_master ? m_master->currentCompany() : 0;
}

QString TDtmNmEasig::currentUser() const
{
    return m_screen ? m_screen->gStCodUsua() : moduleContext().gStUsuario;
}

Variant TDtmNmEasig::callServer(const QString &method, VariantList &args)
{
    if (!m_connection)
        throw Exception(
            QStringLiteral("%1: no tiene conexión con el servidor de aplicaciones").arg(objectName()));
    return m_connection->AppServer().call(method, args);
}

DateTime TDtmNmEasig::serverNow()
{
    VariantList none;
    return callServer(QStringLiteral("BuscarFechaServidor"), none).toDateTime();
}

int TDtmNmEasig::ejecutarSql(const QString &statement, const VariantList &values, QString &error)
{
    VariantList request{statement};
    request.append(values);
    VariantList args{Variant(request), Variant(), QString()};
    try {
        const Variant result = callServer(QStringLiteral("EjecutarSQL"), args);
        // The server answers -1 (true) for a statement that ran; anything else is read as a failure
        // rather than trusted.
        if (result.isNumeric() || result.type() == VarType::Bool) {
            if (result.toInt() == -1 || (result.type() == VarType::Bool && result.toBool()))
                return 0;
        }
        error = varToStr(args.value(2));
        if (error.isEmpty())
            error = QStringLiteral("EjecutarSQL respondió %1").arg(varToStr(result));
        return 1;
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        error = e.message();
        return 1;
    }
}

void TDtmNmEasig::openScratch(SClientDataSet &dataSet, const QString &statement, const VariantList &values)
{
    dataSet.close();
    dataSet.setCommandText(statement);
    ParamList &params = dataSet.params();
    if (params.size() != values.size())
        throw Exception(QStringLiteral("%1: la sentencia tiene %2 parámetros y se dieron %3 valores")
                            .arg(dataSet.name())
                            .arg(params.size())
                            .arg(values.size()));
    for (int i = 0; i < params.size(); ++i)
        params[i].value = values.at(i).isEmpty() ? Variant::null() : values.at(i);
    dataSet.open();
}

// ---- calculated fields -----------------------------------------------------------------------------------

void TDtmNmEasig::defineLookups()
{
    // Every lookup answers by the keyText of (company, keys…) with its result columns. A batch is one
    // composed statement whose keys are literals (numbers as numbers, texts quoted); a single key of the
    // level and post lookups goes through their fixed datasets with parameters.
    auto byKey = [this](const QString &statement, int keyColumns, const Variant &empr) {
        // keyColumns: the leading columns of the statement that, after the company, make the key.
        openScratch(*QryTemporal, statement, {});
        QHash<QString, LookupCache::Result> out;
        for (QryTemporal->first(); !QryTemporal->eof(); QryTemporal->next()) {
            LookupCache::KeyTuple key{empr};
            LookupCache::Result result;
            const QList<Field *> &fs = QryTemporal->fields();
            for (int i = 0; i < fs.size(); ++i)
                (i < keyColumns ? key : result).append(fs.at(i)->value());
            const QString text = LookupCache::keyText(key);
            // Several rows for one key: the first in the server's order wins, as a single lookup reads it.
            if (!out.contains(text))
                out.insert(text, result);
        }
        QryTemporal->close();
        return out;
    };
    const auto companyOf = [](const QList<LookupCache::KeyTuple> &keys) {
        return QString::number(keys.first().at(0).toInt());
    };
    LookupCache::Loader employees = [=](const QList<LookupCache::KeyTuple> &keys) {
        return byKey(QStringLiteral("SELECT COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE FROM BI_EMPLE "
                                    "WHERE COD_EMPR = %1 AND COD_EMPL IN (%2)")
                         .arg(companyOf(keys), literalList(keys, 1)),
                     1, keys.first().at(0));
    };
    m_lookups.define(Employee, employees);

    LookupCache::Loader posts = [=](const QList<LookupCache::KeyTuple> &keys) {
        return byKey(QStringLiteral("SELECT COD_CARG, NOM_CARG FROM BI_CARGO WHERE COD_EMPR = %1 "
                                    "AND COD_CARG IN (%2)")
                         .arg(companyOf(keys), literalList(keys, 1)),
                     1, keys.first().at(0));
    };
    m_lookups.define(Post, posts, [this](const QList<LookupCache::KeyTuple> &keys) {
        QHash<QString, LookupCache::Result> out;
        for (const LookupCache::KeyTuple &key : keys) {
            ReabrirConParametros(*QryBiCargoRol, {key.at(0), key.at(1)});
            LookupCache::Result r;
            if (!QryBiCargoRol->isEmpty())
                r = {QryBiCargoRol->fieldByName(QStringLiteral("NOM_CARG"))->value()};
            out.insert(LookupCache::keyText(key), r);
        }
        return out;
    });

    LookupCache::Loader levels = [=](const QList<LookupCache::KeyTuple> &keys) {
        return byKey(QStringLiteral("SELECT COD_NIVE, NOM_NIVE FROM AC_NIVEL WHERE COD_EMPR = %1 "
                                    "AND COD_NIVE IN (%2)")
                         .arg(companyOf(keys), literalList(keys, 1)),
                     1, keys.first().at(0));
    };
    m_lookups.define(Level, levels, [this](const QList<LookupCache::KeyTuple> &keys) {
        QHash<QString, LookupCache::Result> out;
        for (const LookupCache::KeyTuple &key : keys) {
            ReabrirConParametros(*QryAcNivel, {key.at(0), key.at(1)});
            LookupCache::Result r;
            if (!QryAcNivel->isEmpty())
                r = {QryAcNivel->fieldByName(QStringLiteral("NOM_NIVE"))->value()};
            out.insert(LookupCache::keyText(key), r);
        }
        return out;
    });

    LookupCache::Loader headPosts = [=](const QList<LookupCache::KeyTuple> &keys) {
        return byKey(QStringLiteral("SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = %1 "
                                    "AND COD_JEDE IN (%2)")
                         .arg(companyOf(keys), literalList(keys, 1)),
                     1, keys.first().at(0));
    };
    m_lookups.define(HeadPost, headPosts);

    LookupCache::Loader dependencies = [=](const QList<LookupCache::KeyTuple> &keys) {
        // The node numbers select the rows; tree and identifier are part of the answer's key, so a node
        // of another tree never answers for this one.
        return byKey(QStringLiteral("SELECT A.COD_ARBO, A.IDE_ARBO, A.RMT_ANIV, N.NOM_NIVE "
                                    "FROM GN_NIVEL N, GN_ANIVE A "
                                    "WHERE N.COD_EMPR = A.COD_EMPR AND N.COD_ARBO = A.COD_ARBO "
                                    "AND N.IDE_ARBO = A.IDE_ARBO AND N.COD_NIVE = A.COD_NIVE "
                                    "AND N.NUM_NIVE = A.NUM_NIVE AND A.COD_EMPR = %1 "
                                    "AND A.RMT_ANIV IN (%2)")
                         .arg(companyOf(keys), literalList(keys, 3)),
                     3, keys.first().at(0));
    };
    m_lookups.define(Dependency, dependencies);

    LookupCache::Loader reasons = [=](const QList<LookupCache::KeyTuple> &keys) {
        return byKey(QStringLiteral("SELECT COD_MDEJ, NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR = %1 "
                                    "AND TIP_MDEJ = 'I' AND COD_MDEJ IN (%2)")
                         .arg(companyOf(keys), literalList(keys, 1)),
                     1, keys.first().at(0));
    };
    m_lookups.define(Reason, reasons);
}

void TDtmNmEasig::expectLookups(const QList<FieldDef> &defs, const QList<VariantList> &rows)
{
    m_lookups.reset();
    QHash<QString, int> column;
    for (int i = 0; i < defs.size(); ++i)
        column.insert(defs.at(i).name.toUpper(), i);
    auto at = [&column](const VariantList &row, const char *name) {
        const int c = column.value(QString::fromLatin1(name), -1);
        return c >= 0 && c < row.size() ? row.at(c) : Variant::null();
    };
    // Texts are keyed as the fields will hold them: an empty text is no key at all.
    auto text = [&](const VariantList &row, const char *name) {
        const Variant v = at(row, name);
        return v.isNullOrEmpty() || varToStr(v).isEmpty() ? Variant::null() : Variant(varToStr(v));
    };
    const Variant empr = company();
    for (const VariantList &row : rows) {
        m_lookups.expect(Employee, {empr, at(row, "COD_EMPL")});
        m_lookups.expect(Employee, {empr, at(row, "COD_EDES")});
        for (const char *post : {"COD_CARG", "COD_CDES", "CAR_JEFA", "CAR_PRIM", "NUM_ROLE"})
            m_lookups.expect(Post, {empr, text(row, post)});
        m_lookups.expect(Level, {empr, text(row, "COD_NIVE")});
        m_lookups.expect(Level, {empr, text(row, "CAR_NIVE")});
        m_lookups.expect(HeadPost, {empr, at(row, "COD_JEDE")});
        m_lookups.expect(Dependency, {empr, at(row, "COD_ADES"), text(row, "IDE_ADES"), at(row, "RMT_NDES")});
        m_lookups.expect(Reason, {empr, text(row, "COD_MDEJ")});
    }
}

void TDtmNmEasig::QryNmEasigCalcFields(DataSet &)
{
    const Variant empr = company();
    auto text = [](Field *f) { return f->isNull() ? Variant::null() : Variant(f->asString()); };

    const LookupCache::Result empl = m_lookups.get(Employee, {empr, QryNmEasigCOD_EMPL->value()});
    const LookupCache::Result edes = m_lookups.get(Employee, {empr, QryNmEasigCOD_EDES->value()});
    auto put = [](Field *f, const LookupCache::Result &r, int column) {
        f->setValue(column < r.size() ? r.at(column) : Variant::null());
    };
    put(DtfNmbEmple, empl, 0);
    put(DtfApeEmple, empl, 1);
    put(DtfCodInte, empl, 2);
    put(DtfNmbEmdes, edes, 0);
    put(DtfApeEmdes, edes, 1);
    put(DtfCodInteEmdes, edes, 2);

    put(DtfNmbCargo, m_lookups.get(Post, {empr, text(QryNmEasigCOD_CARG)}), 0);
    put(DtfNmbCargoDes, m_lookups.get(Post, {empr, text(QryNmEasigCOD_CDES)}), 0);
    put(DtfNmbCarDesig, m_lookups.get(Post, {empr, text(QryNmEasigCAR_JEFA)}), 0);
    put(DtfNmbCarPrima, m_lookups.get(Post, {empr, text(QryNmEasigCAR_PRIM)}), 0);
    put(DtfNmbRole, m_lookups.get(Post, {empr, text(QryNmEasigNUM_ROLE)}), 0);
    put(DtfNmbNivDesg, m_lookups.get(Level, {empr, text(QryNmEasigCAR_NIVE)}), 0);
    put(DtfNmbNivel, m_lookups.get(Level, {empr, text(QryNmEasigCOD_NIVE)}), 0);
    put(DtfNmbDesig, m_lookups.get(HeadPost, {empr, QryNmEasigCOD_JEDE->value()}), 0);
    put(DtfNmbDepenDesig,
        m_lookups.get(Dependency, {empr, QryNmEasigCOD_ADES->value(), text(QryNmEasigIDE_ADES),
                                   QryNmEasigRMT_NDES->value()}),
        0);
    put(dtfDesMovdej, m_lookups.get(Reason, {empr, text(QryNmEasigCOD_MDEJ)}), 0);
}

// ---- record events ---------------------------------------------------------------------------------------

void TDtmNmEasig::QryNmEasigNewRecord(DataSet &)
{
    QryNmEasigACT_USUA->setValue(currentUser());
    QryNmEasigACT_HORA->setValue(serverNow());
    QryNmEasigACT_ESTA->setValue(QStringLiteral("A"));
    QryNmEasigCOD_EMPR->setValue(company());
    QryNmEasigEST_REGI->setValue(QStringLiteral("P"));
    QryNmEasigTIP_REGI->setValue(QStringLiteral("N"));
    QryNmEasigSEP_FUNC->setValue(QStringLiteral("N"));
    if (m_screen)
        m_screen->setEndDateEnabled(false);
    if (m_master) {
        const Variant employee = m_master->FWFCodEmpl();
        if (!employee.isNullOrEmpty()) {
            if (employee.toDouble() != 0)
                QryNmEasigCOD_EMPL->setValue(employee);
            else
                QryNmEasigCOD_EMPL->clear();
        }
    }
}

void TDtmNmEasig::QryNmEasigAfterEdit(DataSet &)
{
    QryNmEasigACT_USUA->setValue(currentUser());
    QryNmEasigACT_HORA->setValue(serverNow());
    QryNmEasigACT_ESTA->setValue(QStringLiteral("M"));
}

void TDtmNmEasig::QryNmEasigBeforeInsert(DataSet &)
{
    if (m_screen)
        m_screen->setAssignmentDatesWritable(true);
}

void TDtmNmEasig::QryNmEasigBeforeEdit(DataSet &)
{
    // The period of a stored assignment is never edited: extensions and terminations are new records.
    if (m_screen)
        m_screen->setAssignmentDatesWritable(false);
    gStEstadoActu = QryNmEasigEST_REGI->asString();
}

void TDtmNmEasig::QryNmEasigAfterOpen(DataSet &)
{
    applyControlState();
    if (m_master)
        m_master->setCasCont(QryNmEasigCAS_CONT->value());
    gStEstadoActu = QryNmEasigEST_REGI->asString();
}

void TDtmNmEasig::QryNmEasigAfterScroll(DataSet &)
{
    if (m_screen)
        m_screen->DataAsigControls(QryNmEasigTIP_REGI->asString());
    applyControlState();
    if (m_master)
        m_master->setCasCont(QryNmEasigCAS_CONT->value());
    gStGenpago = QryNmEasigGEN_PAGO->asString();
    if (m_screen)
        m_screen->setGeneraPagosEnabled(m_master && m_master->gBoGeneraPago());
}

void TDtmNmEasig::QryNmEasigAfterInsert(DataSet &)
{
    applyControlState();
}

void TDtmNmEasig::QryNmEasigAfterCancel(DataSet &)
{
    applyControlState();
}

void TDtmNmEasig::QryNmEasigAfterDelete(DataSet &)
{
    applyControlState();
}

// ---- control state ---------------------------------------------------------------------------------------

void TDtmNmEasig::applyControlState()
{
    if (!m_screen)
        return;
    using G = NmEasigInputGroup;
    using S = NmEasigInputState;
    if (QryNmEasigTIP_REGI->asString() == QLatin1String("N")) {
        m_screen->setInputGroup(G::HeadPost, S::disabled());
        m_screen->setInputGroup(G::Dependency, S::locked());
        m_screen->setInputGroup(G::Reason, S::locked());
        m_screen->setInputGroup(G::DesignatedHead, S::locked());
        m_screen->setInputGroup(G::StartDate, S::locked());
        return;
    }
    m_screen->setInputGroup(G::StartDate, S::open());
    m_screen->setInputGroup(G::HeadPost, S::open());
    m_screen->setInputGroup(G::Reason, S::open());
    S dependency;
    dependency.windowColour = false; // the dependency edits keep the button-face colour in every case
    if (!QryNmEasigCOD_EDES->isNull() && !QryNmEasigNRO_CDES->isNull()) {
        dependency.readOnly = true;
        dependency.tabStop = false;
        dependency.buttonEnabled = false;
        m_screen->setInputGroup(G::Dependency, dependency);
        m_screen->setInputGroup(G::DesignatedHead, S::open());
    } else if (!QryNmEasigCOD_ADES->isNull() && !QryNmEasigIDE_ADES->isNull() &&
               !QryNmEasigRMT_NDES->isNull()) {
        dependency.readOnly = true;
        dependency.tabStop = true;
        dependency.buttonEnabled = true;
        m_screen->setInputGroup(G::Dependency, dependency);
        m_screen->setInputGroup(G::DesignatedHead, S::locked());
    } else {
        dependency.readOnly = false;
        dependency.tabStop = true;
        dependency.buttonEnabled = true;
        m_screen->setInputGroup(G::Dependency, dependency);
        m_screen->setInputGroup(G::DesignatedHead, S::open());
    }
}

// ---- field rules -----------------------------------------------------------------------------------------

void TDtmNmEasig::QryNmEasigCOD_EMPLChange(Field &sender)
{
    if (sender.isNull())
        QryNmEasigNRO_CONT->clear();
}

void TDtmNmEasig::QryNmEasigCOD_EMPLValidate(Field &sender)
{
    const Variant employee = sender.value();
    if (QryNmEasigNRO_CONT->isNull()) {
        if (m_screen)
            m_screen->setVacanciaDefinitivaEnabled(false);
        // Emptying the employee has no contract to check; refusing it would also undo a new record whose
        // workflow employee is 0.
        if (filled(employee)) {
            openScratch(*QryTemporal,
                        QStringLiteral(
                            "SELECT C.NRO_CONT, C.COD_CARG, B.COD_NIVE, C.SUE_BASI, C.IDE_ARBO, C.COD_ARBO "
                            "FROM NM_CONTR C, AC_PLANT P, AC_TIPCA T, BI_CARGO B "
                            "WHERE P.COD_EMPR = C.COD_EMPR AND P.COD_EMPL = C.COD_EMPL "
                            "AND T.COD_EMPR = P.COD_EMPR AND T.TIP_CARG = P.TIP_CARG "
                            "AND B.COD_EMPR = C.COD_EMPR AND B.COD_CARG = C.COD_CARG "
                            "AND C.COD_EMPR = :COD_EMPR AND C.COD_EMPL = :COD_EMPL "
                            "AND C.IND_ACTI = 'A' AND T.IND_TICA = 'S'"),
                        {company(), employee});
            const auto rows = rowsOf(*QryTemporal, 1);
            QryTemporal->close();
            if (rows.isEmpty() && !(m_master && m_master->filtroConCasoWorkflow()))
                throw Exception(
                    u8("Empleado No Válido. Posibles Causas: No Tiene Un Contrato Activo, No Existe "
                       "en Planta ó No Es Un Empleado de Carrera en Planta"));
            if (!rows.isEmpty() && filled(rows.first().value(QStringLiteral("NRO_CONT")))) {
                const auto &row = rows.first();
                QryNmEasigNRO_CONT->setValue(row.value(QStringLiteral("NRO_CONT")));
                QryNmEasigCOD_CARG->setValue(row.value(QStringLiteral("COD_CARG")));
                QryNmEasigCOD_NIVE->setValue(row.value(QStringLiteral("COD_NIVE")));
                QryNmEasigSUE_EJEF->setValue(row.value(QStringLiteral("SUE_BASI")));
                QryNmEasigSUE_EPRI->setValue(row.value(QStringLiteral("SUE_BASI")));
                QryNmEasigCOD_ADES->setValue(row.value(QStringLiteral("COD_ARBO")));
                QryNmEasigIDE_ADES->setValue(row.value(QStringLiteral("IDE_ARBO")));
                gInCodArboEmpl = row.value(QStringLiteral("COD_ARBO")).toInt();
                gStIdeArboEmpl = varToStr(row.value(QStringLiteral("IDE_ARBO")));
            }
        }
    }
    const QString kind = m_screen ? m_screen->tipoRegistroElegido() : QryNmEasigTIP_REGI->asString();
    if (filled(employee) && (kind == QLatin1String("P") || kind == QLatin1String("T")))
        CopiarAsignacionAnterior(kind);
    CalcularDiferencias();
}

void TDtmNmEasig::CopiarAsignacionAnterior(const QString &pTipRegi)
{
    const Variant employee = QryNmEasigCOD_EMPL->value();
    if (!filled(employee))
        throw Exception(u8("Empleado Para La Asignación No Válido"));
    openScratch(*QryTemporal,
                QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                               "AND EST_REGI = 'A' AND RMT_EASI = (SELECT MAX(RMT_EASI) FROM NM_EASIG "
                               "WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL AND EST_REGI = 'A')"),
                {company(), employee});
    const auto rows = rowsOf(*QryTemporal, 1);
    QryTemporal->close();
    if (rows.isEmpty())
        throw Exception(u8("No Existe Un Registro Anterior de Asignación Para Este Empleado"));
    const QHash<QString, Variant> &previous = rows.first();
    const QString previousKind = varToStr(previous.value(QStringLiteral("TIP_REGI")));
    if (previousKind == QLatin1String("T"))
        throw Exception(u8("No Existe Una Asignación Aprobada o Prorrogada Para Este Empleado Actualmente"));

    FValidate = false;
    QryNmEasig->disableControls();
    // Whatever refuses while copying (the head-post rule runs for the copied head post), the flag and the
    // controls come back, or every later field rule would stay switched off.
    struct Restore
    {
        TDtmNmEasig *self;
        ~Restore()
        {
            self->QryNmEasig->enableControls();
            self->FValidate = true;
        }
    } restore{this};

    auto copy = [&](const char *name) {
        QryNmEasig->fieldByName(QString::fromLatin1(name))
            ->setValue(previous.value(QString::fromLatin1(name)));
    };
    QryNmEasigRMT_ANTE->setValue(previous.value(QStringLiteral("RMT_EASI")));
    if (pTipRegi == QLatin1String("T")) {
        for (const char *name : {"FEC_DESD", "FEC_HAST", "FEC_DESP", "FEC_HASP"})
            copy(name);
    } else if (pTipRegi == QLatin1String("P")) {
        if (previousKind != QLatin1String("P")) {
            copy("FEC_DESD");
            copy("FEC_HAST");
        } else {
            // An extension of an extension: the previous extension period is the new base period.
            QryNmEasigFEC_DESD->setValue(previous.value(QStringLiteral("FEC_DESP")));
            QryNmEasigFEC_HAST->setValue(previous.value(QStringLiteral("FEC_HASP")));
        }
    }
    for (const char *name : {"OBS_ERVA", "JEF_ATUR", "RMT_REGI", "NRO_CDES", "COD_EDES", "COD_CDES",
                             "COD_JEDE", "COD_ADES", "IDE_ADES", "RMT_NDES", "COD_NIV1", "COD_NIV2",
                             "COD_NIV3", "COD_NIV4", "COD_NIV5", "COD_NIV6", "COD_NIV7"})
        copy(name);
}

void TDtmNmEasig::QryNmEasigTIP_REGIChange(Field &sender)
{
    const QString kind = sender.asString();
    if ((kind == QLatin1String("P") || kind == QLatin1String("T")) && FValidate) {
        if (QryNmEasigCOD_EMPL->isNull()) {
            QryNmEasigRMT_ANTE->clear();
            QryNmEasigCOD_EDES->clear();
        } else {
            CopiarAsignacionAnterior(kind);
        }
    }
    applyControlState();
    if (m_screen)
        m_screen->DataAsigControls(kind);
}

void TDtmNmEasig::QryNmEasigRMT_NDESChange(Field &sender)
{
    if (m_clearDependency) {
        // The designation search of this entry made the user choose another dependency; the value
        // stored after the validation must not stay.
        m_clearDependency = false;
        sender.clear();
        return;
    }
    if (QryNmEasig->isEditing() && FValidate) {
        if (sender.isNull()) {
            for (Field *f : {QryNmEasigCOD_EDES, QryNmEasigNRO_CDES, QryNmEasigCOD_CDES, QryNmEasigCOD_JEDE,
                             QryNmEasigCOD_ADES, QryNmEasigIDE_ADES, QryNmEasigRMT_REGI, QryNmEasigCOD_NIV1,
                             QryNmEasigCOD_NIV2, QryNmEasigCOD_NIV3, QryNmEasigCOD_NIV4, QryNmEasigCOD_NIV5,
                             QryNmEasigCOD_NIV6, QryNmEasigCOD_NIV7}) {
                if (!f->isNull())
                    f->clear();
            }
        } else if (!QryNmEasigCOD_ADES->isNull() && !QryNmEasigIDE_ADES->isNull()) {
            llenarNiveles();
        }
    }
    applyControlState();
}

void TDtmNmEasig::llenarNiveles()
{
    struct Node
    {
        Variant rmt, parent, level, code, ident;
    };
    openScratch(*QryGnNivel,
                QStringLiteral("SELECT A.RMT_ANIV, A.RMT_ANTE, A.NUM_NIVE, A.COD_NIVE, A.IDE_NIVE "
                               "FROM GN_ANIVE A, GN_NIVEL N "
                               "WHERE N.COD_EMPR = A.COD_EMPR AND N.COD_ARBO = A.COD_ARBO "
                               "AND N.IDE_ARBO = A.IDE_ARBO AND N.COD_NIVE = A.COD_NIVE "
                               "AND N.NUM_NIVE = A.NUM_NIVE AND A.COD_EMPR = :COD_EMPR "
                               "AND A.COD_ARBO = :COD_ARBO AND A.IDE_ARBO = :IDE_ARBO"),
                {QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_ADES->value(), QryNmEasigIDE_ADES->value()});
    QList<Node> nodes;
    for (const auto &row : rowsOf(*QryGnNivel))
        nodes.append({row.value(QStringLiteral("RMT_ANIV")), row.value(QStringLiteral("RMT_ANTE")),
                      row.value(QStringLiteral("NUM_NIVE")), row.value(QStringLiteral("COD_NIVE")),
                      row.value(QStringLiteral("IDE_NIVE"))});
    QryGnNivel->close();

    Field *const levels[] = {QryNmEasigCOD_NIV1, QryNmEasigCOD_NIV2, QryNmEasigCOD_NIV3, QryNmEasigCOD_NIV4,
                             QryNmEasigCOD_NIV5, QryNmEasigCOD_NIV6, QryNmEasigCOD_NIV7};
    for (Field *f : levels)
        f->setValue(0);

    auto find = [&nodes](const Variant &rmt, const Variant *ident) -> const Node * {
        for (const Node &n : nodes)
            if (n.rmt == rmt && (!ident || n.ident == *ident))
                return &n;
        return nullptr;
    };
    const Node *node = find(QryNmEasigRMT_NDES->value(), nullptr);
    // A tree whose parents run in a circle would otherwise walk for ever; no walk is longer than the tree.
    int steps = 0;
    while (node && steps++ <= nodes.size()) {
        if (filled(node->level)) {
            const int n = node->level.toInt();
            if (n >= 1 && n <= 7)
                levels[n - 1]->setValue(node->code);
        }
        if (!filled(node->parent) || node->parent.toDouble() == 0)
            break;
        node = find(node->parent, &node->ident);
    }
}

void TDtmNmEasig::QryNmEasigRMT_NDESValidate(Field &sender)
{
    if (sender.isNull() || !FValidate)
        return;
    BuscarDesignacionXDepen();
    if (LimpiarNivel)
        m_clearDependency = true;
}

void TDtmNmEasig::QryNmEasigCOD_JEDEValidate(Field &sender)
{
    reglaJefatura(sender);
}

void TDtmNmEasig::reglaJefatura(Field &sender)
{
    const Variant code = sender.value();
    if (!filled(code))
        return;
    for (Field *f : {QryNmEasigCAR_NIVE, QryNmEasigCAR_JEFA, QryNmEasigCAR_GRAD, QryNmEasigCOD_CDES})
        f->clear();
    openScratch(
        *QryTemporal,
        QStringLiteral("SELECT J.NOM_JEDE, J.CAR_JEFA, J.CAR_PRIM, J.CAR_NIVE, J.CAR_GRAD, P.RMT_NIVE, "
                       "N.NOM_NIVE, P.RMT_PLAN, P.COD_CARG "
                       "FROM NM_JEDES J, NM_JEPLA P, GN_ANIVE A, GN_NIVEL N "
                       "WHERE P.COD_EMPR = J.COD_EMPR AND P.TIP_JEDE = J.TIP_JEDE "
                       "AND P.COD_JEDE = J.COD_JEDE "
                       "AND A.COD_EMPR = P.COD_EMPR AND A.COD_ARBO = P.COD_ARBO "
                       "AND A.IDE_ARBO = P.IDE_ARBO AND A.RMT_ANIV = P.RMT_NIVE "
                       "AND N.COD_EMPR = A.COD_EMPR AND N.COD_ARBO = A.COD_ARBO "
                       "AND N.IDE_ARBO = A.IDE_ARBO AND N.COD_NIVE = A.COD_NIVE "
                       "AND N.NUM_NIVE = A.NUM_NIVE AND N.IDE_NIVE = A.IDE_NIVE "
                       "AND J.COD_EMPR = :COD_EMPR AND J.TIP_JEDE = 'D' "
                       "AND P.COD_ARBO = :COD_ARBO AND P.IDE_ARBO = :IDE_ARBO "
                       "AND J.COD_JEDE <= 100 AND J.COD_JEDE = :COD_JEDE"),
        {company(), QryNmEasigCOD_ADES->value(), QryNmEasigIDE_ADES->value(), code});
    const auto rows = rowsOf(*QryTemporal, 1);
    QryTemporal->close();
    if (rows.isEmpty())
        throw Exception(QStringLiteral("La Jefatura ") + varToStr(code) + QStringLiteral(" no existe."));
    const QHash<QString, Variant> &head = rows.first();

    if (!QryNmEasigCOD_NIVE->isNull()) {
        const QString headLevel = varToStr(head.value(QStringLiteral("CAR_NIVE")));
        if (strToInt(QryNmEasigCOD_NIVE->asString()) < strToInt(headLevel))
            throw Exception(
                u8("El Empleado No Puede Usar Esta Designación de Jefatura Por El Nivel de Cargo"));
        QryNmEasigCAR_NIVE->setValue(head.value(QStringLiteral("CAR_NIVE")));
        QryNmEasigCAR_JEFA->setValue(head.value(QStringLiteral("CAR_JEFA")));
        QryNmEasigCAR_GRAD->setValue(head.value(QStringLiteral("CAR_GRAD")));
        QryNmEasigCOD_CDES->setValue(head.value(QStringLiteral("CAR_JEFA")));
        QryNmEasigNUM_ROLE->setValue(head.value(QStringLiteral("COD_CARG")));
        const Variant bonusPost = head.value(QStringLiteral("CAR_PRIM"));
        if (esNivelDirectivo(headLevel)) {
            if (porcentajePrimaEmpleado() > 0)
                QryNmEasigCAR_PRIM->setValue(bonusPost);
            else
                QryNmEasigCAR_PRIM->clear();
        } else {
            QryNmEasigCAR_PRIM->setValue(bonusPost);
        }
        salariosRelacionados();
    }
    CalcularDiferencias();
}

bool TDtmNmEasig::esNivelDirectivo(const QString &carNive)
{
    // The post whose code is the head post's level code, compared with the directive level variable.
    openScratch(
        *QryTemporal2,
        QStringLiteral("SELECT COD_NIVE FROM BI_CARGO WHERE COD_EMPR = :COD_EMPR AND COD_CARG = :COD_CARG"),
        {company(), carNive});
    const auto posts = rowsOf(*QryTemporal2, 1);
    openScratch(*QryTemporal2, QStringLiteral("SELECT VAL_VARI FROM NM_VARIG WHERE COD_VARI = 'NIV_DIRE'"),
                {});
    const auto variables = rowsOf(*QryTemporal2, 1);
    QryTemporal2->close();
    if (posts.isEmpty() || variables.isEmpty())
        return false;
    const QString level = trim(varToStr(posts.first().value(QStringLiteral("COD_NIVE"))));
    const QString directive = trim(varToStr(variables.first().value(QStringLiteral("VAL_VARI"))));
    return !level.isEmpty() && !directive.isEmpty() && level == directive;
}

double TDtmNmEasig::porcentajePrimaEmpleado()
{
    openScratch(
        *QryTemporal2,
        QStringLiteral("SELECT VAL_VARI FROM NM_DECON WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT AND COD_VARI = 'POR_PTFA'"),
        {company(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value()});
    const auto rows = rowsOf(*QryTemporal2, 1);
    QryTemporal2->close();
    if (rows.isEmpty())
        return 0;
    double value = 0;
    return readDecimal(trim(varToStr(rows.first().value(QStringLiteral("VAL_VARI")))), value) ? value : 0;
}

void TDtmNmEasig::salariosRelacionados()
{
    openScratch(
        *QryTemporal2,
        QStringLiteral("SELECT REG_SALA FROM NM_CONTR WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT"),
        {company(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value()});
    const auto contracts = rowsOf(*QryTemporal2, 1);
    QryTemporal2->close();
    const QString regime =
        contracts.isEmpty() ? QString() : varToStr(contracts.first().value(QStringLiteral("REG_SALA")));

    auto salary = [this](const QString &statement, const QString &post) -> Variant {
        if (post.isEmpty())
            return Variant::null();
        openScratch(*QryTemporal2, statement, {company(), post});
        const auto rows = rowsOf(*QryTemporal2, 1);
        QryTemporal2->close();
        return rows.isEmpty() ? Variant::null() : rows.first().value(QStringLiteral("SUELDO"));
    };
    QString statement;
    if (regime == QLatin1String("A"))
        statement = QStringLiteral("SELECT SUE_BASI AS SUELDO FROM BI_CARGO WHERE COD_EMPR = :COD_EMPR "
                                   "AND COD_CARG = :COD_CARG");
    else if (regime == QLatin1String("N"))
        statement = QStringLiteral("SELECT SUE_BAS2 AS SUELDO FROM BI_ACARG WHERE COD_EMPR = :COD_EMPR "
                                   "AND COD_CARG = :COD_CARG");
    if (statement.isEmpty()) {
        QryNmEasigSUE_RJEF->clear();
        QryNmEasigSUE_RPRI->clear();
        return;
    }
    QryNmEasigSUE_RJEF->setValue(salary(statement, QryNmEasigCAR_JEFA->asString()));
    QryNmEasigSUE_RPRI->setValue(salary(statement, QryNmEasigCAR_PRIM->asString()));
}

void TDtmNmEasig::CalcularDiferencias()
{
    if (!QryNmEasigSUE_EJEF->isNull() && !QryNmEasigSUE_RJEF->isNull())
        QryNmEasigSUE_VJEF->setValue(QryNmEasigSUE_RJEF->asFloat() - QryNmEasigSUE_EJEF->asFloat());
    if (!QryNmEasigSUE_VJEF->isNull() && QryNmEasigSUE_VJEF->asFloat() < 0)
        QryNmEasigSUE_VJEF->setValue(0.0);
    if (!QryNmEasigSUE_EPRI->isNull() && !QryNmEasigSUE_RPRI->isNull()) {
        const double percentage = VariableGlobal();
        QryNmEasigSUE_VPRI->setValue(
            static_cast<double>(roundHalfEvenToInt(percentage * QryNmEasigSUE_RPRI->asFloat() / 100.0)));
    }
}

// ---- dates, working days and expiry ----------------------------------------------------------------------

double TDtmNmEasig::VariableGlobal()
{
    openScratch(
        *QryTemporal3,
        QStringLiteral("SELECT VAL_VARI FROM NM_VARIG WHERE COD_EMPR = :COD_EMPR AND COD_VARI = 'POR_PDIR'"),
        {company()});
    const auto rows = rowsOf(*QryTemporal3, 1);
    QryTemporal3->close();
    if (rows.isEmpty())
        throw Exception(QStringLiteral("Variable [POR_PDIR] No Existe"));
    const QString value = varToStr(rows.first().value(QStringLiteral("VAL_VARI")));
    if (trim(value).isEmpty())
        throw Exception(QStringLiteral("Valor de la Variable [POR_PDIR] No Definido"));
    double number = 0;
    if (readDecimal(trim(value), number))
        return number;
    return strToFloat(trim(value)); // the platform's conversion error
}

DateTime TDtmNmEasig::FechaDiasHabiles(int pInDias)
{
    openScratch(
        *QryTemporal3, SQLDiasHab,
        {QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value(), serverNow()});
    if (QryTemporal3->isEmpty()) {
        QryTemporal3->close();
        throw Exception(u8("No se encuentra Parametrizado Calendario de Días Habiles para este Empleado!!"));
    }
    QryTemporal3->first();
    QryTemporal3->moveBy(pInDias);
    const DateTime day = QryTemporal3->fieldByName(QStringLiteral("FEC_CALE"))->asDateTime();
    QryTemporal3->close();
    return day;
}

void TDtmNmEasig::stampContract(const Variant &empr, const Variant &employee, const Variant &contract)
{
    QString error;
    if (ejecutarSql(QStringLiteral("UPDATE NM_CONTR SET ACT_USUA = :ACT_USUA, ACT_HORA = :ACT_HORA, "
                                   "ACT_ESTA = :ACT_ESTA WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                                   "AND NRO_CONT = :NRO_CONT"),
                    {currentUser(), serverNow(), QStringLiteral("M"), empr.isEmpty() ? Variant::null() : empr,
                     employee.isEmpty() ? Variant::null() : employee,
                     contract.isEmpty() ? Variant::null() : contract},
                    error) == 1)
        throw Exception(QStringLiteral("Error Actualizando Contratos: ") + error);
}

Variant TDtmNmEasig::BuscarPlantaJefatura(bool &pBoEncontro, bool *pBoLeida)
{
    openScratch(*QryTemporal2,
                QStringLiteral(
                    "SELECT P.RMT_PLAN FROM NM_JEPLA P, NM_JEDES J "
                    "WHERE J.COD_EMPR = P.COD_EMPR AND J.TIP_JEDE = P.TIP_JEDE AND J.COD_JEDE = P.COD_JEDE "
                    "AND J.COD_EMPR = :P_COD_EMPR AND J.CAR_JEFA = :P_CAR_JEFA "
                    "AND P.COD_JEDE = :P_COD_JEDE AND P.RMT_NIVE = :P_RMT_NIVE"),
                {QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_CDES->value(), QryNmEasigCOD_JEDE->value(),
                 QryNmEasigRMT_NDES->value()});
    const auto rows = rowsOf(*QryTemporal2, 1);
    QryTemporal2->close();
    const Variant plan = rows.isEmpty() ? Variant(0) : rows.first().value(QStringLiteral("RMT_PLAN"));
    pBoEncontro = !rows.isEmpty() && filled(plan) && plan.toDouble() > 0;
    if (pBoLeida)
        *pBoLeida = !rows.isEmpty();
    return plan.isNullOrEmpty() ? Variant(0) : plan;
}

void TDtmNmEasig::ValidaVencidos()
{
    const DateTime now = serverNow();
    QryTemporal->close();
    QryTemporal->setSMainTable(QStringLiteral("NM_EASIG"));
    struct ClearMainTable
    {
        SClientDataSet *ds;
        ~ClearMainTable() { ds->setSMainTable(QString()); }
    } clearMainTable{QryTemporal};

    openScratch(
        *QryTemporal,
        QStringLiteral("SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND EST_REGI = 'A' "
                       "AND FEC_TERM < :FECHA "
                       "UNION SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND EST_REGI = 'A' "
                       "AND FEC_HASP < :FECHA "
                       "UNION SELECT RMT_EASI FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND EST_REGI = 'A' "
                       "AND FEC_HAST < :FECHA"),
        {company(), now});
    QList<Variant> expired;
    for (const auto &row : rowsOf(*QryTemporal))
        expired.append(row.value(QStringLiteral("RMT_EASI")));
    QryTemporal->close();

    for (const Variant &number : expired) {
        QString error;
        if (ejecutarSql(QStringLiteral("UPDATE NM_EASIG SET EST_REGI = 'T' WHERE COD_EMPR = :COD_EMPR "
                                       "AND RMT_EASI = :RMT_EASI"),
                        {company(), number}, error) == 1)
            throw Exception(QStringLiteral("Error Actualizando Asignaciones: ") + error);
        // The follow-ups read the assignment selected on the screen, not the one just closed: that is how
        // the run has always stamped contracts and freed plan positions, and at start-up, with no record
        // selected, both find nothing.
        stampContract(QryNmEasigCOD_EMPR->value(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value());
        // The plan follows whenever the head post has a plan row, even one without a position number:
        // then no position matches and only the plan's communication row of the closing is written.
        bool found = false;
        bool read = false;
        const Variant plan = BuscarPlantaJefatura(found, &read);
        if (read) {
            const DateTime today = DateTime::currentDateTime().datePart();
            ActualizarPlanta(plan, QStringLiteral("T"), 0, today, today, true, false);
        }
    }
}

// ---- designation search ----------------------------------------------------------------------------------

void TDtmNmEasig::BuscarDesignacionXDepen()
{
    if (!QryNmEasig->isEditing())
        return;
    LimpiarNivel = false;
    const Variant cutOff =
        QryNmEasigFEC_HAST->isNull() ? QryNmEasigFEC_DESD->value() : QryNmEasigFEC_HAST->value();
    openScratch(
        *QryTemporal4,
        QStringLiteral("SELECT P.COD_EMPL, E.NOM_EMPL, E.APE_EMPL, P.NRO_CONT, E.COD_INTE, P.COD_JEDE, "
                       "J.NOM_JEDE, P.COD_CARG, P.COD_ARBO, P.IDE_ARBO, P.RMT_NIVE, P.RMT_REGI "
                       "FROM NM_PDJEF P, BI_EMPLE E, NM_JEDES J "
                       "WHERE E.COD_EMPR = P.COD_EMPR AND E.COD_EMPL = P.COD_EMPL "
                       "AND J.COD_EMPR = P.COD_EMPR AND J.COD_JEDE = P.COD_JEDE AND J.TIP_JEDE = P.TIP_JEDE "
                       "AND P.COD_EMPR = :COD_EMPR AND P.COD_ARBO = :COD_ARBO AND P.IDE_ARBO = :IDE_ARBO "
                       "AND P.RMT_NIVE = :RMT_NIVE AND P.TIP_JEDE = 'D' "
                       "AND (P.EST_DESI IN ('P', 'V') OR (P.EST_DESI = 'C' AND P.FEC_TERM >= :FEC_CORTE))"),
        {company(), QryNmEasigCOD_ADES->value(), QryNmEasigIDE_ADES->value(), QryNmEasigRMT_NDES->value(),
         cutOff});
    const auto heads = rowsOf(*QryTemporal4, 1);
    QryTemporal4->close();
    if (!heads.isEmpty()) {
        const auto &h = heads.first();
        if (filled(h.value(QStringLiteral("RMT_REGI"))))
            ConfirmarAusentismo(h.value(QStringLiteral("RMT_REGI")), h.value(QStringLiteral("NRO_CONT")),
                                u8("Se encontró Designación pero No Ausentismo. Desea Continuar?"),
                                h.value(QStringLiteral("COD_JEDE")), h.value(QStringLiteral("COD_CARG")),
                                h.value(QStringLiteral("COD_EMPL")), h.value(QStringLiteral("COD_EMPL")),
                                h.value(QStringLiteral("NRO_CONT")));
        gBoDesignacion = true;
        QryNmEasigVAC_DEFI->setValue(QStringLiteral("N"));
        QryNmEasigGEN_PAGO->setValue(QStringLiteral("N"));
        return;
    }
    openScratch(
        *QryTemporal4,
        QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND COD_ADES = :COD_ADES "
                       "AND IDE_ADES = :IDE_ADES AND RMT_NDES = :RMT_NDES AND TIP_REGI IN ('P', 'N', 'T') "
                       "AND EST_REGI = 'A' AND FEC_HAST >= :FEC_HOY"),
        {company(), QryNmEasigCOD_ADES->value(), QryNmEasigIDE_ADES->value(), QryNmEasigRMT_NDES->value(),
         DateTime::currentDateTime()});
    const auto assignments = rowsOf(*QryTemporal4, 1);
    QryTemporal4->close();
    if (!assignments.isEmpty()) {
        const auto &a = assignments.first();
        if (filled(a.value(QStringLiteral("RMT_REGI"))))
            ConfirmarAusentismo(a.value(QStringLiteral("RMT_REGI")), a.value(QStringLiteral("NRO_CDES")),
                                u8("Se encontró una Asignación en esta Ubicación, pero No Ausentismo. Desea "
                                   "Continuar?"),
                                a.value(QStringLiteral("COD_JEDE")), a.value(QStringLiteral("COD_CDES")),
                                a.value(QStringLiteral("COD_EDES")), a.value(QStringLiteral("COD_EMPL")),
                                a.value(QStringLiteral("NRO_CONT")));
    }
    gBoDesignacion = false;
}

void TDtmNmEasig::ConfirmarAusentismo(const Variant &pRmtRegi, const Variant &pNroCont,
                                      const QString &pPregunta, const Variant &pCodJede,
                                      const Variant &pCodCarg, const Variant &pCodEmpl,
                                      const Variant &pCodEmplTitular, const Variant &pNroContTitular)
{
    openScratch(
        *QryTemporal5,
        QStringLiteral("SELECT COD_EMPL FROM NM_DIASN WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT AND ((FEC_DESD >= :FEC_DESD AND FEC_DESD <= :FEC_HAST) "
                       "OR (FEC_HAST >= :FEC_DESD AND FEC_HAST <= :FEC_HAST) "
                       "OR (FEC_DESD < :FEC_DESD AND FEC_HAST > :FEC_HAST))"),
        {company(), pCodEmplTitular, pNroContTitular, QryNmEasigFEC_DESD->value(),
         QryNmEasigFEC_HAST->value()});
    const bool absent = !QryTemporal5->isEmpty();
    QryTemporal5->close();
    if (absent) {
        QryNmEasigRMT_REGI->setValue(pRmtRegi);
        QryNmEasigNRO_CDES->setValue(pNroCont);
        QryNmEasigCOD_EDES->setValue(pCodEmpl);
        QryNmEasigCOD_CDES->setValue(pCodCarg);
        QryNmEasigCOD_JEDE->setValue(pCodJede);
        return;
    }
    if (dialogs().confirmation(pPregunta) == DialogAnswer::Yes) {
        QryNmEasigCOD_CDES->setValue(pCodCarg);
        QryNmEasigCOD_JEDE->setValue(pCodJede);
        return;
    }
    LimpiarNivel = true;
    QryNmEasigCOD_ADES->clear();
    QryNmEasigIDE_ADES->clear();
    QryNmEasigRMT_NDES->clear();
}

bool TDtmNmEasig::VerificaPermUbica(const QString &pCodUsua)
{
    openScratch(
        *QryTemporal5,
        QStringLiteral("SELECT COD_ARBO, IDE_ARBO, NUM_NIVE, COD_NIVE FROM GN_INFSC WHERE COD_SECC = 0"), {});
    const auto sections = rowsOf(*QryTemporal5, 1);
    QryTemporal5->close();
    if (sections.isEmpty())
        return false;
    const auto &s = sections.first();
    openScratch(
        *QryTemporal5,
        QStringLiteral("SELECT C.COD_EMPL FROM NM_CONTR C, GN_ANIVE A, GN_USUAR U "
                       "WHERE A.COD_EMPR = C.COD_EMPR AND A.COD_ARBO = :COD_ARBO AND A.IDE_ARBO = :IDE_ARBO "
                       "AND A.NUM_NIVE = :NUM_NIVE AND A.COD_NIVE = :COD_NIVE AND C.COD_NIV1 = A.COD_NIVE "
                       "AND C.COD_EMPR = :COD_EMPR AND C.IND_ACTI = 'A' AND U.COD_EMPL = C.COD_EMPL "
                       "AND U.EST_USUA = 'A' AND U.COD_USUA = :COD_USUA"),
        {s.value(QStringLiteral("COD_ARBO")), s.value(QStringLiteral("IDE_ARBO")),
         s.value(QStringLiteral("NUM_NIVE")), s.value(QStringLiteral("COD_NIVE")), company(), pCodUsua});
    const bool allowed = !QryTemporal5->isEmpty();
    QryTemporal5->close();
    return allowed;
}

} // namespace quorva
