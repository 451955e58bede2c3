#pragma once

#include "assignment/INmEasigMaster.h"
#include "assignment/INmEasigScreen.h"
#include "assignment/lookupcache.h"
#include "assignment/observeddataset.h"
#include "platform/core/datetime.h"
#include "platform/core/variant.h"
#include "platform/data/memorydataset.h"
#include "server/SClientDataSet.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <array>

namespace quorva {

class DataSet;
class Field;
class SDCOMConnection;

// The assignment data module: one assignment of a head post to an employee per record of NM_EASIG
// (QryNmEasig), the auxiliary datasets its rules read through, and the rules themselves: defaults and
// audit stamps, the calculated names, which input groups of the screen are open, the field rules
// (employee, record kind, dependency, head post, differences), the company variable of the management
// bonus, the working-day calendar, the expiry run, the designation search, and what a post sets off: the
// whole-record checks and the numbering before it; after it, once the server has the record, the contract
// stamp, the staffing plan, the reporting lines (NM_HJEFE), the history row (NM_HEASI) and, decided before
// the post, the payroll novelties. A refused post leaves the record in edit or insert with the user's
// values; a follow-up that fails raises its message with the server's text, the record stays stored and
// the later follow-ups of that post are not done.
//
// Wiring. Every dataset reaches the application server through the connection given to setConnection()
// (the master form's), and so do the server methods (BuscarFechaServidor, EjecutarSQL, GenerarRMT). What
// the module needs of the windows goes through INmEasigScreen and INmEasigMaster; without a screen no
// control state is applied, without a master form the company is 0 and there is no workflow employee.
// Confirmations go through dialogs().
//
// Calculated fields (Dtf…) are recomputed for every record shown. Their names come from a LookupCache
// that lives for one opening of QryNmEasig: the keys of the rows an opening brings are looked up
// together, one statement per lookup and chunk of keys, the first time one of them is needed; a key
// typed in later costs one statement, once.
//
// Errors: a refusing rule raises quorva::Exception with the user's Spanish message (the field keeps its
// old value); a statement the server refuses raises the server's message.
//
// One class, one file per rule family: the sections below name the file that defines their members.
class TDtmNmEasig : public QObject
{
    Q_OBJECT

public:
    explicit TDtmNmEasig(QObject *owner = nullptr);
    ~TDtmNmEasig() override;

    void setConnection(SDCOMConnection *connection);
    SDCOMConnection *connection() const { return m_connection; }
    void setScreen(INmEasigScreen *screen) { m_screen = screen; }
    INmEasigScreen *screen() const { return m_screen; }
    void setMaster(INmEasigMaster *master) { m_master = master; }
    INmEasigMaster *master() const { return m_master; }

    // --- datasets
    ObservedClientDataSet *QryNmEasig = nullptr;
    SClientDataSet *QryTemporal = nullptr;
    SClientDataSet *QryTemporal2 = nullptr;
    SClientDataSet *QryTemporal3 = nullptr;
    SClientDataSet *QryTemporal4 = nullptr;
    SClientDataSet *QryTemporal5 = nullptr;
    SClientDataSet *QryGnNivel = nullptr;
    SClientDataSet *QryAcNivel = nullptr;
    SClientDataSet *QryNmPacar = nullptr;
    SClientDataSet *QryBiCargoRol = nullptr;
    SClientDataSet *QryAcPlant = nullptr;
    SClientDataSet *QryBiRtemp = nullptr;
    MemoryDataSet *CdsEmpCarg = nullptr;

