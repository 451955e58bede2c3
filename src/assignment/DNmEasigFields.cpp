// The field rules of the record, run as values are entered: the employee (contract, post, salaries), the
// record kind (the copy of the previous assignment), the dependency (its level codes and the designation
// search), the head post (its job, level, bonus post and related salaries) and the differences to pay.
#include "DNmEasig.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/data/field.h"
#include "rulesupport.h"

namespace quorva {

using assignmentrules::filled;
using assignmentrules::readDecimal;
using assignmentrules::u8;

// QryNmEasigCOD_EMPLValidate looks up a contract only while NRO_CONT is empty, so dropping the
// contract together with the employee is what lets the next code entered fetch its own.
void TDtmNmEasig::QryNmEasigCOD_EMPLChange(Field &sender)
{
    if (sender.isNull())
        QryNmEasigNRO_CONT->clear();
}

// Works in three stages: find the contract and its defaults if the record has none yet, copy the
// previous assignment for kinds 'P' and 'T', then recompute the differences. The last stage runs
// for an emptied employee too.
void TDtmNmEasig::QryNmEasigCOD_EMPLValidate(Field &sender)
{
    const Variant employee = sender.value();
    if (QryNmEasigNRO_CONT->isNull()) {
        if (m_screen)
            m_screen->setDefinitiveVacancyEnabled(false);
        // Emptying the employee has no contract to check; refusing it would also undo a new record whose
        // workflow employee is 0.
        if (filled(employee)) {
            // Inner joins make this the eligibility test as well as the lookup: the employee needs
            // an active contract, a row in AC_PLANT whose post type has IND_TICA 'S', and a
            // contract post present in BI_CARGO. Failing one of these gives no row.
            const auto rows = readScratch(
                *QryTemporal,
                QStringLiteral(
                    "SELECT C.NRO_CONT, C.COD_CARG, B.COD_NIVE, C.SUE_BASI, C.IDE_ARBO, C.COD_ARBO "
                    "FROM NM_CONTR C, AC_PLANT P, AC_TIPCA T, BI_CARGO B "
                    "WHERE P.COD_EMPR = C.COD_EMPR AND P.COD_EMPL = C.COD_EMPL "
                    "AND T.COD_EMPR = P.COD_EMPR AND T.TIP_CARG = P.TIP_CARG "
                    "AND B.COD_EMPR = C.COD_EMPR AND B.COD_CARG = C.COD_CARG "
                    "AND C.COD_EMPR = :COD_EMPR AND C.COD_EMPL = :COD_EMPL "
                    "AND C.IND_ACTI = 'A' AND T.IND_TICA = 'S'"),
                {company(), employee}, 1);
            // When the master's filter carries a workflow case, a missing row is tolerated and the
            // record goes on without contract, post or salaries.
            if (rows.isEmpty() && !(m_master && m_master->filterHasWorkflowCase()))
                throw Exception(
                    u8("Empleado No Válido. Posibles Causas: No Tiene Un Contrato Activo, No Existe "
                       "en Planta ó No Es Un Empleado de Carrera en Planta"));
            if (!rows.isEmpty() && filled(rows.first().value(QStringLiteral("NRO_CONT")))) {
                const auto &row = rows.first();
                QryNmEasigNRO_CONT->setValue(row.value(QStringLiteral("NRO_CONT")));
                QryNmEasigCOD_CARG->setValue(row.value(QStringLiteral("COD_CARG")));
                QryNmEasigCOD_NIVE->setValue(row.value(QStringLiteral("COD_NIVE")));
                // Both salaries start from the contract's basic salary. computeDifferences
                // subtracts SUE_EJEF, but uses SUE_EPRI only as a condition that must be filled.
                QryNmEasigSUE_EJEF->setValue(row.value(QStringLiteral("SUE_BASI")));
                QryNmEasigSUE_EPRI->setValue(row.value(QStringLiteral("SUE_BASI")));
                // Only the tree is proposed here, not the node: RMT_NDES remains to be chosen, and
                // its change handler needs both of these keys before it can fill the level codes.
                QryNmEasigCOD_ADES->setValue(row.value(QStringLiteral("COD_ARBO")));
                QryNmEasigIDE_ADES->setValue(row.value(QStringLiteral("IDE_ARBO")));
                gInCodArboEmpl = row.value(QStringLiteral("COD_ARBO")).toInt();
                gStIdeArboEmpl = varToStr(row.value(QStringLiteral("IDE_ARBO")));
            }
        }
    }
    // The kind chosen on the screen wins over the stored one; without a screen the field itself
    // decides.
    const QString kind = m_screen ? m_screen->chosenRecordKind() : QryNmEasigTIP_REGI->asString();
    if (filled(employee) && (kind == QLatin1String("P") || kind == QLatin1String("T")))
        copyPreviousAssignment(kind);
    computeDifferences();
}

// Takes the approved assignment with the highest RMT_EASI as the source, links to it through
// RMT_ANTE and copies dates according to the new kind, then the designation and level codes. It
// refuses when there is no approved assignment or the latest one is itself of kind 'T'. Those
// refusals come before FValidate is lowered, so they leave nothing to restore.
void TDtmNmEasig::copyPreviousAssignment(const QString &pTipRegi)
{
    const Variant employee = QryNmEasigCOD_EMPL->value();
    if (!filled(employee))
        throw Exception(u8("Empleado Para La Asignación No Válido"));
    const auto rows = readScratch(
        *QryTemporal,
        QStringLiteral("SELECT * FROM NM_EASIG WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                       "AND EST_REGI = 'A' AND RMT_EASI = (SELECT MAX(RMT_EASI) FROM NM_EASIG "
                       "WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL AND EST_REGI = 'A')"),
        {company(), employee}, 1);
    if (rows.isEmpty())
        throw Exception(u8("No Existe Un Registro Anterior de Asignación Para Este Empleado"));
    const QHash<QString, Variant> &previous = rows.first();
    const QString previousKind = varToStr(previous.value(QStringLiteral("TIP_REGI")));
    if (previousKind == QLatin1String("T"))
        throw Exception(u8("No Existe Una Asignación Aprobada o Prorrogada Para Este Empleado Actualmente"));

    // Keeps the copied RMT_NDES from starting a new designation search or rebuilding the level
    // codes, either of which could replace the values being copied. The head-post rule does not
    // look at this flag.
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
    // Kind 'T' repeats both the base and the extension dates of the previous record. Kind 'P'
    // receives only a base period, so the new extension dates are left for the user.
    if (pTipRegi == QLatin1String("T")) {
        for (const char *name : {"FEC_DESD", "FEC_HAST", "FEC_DESP", "FEC_HASP"})
            copy(name);
    } else if (pTipRegi == QLatin1String("P")) {
        // If the previous record is itself 'P' with base 1 January to 31 March and extension 1
        // April to 30 June, the new base becomes 1 April to 30 June. After any other kind, the
        // base period is carried over unchanged.
        if (previousKind != QLatin1String("P")) {
            copy("FEC_DESD");
            copy("FEC_HAST");
        } else {
            // An extension of an extension: the previous extension period is the new base period.
            QryNmEasigFEC_DESD->setValue(previous.value(QStringLiteral("FEC_DESP")));
            QryNmEasigFEC_HAST->setValue(previous.value(QStringLiteral("FEC_HASP")));
        }
    }
    // The seven level codes have to be copied along with RMT_NDES, because with FValidate lowered
    // its change handler does not derive them from the tree.
    for (const char *name : {"OBS_ERVA", "JEF_ATUR", "RMT_REGI", "NRO_CDES", "COD_EDES", "COD_CDES",
                             "COD_JEDE", "COD_ADES", "IDE_ADES", "RMT_NDES", "COD_NIV1", "COD_NIV2",
                             "COD_NIV3", "COD_NIV4", "COD_NIV5", "COD_NIV6", "COD_NIV7"})
        copy(name);
}

// Choosing kind 'P' or 'T' pulls in the previous assignment at once if the employee is known. If
// not, the links to an earlier one are emptied and the copy waits for the employee's validation,
// so kind and employee can be entered in either order. The screen is refreshed for every kind.
void TDtmNmEasig::QryNmEasigTIP_REGIChange(Field &sender)
{
    const QString kind = sender.asString();
    if ((kind == QLatin1String("P") || kind == QLatin1String("T")) && FValidate) {
        if (QryNmEasigCOD_EMPL->isNull()) {
            QryNmEasigRMT_ANTE->clear();
            QryNmEasigCOD_EDES->clear();
        } else {
            copyPreviousAssignment(kind);
        }
    }
    applyControlState();
    if (m_screen)
        m_screen->DataAsigControls(kind);
}

// Follows QryNmEasigRMT_NDESValidate and has three outcomes: remove a dependency the user
// rejected, empty everything derived from it when it is blank, or rebuild the level codes when it
// has a value.
void TDtmNmEasig::QryNmEasigRMT_NDESChange(Field &sender)
{
    if (m_clearDependency) {
        // The designation search of this entry made the user choose another dependency; the value
        // stored after the validation must not stay.
        m_clearDependency = false;
        // The flag is lowered before this clear, so if clearing runs the handler again, it finds
        // an ordinary empty value and takes the branch that empties the dependent fields.
        sender.clear();
        return;
    }
    if (QryNmEasig->isEditing() && FValidate) {
        if (sender.isNull()) {
            // An empty dependency takes its tree keys, designation and level codes with it, so
            // none of them can describe a node no longer chosen. Fields already empty are skipped
            // to avoid needless change handling.
            for (Field *f : {QryNmEasigCOD_EDES, QryNmEasigNRO_CDES, QryNmEasigCOD_CDES, QryNmEasigCOD_JEDE,
                             QryNmEasigCOD_ADES, QryNmEasigIDE_ADES, QryNmEasigRMT_REGI, QryNmEasigCOD_NIV1,
                             QryNmEasigCOD_NIV2, QryNmEasigCOD_NIV3, QryNmEasigCOD_NIV4, QryNmEasigCOD_NIV5,
                             QryNmEasigCOD_NIV6, QryNmEasigCOD_NIV7}) {
                if (!f->isNull())
                    f->clear();
            }
        } else if (!QryNmEasigCOD_ADES->isNull() && !QryNmEasigIDE_ADES->isNull()) {
            fillLevelCodes();
        }
    }
    applyControlState();
}

// Translates the chosen node into COD_NIV1 to COD_NIV7 by walking from it up to the root, each
// node writing its code at its own level. A level 3 node with code 30, under level 2 code 12,
// under level 1 code 5, gives 5, 12, 30 and then four zeros.
void TDtmNmEasig::fillLevelCodes()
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
    // The whole tree comes with every change of dependency: its nodes are read straight from the
    // columns rather than through a record by name per node.
    auto column = [this](const QString &name) { return QryGnNivel->findField(name); };
    // The field objects are looked up once and follow the cursor, so the scan below reads the
    // current row through them. A column absent from the result gives an empty value instead of
    // stopping the load.
    Field *const rmtColumn = column(QStringLiteral("RMT_ANIV"));
    Field *const parentColumn = column(QStringLiteral("RMT_ANTE"));
    Field *const levelColumn = column(QStringLiteral("NUM_NIVE"));
    Field *const codeColumn = column(QStringLiteral("COD_NIVE"));
    Field *const identColumn = column(QStringLiteral("IDE_NIVE"));
    auto read = [](const Field *f) { return f ? f->value() : Variant(); };
    QList<Node> nodes;
    nodes.reserve(QryGnNivel->recordCount());
    for (QryGnNivel->first(); !QryGnNivel->eof(); QryGnNivel->next())
        nodes.append(
            {read(rmtColumn), read(parentColumn), read(levelColumn), read(codeColumn), read(identColumn)});
    QryGnNivel->close();

    Field *const levels[] = {QryNmEasigCOD_NIV1, QryNmEasigCOD_NIV2, QryNmEasigCOD_NIV3, QryNmEasigCOD_NIV4,
                             QryNmEasigCOD_NIV5, QryNmEasigCOD_NIV6, QryNmEasigCOD_NIV7};
    // Levels the walk does not reach must hold 0, not a code left from the previously chosen
    // dependency.
    for (Field *f : levels)
        f->setValue(0);

    // The starting node is matched by number alone, but each parent must also share the child's
    // IDE_NIVE, which keeps the walk inside one branch set when numbers repeat. The returned
    // pointers refer into the list, so it must not be changed during the walk.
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
            // A node whose level is empty or outside 1 to 7 writes nothing, but the walk still
            // continues through it to its parent.
            const int n = node->level.toInt();
            if (n >= 1 && n <= 7)
                levels[n - 1]->setValue(node->code);
        }
        // An empty or zero parent marks the root. A parent number that matches no loaded node ends
        // the walk as well, because the lookup then gives a null pointer.
        if (!filled(node->parent) || node->parent.toDouble() == 0)
            break;
        node = find(node->parent, &node->ident);
    }
}

