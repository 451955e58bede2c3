// The assignment data module itself: the record of NM_EASIG (its fields, calculated fields and auxiliary
// datasets), the wiring to the server and the windows, the defaults and audit stamps of the record's
// events, and which input groups of the screen are open. The rule families live beside it, one file
// each: DNmEasigLookups (calculated names), DNmEasigFields (field rules), DNmEasigPosting (before and
// after a post), DNmEasigDates (bonus variable, working days, expiry), DNmEasigHistory (history row,
// payroll novelties, end of the reporting lines), DNmEasigDesignation (designation search),
// DNmEasigPlan (staffing plan) and DNmEasigHierarchy (reporting lines).
#include "DNmEasig.h"

#include "context/modulecontext.h"
#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "rulesupport.h"
#include "server/SDCOMConnection.h"

namespace quorva {

using assignmentrules::u8;

namespace {

// One row of the table that drives createFields(): the column as the server names it, and the
// pointer to the class member that receives the created Field. Adding a column takes a row in the
// table and a member in the class.
struct FieldDeclaration
{
    const char *name;
    FieldType type;
    // Length for String columns; the other types in the table give 0.
    int size;
    bool required;
    // Label shown to the user; an empty string tells createFields() to leave the field's display
    // label alone.
    const char *label;
    Field *TDtmNmEasig::*member;
};

// The name is used twice, as text and pasted onto the QryNmEasig prefix. COD_EMPR yields the
// string "COD_EMPR" and the member QryNmEasigCOD_EMPR, so a column without a matching member does
// not compile.
#define QUORVA_FIELD(name, type, size, required, label)                                                      \
    FieldDeclaration                                                                                         \
    {                                                                                                        \
#name, FieldType::type, size, required, label, &TDtmNmEasig::QryNmEasig##name                        \
    }

// Fields are added to QryNmEasig in the order of these rows. The rows flagged true are the ones
// createFields() marks as required, and their labels are the Spanish names the user knows them by.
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

// Row for a calculated name. It carries no type and no required flag because createFields() adds
// each of these as a String field of kind Calculated.
struct CalcDeclaration
{
    const char *name;
    int size;
    const char *label;
    Field *TDtmNmEasig::*member;
};

// None of these are columns of NM_EASIG; QryNmEasigCalcFields fills them. Here name and member are
// written out separately, so the compiler does not notice if the text and the pointer stop
// agreeing.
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

// Salary and difference columns that share one display format. They are looked up by name, so each
// must also be a row of nmEasigFields.
const char *const amountFields[] = {"SUE_EJEF", "SUE_RJEF", "SUE_VJEF", "SUE_EPRI", "SUE_RPRI", "SUE_VPRI"};

} // namespace

// ---- creation ------------------------------------------------------------------------------------------

TDtmNmEasig::TDtmNmEasig(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DtmNmEasig"));
    // The order matters: createFields() adds to the QryNmEasig made here, and the handlers
    // connected further down use the Field pointers that createFields() stores.
    createDataSets();
    createFields();
    defineLookups();

    FValidate = true;
    // Each event of QryNmEasig goes to the handler named after it.
    using Handler = void (TDtmNmEasig::*)(DataSet &);
    // The table is local to the constructor and only pairs events with methods. A new dataset
    // event needs a row here, otherwise its handler is never connected.
    const std::pair<DataSetEvent, Handler> events[] = {
        {DataSetEvent::AfterScroll, &TDtmNmEasig::QryNmEasigAfterScroll},
        {DataSetEvent::AfterPost, &TDtmNmEasig::QryNmEasigAfterPost},
        {DataSetEvent::OnNewRecord, &TDtmNmEasig::QryNmEasigNewRecord},
        {DataSetEvent::AfterEdit, &TDtmNmEasig::QryNmEasigAfterEdit},
        {DataSetEvent::BeforeInsert, &TDtmNmEasig::QryNmEasigBeforeInsert},
        {DataSetEvent::BeforeEdit, &TDtmNmEasig::QryNmEasigBeforeEdit},
        {DataSetEvent::AfterOpen, &TDtmNmEasig::QryNmEasigAfterOpen},
        {DataSetEvent::AfterInsert, &TDtmNmEasig::QryNmEasigAfterInsert},
        {DataSetEvent::AfterCancel, &TDtmNmEasig::QryNmEasigAfterCancel},
        {DataSetEvent::AfterDelete, &TDtmNmEasig::QryNmEasigAfterDelete},
        {DataSetEvent::OnCalcFields, &TDtmNmEasig::QryNmEasigCalcFields},
        {DataSetEvent::BeforePost, &TDtmNmEasig::QryNmEasigBeforePost},
    };
    // The method pointer is captured by value because the table is gone once the constructor
    // returns, while the handlers live as long as the dataset.
    for (const auto &[event, handler] : events)
        QryNmEasig->setHandler(event, [this, handler](DataSet &ds) { (this->*handler)(ds); });
    // Passes each batch of rows to the lookup cache as it is read, so that the names for all its
    // keys can be fetched together instead of one statement per record shown.
    QryNmEasig->setOnDataRead(
        [this](const QList<FieldDef> &defs, const QList<VariantList> &rows) { expectLookups(defs, rows); });

    // Validate handlers are where a rule can refuse a value by raising, which leaves the old one
    // in the field; Change handlers carry the consequences of a new value. COD_EMPL and RMT_NDES
    // have both, TIP_REGI only a change rule and COD_JEDE only a validation.
    QryNmEasigCOD_EMPL->setOnChange([this](Field &f) { QryNmEasigCOD_EMPLChange(f); });
    QryNmEasigCOD_EMPL->setOnValidate([this](Field &f) { QryNmEasigCOD_EMPLValidate(f); });
    QryNmEasigTIP_REGI->setOnChange([this](Field &f) { QryNmEasigTIP_REGIChange(f); });
    QryNmEasigRMT_NDES->setOnChange([this](Field &f) { QryNmEasigRMT_NDESChange(f); });
    QryNmEasigRMT_NDES->setOnValidate([this](Field &f) { QryNmEasigRMT_NDESValidate(f); });
    QryNmEasigCOD_JEDE->setOnValidate([this](Field &f) { QryNmEasigCOD_JEDEValidate(f); });

    // Goes from the contract to its group in NM_GPROT, from there to the calendar type in
    // CAL_NORM, and then to the days of that calendar marked 'H'. The start date is included and
    // the order is ascending, because FechaDiasHabiles counts positions: from 10 March, the first
    // row is the first such day on or after 10 March.
    SQLDiasHab =
        QStringLiteral("SELECT C.FEC_CALE FROM NM_CONTR T, NM_GPROT G, GN_CALEN C "
                       "WHERE G.COD_EMPR = T.COD_EMPR AND G.COD_GPRO = T.COD_GPRO "
                       "AND C.COD_EMPR = T.COD_EMPR AND C.COD_TIPC = G.CAL_NORM "
                       "AND C.INI_TIPC = 'BI' AND C.TIP_DIAS = 'H' "
                       "AND T.COD_EMPR = :COD_EMPR AND T.COD_EMPL = :COD_EMPL AND T.NRO_CONT = :NRO_CONT "
                       "AND C.FEC_CALE >= :FEC_CALE "
                       "ORDER BY C.FEC_CALE");
}

// Nothing is deleted by hand: the datasets are created with this module as their owner. The
// connection, screen and master are borrowed pointers and are left untouched.
TDtmNmEasig::~TDtmNmEasig() = default;

void TDtmNmEasig::createDataSets()
{
    // Creates a server dataset owned by the module. Its connection is not set here but in
    // setConnection(), which lists the datasets one by one.
    auto make = [this](const char *name, const char *provider) {
        auto *ds = new SClientDataSet(this);
        ds->setObjectName(QString::fromLatin1(name));
        ds->setProviderName(QString::fromLatin1(provider));
        return ds;
    };
    // Gives the named parameters their types. It is called after the statement is set, since the
    // names refer to the parameters written in that statement.
    auto typed = [](SClientDataSet *ds, const QList<std::pair<const char *, FieldType>> &types) {
        for (const auto &[name, type] : types)
            ds->paramByName(QString::fromLatin1(name)).dataType = type;
    };

    // Built without the helper because it needs the observed type, whose data-read hook feeds the
    // lookup cache. The statement set below has no condition, so it does not restrict the rows by
    // company.
    QryNmEasig = new ObservedClientDataSet(this);
    QryNmEasig->setObjectName(QStringLiteral("QryNmEasig"));
    QryNmEasig->setProviderName(QStringLiteral("DtsPNmEasig"));
    QryNmEasig->setCommandText(QStringLiteral("SELECT * FROM NM_EASIG"));
    QryNmEasig->setSMainTable(QStringLiteral("NM_EASIG"));
    QryNmEasig->setSAuditFields(true);

    // The scratch datasets start without a statement; openScratch() supplies one at each use. They
    // are shared between rules, so a rule must not expect its rows to survive a call to another
    // rule that uses the same dataset.
    QryTemporal = make("QryTemporal", "DtsPTemporal");
    QryTemporal2 = make("QryTemporal2", "DtsPTemporal");
    QryTemporal3 = make("QryTemporal3", "DtsPTemporal");
    QryTemporal4 = make("QryTemporal4", "DtsPTemporal");
    QryTemporal5 = make("QryTemporal5", "DtsPTemporal");
    QryGnNivel = make("QryGnNivel", "DtsPTemporal");

    // From here on the datasets have a fixed statement. They are prepared but not opened, and
    // whoever opens them must first set the parameter values.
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

    // The descending order puts the row with the highest RMT_RTEM first, so reading only the first
    // row gives the latest number among those with the requested IND_ACTI.
    QryBiRtemp = make("QryBiRtemp", "DtsBiRtemp");
    QryBiRtemp->setCommandText(QStringLiteral("SELECT * FROM BI_RTEMP "
                                              "WHERE COD_EMPR = :COD_EMPR AND RMT_PLAN = :RMT_PLAN "
                                              "AND IND_ACTI = :IND_ACTI ORDER BY RMT_RTEM DESC"));
    typed(QryBiRtemp, {{"COD_EMPR", FieldType::SmallInt},
                       {"RMT_PLAN", FieldType::Integer},
                       {"IND_ACTI", FieldType::String}});

    // Held in memory only and filled by BuscarSubordinados. The types match COD_EMPL and NRO_CONT
    // of the main record, so values can be compared and copied without conversion.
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
        // Tests the first character, so only a non-empty label is applied. The three ACT_ audit
        // columns have none.
        if (*declared.label)
            f->setDisplayLabel(u8(declared.label));
        // Stores the field in the class member named by the row; until this runs, that member is a
        // null pointer.
        this->*declared.member = f;
    }
    // Must follow the loop above, since the fields are found by name. The format groups thousands
    // and shows two decimals.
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
    // A range over a braced list needs one element type, hence the cast of the observed dataset to
    // its base. The list is written by hand: a new server dataset must be added or it stays
    // without a connection. CdsEmpCarg is left out because it never goes to the server.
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
    // Raised before any call is tried. serverNow() lets it through to its caller, while
    // executeStatement() catches it and returns it as error text.
    if (!m_connection)
        throw Exception(
            QStringLiteral("%1: no tiene conexión con el servidor de aplicaciones").arg(objectName()));
    // The argument list is passed by reference so the server can write its output values back into
    // it; executeStatement() depends on this for the error text.
    return m_connection->AppServer().call(method, args);
}