    // --- fields of QryNmEasig
    Field *QryNmEasigACT_USUA = nullptr;
    Field *QryNmEasigACT_HORA = nullptr;
    Field *QryNmEasigACT_ESTA = nullptr;
    Field *QryNmEasigCOD_EMPR = nullptr;
    Field *QryNmEasigCAS_CONT = nullptr;
    Field *QryNmEasigRMT_EASI = nullptr;
    Field *QryNmEasigCOD_EMPL = nullptr;
    Field *QryNmEasigNRO_CONT = nullptr;
    Field *QryNmEasigCOD_CARG = nullptr;
    Field *QryNmEasigCOD_NIVE = nullptr;
    Field *QryNmEasigRMT_REGI = nullptr;
    Field *QryNmEasigTIP_REGI = nullptr;
    Field *QryNmEasigFEC_DESD = nullptr;
    Field *QryNmEasigFEC_HAST = nullptr;
    Field *QryNmEasigNRO_ACTO = nullptr;
    Field *QryNmEasigFEC_ACTO = nullptr;
    Field *QryNmEasigEST_REGI = nullptr;
    Field *QryNmEasigCOD_EDES = nullptr;
    Field *QryNmEasigNRO_CDES = nullptr;
    Field *QryNmEasigCOD_CDES = nullptr;
    Field *QryNmEasigTIP_JEDE = nullptr;
    Field *QryNmEasigCOD_JEDE = nullptr;
    Field *QryNmEasigCOD_ADES = nullptr;
    Field *QryNmEasigIDE_ADES = nullptr;
    Field *QryNmEasigRMT_NDES = nullptr;
    Field *QryNmEasigOBS_ERVA = nullptr;
    Field *QryNmEasigCOD_NIV1 = nullptr;
    Field *QryNmEasigCOD_NIV2 = nullptr;
    Field *QryNmEasigCOD_NIV3 = nullptr;
    Field *QryNmEasigCOD_NIV4 = nullptr;
    Field *QryNmEasigCOD_NIV5 = nullptr;
    Field *QryNmEasigCOD_NIV6 = nullptr;
    Field *QryNmEasigCOD_NIV7 = nullptr;
    Field *QryNmEasigRMT_ANTE = nullptr;
    Field *QryNmEasigJEF_ATUR = nullptr;
    Field *QryNmEasigFEC_DESP = nullptr;
    Field *QryNmEasigFEC_HASP = nullptr;
    Field *QryNmEasigFEC_TERM = nullptr;
    Field *QryNmEasigRMT_PROR = nullptr;
    Field *QryNmEasigCAR_JEFA = nullptr;
    Field *QryNmEasigSUE_EJEF = nullptr;
    Field *QryNmEasigSUE_RJEF = nullptr;
    Field *QryNmEasigSUE_VJEF = nullptr;
    Field *QryNmEasigCAR_PRIM = nullptr;
    Field *QryNmEasigSUE_EPRI = nullptr;
    Field *QryNmEasigSUE_RPRI = nullptr;
    Field *QryNmEasigSUE_VPRI = nullptr;
    Field *QryNmEasigCAR_NIVE = nullptr;
    Field *QryNmEasigCAR_GRAD = nullptr;
    Field *QryNmEasigGEN_PAGO = nullptr;
    Field *QryNmEasigFEC_INCR = nullptr;
    Field *QryNmEasigVAC_DEFI = nullptr;
    Field *QryNmEasigNUM_ROLE = nullptr;
    Field *QryNmEasigCOD_MDEJ = nullptr;
    Field *QryNmEasigSEP_FUNC = nullptr;
    Field *DtfNmbEmple = nullptr;
    Field *DtfApeEmple = nullptr;
    Field *DtfCodInte = nullptr;
    Field *DtfNmbEmdes = nullptr;
    Field *DtfApeEmdes = nullptr;
    Field *DtfCodInteEmdes = nullptr;
    Field *DtfNmbCargo = nullptr;
    Field *DtfNmbCargoDes = nullptr;
    Field *DtfNmbCarDesig = nullptr;
    Field *DtfNmbCarPrima = nullptr;
    Field *DtfNmbNivDesg = nullptr;
    Field *DtfNmbNivel = nullptr;
    Field *DtfNmbDesig = nullptr;
    Field *DtfNmbDepenDesig = nullptr;
    Field *DtfNmbRole = nullptr;
    Field *dtfDesMovdej = nullptr;

    // --- module state
    bool FValidate = true;      // the record-kind copy and the dependency rules run only while true
    bool gBoValidInser = false; // the record being posted is new (set before the post, read after it)
    QString gStEstadoActu;      // EST_REGI when the record was opened or put into edit
    QString gStGenpago;         // GEN_PAGO when the record became current or was last posted
    QString SQLDiasHab;         // the working-day calendar statement
    bool LimpiarNivel = false;  // the last designation search made the user choose another dependency
    // The last designation search found a designated head for its dependency.
    bool designationFound = false;
    // Tree and tree identifier of the contract of the last employee validated (for the screen's lookups).
    int gInCodArboEmpl = 0;
    QString gStIdeArboEmpl;

    // --- the record and its events (DNmEasig.cpp)
    void QryNmEasigNewRecord(DataSet &dataSet);
    void QryNmEasigAfterEdit(DataSet &dataSet);
    void QryNmEasigBeforeInsert(DataSet &dataSet);
    void QryNmEasigBeforeEdit(DataSet &dataSet);
    void QryNmEasigAfterOpen(DataSet &dataSet);
    void QryNmEasigAfterScroll(DataSet &dataSet);
    void QryNmEasigAfterInsert(DataSet &dataSet);
    void QryNmEasigAfterCancel(DataSet &dataSet);
    void QryNmEasigAfterDelete(DataSet &dataSet);
    // The control-state rule: which input groups of the screen are locked or open for the current record.
    void applyControlState();
    DateTime serverNow();
    // The current company (the master form's), the current user (the screen's copy, else the context's).
    int company() const;
    QString currentUser() const;