// Runs the designation search while the dependency is being validated. FValidate is lowered during
// the copy of a previous assignment, which brings its own designation and so needs no search.
void TDtmNmEasig::QryNmEasigRMT_NDESValidate(Field &sender)
{
    if (sender.isNull() || !FValidate)
        return;
    BuscarDesignacionXDepen();
    // The rejection is passed on in a second flag because this value is stored only after
    // validation; the change handler consumes it.
    if (LimpiarNivel)
        m_clearDependency = true;
}

void TDtmNmEasig::QryNmEasigCOD_JEDEValidate(Field &sender)
{
    applyHeadPostRule(sender);
}

// Derives from the head post its job, level, grade, role and bonus post, then the salaries and
// differences. The order matters: salaries are looked up by the posts set here, and the
// differences are taken from those salaries. An empty code returns early and leaves the earlier
// values alone.
void TDtmNmEasig::applyHeadPostRule(Field &sender)
{
    const Variant code = sender.value();
    if (!filled(code))
        return;
    // Emptied before the lookup, so a head post that is then refused does not leave the job
    // details of the previous one on the record.
    for (Field *f : {QryNmEasigCAR_NIVE, QryNmEasigCAR_JEFA, QryNmEasigCAR_GRAD, QryNmEasigCOD_CDES})
        f->clear();
    // A head post is accepted only if it is of type 'D', has a plan row in the tree currently on
    // the record and its code is at most 100. Code 101 gives no row and is reported as not
    // existing even when NM_JEDES holds it.
    const auto rows = readScratch(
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
        {company(), QryNmEasigCOD_ADES->value(), QryNmEasigIDE_ADES->value(), code}, 1);
    if (rows.isEmpty())
        throw Exception(QStringLiteral("La Jefatura ") + varToStr(code) + QStringLiteral(" no existe."));
    const QHash<QString, Variant> &head = rows.first();

    // Without the employee's level there is nothing to compare, so the job fields cleared above
    // stay empty and no salaries are looked up; just the differences are recomputed.
    if (!QryNmEasigCOD_NIVE->isNull()) {
        const QString headLevel = varToStr(head.value(QStringLiteral("CAR_NIVE")));
        // Levels are compared as whole numbers, since as text "10" would sort before "9". An
        // employee at level 2 is refused a head post of level 3, while an equal or higher level
        // passes.
        if (strToInt(QryNmEasigCOD_NIVE->asString()) < strToInt(headLevel))
            throw Exception(
                u8("El Empleado No Puede Usar Esta Designación de Jefatura Por El Nivel de Cargo"));
        QryNmEasigCAR_NIVE->setValue(head.value(QStringLiteral("CAR_NIVE")));
        QryNmEasigCAR_JEFA->setValue(head.value(QStringLiteral("CAR_JEFA")));
        QryNmEasigCAR_GRAD->setValue(head.value(QStringLiteral("CAR_GRAD")));
        QryNmEasigCOD_CDES->setValue(head.value(QStringLiteral("CAR_JEFA")));
        QryNmEasigNUM_ROLE->setValue(head.value(QStringLiteral("COD_CARG")));
        const Variant bonusPost = head.value(QStringLiteral("CAR_PRIM"));
        // For a directive head post the bonus post is given only to an employee with a bonus
        // percentage above zero. Otherwise it is cleared, which leaves SUE_RPRI empty and keeps
        // computeDifferences from calculating a bonus amount. Other levels take the bonus post
        // unconditionally.
        if (isDirectiveLevel(headLevel)) {
            if (employeeBonusPercentage() > 0)
                QryNmEasigCAR_PRIM->setValue(bonusPost);
            else
                QryNmEasigCAR_PRIM->clear();
        } else {
            QryNmEasigCAR_PRIM->setValue(bonusPost);
        }
        // Must come after CAR_JEFA and CAR_PRIM are set, as these are the two posts it looks up.
        fillRelatedSalaries();
    }
    computeDifferences();
}