DateTime TDtmNmEasig::serverNow()
{
    // The call takes a modifiable list, so even a method without arguments needs a named variable.
    VariantList none;
    return callServer(QStringLiteral("BuscarFechaServidor"), none).toDateTime();
}

int TDtmNmEasig::executeStatement(const QString &statement, const VariantList &values, QString &error)
{
    // The statement goes first and its values follow in the same list: a statement with the values
    // 7 and "P" becomes a list of three elements.
    VariantList request{statement};
    request.append(values);
    // EjecutarSQL takes three arguments: the whole request wrapped as one Variant, an empty one,
    // and a text the server fills on failure. The text is read back by its position, 2, so the
    // order must not change.
    VariantList args{Variant(request), Variant(), QString()};
    try {
        const Variant result = callServer(QStringLiteral("EjecutarSQL"), args);
        // The server answers -1 (true) for a statement that ran; anything else is read as a failure
        // rather than trusted.
        if (result.isNumeric() || result.type() == VarType::Bool) {
            // A Bool is also tested by its own value, so true counts as success whatever integer
            // it converts to. A numeric 0 or 1 is not -1 and falls through to the failure below.
            if (result.toInt() == -1 || (result.type() == VarType::Bool && result.toBool()))
                return 0;
        }
        error = varToStr(args.value(2));
        // Without server text the message is built from the answer itself, so a refused statement
        // does not come back with a blank error.
        if (error.isEmpty())
            error = QStringLiteral("EjecutarSQL respondió %1").arg(varToStr(result));
        return 1;
    } catch (const EAbort &) {
        // Keep this handler ahead of the general one: an abort has to reach the caller as an abort
        // and not be turned into an error text.
        throw;
    } catch (const Exception &e) {
        // Failures of the call itself, a missing connection included, are reported the same way as
        // a refused statement, so callers have a single result to check.
        error = e.message();
        return 1;
    }
}