    // --- calculated names (DNmEasigLookups.cpp)
    void QryNmEasigCalcFields(DataSet &dataSet);
    LookupCache &lookupCache() { return m_lookups; }

    // --- field rules (DNmEasigFields.cpp)
    void QryNmEasigCOD_EMPLChange(Field &sender);
    void QryNmEasigCOD_EMPLValidate(Field &sender);
    void QryNmEasigTIP_REGIChange(Field &sender);
    void QryNmEasigRMT_NDESChange(Field &sender);
    void QryNmEasigRMT_NDESValidate(Field &sender);
    void QryNmEasigCOD_JEDEValidate(Field &sender);
    // Recomputes SUE_VJEF and SUE_VPRI from the salaries of the record.
    void computeDifferences();
    // Copies the employee's latest approved assignment into the record, for a record of kind pTipRegi.
    void copyPreviousAssignment(const QString &pTipRegi);

    // --- posting: the whole-record checks before a post, the follow-ups after it (DNmEasigPosting.cpp)
    void QryNmEasigBeforePost(DataSet &dataSet);
    void QryNmEasigAfterPost(DataSet &dataSet);
    // Whether another normal or extension assignment of the record's company for pCodEmpl and pNroCont
    // touches the period pFecDesd..pFecHast (days, both inclusive) and has not been terminated (approved
    // or finished termination) before pFecDesd. Rows are scanned in the server's order up to the first
    // conflict; pBoMismaJefatura and pStGenPago describe the row the scan stopped on (the last row when
    // there was no conflict): same head-post location as the record, and its GEN_PAGO.
    bool ExisteCruceFechas(const Variant &pCodEmpl, const Variant &pNroCont, const DateTime &pFecDesd,
                           const DateTime &pFecHast, bool &pBoMismaJefatura, QString &pStGenPago);
    // FEC_TERM of the first approved or finished termination of assignment pRmtEasi; pBoExiste tells
    // whether there is one.
    Variant BuscarTerminacion(const Variant &pRmtEasi, bool &pBoExiste);
    // Another employee's running assignment at the record's head-post location during pFecDesd..pFecHast,
    // when that employee has no absence in the period, is terminated the day before the record starts if
    // the user agrees; No leaves it as it is.
    void VerificarJefaturaOcupada(const DateTime &pFecDesd, const DateTime &pFecHast);
    void TerminarAsignacion(const Variant &pRmtEasi, const Variant &pCodEmpl, const Variant &pNroCont,
                            const DateTime &pFecDesd, const DateTime &pFecHast);

    // --- dates, working days and expiry (DNmEasigDates.cpp)
    // The company's management-bonus percentage (variable POR_PDIR).
    double VariableGlobal();
    // The working day pInDias positions after the first working day from now, in the calendar of the
    // current record's contract; with more positions than days left, the last one.
    DateTime FechaDiasHabiles(int pInDias);
    // Closes the company's approved assignments whose period (or extension, or early termination) has
    // ended by the server's clock. After each closing it stamps the contract of the assignment selected in
    // QryNmEasig and, when that record's head post has a plan position, takes its employee off the
    // position (the previous temporary occupant comes back, today as both dates) and writes the plan's
    // communication row: the values are the selected record's, not the expired assignment's, so with no
    // record selected (at start-up) the stamp touches no contract and no position is found.
    void ValidaVencidos();

    // --- history and payroll novelties (DNmEasigHistory.cpp)
    // The history row of the current record (NM_HEASI through InsertaHeasi).
    void InsertarHistorico();
    // Records (pBoGraba) or withdraws the payroll novelties of the current record: the head-post difference
    // and the management bonus, each only when the company's payroll parameters name its concept.
    void GenerarNovedad(bool pBoGraba);
    // Ends the open reporting lines whose head is the record's employee and contract.
    void ActualizarFinJefatura();

    // --- designation search by dependency (DNmEasigDesignation.cpp)
    // Looks up who holds the head post of the record's dependency; only while the record is being edited
    // or inserted.
    void BuscarDesignacionXDepen();
    // True when pCodUsua is the active user of an employee with an active contract in the first-level
    // node of the installation's section.
    bool VerificaPermUbica(const QString &pCodUsua);
    // The absence check of the designation search. When the holder (pCodEmplTitular, pNroContTitular:
    // the employee and contract of the row the search found) is absent during the record's period, the
    // record takes the designation number, contract, employee, post and head post given; otherwise the
    // user is asked pPregunta: Yes takes only the post and head post, No empties the dependency and sets
    // LimpiarNivel.
    void ConfirmarAusentismo(const Variant &pRmtRegi, const Variant &pNroCont, const QString &pPregunta,
                             const Variant &pCodJede, const Variant &pCodCarg, const Variant &pCodEmpl,
                             const Variant &pCodEmplTitular, const Variant &pNroContTitular);