// A missing post row, a missing variable or a blank on either side counts as not directive, so the
// bonus post is then given without checking the percentage. The comparison is on trimmed text: "5"
// and " 5 " agree, "5" and "05" do not.
bool TDtmNmEasig::isDirectiveLevel(const QString &carNive)
{
    // The post whose code is the head post's level code, compared with the directive level variable.
    const auto posts = readScratch(
        *QryTemporal2,
        QStringLiteral("SELECT COD_NIVE FROM BI_CARGO WHERE COD_EMPR = :COD_EMPR AND COD_CARG = :COD_CARG"),
        {company(), carNive}, 1);
    const auto variables = readScratch(
        *QryTemporal2, QStringLiteral("SELECT VAL_VARI FROM NM_VARIG WHERE COD_VARI = 'NIV_DIRE'"), {}, 1);
    if (posts.isEmpty() || variables.isEmpty())
        return false;
    const QString level = trim(varToStr(posts.first().value(QStringLiteral("COD_NIVE"))));
    const QString directive = trim(varToStr(variables.first().value(QStringLiteral("VAL_VARI"))));
    return !level.isEmpty() && !directive.isEmpty() && level == directive;
}

// No row and an unreadable value both give 0, which the caller treats as no entitlement.
// VariableGlobal differs: it raises an error when its variable is missing or blank.
double TDtmNmEasig::employeeBonusPercentage()
{
    const auto rows = readScratch(
        *QryTemporal2,
        QStringLiteral("SELECT VAL_VARI FROM NM_DECON WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT AND COD_VARI = 'POR_PTFA'"),
        {company(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value()}, 1);
    if (rows.isEmpty())
        return 0;
    double value = 0;
    return readDecimal(trim(varToStr(rows.first().value(QStringLiteral("VAL_VARI")))), value) ? value : 0;
}

// The contract's REG_SALA decides which table prices the posts: 'A' reads SUE_BASI from BI_CARGO,
// 'N' reads SUE_BAS2 from BI_ACARG. The same statement then serves both the head post and the
// bonus post.
void TDtmNmEasig::fillRelatedSalaries()
{
    const auto contracts = readScratch(
        *QryTemporal2,
        QStringLiteral("SELECT REG_SALA FROM NM_CONTR WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
                       "AND NRO_CONT = :NRO_CONT"),
        {company(), QryNmEasigCOD_EMPL->value(), QryNmEasigNRO_CONT->value()}, 1);
    const QString regime =
        contracts.isEmpty() ? QString() : varToStr(contracts.first().value(QStringLiteral("REG_SALA")));

    // An empty post or one without a salary row gives null, not zero, so computeDifferences can
    // tell an unknown salary from a real amount.
    auto salary = [this](const QString &statement, const QString &post) -> Variant {
        if (post.isEmpty())
            return Variant::null();
        const auto rows = readScratch(*QryTemporal2, statement, {company(), post}, 1);
        return rows.isEmpty() ? Variant::null() : rows.first().value(QStringLiteral("SUELDO"));
    };
    QString statement;
    if (regime == QLatin1String("A"))
        statement = QStringLiteral("SELECT SUE_BASI AS SUELDO FROM BI_CARGO WHERE COD_EMPR = :COD_EMPR "
                                   "AND COD_CARG = :COD_CARG");
    else if (regime == QLatin1String("N"))
        statement = QStringLiteral("SELECT SUE_BAS2 AS SUELDO FROM BI_ACARG WHERE COD_EMPR = :COD_EMPR "
                                   "AND COD_CARG = :COD_CARG");
    // With another regime, or no contract row, both salaries are emptied so that those of a
    // previously chosen head post do not remain.
    if (statement.isEmpty()) {
        QryNmEasigSUE_RJEF->clear();
        QryNmEasigSUE_RPRI->clear();
        return;
    }
    QryNmEasigSUE_RJEF->setValue(salary(statement, QryNmEasigCAR_JEFA->asString()));
    QryNmEasigSUE_RPRI->setValue(salary(statement, QryNmEasigCAR_PRIM->asString()));
}

// Works only from the fields on the record, so it can be repeated after any change. A difference
// whose inputs are incomplete is not recalculated and keeps its stored value.
void TDtmNmEasig::computeDifferences()
{
    if (!QryNmEasigSUE_EJEF->isNull() && !QryNmEasigSUE_RJEF->isNull())
        QryNmEasigSUE_VJEF->setValue(QryNmEasigSUE_RJEF->asFloat() - QryNmEasigSUE_EJEF->asFloat());
    // A lower-paid head post never yields a negative amount: 5,000,000 against an own salary of
    // 3,800,000 gives 1,200,000, while 3,000,000 would give -800,000 and is stored as 0.
    if (!QryNmEasigSUE_VJEF->isNull() && QryNmEasigSUE_VJEF->asFloat() < 0)
        QryNmEasigSUE_VJEF->setValue(0.0);
    // The bonus is a percentage of the bonus post's salary, not a difference between salaries.
    // VariableGlobal is called only once both salaries are present, so a missing company
    // percentage raises its error only when a bonus is to be calculated.
    if (!QryNmEasigSUE_EPRI->isNull() && !QryNmEasigSUE_RPRI->isNull()) {
        const double percentage = VariableGlobal();
        // Exact halves go to the even whole number: 15 percent of 2,345,670 is 351,850.5 and
        // becomes 351,850, while 15 percent of 2,345,690 is 351,853.5 and becomes 351,854.
        QryNmEasigSUE_VPRI->setValue(
            static_cast<double>(roundHalfEvenToInt(percentage * QryNmEasigSUE_RPRI->asFloat() / 100.0)));
    }
}

} // namespace quorva