void TDtmNmEasig::openScratch(SClientDataSet &dataSet, const QString &statement, const VariantList &values)
{
    // The dataset may still be open from an earlier rule; it is closed before its statement is
    // replaced.
    dataSet.close();
    dataSet.setCommandText(statement);
    ParamList &params = dataSet.params();
    // Values are matched to parameters by position, so a different count would shift or drop some.
    // Two parameters with three values raise here, before the dataset is opened.
    if (params.size() != values.size())
        throw Exception(QStringLiteral("%1: la sentencia tiene %2 parámetros y se dieron %3 valores")
                            .arg(dataSet.name())
                            .arg(params.size())
                            .arg(values.size()));
    // An empty Variant, one never assigned, is sent as an explicit SQL null.
    for (int i = 0; i < params.size(); ++i)
        params[i].value = values.at(i).isEmpty() ? Variant::null() : values.at(i);
    dataSet.open();
}

// ---- record events ---------------------------------------------------------------------------------------

void TDtmNmEasig::QryNmEasigNewRecord(DataSet &)
{
    QryNmEasigACT_USUA->setValue(currentUser());
    QryNmEasigACT_HORA->setValue(serverNow());
    // Audit mark of a new record; QryNmEasigAfterEdit writes "M" when a stored one is changed.
    QryNmEasigACT_ESTA->setValue(QStringLiteral("A"));
    QryNmEasigCOD_EMPR->setValue(company());
    QryNmEasigEST_REGI->setValue(QStringLiteral("P"));
    // Any kind other than "P" or "T" makes applyControlState() open the input groups, so a new
    // record starts out as one the user can compose.
    QryNmEasigTIP_REGI->setValue(QStringLiteral("N"));
    QryNmEasigSEP_FUNC->setValue(QStringLiteral("N"));
    if (m_screen)
        m_screen->setEndDateEnabled(false);
    // The workflow employee has three cases. Null or empty leaves COD_EMPL as it is, 0 clears it,
    // and any other number, such as 1045, becomes the employee of the record.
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
    // The stamps are written once the dataset is already in edit, because the fields cannot be
    // assigned before that. The hour set here is therefore the server's time when editing began.
    QryNmEasigACT_USUA->setValue(currentUser());
    QryNmEasigACT_HORA->setValue(serverNow());
    QryNmEasigACT_ESTA->setValue(QStringLiteral("M"));
}