    // --- staffing plan (DNmEasigPlan.cpp)
    // The plan position (RMT_PLAN) of the record's head post at its dependency; 0 when none.
    // pBoEncontro: a position above 0 was found. pBoLeida (when given): the head post has a plan row at
    // all, whatever its position number.
    Variant BuscarPlantaJefatura(bool &pBoEncontro, bool *pBoLeida = nullptr);
    // The plan follows an assignment: pStEstado "A" makes pCodEmpl the temporary occupant of position
    // pRmtPlan (pushing the one before) and copies the role's profile; "T" with pFecHast not in the
    // future takes the record's employee off and brings the previous occupant back. Always writes the
    // plan's communication row.
    void ActualizarPlanta(const Variant &pRmtPlan, const QString &pStEstado, const Variant &pCodEmpl,
                          const DateTime &pFecDesd, const DateTime &pFecHast, bool pBoEncontro,
                          bool pBoSepara);
    // The role of pCodEmpl's own position becomes pStRole and its profile is emptied. pExcepto: a
    // position not to take for the employee's own (the head post they have just begun to occupy).
    void AsignarRolPlanta(const QString &pStRole, const Variant &pCodEmpl,
                          const Variant &pExcepto = Variant());
    // The position pCodEmpl occupies temporarily, else the one they hold; 0 when none. pExcepto, when
    // given, is never the answer.
    Variant BuscarPlantaEmpleado(const Variant &pCodEmpl, const Variant &pExcepto = Variant());
    // Deletes the functions, mission, requirements and processes of a position.
    void BorrarPerfilPlanta(const Variant &pRmtPlan);
    // Rebuilds a position's profile from the catalogue entries of the record's role and writes the
    // dated snapshot of the position and its profile; position 0 is the record employee's own.
    void CopiarPerfilPlanta(Variant pRmtPlan);

    // --- head hierarchy: the reporting lines (DNmEasigHierarchy.cpp)
    // The reporting line by which pCodEmpl (contract pNroCont) reports to the record's employee from
    // FEC_DESD to FEC_HAST; an earlier identical line is replaced.
    void RegistrarJefeInmediato(const Variant &pCodEmpl, const QString &pNroCont);
    // Fills CdsEmpCarg with the people under the record's designated dependency, each once.
    void BuscarSubordinados();

private:
    enum Lookup { Employee, Post, Level, HeadPost, Dependency, Reason };

    // The record (DNmEasig.cpp).
    void createDataSets();
    void createFields();
    Variant fieldOrNull(Field *field) const;
    // Server methods.
    Variant callServer(const QString &method, VariantList &args);
    // EjecutarSQL: 0 when the statement ran, 1 with the server's text in error otherwise.
    int executeStatement(const QString &statement, const VariantList &values, QString &error);
    // Opens QryTemporal (or another scratch dataset) with a statement and its values by parameter order.
    void openScratch(SClientDataSet &dataSet, const QString &statement, const VariantList &values);
    // openScratch(), then the rows (at most `limit` when not negative) by upper-case column name, and the
    // dataset closed again: the next rule that runs may reopen it.
    QList<QHash<QString, Variant>> readScratch(SClientDataSet &dataSet, const QString &statement,
                                               const VariantList &values, int limit = -1);

    // Calculated names (DNmEasigLookups.cpp).
    void defineLookups();
    void expectLookups(const QList<FieldDef> &defs, const QList<VariantList> &rows);

    // Field rules (DNmEasigFields.cpp).
    void fillLevelCodes();
    void applyHeadPostRule(Field &sender);
    bool isDirectiveLevel(const QString &carNive);
    double employeeBonusPercentage();
    void fillRelatedSalaries();

    // Posting (DNmEasigPosting.cpp); the expiry run stamps contracts too.
    void stampContract(const Variant &companyCode, const Variant &employee, const Variant &contract);

    // Staffing plan (DNmEasigPlan.cpp).
    void copyProfileHistory(const Variant &plan, const QString &role, const DateTime &cut);

    SDCOMConnection *m_connection = nullptr;
    INmEasigScreen *m_screen = nullptr;
    INmEasigMaster *m_master = nullptr;
    LookupCache m_lookups;
    // Where each calculated name asks the cache (QryNmEasigCalcFields).
    std::array<LookupCache::Recent, 12> m_recentNames;
    bool m_clearDependency = false; // the designation search inside a dependency validation answered No
};

} // namespace quorva