void TDtmNmEasig::QryNmEasigBeforeInsert(DataSet &)
{
    // Undoes the lock that QryNmEasigBeforeEdit may have left on the screen from an earlier edit.
    if (m_screen)
        m_screen->setAssignmentDatesWritable(true);
}

void TDtmNmEasig::QryNmEasigBeforeEdit(DataSet &)
{
    // The period of a stored assignment is never edited: extensions and terminations are new records.
    if (m_screen)
        m_screen->setAssignmentDatesWritable(false);
    // Taken before the user can change anything, so that later rules can compare the state the
    // record had with the one being posted.
    gStEstadoActu = QryNmEasigEST_REGI->asString();
}

void TDtmNmEasig::QryNmEasigAfterOpen(DataSet &)
{
    applyControlState();
    // Keeps the master form's CAS_CONT in step with the current record from the opening on;
    // QryNmEasigAfterScroll does the same on each move.
    if (m_master)
        m_master->setCasCont(QryNmEasigCAS_CONT->value());
    gStEstadoActu = QryNmEasigEST_REGI->asString();
}

void TDtmNmEasig::QryNmEasigAfterScroll(DataSet &)
{
    // The screen arranges its date blocks for the record kind first. applyControlState() runs
    // after it, so its setting of the start date and the other groups is the one that remains.
    if (m_screen)
        m_screen->DataAsigControls(QryNmEasigTIP_REGI->asString());
    applyControlState();
    if (m_master)
        m_master->setCasCont(QryNmEasigCAS_CONT->value());
    // Remembers the value of the record just reached, as the reference for noticing a later change
    // of GEN_PAGO.
    gStGenpago = QryNmEasigGEN_PAGO->asString();
    // Without a master form the condition is false and the input is disabled.
    if (m_screen)
        m_screen->setGeneratesPaymentsEnabled(m_master && m_master->gBoGeneraPago());
}

void TDtmNmEasig::QryNmEasigAfterInsert(DataSet &)
{
    // The new record replaces the one the groups were set for, which may have been locked as an
    // extension or termination.
    applyControlState();
}

void TDtmNmEasig::QryNmEasigAfterCancel(DataSet &)
{
    // Cancelling brings back the earlier record or values, so the kind and designation fields that
    // decide the groups may differ from those last applied.
    applyControlState();
}

void TDtmNmEasig::QryNmEasigAfterDelete(DataSet &)
{
    // Another record, or none, is current after a deletion, so the groups are worked out again.
    applyControlState();
}

// ---- control state ---------------------------------------------------------------------------------------

void TDtmNmEasig::applyControlState()
{
    if (!m_screen)
        return;
    using G = NmEasigInputGroup;
    using S = NmEasigInputState;
    // An extension or an early termination continues an earlier assignment: its head post, location,
    // reason and start are the copied ones and stay as they are; only a normal assignment is composed
    // here (the date blocks of the kind are the screen's, DataAsigControls).
    const QString kind = QryNmEasigTIP_REGI->asString();
    // Both this branch and the path below set all five groups. Keep it so when adding a group, or
    // it would retain the state of the record shown before.
    if (kind == QLatin1String("P") || kind == QLatin1String("T")) {
        // The head post is disabled outright, while the other four groups are only locked.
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
    // Tested first, so a designated head decides even when the tree fields are filled too. With
    // COD_EDES 1045 and NRO_CDES "3", the dependency becomes read-only without tab stop or button,
    // and only the designated head can be changed. Both fields must have a value; one alone does
    // not count.
    if (!QryNmEasigCOD_EDES->isNull() && !QryNmEasigNRO_CDES->isNull()) {
        dependency.readOnly = true;
        dependency.tabStop = false;
        dependency.buttonEnabled = false;
        m_screen->setInputGroup(G::Dependency, dependency);
        m_screen->setInputGroup(G::DesignatedHead, S::open());
    } else if (!QryNmEasigCOD_ADES->isNull() && !QryNmEasigIDE_ADES->isNull() &&
               !QryNmEasigRMT_NDES->isNull()) {
        // A dependency was chosen without a designated head. It cannot be typed over, but the
        // button stays active so another can be picked, and the designated head is locked.
        dependency.readOnly = true;
        dependency.tabStop = true;
        dependency.buttonEnabled = true;
        m_screen->setInputGroup(G::Dependency, dependency);
        m_screen->setInputGroup(G::DesignatedHead, S::locked());
    } else {
        // Neither set is complete, so both ways of designating are open. A half-filled record, for
        // example COD_ADES without RMT_NDES, also ends here.
        dependency.readOnly = false;
        dependency.tabStop = true;
        dependency.buttonEnabled = true;
        m_screen->setInputGroup(G::Dependency, dependency);
        m_screen->setInputGroup(G::DesignatedHead, S::open());
    }
}

QList<QHash<QString, Variant>> TDtmNmEasig::readScratch(SClientDataSet &dataSet, const QString &statement,
                                                        const VariantList &values, int limit)
{
    openScratch(dataSet, statement, values);
    // The rows are copied out before the dataset is closed, so the result stays valid when another
    // rule reopens the same dataset. A negative limit, the default, means no limit.
    auto rows = rowsOf(dataSet, limit);
    dataSet.close();
    return rows;
}

Variant TDtmNmEasig::fieldOrNull(Field *field) const
{
    // Gives callers an explicit null for a field without value, whatever its value() would return,
    // so the result can be passed on as a statement parameter.
    return field->isNull() ? Variant::null() : field->value();
}

} // namespace quorva
