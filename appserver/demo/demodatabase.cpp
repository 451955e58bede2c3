/*
 * Fills an empty database with a demo organisation drawn from a seed, a number of employees and a
 * reference day. seedDemo() checks the options and the database, hashes the credentials, opens one
 * write transaction and lets a DemoBuilder do the rest. The builder takes the companies one after
 * the other: it draws people, contracts, head posts and assignments into a CompanyState, where
 * they refer to one another by list index, and turns them into rows. Later steps read what earlier
 * ones left there, so their order matters. Users and the last numbers handed out are written at
 * the end.
 */
#include "demodatabase.h"

#include "appserver/db/database.h"
#include "appserver/db/schemacatalog.h"
#include "democatalog.h"
#include "democredentials.h"
#include "demologo.h"
#include "demorandom.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "rowwriter.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace quorva::appserver::demo {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString treeKind = u"BI"_s;       // IDE_ARBO of the designation tree
constexpr short treeCode = 1;           // COD_ARBO of the fixed tree in every company
constexpr int levelIdentifier = 1;      // IDE_NIVE shared by every node of the tree
const QString designationKind = u"D"_s; // TIP_JEDE of head posts
const QString bonusVariable = u"POR_PDIR"_s;
const QString directiveVariable = u"NIV_DIRE"_s;
const QString personalBonusVariable = u"POR_PTFA"_s;
// Kept as two-digit text because that is the form in which the catalogue lists the levels; it
// becomes the company's value of NIV_DIRE.
const QString directiveLevel = u"07"_s;
const QString flagParameter = u"Q0000017"_s;
// The one workflow defined here. Its processes, transitions, field rules, validations and tasks
// all carry this code.
constexpr int flowCode = 1;
constexpr int workdayCalendar = 1; // Monday to Friday
constexpr int sixDayCalendar = 2;  // Monday to Saturday, for field crews
const QString workingDay = u"H"_s;
const QString restDay = u"D"_s;
const QString holiday = u"F"_s;
const QString calendarKind = u"BI"_s; // INI_TIPC of working-day calendars

Variant null()
{
    return Variant::null();
}
// For optional columns: an empty string is stored as NULL, so an assignment without an act has no
// act number at all. Code that wants an empty string in the row passes the QString itself.
Variant text(const QString &value)
{
    return value.isEmpty() ? Variant::null() : Variant(value);
}
// An invalid date stands for "none" throughout the builder and becomes NULL here. That is how a
// cover without an end date or an assignment without an act reaches its table.
Variant date(const QDate &value)
{
    return value.isValid() ? Variant(DateTime::fromQDate(value)) : Variant::null();
}
// Narrows to 16 bits without a check, so it is for codes, levels and other small numbers. Plan
// numbers, node ids and assignment numbers, which grow with the organisation, are passed as plain
// int.
Variant small(int value)
{
    return Variant(std::int16_t(value));
}
Variant flag(bool value)
{
    return Variant(value ? u"S"_s : u"N"_s);
}

// The second salary table pays a little more than the first, rounded to thousands.
double secondTableSalary(double salary)
{
    // For example 1,234,000 times 1.045 is 1,289,530, which rounds to 1,290,000. The post
    // catalogue, the contracts and the head-post pay of an assignment all take the second salary
    // from here, so they agree to the last unit.
    return roundHalfEven(salary * 1.045 / 1000.0) * 1000.0;
}

// A plain day count makes dates cheap to compare in pickActing() and usable as keys of the holiday
// set.
qint64 dayNumber(const QDate &day)
{
    return day.toJulianDay();
}

QDate easterSunday(int year)
{
    // Anonymous Gregorian algorithm.
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    // h counts the days from 21 March to the full moon that Easter follows, and l below the
    // further days to reach a Sunday. For 2024: a is 10, h is 4 and l is 5, so with m at 0 the sum
    // is 4 + 5 + 114 = 123. 123 / 31 gives month 3 and 123 % 31 + 1 gives day 31: 31 March.
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    // Is 0 or 1, since a + 11h + 22l is at most 18 + 319 + 132 = 469. A 1 takes one week off the
    // latest dates.
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(year, month, day);
}

// National holidays of the fictional republic: fixed dates and the two days before Easter.
QSet<qint64> holidays(int year)
{
    QSet<qint64> days;
    const int fixed[][2] = {{1, 1}, {5, 1}, {6, 24}, {7, 20}, {8, 15}, {10, 12}, {11, 1}, {12, 8}, {12, 25}};
    for (const auto &md : fixed)
        days.insert(dayNumber(QDate(year, md[0], md[1])));
    const QDate easter = easterSunday(year);
    // The Thursday and the Friday before Easter Sunday: 28 and 29 March when Easter falls on 31
    // March.
    days.insert(dayNumber(easter.addDays(-3)));
    days.insert(dayNumber(easter.addDays(-2)));
    return days;
}

// The absence that makes the titular's reason for an assignment true.
QString absenceConceptFor(const QString &reason)
{
    if (reason == u"02"_s)
        return u"LNR"_s;
    if (reason == u"03"_s)
        return u"INC"_s;
    if (reason == u"04"_s)
        return u"COM"_s;
    // The fallback for all other codes, an empty one included. Callers therefore pass the reason
    // of the base assignment and not that of a termination, whose reason has been cleared.
    return u"VAC"_s;
}

// One unit placed in the tree. The nodes keep the order of the catalogue's list, so a node's id is
// its index plus one. Fields named node elsewhere hold the index, while parent and the database
// columns hold the id.
struct Node
{
    int id = 0;     // RMT_ANIV
    int parent = 0; // RMT_ANTE, 0 at the top
    int level = 1;
    short code = 0;     // COD_NIVE, unique within the level
    // Slots below the node's own level stay 0. A third-level node with code 32 under second-level
    // unit 3 has the path 1, 3, 32; unit 3 itself has 1, 3, 0.
    short path[3] = {}; // COD_NIV1 … COD_NIV3 of the path down to the node
    // Points into the catalogue's own list and is not a copy, so that list must stay in place as
    // long as the builder works.
    const UnitDef *unit = nullptr;
};

// Drives the planning: a present head needs no cover, an absent one gets a cover and a matching
// absence, and a vacant post has no holder, so no absence can be written for it. Vacant is the
// default, which the advisory post keeps.
enum class HeadStatus { Present, Absent, Vacant };

// A head post with its two possible people: the holder is the titular designated to it, the
// occupant somebody acting in it today. Either may be missing, shown by -1, and an absent
// titular's post normally has both.
struct HeadPost
{
    short code = 0; // COD_JEDE
    int node = 0;   // index into nodes
    const HeadPostDef *def = nullptr;
    QString name;
    int plan = 0; // RMT_PLAN of its position
    HeadStatus status = HeadStatus::Vacant;
    int holder = -1;     // contract of the designated head
    // Set by writeDesignations() and copied into assignments that replace the titular, so the
    // designations have to be written before the assignments.
    int designation = 0; // RMT_REGI of the current designation
    QDate created;       // FEC_RESO of the position
    int occupant = -1;   // contract of the acting occupant (AC_PLANT.COD_RTEM)
    QDate occupantFrom;
    QDate occupantTo;
    QString occupantReason;
};

struct Person
{
    // A double because the database column is filled with one. The identifications stay far below
    // 2^53, so they are held exactly.
    double id = 0;
    QString firstNames;
    QString surnames;
    QString internalCode;
    QString sex;
    QString documentKind;
    QString nationality;
    QDate birth;
    QString civilState;
};

// One employment of a person. Somebody who worked here before has two of these with the same
// person index, the earlier one inactive and without a position. Head posts, assignments and the
// lists of active employees refer to contracts by their index, so entries must not be removed or
// reordered.
struct Contract
{
    int person = 0;
    QString number;
    const PostDef *post = nullptr;
    bool active = true;
    QString regime; // REG_SALA "A" / "N"
    int node = 0;
    QString positionKind; // TIP_CARG
    QDate hired;
    double salary = 0;
    bool head = false;
    int plan = 0; // RMT_PLAN of the position it holds, 0 for none
};

// A period in day numbers that includes both its first and its last day.
struct Interval
{
    qint64 from = 0;
    qint64 to = 0;
};

// One record of an assignment in memory. A base record may be followed by an extension or a
// termination, which starts as a copy of it and points back through previous.
struct Assignment
{
    int number = 0; // RMT_EASI
    int contract = 0;
    int head = 0;
    // The letters of kind and state overlap but differ in meaning. As a kind, "N" is a base
    // assignment, "P" an extension and "T" a termination; as a state, "P" is pending, "A"
    // approved, "T" closed and "C" withdrawn.
    QChar kind = u'N';  // TIP_REGI
    QChar state = u'P'; // EST_REGI
    QDate from, to, extensionFrom, extensionTo, termination;
    int previous = 0;  // RMT_ANTE
    int extension = 0; // RMT_PROR
    bool designated = false;
    QString reason; // COD_MDEJ
    QString remark; // OBS_ERVA
    bool definitiveVacancy = false;
    bool separateFunctions = false;
    int workflowCase = 0;
    QString actNumber;
    QDate actDate;
    // A stamp of its own, since assignments are dated and signed differently from one another. The
    // other tables share the builder's stamp.
    AuditStamp audit;
};

// Builds the demo organisation: keeps what later rows refer to in memory and writes each table through
// one prepared statement.
class DemoBuilder
{
public:
    // Keeps the connection and the options by reference, so both must outlive the builder. The
    // user hashes arrive ready made as pairs of user and hash.
    DemoBuilder(DbConnection &connection, const DemoOptions &options, QDate today,
                const QList<QPair<QString, QString>> &userHashes)
        : m_connection(connection)
        , m_options(options)
        , m_today(today)
        , m_userHashes(userHashes)
        , m_random(options.seed)
    {
        // The common stamp is 07:00 on the reference day (7 * 3600 * 1000 ms) and not the clock
        // time, so with a fixed day the rows carry the same stamp on each run.
        m_stamp = {u"DEMO"_s, DateTime::fromQDate(today).addMsecs(7 * 3600 * 1000), u"A"_s};
    }

    DemoSummary build();

private:
    // All that one company needs while it is built. build() fills in def and random and copies the
    // object into its list before anything else is stored here; the seed 0 is a placeholder until
    // then.
    struct CompanyState
    {
        const CompanyDef *def = nullptr;
        DemoRandom random{0};
        QList<Node> nodes;
        QList<HeadPost> heads;
        QList<Person> people;
        QList<Contract> contracts;
        QList<Assignment> assignments;
        QList<int> regularActive;         // contracts of active employees who are no heads
        // The level is used directly as the index, so post levels have to stay within 0 to 7.
        // pickActing() walks from the head post's level up to 7.
        QList<int> careerByLevel[8];      // of those, the career ones by post level
        // Past periods are kept as well. writeAbsences() leaves out a contract with an entry here,
        // whatever its dates.
        QHash<int, QList<Interval>> busy; // periods in which a contract already acts somewhere
        QList<const PostDef *> posts;     // ordinary posts of this company
        QList<int> postWeights;
        // Its size doubles as the last number given, so it works only while post codes do not
        // repeat among head posts, ordinary posts and roles.
        QHash<QString, int> postSequence; // RMT_CARG by post code
        // The counters hold the next free number and start at 1; writeSequences() stores the value
        // minus one as the last number used.
        int nextPlan = 1;
        int nextDesignation = 1;
        int nextContract = 1;
        int nextAssignment = 1;
        // Counts the earlier covers planned in the whole company, not per unit, so that
        // planHistory() can give the first few fixed outcomes.
        int historyCount = 0;
        double bonusPercent = 0;
    };

    // The table's writer, prepared on first use; every table written carries the audit triple.
    RowWriter &writer(const QString &table, const QStringList &columns);

    void writePrograms();
    void writeWorkflow();
    void writeSection();
    void buildCompany(CompanyState &company);
    void writeCompanyRecord(CompanyState &company);
    void buildTree(CompanyState &company);
    void writeCatalogue(CompanyState &company);
    void writeHeadPosts(CompanyState &company);
    void buildPeople(CompanyState &company);
    int addPerson(CompanyState &company, int minimumAge = 20);
    int addContract(CompanyState &company, int person, const PostDef *post, bool active, int node,
                    const QString &positionKind, const QDate &hired, bool head);
    QDate hireDateFor(CompanyState &company, const Person &person, int yearsAgo = 0);
    const PostDef *drawPost(CompanyState &company);
    int drawNode(CompanyState &company);
    void writeDesignations(CompanyState &company);
    void planAssignments(CompanyState &company);
    void planCurrent(CompanyState &company, int headIndex, int scenario);
    void planHistory(CompanyState &company, int headIndex, QDate before);
    int pickActing(CompanyState &company, const HeadPost &head, const QDate &from, const QDate &to);
    void markBusy(CompanyState &company, int contract, const QDate &from, const QDate &to);
    Assignment newAssignment(CompanyState &company, int contract, int head, const QDate &from,
                             const QDate &to, bool designated);
    void setReason(const CompanyState &company, Assignment &assignment, const QString &code) const;
    void writePeople(CompanyState &company);
    void writePositions(CompanyState &company);
    void writeAssignments(CompanyState &company);
    void writeAbsences(CompanyState &company);
    void writeAbsence(CompanyState &company, int contract, const QDate &from, const QDate &to,
                      const QString &absence);
    void writePayrollSettings(CompanyState &company);
    void writeCalendars(CompanyState &company);
    void writeUsers();
    void writeSequences();

    DbConnection &m_connection;
    const DemoOptions &m_options;
    QDate m_today;
    QList<QPair<QString, QString>> m_userHashes;
    DemoRandom m_random;
    AuditStamp m_stamp;
    // Held through pointers, so the references handed out by writer() stay good while more tables
    // are added.
    std::map<QString, std::unique_ptr<RowWriter>> m_writers;
    QList<CompanyState> m_companies;
    // Shared by the companies: no two people of the installation get the same identification.
    QSet<qint64> m_identifications;
    // Workflow cases are numbered across the companies, unlike the counters in CompanyState.
    int m_nextCase = 1;
};

// The table name alone is the key. The column list counts on the first call, and later calls for
// the same table get that writer whatever they pass, so each place that writes a table must name
// the same columns in the same order. The companies share the writer, hence its row count covers
// them together.
RowWriter &DemoBuilder::writer(const QString &table, const QStringList &columns)
{
    auto found = m_writers.find(table);
    if (found == m_writers.end())
        found = m_writers.emplace(table, std::make_unique<RowWriter>(m_connection, table, columns, &m_stamp))
                    .first;
    return *found->second;
}

DemoSummary DemoBuilder::build()
{
    writePrograms();
    writeWorkflow();
    writeSection();

    const QList<CompanyDef> &defs = DemoCatalog::companies();
    for (int i = 0; i < defs.size(); ++i) {
        CompanyState company;
        company.def = &defs[i];
        // Gives the company its own generator, derived with its code, so a change to the draws of
        // one company does not shift those of the other. The set of identifications and the
        // workflow case counter remain common to them.
        company.random = m_random.fork(quint64(defs[i].code));
        m_companies.append(company);
    }
    // A second loop, because the list must have stopped growing: buildCompany() and its helpers
    // hold references into its elements.
    for (CompanyState &company : m_companies)
        buildCompany(company);
    // Needs the finished people and contracts of the first company. writeSequences() comes last
    // because it stores the final state of the counters.
    writeUsers();
    writeSequences();

    DemoSummary summary;
    // Lists each table for which a writer was prepared, so a table that in the end received no row
    // still appears.
    for (const auto &[table, rows] : m_writers)
        summary.rows.insert(table, rows->count());
    for (const auto &[user, hash] : m_userHashes)
        summary.users.append(user);
    return summary;
}

// The name field of these entries holds the help file, which is why it goes into RTF_HELP.
// writeUsers() grants rights on the same codes.
void DemoBuilder::writePrograms()
{
    RowWriter &programs = writer(u"GN_PROGR"_s, {u"COD_PROG"_s, u"RTF_HELP"_s});
    for (const CodeName &program : DemoCatalog::programs())
        programs.insert({program.code, program.name});
}

// Level 1 with code 1 is what buildTree() gives to a top unit, so this row fits the tree of either
// company.
void DemoBuilder::writeSection()
{
    // The installation's section is the top of the designation tree: the location permission of the
    // assignment screen is granted to users whose own contract lies under it.
    writer(u"GN_INFSC"_s, {u"COD_SECC"_s, u"COD_ARBO"_s, u"IDE_ARBO"_s, u"NUM_NIVE"_s, u"COD_NIVE"_s})
        .insert({small(0), small(treeCode), treeKind, small(1), small(1)});
}

// Writes the workflow's definition once for the installation, from small tables held in the
// function. The cases that run through it come later, from planCurrent() and writeAssignments().
void DemoBuilder::writeWorkflow()
{
    writer(u"WF_NFLUJ"_s, {u"COD_FLUJ"_s, u"NOM_FLUJ"_s, u"REG_EXIS"_s})
        .insert({flowCode, u"Asignación de Jefaturas"_s, u"N"_s});

    struct Process
    {
        int code;
        QString name;
        // 0 stands for no document kind and is stored as NULL.
        int documentKind;
        // One letter per column, in the order given. "SSNN" sets the first two rights to "S" and
        // the last two to "N".
        const char *rights; // VER_FILE, LEC_FILE, CAR_FILE, ELI_FILE
    };
    const Process processes[] = {
        {1, u"Solicitud de Asignación"_s, 0, "SSSN"},
        {2, u"Revisión de Talento Humano"_s, 0, "SSSN"},
        {3, u"Aprobación de la Dirección"_s, 1, "SSNN"},
        {4, u"Registro en Nómina"_s, 0, "SNNN"},
    };
    RowWriter &proc = writer(u"WF_NPROC"_s, {u"COD_FLUJ"_s, u"COD_PROC"_s, u"NOM_PROC"_s, u"COD_TDOC"_s,
                                             u"VER_FILE"_s, u"LEC_FILE"_s, u"CAR_FILE"_s, u"ELI_FILE"_s});
    for (const Process &p : processes) {
        proc.insert({flowCode, p.code, p.name, p.documentKind ? Variant(p.documentKind) : null(),
                     flag(p.rights[0] == 'S'), flag(p.rights[1] == 'S'), flag(p.rights[2] == 'S'),
                     flag(p.rights[3] == 'S')});
    }

    // "I" is the initial transition; returns to an earlier process are "D", the others "N". The state a
    // case takes: 1 in progress, 2 approved, 3 returned.
    RowWriter &transitions =
        writer(u"WF_NTRAN"_s, {u"COD_FLUJ"_s, u"COD_PROO"_s, u"COD_PROD"_s, u"TIP_TRAN"_s, u"COD_ESTA"_s});
    // The transition letter is stored as an int to fit the array and turned back into a character
    // below. The row {3, 4, 'N', 2} says that going on from process 3 to 4 makes the case
    // approved; {3, 2, 'D', 3} returns it to process 2.
    const int moves[][4] = {{1, 2, 'I', 1}, {2, 3, 'N', 1}, {2, 1, 'D', 3}, {3, 4, 'N', 2}, {3, 2, 'D', 3}};
    for (const auto &m : moves)
        transitions.insert({flowCode, m[0], m[1], QString(QChar(m[2])), m[3]});

    // Fields per process: "E" editable, "L" locked; CAL_VRMT "F" gives a new record the value CAM_VRMT.
    struct FieldRule
    {
        int process;
        QString field;
        QString mode;
        // Left empty for fields without a fixed value. TIP_REGI in process 1 has "N", so its row
        // gets CAL_VRMT "F" and CAM_VRMT "N"; COD_EMPL has none and gets "N" and NULL.
        QString fixedValue;
    };
    const FieldRule fields[] = {
        {1, u"COD_EMPL"_s, u"E"_s, {}},     {1, u"TIP_REGI"_s, u"E"_s, u"N"_s},
        {1, u"EST_REGI"_s, u"L"_s, u"P"_s}, {1, u"GEN_PAGO"_s, u"L"_s, u"N"_s},
        {2, u"COD_EMPL"_s, u"L"_s, {}},     {2, u"COD_JEDE"_s, u"E"_s, {}},
        {2, u"EST_REGI"_s, u"L"_s, {}},     {3, u"COD_EMPL"_s, u"L"_s, {}},
        {3, u"COD_JEDE"_s, u"L"_s, {}},     {3, u"RMT_NDES"_s, u"L"_s, {}},
        {3, u"EST_REGI"_s, u"E"_s, {}},     {4, u"EST_REGI"_s, u"L"_s, {}},
        {4, u"GEN_PAGO"_s, u"E"_s, {}},
    };
    RowWriter &pcam = writer(u"WF_NPCAM"_s, {u"COD_FLUJ"_s, u"COD_PROC"_s, u"COD_CAMP"_s, u"MOD_DATO"_s,
                                             u"CAL_VRMT"_s, u"CAM_VRMT"_s});
    for (const FieldRule &f : fields) {
        pcam.insert({flowCode, f.process, f.field, f.mode, f.fixedValue.isEmpty() ? u"N"_s : u"F"_s,
                     text(f.fixedValue)});
    }

    // The rules the workflow service applies to a validation code, and when each runs for a process
    // ("B" before a step is applied, "A" after) with which values of the record.
    RowWriter &rules = writer(u"WF_NVALI"_s, {u"COD_VALI"_s, u"NOM_VALI"_s, u"TIP_VALI"_s});
    rules.insert({1, u"Datos requeridos"_s, u"R"_s});
    rules.insert({2, u"Valores positivos"_s, u"P"_s});
    RowWriter &validations = writer(u"WF_NPPVA"_s, {u"COD_FLUJ"_s, u"COD_PROC"_s, u"COD_VALI"_s,
                                                    u"MEN_VALI"_s, u"EVE_VALI"_s, u"PAR_VALI"_s});
    // The third value selects one of the two rules above. Process 2 uses both, the required values
    // before the step and the positive value after it; process 3 uses the required values for the
    // date of the act.
    validations.insert({flowCode, 2, 1,
                        u"El empleado no tiene un contrato activo de carrera administrativa"_s, u"B"_s,
                        u"COD_EMPL,NRO_CONT"_s});
    validations.insert({flowCode, 2, 2, null(), u"A"_s, u":COD_EMPL"_s});
    validations.insert({flowCode, 3, 1, u"La asignación necesita la fecha del acto administrativo"_s, u"B"_s,
                        u"FEC_ACTO"_s});
}

// Runs the steps in the order their data needs. The tree comes first because people are placed in
// it; buildPeople() also creates the head posts that writeHeadPosts() and the planning use;
// planAssignments() decides who acts where before writePositions() stores the occupant. The
// designations and the absences of titulars go out before the employee and contract rows they
// name.
void DemoBuilder::buildCompany(CompanyState &company)
{
    // Written as the company's variable and also used to work out the bonus of each assignment, so
    // both come from this one value.
    company.bonusPercent = company.def->code == 1 ? 25 : 20;
    for (const PostDef &post : DemoCatalog::posts()) {
        if (post.fieldWork && !company.def->fieldWork)
            continue;
        // Posts and weights run in parallel: drawPost() draws an index from the weights and uses
        // it in the posts, so both lists must grow together.
        company.posts.append(&post);
        company.postWeights.append(post.weight);
    }
    writeCompanyRecord(company);
    buildTree(company);
    writeCatalogue(company);
    buildPeople(company);
    writeHeadPosts(company);
    writeDesignations(company);
    planAssignments(company);
    writePeople(company);
    writePositions(company);
    writeAssignments(company);
    writeAbsences(company);
    writePayrollSettings(company);
    writeCalendars(company);
}

void DemoBuilder::writeCompanyRecord(CompanyState &company)
{
    const CompanyDef &def = *company.def;
    writer(u"GN_EMPRE"_s,
           {u"COD_EMPR"_s, u"INI_EMPR"_s, u"NOM_EMPR"_s, u"NIT_EMPR"_s, u"PAI_EMPR"_s, u"BMP_REPO"_s})
        .insert({small(def.code), def.initials, def.name, def.taxNumber, small(1),
                 DemoLogo::png(def.monogram, def.background, def.foreground)});
    writer(u"GN_ARBOL"_s,
           {u"COD_EMPR"_s, u"COD_ARBO"_s, u"IDE_ARBO"_s, u"NOM_ARBO"_s, u"CAN_NIVE"_s, u"CAP_FIJA"_s})
        .insert(
            {small(def.code), small(treeCode), treeKind, u"Estructura de Designaciones"_s, small(3), u"S"_s});
    // The workflow panel's service and its acts: the reference service scripts/demo runs beside the host.
    RowWriter &services = writer(u"GN_WEBSE"_s, {u"COD_EMPR"_s, u"TIP_SERV"_s, u"WES_URLU"_s, u"WUE_URLU"_s});
    // An address that was not given leaves its service out. The "W" row fills WES_URLU and the "A"
    // row WUE_URLU, with NULL in the other column.
    if (!m_options.workflowAddress.isEmpty())
        services.insert({small(def.code), u"W"_s, m_options.workflowAddress, null()});
    if (!m_options.documentAddress.isEmpty())
        services.insert({small(def.code), u"A"_s, null(), m_options.documentAddress});
}

// Turns the flat list of units into nodes with parents, codes and paths in a single pass, then
// writes nodes and names. It relies on the depth-first order: a unit's parent is the latest unit
// seen one level higher, so a unit listed before its parent would have nothing to hang on.
void DemoBuilder::buildTree(CompanyState &company)
{
    const CompanyDef &def = *company.def;
    int lastAt[4] = {-1, -1, -1, -1}; // index of the latest node of each level
    // Indexed by the code of a second-level unit, so there is room for codes up to 63.
    short childCount[64] = {};
    short levelTwoCount = 0;
    for (const UnitDef &unit : def.units) {
        Node node;
        node.id = int(company.nodes.size()) + 1;
        node.level = unit.level;
        node.unit = &unit;
        if (unit.level == 1) {
            node.code = 1;
        } else {
            // Good only until the append at the end of the loop, which may move the list.
            const Node &parent = company.nodes[lastAt[unit.level - 1]];
            node.parent = parent.id;
            for (int l = 0; l < 3; ++l)
                node.path[l] = parent.path[l];
            // Second-level units are numbered 1, 2, 3 and so on across the tree. A third-level
            // code is built from its parent's: the second child of unit 3 gets 3 * 10 + 2 = 32. An
            // eleventh child would get 41, the code of unit 4's first child, so ten children per
            // unit is the limit.
            if (unit.level == 2)
                node.code = ++levelTwoCount;
            else
                node.code = short(parent.code * 10 + ++childCount[parent.code]);
        }
        node.path[unit.level - 1] = node.code;
        // Taken before the append, when the size is still the index the new node will have.
        lastAt[unit.level] = int(company.nodes.size());
        company.nodes.append(node);
    }

    RowWriter &treeNodes =
        writer(u"GN_ANIVE"_s, {u"COD_EMPR"_s, u"COD_ARBO"_s, u"IDE_ARBO"_s, u"RMT_ANIV"_s, u"RMT_ANTE"_s,
                               u"NUM_NIVE"_s, u"COD_NIVE"_s, u"IDE_NIVE"_s, u"EST_ACTI"_s, u"PER_MOVI"_s});
    // Nodes are linked by id, but their names are found by level number and level code. That is
    // why a code must not occur twice within a level.
    RowWriter &nodeNames = writer(u"GN_NIVEL"_s, {u"COD_EMPR"_s, u"COD_ARBO"_s, u"IDE_ARBO"_s, u"NUM_NIVE"_s,
                                                  u"COD_NIVE"_s, u"IDE_NIVE"_s, u"NOM_NIVE"_s});
    for (const Node &node : std::as_const(company.nodes)) {
        // EST_ACTI "N": not marked inactive, so the level dialog offers the node.
        treeNodes.insert({small(def.code), small(treeCode), treeKind, node.id, node.parent, small(node.level),
                          small(node.code), levelIdentifier, u"N"_s, u"S"_s});
        nodeNames.insert({small(def.code), small(treeCode), treeKind, small(node.level), small(node.code),
                          levelIdentifier, node.unit->name});
    }
}

// Writes the company's levels, position kinds, posts and roles. Everything that counts as a post
// passes through addPost, which also hands out the RMT_CARG numbers that the role texts need.
void DemoBuilder::writeCatalogue(CompanyState &company)
{
    const short code = company.def->code;
    RowWriter &levels = writer(u"AC_NIVEL"_s, {u"COD_EMPR"_s, u"COD_NIVE"_s, u"NOM_NIVE"_s});
    for (const CodeName &level : DemoCatalog::levels())
        levels.insert({small(code), level.code, level.name});
    RowWriter &kinds = writer(u"AC_TIPCA"_s, {u"COD_EMPR"_s, u"TIP_CARG"_s, u"IND_TICA"_s});
    for (const CodeName &kind : DemoCatalog::positionKinds())
        kinds.insert({small(code), kind.code, kind.name});

    RowWriter &posts = writer(u"BI_CARGO"_s, {u"COD_EMPR"_s, u"COD_CARG"_s, u"RMT_CARG"_s, u"NOM_CARG"_s,
                                              u"COD_NIVE"_s, u"SUE_BASI"_s});
    RowWriter &second = writer(u"BI_ACARG"_s, {u"COD_EMPR"_s, u"COD_CARG"_s, u"SUE_BAS2"_s});
    // Numbers the post by the number of codes already known plus one. Unpaid entries, which are
    // the roles, get no first salary and no row in the second salary table.
    auto addPost = [&](const PostDef &post, bool paid) {
        const int sequence = int(company.postSequence.size()) + 1;
        company.postSequence.insert(post.code, sequence);
        posts.insert(
            {small(code), post.code, sequence, post.name, post.level, paid ? Variant(post.salary) : null()});
        if (paid)
            second.insert({small(code), post.code, secondTableSalary(post.salary)});
    };
    // Head posts of all kinds are listed in each company, also those of kinds its tree does not
    // use. They take the first numbers, then follow the ordinary posts and the roles.
    for (const HeadPostDef &head : DemoCatalog::headPosts())
        addPost(head.post, true);
    for (const PostDef *post : std::as_const(company.posts))
        addPost(*post, true);

    // Roles are posts too (without salary), with their flags and the job profile that an assignment
    // copies into the plan position of the head post.
    RowWriter &roles =
        writer(u"BI_ROLES"_s, {u"COD_EMPR"_s, u"NUM_ROLE"_s, u"IND_ACTI"_s, u"IND_ROLL"_s, u"ACT_ROLL"_s});
    RowWriter &texts = writer(u"BI_TEXCR"_s, {u"COD_EMPR"_s, u"RMT_CARG"_s, u"COD_CARG"_s, u"TIP_TEXT"_s,
                                              u"COD_FUNC"_s, u"LIT_TEXT"_s});
    RowWriter &requirements =
        writer(u"BI_HDTCA"_s, {u"COD_EMPR"_s, u"COD_CARG"_s, u"COD_REQU"_s, u"COD_ESPE"_s, u"FEC_CREA"_s,
                               u"PUN_REQU"_s, u"PUN_OBTE"_s, u"TIP_REGI"_s});
    RowWriter &processes =
        writer(u"BI_HCASU"_s, {u"COD_EMPR"_s, u"COD_CARG"_s, u"COD_PROC"_s, u"COD_SPRO"_s, u"COD_ACTI"_s});
    const QDate catalogued(m_today.year() - 3, 1, 15);
    for (const RoleDef &role : DemoCatalog::roles()) {
        addPost({role.code, role.name, role.level, 0, 0}, false);
        // Read back from the map that addPost has just filled.
        const int sequence = company.postSequence.value(role.code);
        // The role lookup offers roles with IND_ACTI "I", IND_ROLL "S" and ACT_ROLL "S".
        roles.insert({small(code), role.code, u"I"_s, u"S"_s, flag(role.current)});
        texts.insert({small(code), sequence, role.code, u"M"_s, 1, role.mission});
        for (int f = 0; f < role.functions.size(); ++f)
            texts.insert({small(code), sequence, role.code, u"F"_s, f + 1, role.functions[f]});
        // The level shapes the profile: a role of level "05" asks for specialty 105 with score 40
        // + 5 * 5 = 65 and specialty 205 with 30 + 5 * 4 = 50, while the third requirement is the
        // same for all. writePositions() repeats these formulas for the head posts' positions, so
        // a change here must be made there too.
        const int level = role.level.toInt();
        // Education, experience and competences, each with its specialty code and required score.
        requirements.insert(
            {small(code), role.code, 1, 100 + level, date(catalogued), 40.0 + level * 5, 0.0, u"F"_s});
        requirements.insert(
            {small(code), role.code, 2, 200 + level, date(catalogued), 30.0 + level * 4, 0.0, u"E"_s});
        requirements.insert({small(code), role.code, 3, 300, date(catalogued), 20.0, 0.0, u"C"_s});
        // Two processes with two activities each, thus four rows per role.
        for (int p = 1; p <= 2; ++p)
            for (int a = 1; a <= 2; ++a)
                processes.insert({small(code), role.code, level, p, a});
    }
}

// Draws one person, adds it to the company and returns its index. Nothing is written yet;
// writePeople() does that. Each draw moves the generator on, so adding or removing one here
// changes all people and contracts that follow.
int DemoBuilder::addPerson(CompanyState &company, int minimumAge)
{
    DemoRandom &r = company.random;
    Person person;
    qint64 id = 0;
    // Draws from 10,000,000 up to just under 1,300,000,000 and repeats until the number is new in
    // the installation.
    do {
        id = 10'000'000 + qint64(r.below(1'290'000'000));
    } while (m_identifications.contains(id));
    m_identifications.insert(id);
    person.id = double(id);
    const bool female = r.percent(50);
    person.sex = female ? u"F"_s : u"M"_s;
    const QStringList &names = female ? DemoCatalog::femaleNames() : DemoCatalog::maleNames();
    const QStringList &surnames = DemoCatalog::surnames();
    const int first = int(r.below(quint64(names.size())));
    person.firstNames = names[first];
    if (r.percent(35)) {
        // Draws from one name fewer and steps over the first, so a name is not doubled. With first
        // at 3, a draw of 2 stays 2 and a draw of 3 becomes 4. The lists need at least two names
        // for this.
        int second = int(r.below(quint64(names.size() - 1)));
        if (second >= first)
            ++second;
        person.firstNames += u' ' + names[second];
    }
    person.surnames = surnames[int(r.below(quint64(surnames.size())))] + u' ' +
                      surnames[int(r.below(quint64(surnames.size())))];
    // The first two letters of the company's initials and the person's position, padded to six
    // digits: the thirteenth person gets 000013 after the letters. The size is one short because
    // the person has not been added yet.
    person.internalCode = QStringLiteral("%1%2")
                              .arg(company.def->initials.left(2))
                              .arg(company.people.size() + 1, 6, 10, QLatin1Char('0'));
    const bool foreign = r.percent(3);
    person.documentKind = foreign ? u"CE"_s : u"CC"_s;
    person.nationality = foreign ? (r.percent(50) ? u"002"_s : u"003"_s) : u"001"_s;
    const int age = r.between(minimumAge, 63);
    // Going back the full years and at most 364 days more keeps the person at the drawn age on the
    // reference day, so the minimum age holds.
    person.birth = m_today.addYears(-age).addDays(-r.between(0, 364));
    static const QString civil[] = {u"S"_s, u"C"_s, u"U"_s, u"D"_s, u"V"_s};
    // Runs parallel to the list above and adds up to 100, so the numbers read as percentages.
    const int weights[] = {38, 40, 15, 5, 2};
    person.civilState = civil[r.weighted(weights)];
    company.people.append(person);
    return int(company.people.size()) - 1;
}

// Draws a day between the person's 19th birthday and 30 days before the reference day, the latter
// moved back by yearsAgo. Former heads use yearsAgo to leave time for a designation that has
// already ended.
QDate DemoBuilder::hireDateFor(CompanyState &company, const Person &person, int yearsAgo)
{
    const QDate earliest = person.birth.addYears(19);
    // If the upper limit fell before the 19th birthday, the birthday itself would be taken, so the
    // range is never turned round.
    const QDate latest = std::max(earliest, m_today.addDays(-30).addYears(-yearsAgo));
    const qint64 span = std::max<qint64>(0, earliest.daysTo(latest));
    // The + 1 makes the last day possible too, and keeps the range from being empty when both ends
    // coincide.
    return earliest.addDays(qint64(company.random.below(quint64(span) + 1)));
}

// Adds a contract and returns its index. The post is kept as a pointer, so it must come from the
// catalogue and not from a local copy. Positions are assigned by the callers, since former
// employees hold none.
int DemoBuilder::addContract(CompanyState &company, int person, const PostDef *post, bool active, int node,
                             const QString &positionKind, const QDate &hired, bool head)
{
    DemoRandom &r = company.random;
    Contract contract;
    contract.person = person;
    // The year of hiring and a counter that runs on across years: the 42nd contract, hired in
    // 2015, becomes "2015-000042". The counter alone makes it unique in the company.
    contract.number =
        QStringLiteral("%1-%2").arg(hired.year()).arg(company.nextContract++, 6, 10, QLatin1Char('0'));
    contract.post = post;
    contract.active = active;
    contract.regime = r.percent(65) ? u"A"_s : u"N"_s;
    contract.node = node;
    contract.positionKind = positionKind;
    contract.hired = hired;
    // Regime "A" is paid by the first salary table, "N" by the second. writeAssignments() makes
    // the same choice for the head post's pay, so the two amounts can be compared.
    contract.salary = contract.regime == u"A"_s ? post->salary : secondTableSalary(post->salary);
    contract.head = head;
    company.contracts.append(contract);
    return int(company.contracts.size()) - 1;
}

const PostDef *DemoBuilder::drawPost(CompanyState &company)
{
    return company.posts[company.random.weighted(company.postWeights)];
}

int DemoBuilder::drawNode(CompanyState &company)
{
    // Most people work in the units of the third level, fewer in the second, few at the top.
    QList<int> weights;
    weights.reserve(company.nodes.size());
    // The weights count per unit. With one top unit, two of the second level and six of the third
    // they add up to 3 + 8 + 60 = 71, so about 85 percent of the draws go to the third level. The
    // result is an index into nodes, not an id.
    for (const Node &node : std::as_const(company.nodes))
        weights.append(node.level == 3 ? 10 : node.level == 2 ? 4 : 3);
    return company.random.weighted(weights);
}

// Creates the head posts and the company's whole staff in memory: titular heads first, then some
// former heads, then everybody else until the budget is used up. The budget counts people, not
// contracts, so an earlier contract of the same person costs nothing.
void DemoBuilder::buildPeople(CompanyState &company)
{
    DemoRandom &r = company.random;
    const CompanyDef &def = *company.def;
    const QList<CompanyDef> &all = DemoCatalog::companies();
    // Integer division may lose people, so the last company takes whatever the others leave. With
    // 501 employees and shares of 70 and 30, the first gets 350 and the last 151 instead of 150.
    // The last company is recognised by its address, which works because def points into the same
    // list.
    int budget = m_options.employees * def.employeeShare / 100;
    if (&def == &all.constLast()) {
        int others = 0;
        for (const CompanyDef &other : all)
            if (&other != &def)
                others += m_options.employees * other.employeeShare / 100;
        budget = m_options.employees - others;
    }

    // Head posts: one per unit, numbered in tree order (codes up to 100 are the ones the assignment
    // screen offers), plus an advisory head post above 100 at the top, which the screen never offers.
    for (int n = 0; n < company.nodes.size(); ++n) {
        HeadPost head;
        // The tree must not exceed 100 units: codes above 100 are skipped when covers are planned,
        // and 101 belongs to the advisory post. As heads are added in node order, a unit's head
        // has the same index as its node.
        head.code = short(n + 1);
        head.node = n;
        head.def = &DemoCatalog::headPost(company.nodes[n].unit->kind);
        head.name = company.nodes[n].unit->headTitle;
        company.heads.append(head);
    }
    {
        HeadPost advisory;
        advisory.code = 101;
        advisory.node = 0;
        advisory.def = &DemoCatalog::headPost(HeadKind::OfficeHead);
        advisory.name = u"Jefe de la Asesoría del Despacho"_s;
        company.heads.append(advisory);
    }
    // The head posts take the first plan numbers, before those of ordinary employees. The
    // positions were created at least eight years before the reference day.
    for (HeadPost &head : company.heads) {
        head.plan = company.nextPlan++;
        head.created = m_today.addYears(-8).addDays(-r.between(0, 900));
    }

    // Which units have their titular head at work, which an absent one and which none. The top unit
    // always has its head; the advisory post is vacant.
    QList<int> order;
    // Starts at 1 to leave out the top unit, and stops before the advisory post, which comes last
    // in heads.
    for (int h = 1; h < company.nodes.size(); ++h)
        order.append(h);
    // A shuffle from the end: each place swaps with one drawn from itself and those before it, so
    // all orders are equally likely.
    for (int i = int(order.size()) - 1; i > 0; --i)
        std::swap(order[i], order[int(r.below(quint64(i) + 1))]);
    // With 20 units below the top, 5 are absent, 4 vacant and the other 11 present. The minimum of
    // one makes both cases appear in a small tree as well.
    const int absent = std::max(1, int(order.size() * 25 / 100));
    const int vacant = std::max(1, int(order.size() * 20 / 100));
    company.heads[0].status = HeadStatus::Present;
    for (int i = 0; i < order.size(); ++i)
        company.heads[order[i]].status = i < absent            ? HeadStatus::Absent
                                         : i < absent + vacant ? HeadStatus::Vacant
                                                               : HeadStatus::Present;

    // Titular heads: hired into the head post's own post, placed at its unit, holding its position.
    for (HeadPost &head : company.heads) {
        if (head.status == HeadStatus::Vacant)
            continue;
        const int person = addPerson(company, 32);
        const QDate hired = hireDateFor(company, company.people[person]);
        head.holder = addContract(company, person, &head.def->post, true, head.node, u"LN"_s, hired, true);
        // Completes the link in both directions: the head post knows its contract, the contract
        // its position.
        company.contracts[head.holder].plan = head.plan;
        --budget;
    }
    // Former heads of some units, whose designation has ended and who no longer work here.
    const int regularFloor = budget / 2;
    for (HeadPost &head : company.heads) {
        // The chance is drawn last, so a post that is ruled out before it does not use up a random
        // number.
        if (head.code > 100 || budget <= regularFloor || !r.percent(30))
            continue;
        const int person = addPerson(company, 32);
        const QDate hired = hireDateFor(company, company.people[person], 3);
        // Inactive and marked as head: writeDesignations() finds the former heads by exactly this
        // combination. They get no position.
        addContract(company, person, &head.def->post, false, head.node, u"LN"_s, hired, true);
        --budget;
    }

    // Everybody else. The first few of each company hold the specialised and advisory posts, so the
    // head posts always have career employees of sufficient level to act in them.
    static const QString seeded[] = {u"2401"_s, u"2403"_s, u"2401"_s, u"2404"_s, u"2402"_s,
                                     u"2401"_s, u"2501"_s, u"2501"_s, u"2502"_s};
    const int seededCount = int(std::size(seeded));
    for (int i = 0; i < budget; ++i) {
        const int person = addPerson(company);
        const Person &p = company.people[person];
        const PostDef *post = nullptr;
        if (i < seededCount) {
            // Looks up the fixed code among the posts this company offers. If it is not there,
            // post stays null and the person gets an ordinary draw further down.
            for (const PostDef *candidate : std::as_const(company.posts))
                if (candidate->code == seeded[i])
                    post = candidate;
        }
        // A forced person gets a career contract and is never made a former employee, so the
        // specialised posts really do end up in the pool of candidates.
        const bool forced = post != nullptr;
        if (!post)
            post = drawPost(company);
        const int level = post->level.toInt();
        QString kind;
        if (forced)
            kind = u"CA"_s;
        else if (level >= 6)
            kind = r.percent(50) ? u"CA"_s : u"LN"_s;
        else {
            // For levels below 6: 72 percent career, 16 percent "PR" and 12 percent "TE". From
            // level 6 on, the choice is between "CA" and "LN" alone.
            const int weights[] = {72, 16, 12};
            static const QString kinds[] = {u"CA"_s, u"PR"_s, u"TE"_s};
            kind = kinds[r.weighted(weights)];
        }
        const QDate hired = hireDateFor(company, p);
        const bool former = !forced && r.percent(4);
        // Some have worked here before under an earlier contract, in a post of their level or below.
        if (!former && r.percent(20) && p.birth.addYears(19).daysTo(hired) > 400) {
            const PostDef *earlier = drawPost(company);
            // Levels are compared as text, which gives the right order as long as they have the
            // same number of digits. After four more draws the search stops, and if the post is
            // still too high the person simply has no earlier contract.
            for (int attempt = 0; attempt < 4 && earlier->level > post->level; ++attempt)
                earlier = drawPost(company);
            if (earlier->level <= post->level) {
                // The earlier contract starts at least 365 days before the present one. The test
                // for more than 400 days above leaves a span of over 35 days, so the draw below
                // has a valid range.
                const qint64 span = p.birth.addYears(19).daysTo(hired.addDays(-365));
                const QDate earlierHire = p.birth.addYears(19).addDays(qint64(r.below(quint64(span) + 1)));
                addContract(company, person, earlier, false, drawNode(company), u"CA"_s, earlierHire, false);
            }
        }
        const int contract =
            addContract(company, person, post, !former, drawNode(company), kind, hired, false);
        // Former employees stop here: they keep their inactive contract but get no plan number and
        // do not enter the lists from which positions, absences and acting heads are taken.
        if (former)
            continue;
        company.contracts[contract].plan = company.nextPlan++;
        company.regularActive.append(contract);
        // Only career contracts count as candidates for acting as head; the others still belong to
        // regularActive.
        if (kind == u"CA"_s)
            company.careerByLevel[level].append(contract);
    }
}

// Stores each head post in three tables: its definition, its place in the tree with plan number
// and role, and the node it is designated for. It needs the plan numbers from buildPeople(), and
// writePositions() later writes the positions under the same numbers.
void DemoBuilder::writeHeadPosts(CompanyState &company)
{
    const short code = company.def->code;
    RowWriter &headPosts =
        writer(u"NM_JEDES"_s, {u"COD_EMPR"_s, u"TIP_JEDE"_s, u"COD_JEDE"_s, u"NOM_JEDE"_s, u"CAR_JEFA"_s,
                               u"CAR_PRIM"_s, u"CAR_NIVE"_s, u"CAR_GRAD"_s});
    RowWriter &placedHeads =
        writer(u"NM_JEPLA"_s, {u"COD_EMPR"_s, u"TIP_JEDE"_s, u"COD_JEDE"_s, u"COD_ARBO"_s, u"IDE_ARBO"_s,
                               u"RMT_NIVE"_s, u"RMT_PLAN"_s, u"COD_CARG"_s});
    RowWriter &designationNodes = writer(u"NM_ADESI"_s, {u"COD_EMPR"_s, u"TIP_JEDE"_s, u"COD_JEDE"_s,
                                                         u"COD_ARBO"_s, u"IDE_ARBO"_s, u"RMT_NIVE"_s});
    for (const HeadPost &head : std::as_const(company.heads)) {
        const HeadPostDef &def = *head.def;
        // The table wants the node's id, while head.node is an index into the list.
        const int node = company.nodes[head.node].id;
        headPosts.insert({small(code), designationKind, small(head.code), head.name, def.post.code,
                          def.bonus ? Variant(def.post.code) : null(), def.post.level, def.grade});
        placedHeads.insert({small(code), designationKind, small(head.code), small(treeCode), treeKind, node,
                            head.plan, def.role});
        designationNodes.insert(
            {small(code), designationKind, small(head.code), small(treeCode), treeKind, node});
    }
}

// Gives former and present heads their designations under one running number per company, and
// notes the number of the present one in the head post for writeAssignments().
void DemoBuilder::writeDesignations(CompanyState &company)
{
    DemoRandom &r = company.random;
    const short code = company.def->code;
    RowWriter &titularDesignations =
        writer(u"NM_PDJEF"_s,
               {u"COD_EMPR"_s, u"RMT_REGI"_s, u"COD_EMPL"_s, u"NRO_CONT"_s, u"TIP_JEDE"_s, u"COD_JEDE"_s,
                u"COD_CARG"_s, u"COD_ARBO"_s, u"IDE_ARBO"_s, u"RMT_NIVE"_s, u"EST_DESI"_s, u"FEC_TERM"_s});
    // Ended designations of former heads first (state "C" with their end date), then the current ones:
    // "V" in force, a few "P" still provisional.
    for (int c = 0; c < company.contracts.size(); ++c) {
        const Contract &contract = company.contracts[c];
        if (!contract.head || contract.active)
            continue;
        for (const HeadPost &head : std::as_const(company.heads)) {
            // A former head is matched to the post by unit. The advisory post shares the top unit
            // and has to be left out.
            if (head.node != contract.node || head.code > 100)
                continue;
            // Ended at least a year after the former head was hired and well before today.
            const QDate latest = m_today.addDays(-60);
            // Takes the drawn day, moved forward if it is less than 365 days after hiring. Hired
            // 1200 days ago with a draw of 1400, the designation ended 835 days ago. The outer
            // minimum keeps the end at least 60 days in the past.
            const QDate ended = std::min(
                latest, std::max(contract.hired.addDays(365), m_today.addDays(-r.between(200, 1500))));
            titularDesignations.insert({small(code), company.nextDesignation++,
                                        company.people[contract.person].id, contract.number, designationKind,
                                        small(head.code), head.def->post.code, small(treeCode), treeKind,
                                        company.nodes[head.node].id, u"C"_s, date(ended)});
            break;
        }
    }
    for (HeadPost &head : company.heads) {
        if (head.holder < 0)
            continue;
        const Contract &contract = company.contracts[head.holder];
        head.designation = company.nextDesignation++;
        titularDesignations.insert({small(code), head.designation, company.people[contract.person].id,
                                    contract.number, designationKind, small(head.code), head.def->post.code,
                                    small(treeCode), treeKind, company.nodes[head.node].id,
                                    r.percent(15) ? u"P"_s : u"V"_s, null()});
    }
}

void DemoBuilder::markBusy(CompanyState &company, int contract, const QDate &from, const QDate &to)
{
    company.busy[contract].append({dayNumber(from), dayNumber(to.isValid() ? to : m_today.addYears(5))});
}

int DemoBuilder::pickActing(CompanyState &company, const HeadPost &head, const QDate &from, const QDate &to)
{
    // A career employee whose post level is at least the head post's, hired before the period starts and
    // not acting anywhere else in it (the overlap rule would stop a second assignment).
    QList<int> candidates;
    // Starts at the head post's own level, so a higher post may cover a lower one but not the
    // reverse.
    for (int level = head.def->post.level.toInt(); level < 8; ++level)
        candidates += company.careerByLevel[level];
    if (candidates.isEmpty())
        return -1;
    const Interval wanted{dayNumber(from), dayNumber(to.isValid() ? to : m_today.addYears(5))};
    // Tries 16 random candidates instead of searching them all. It may therefore return -1
    // although somebody is free, and callers must treat that as a cover that does not take place.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int contract = candidates[int(company.random.below(quint64(candidates.size())))];
        if (company.contracts[contract].hired > from)
            continue;
        bool free = true;
        for (const Interval &taken : company.busy.value(contract)) {
            // Both ends count as occupied: a period ending on 10 March and one starting on 10
            // March overlap.
            if (taken.from <= wanted.to && wanted.from <= taken.to) {
                free = false;
                break;
            }
        }
        if (free)
            return contract;
    }
    return -1;
}

// Prepares a base record with the next number, kind "N" and state "P". The callers decide on
// approval, act and follow-up records. designated says that a titular is being replaced, and also
// selects the group of reasons.
Assignment DemoBuilder::newAssignment(CompanyState &company, int contract, int head, const QDate &from,
                                      const QDate &to, bool designated)
{
    DemoRandom &r = company.random;
    Assignment a;
    a.number = company.nextAssignment++;
    a.contract = contract;
    a.head = head;
    a.from = from;
    a.to = to;
    a.designated = designated;
    // An absent titular's reasons come first in the list, those of a vacant post after them.
    const QList<CodeName> &reasons = DemoCatalog::reasons();
    // Positions 0 to 3 are for an absent titular and 4 to 6 for a vacant post, so the catalogue's
    // list needs at least seven entries in that order.
    setReason(company, a, reasons[designated ? r.between(0, 3) : r.between(4, 6)].code);
    a.separateFunctions = r.percent(20);
    // Recorded at 09:30 on the day it starts, or on the reference day if it starts later, so no
    // record is stamped in the future.
    a.audit = {u"DEMO"_s, DateTime::fromQDate(std::min(from, m_today)).addMsecs((9 * 60 + 30) * 60'000),
               u"M"_s};
    return a;
}

// Keeps code and remark in step, since the remark is made from the reason's name and the unit's
// name. The assignment's head must be set beforehand. A code missing from the catalogue leaves the
// remark as it was.
void DemoBuilder::setReason(const CompanyState &company, Assignment &assignment, const QString &code) const
{
    assignment.reason = code;
    for (const CodeName &reason : DemoCatalog::reasons())
        if (reason.code == code)
            assignment.remark = reason.name + u" de la dependencia "_s +
                                company.nodes[company.heads[assignment.head].node].unit->name;
}

// Plans the present or coming cover of one head post. The scenario fixes the dates, then one
// person is sought for the whole period, extension included, and then the records are made in the
// states that fit. Approved covers are noted in the head post as its occupant, and an absent
// titular gets an absence of the same period.
void DemoBuilder::planCurrent(CompanyState &company, int headIndex, int scenario)
{
    DemoRandom &r = company.random;
    HeadPost &head = company.heads[headIndex];
    // Dates the act 2 to 10 days before a.from and numbers it by the year of that date. On a
    // follow-up record a.from is still the start of the base period.
    auto approve = [&](Assignment &a) {
        a.state = u'A';
        a.actDate = a.from.addDays(-r.between(2, 10));
        a.actNumber = QStringLiteral("RES-%1-%2")
                          .arg(a.actDate.year())
                          .arg(r.between(100, 9999), 4, 10, QLatin1Char('0'));
    };
    // Makes the record look newly keyed in by the clerk: user DIGITA, at 11:00 on one of the last
    // few days. The act stays empty because nothing has been decided.
    auto pending = [&](Assignment &a) {
        a.state = u'P';
        a.audit = {u"DIGITA"_s,
                   DateTime::fromQDate(m_today.addDays(-r.between(0, 6))).addMsecs(11 * 3'600'000), u"A"_s};
    };
    // Not called for a pending cover, so the position shows nobody acting before approval. The end
    // is passed separately because an approved extension reaches beyond a.to.
    auto occupy = [&](const Assignment &a, const QDate &until) {
        head.occupant = a.contract;
        head.occupantFrom = a.from;
        head.occupantTo = until;
        head.occupantReason = a.reason;
    };
    // Copies the base with its dates, person and remark, then gives the copy its own number and
    // the link back. The act is cleared since a follow-up needs one of its own. The copied state
    // is replaced by approve() or pending().
    auto follow = [&](const Assignment &base, QChar kind) {
        Assignment next = base;
        next.number = company.nextAssignment++;
        next.kind = kind;
        next.previous = base.number;
        next.actNumber.clear();
        next.actDate = {};
        return next;
    };

    QDate from;
    QDate to;
    switch (scenario) {
    case 0: // approved and running
        from = m_today.addDays(-r.between(10, 90));
        to = m_today.addDays(r.between(20, 200));
        break;
    case 1: // approved extension running after its expired base period
        from = m_today.addDays(-r.between(120, 200));
        to = m_today.addDays(-r.between(5, 40));
        break;
    case 2: // pending, to start soon
        from = m_today.addDays(r.between(3, 30));
        to = from.addDays(r.between(30, 120));
        break;
    case 3: // approved and running, with a pending early termination
        from = m_today.addDays(-r.between(30, 120));
        to = m_today.addDays(r.between(60, 200));
        break;
    default: // approved, ending soon, with a pending extension
        from = m_today.addDays(-r.between(60, 150));
        to = m_today.addDays(r.between(3, 20));
        break;
    }
    // A vacant post covered until further notice: definitively vacant, no end date.
    const bool openEnded = scenario == 0 && head.status == HeadStatus::Vacant && r.percent(50);
    // The last day the person is needed. In scenarios 1 and 4 it is the end of the extension: with
    // to on 10 March and a draw of 60 it is 10 May. In scenario 1, even a base that ended 40 days
    // ago then runs until 21 days after the reference day, so the extension is in force.
    const QDate until = scenario == 1 || scenario == 4 ? to.addDays(1).addDays(r.between(60, 150))
                        : openEnded                    ? QDate()
                                                       : to;
    const int contract = pickActing(company, head, from, until);
    // Without a free candidate the post stays uncovered, and no absence is written for its titular
    // either.
    if (contract < 0)
        return;
    markBusy(company, contract, from, until);
    // Gets the end of the base period, not until: the extension's days belong to a separate
    // record.
    Assignment base = newAssignment(company, contract, headIndex, from, openEnded ? QDate() : to,
                                    head.status == HeadStatus::Absent);
    base.definitiveVacancy = openEnded;
    // Replaces the reason newAssignment() has drawn, together with its remark.
    if (openEnded)
        setReason(company, base, u"06"_s);
    QDate absentUntil = until;
    switch (scenario) {
    case 0:
        approve(base);
        occupy(base, base.to);
        company.assignments.append(base);
        break;
    case 1: {
        approve(base);
        // After approve(), which sets "A" along with the act. The base keeps its act and shows as
        // closed.
        base.state = u'T'; // closed by the expiry run when its period ended
        Assignment extension = follow(base, u'P');
        extension.extensionFrom = base.to.addDays(1);
        extension.extensionTo = until;
        extension.extension = 1;
        approve(extension);
        // Replaces the date set by approve(), which counts from the start of the base period. The
        // extension is decided 3 to 12 days before that period ends.
        extension.actDate = base.to.addDays(-r.between(3, 12));
        // One unbroken stay for the position: from the start of the base to the end of the
        // extension.
        occupy(base, extension.extensionTo);
        company.assignments.append(base);
        company.assignments.append(extension);
        break;
    }
    case 2:
        pending(base);
        // About six in ten pending requests are also cases in the workflow; writeAssignments()
        // adds a task for each of them.
        if (r.percent(60))
            base.workflowCase = m_nextCase++;
        company.assignments.append(base);
        break;
    case 3: {
        approve(base);
        occupy(base, base.to);
        Assignment termination = follow(base, u'T');
        // At most 25 days ahead, while the base still runs for at least 60, so the termination
        // does shorten it.
        termination.termination = m_today.addDays(r.between(5, 25));
        termination.reason.clear();
        pending(termination);
        company.assignments.append(base);
        company.assignments.append(termination);
        // The titular's absence ends with the termination, although that is still pending, because
        // the return is what makes it necessary.
        absentUntil = termination.termination;
        break;
    }
    default: {
        approve(base);
        // Until the end of the base alone, unlike scenario 1, since the extension is not approved.
        // The titular's absence still covers the extension asked for.
        occupy(base, base.to);
        Assignment extension = follow(base, u'P');
        extension.extensionFrom = base.to.addDays(1);
        extension.extensionTo = until;
        extension.extension = 1;
        pending(extension);
        company.assignments.append(base);
        company.assignments.append(extension);
        break;
    }
    }
    if (head.status == HeadStatus::Absent)
        writeAbsence(company, head.holder, from, absentUntil, absenceConceptFor(base.reason));
}

// Adds finished covers of one head post, going back in time from the given day. Because the
// periods do not touch each other, the post never has two acting heads at once.
void DemoBuilder::planHistory(CompanyState &company, int headIndex, QDate before)
{
    DemoRandom &r = company.random;
    const HeadPost &head = company.heads[headIndex];
    // One earlier cover per 400 employees, within 1 and 60: 200 employees give 1, 1,000 give 2 and
    // 30,000 give 60.
    const int depth = std::clamp(m_options.employees / 400, 1, 60);
    QDate cursor = before;
    for (int i = 0; i < depth; ++i) {
        const QDate to = cursor.addDays(-r.between(1, 30));
        const QDate from = to.addDays(-r.between(30, 120));
        // Moved before a person is sought, so a period without a candidate becomes a gap and the
        // next round looks further back.
        cursor = from;
        const int contract = pickActing(company, head, from, to);
        if (contract < 0)
            continue;
        markBusy(company, contract, from, to);
        // Only a titular already in office at the time was absent for it.
        Assignment a = newAssignment(company, contract, headIndex, from, to,
                                     head.holder >= 0 && company.contracts[head.holder].hired <= from);
        // The company's first earlier cover is withdrawn, the second ended early and the third not
        // withdrawn; from the fourth on, chance decides. So even a small organisation shows both
        // outcomes.
        const int nth = company.historyCount++;
        a.actDate = from.addDays(-r.between(2, 10));
        a.actNumber = QStringLiteral("RES-%1-%2")
                          .arg(a.actDate.year())
                          .arg(r.between(100, 9999), 4, 10, QLatin1Char('0'));
        if (nth == 0 || (nth > 2 && r.percent(12))) {
            a.state = u'C'; // withdrawn before it began: no act, no absence
            a.actNumber.clear();
            a.actDate = {};
            company.assignments.append(a);
            continue;
        }
        a.state = u'T';
        company.assignments.append(a);
        QDate absentUntil = to;
        if (nth == 1 || r.percent(10)) {
            Assignment termination = a;
            termination.number = company.nextAssignment++;
            termination.kind = u'T';
            termination.previous = a.number;
            // Halfway through the period: a cover of 40 days ends after 20. The base record keeps
            // its planned end date.
            termination.termination = from.addDays(from.daysTo(to) / 2);
            termination.reason.clear();
            termination.actDate = termination.termination.addDays(-2);
            company.assignments.append(termination);
            absentUntil = termination.termination;
        }
        // designated is set only if the post has a holder, so the index is valid here.
        if (a.designated)
            writeAbsence(company, head.holder, from, absentUntil, absenceConceptFor(a.reason));
    }
}

// Plans the covers of the whole company, present ones first. The history needs to know where the
// present ones begin, and by then their people are marked as busy.
void DemoBuilder::planAssignments(CompanyState &company)
{
    // Every unit whose titular is absent, or that has none, is covered now or soon; the first five get
    // one scenario each, so every state and kind of assignment is present, the rest are drawn. The
    // third-level units come first: they have the most candidates.
    QList<int> needy;
    for (int level = 3; level >= 2; --level)
        for (int h = 0; h < company.heads.size(); ++h)
            if (company.heads[h].code <= 100 && company.heads[h].status != HeadStatus::Present &&
                company.nodes[company.heads[h].node].level == level)
                needy.append(h);
    // From the sixth unit on, the weights apply; they add up to 100 and their positions are the
    // scenario numbers. A company with fewer than five such units does not show all scenarios.
    for (int i = 0; i < needy.size(); ++i) {
        const int weights[] = {40, 15, 20, 10, 15};
        planCurrent(company, needy[i], i < 5 ? i : company.random.weighted(weights));
    }
    // Earlier acting heads of every unit below the top, back in time from the earliest current one.
    QHash<int, QDate> earliest;
    // At this point the list holds present and coming covers alone, as the history is added below.
    for (const Assignment &a : std::as_const(company.assignments))
        if (!earliest.contains(a.head) || a.from < earliest.value(a.head))
            earliest.insert(a.head, a.from);
    for (int h = 1; h < company.heads.size(); ++h) {
        if (company.heads[h].code > 100)
            continue;
        // The default is worked out before value() is called, so a number is drawn for each unit,
        // covered or not.
        planHistory(company, h, earliest.value(h, m_today.addDays(-company.random.between(0, 60))));
    }
}

// Writes the people, then all their contracts, active and inactive, and the personal bonus of the
// active ones. The units' codes are copied into each contract from the node's path.
void DemoBuilder::writePeople(CompanyState &company)
{
    DemoRandom &r = company.random;
    const short code = company.def->code;
    RowWriter &employees =
        writer(u"BI_EMPLE"_s, {u"COD_EMPR"_s, u"COD_EMPL"_s, u"NOM_EMPL"_s, u"APE_EMPL"_s, u"COD_INTE"_s,
                               u"TIP_DOCU"_s, u"SEX_EMPL"_s, u"NAC_IONA"_s, u"FEC_NACI"_s, u"EST_CIVI"_s});
    for (const Person &p : std::as_const(company.people))
        employees.insert({small(code), p.id, p.firstNames, p.surnames, p.internalCode, p.documentKind, p.sex,
                          p.nationality, date(p.birth), p.civilState});

    RowWriter &contracts =
        writer(u"NM_CONTR"_s,
               {u"COD_EMPR"_s, u"COD_EMPL"_s, u"NRO_CONT"_s, u"COD_CARG"_s, u"SUE_BASI"_s, u"IND_ACTI"_s,
                u"REG_SALA"_s, u"COD_GPRO"_s, u"COD_ESCA"_s, u"COD_CCOS"_s, u"COD_CENP"_s, u"COD_AREA"_s,
                u"COD_TNOM"_s, u"TIP_CONT"_s, u"TIP_SALA"_s, u"FOR_PAGO"_s, u"FEC_INGR"_s, u"COD_ARBO"_s,
                u"IDE_ARBO"_s, u"RMT_NIVE"_s, u"COD_NIV1"_s, u"COD_NIV2"_s, u"COD_NIV3"_s, u"COD_NIV4"_s,
                u"COD_NIV5"_s, u"COD_NIV6"_s, u"COD_NIV7"_s});
    RowWriter &contractVariables =
        writer(u"NM_DECON"_s, {u"COD_EMPR"_s, u"COD_EMPL"_s, u"NRO_CONT"_s, u"COD_VARI"_s, u"VAL_VARI"_s});
    for (const Contract &c : std::as_const(company.contracts)) {
        const Node &node = company.nodes[c.node];
        const int level = c.post->level.toInt();
        // Field posts go into payroll group 2, which writePayrollSettings() ties to the six-day
        // calendar; the others go into group 1.
        const bool field = c.post->fieldWork;
        contracts.insert({small(code),
                          company.people[c.person].id,
                          c.number,
                          c.post->code,
                          c.salary,
                          c.active ? u"A"_s : u"I"_s,
                          c.regime,
                          small(field ? 2 : 1),
                          small(level),
                          1000 + node.path[1],
                          1,
                          small(node.path[1]),
                          small(1),
                          c.positionKind == u"TE"_s ? u"FI"_s : u"IN"_s,
                          level >= 6 ? u"IN"_s : u"OR"_s,
                          r.percent(92) ? u"TR"_s : u"CH"_s,
                          date(c.hired),
                          small(treeCode),
                          treeKind,
                          node.id,
                          small(node.path[0]),
                          small(node.path[1]),
                          small(node.path[2]),
                          small(0),
                          small(0),
                          small(0),
                          small(0)});
        // People who have left keep their contract row but get no variable.
        if (!c.active)
            continue;
        // The personal bonus percentage: heads and advisers have one, some specialists an explicit 0.
        QString bonus;
        // Heads get 100, level 6 gets 50, and about three in ten of level 5 an explicit 0. The
        // others have no row at all, so both a missing value and a zero occur in the data.
        if (c.head)
            bonus = u"100"_s;
        else if (level == 6)
            bonus = u"50"_s;
        else if (level == 5 && r.percent(30))
            bonus = u"0"_s;
        if (!bonus.isEmpty())
            contractVariables.insert(
                {small(code), company.people[c.person].id, c.number, personalBonusVariable, bonus});
    }
}

// Writes the planned positions in three groups: head posts with their profiles, the positions of
// active employees, and some vacant ones. The last group still takes plan numbers, so
// writeSequences() has to run afterwards.
void DemoBuilder::writePositions(CompanyState &company)
{
    DemoRandom &r = company.random;
    const short code = company.def->code;
    RowWriter &positions =
        writer(u"AC_PLANT"_s,
               {u"COD_EMPR"_s, u"RMT_PLAN"_s, u"COD_EMPL"_s, u"COD_CARG"_s, u"COD_ESCA"_s, u"TIP_MANO"_s,
                u"TIP_CARG"_s, u"COD_CCOS"_s, u"COD_ARBO"_s, u"IDE_ARBO"_s, u"COD_NIV1"_s, u"COD_NIV2"_s,
                u"COD_NIV3"_s, u"COD_NIV4"_s, u"COD_NIV5"_s, u"COD_NIV6"_s, u"COD_NIV7"_s, u"FEC_RESO"_s,
                u"RMT_NIVE"_s, u"COD_RTEM"_s, u"FEC_INIT"_s, u"FEC_FINT"_s, u"OCU_CONV"_s, u"NUM_ROLE"_s,
                u"NIV_RESP"_s, u"COD_TIPO"_s, u"TIP_PLAN"_s, u"TIP_VINC"_s, u"NUM_RESO"_s, u"MOV_RTEM"_s,
                u"CAS_CONT"_s});
    auto vinculation = [](const QString &kind) {
        return kind == u"CA"_s ? u"C"_s : kind == u"LN"_s ? u"L"_s : kind == u"PR"_s ? u"P"_s : u"T"_s;
    };
    // Serves the three groups: a null holder makes the position vacant, and a null head makes it
    // an ordinary one without role or occupant.
    auto write = [&](int plan, const Contract *holder, const PostDef &post, const QString &kind,
                     int nodeIndex, const QDate &created, const HeadPost *head) {
        const Node &node = company.nodes[nodeIndex];
        const bool occupied = head && head->occupant >= 0;
        // The person's identification, or 0 when nobody acts; the column is not left NULL, unlike
        // the dates and the reason beside it. An occupant without an end date gives a NULL end as
        // well.
        const Variant occupant =
            occupied ? Variant(company.people[company.contracts[head->occupant].person].id) : Variant(0.0);
        // The cost centre is 1000 plus the second-level code: 1003 in and below unit 3, and 1000
        // for the top unit. writePeople() uses the same rule for contracts. The resolution number
        // takes the last four digits of the plan number, so plan 12345 gives 2345.
        positions.insert(
            {small(code),
             plan,
             holder ? Variant(company.people[holder->person].id) : null(),
             post.code,
             small(post.level.toInt()),
             u"D"_s,
             kind,
             1000 + node.path[1],
             small(treeCode),
             treeKind,
             small(node.path[0]),
             small(node.path[1]),
             small(node.path[2]),
             small(0),
             small(0),
             small(0),
             small(0),
             date(created),
             node.id,
             occupant,
             occupied ? date(head->occupantFrom) : null(),
             occupied ? date(head->occupantTo) : null(),
             u"N"_s,
             head ? Variant(head->def->role) : null(),
             post.level,
             small(1),
             kind == u"TE"_s ? u"T"_s : u"P"_s,
             vinculation(kind),
             QStringLiteral("RES-%1-%2").arg(created.year()).arg(plan % 10000, 4, 10, QLatin1Char('0')),
             occupied ? text(head->occupantReason) : null(),
             null()});
    };
    // Positions of the head posts, each with the profile of its role as the job catalogue describes it.
    RowWriter &positionFunctions = writer(u"AC_FUPLA"_s, {u"COD_EMPR"_s, u"RMT_PLAN"_s, u"NUM_ROLE"_s,
                                                          u"COD_FUNC"_s, u"DES_FUNC"_s, u"FEC_DESD"_s});
    RowWriter &positionMissions = writer(u"AC_MISPL"_s, {u"COD_EMPR"_s, u"RMT_PLAN"_s, u"LIT_TEXT"_s});
    RowWriter &positionRequirements =
        writer(u"AC_REPLA"_s,
               {u"COD_EMPR"_s, u"RMT_REPL"_s, u"RMT_PLAN"_s, u"COD_REQU"_s, u"COD_ESPE"_s, u"DET_ESPE"_s,
                u"TIP_APLI"_s, u"PUN_REQU"_s, u"PUN_OBTE"_s, u"TIP_REGI"_s, u"TIP_COMP"_s});
    RowWriter &positionProcesses =
        writer(u"AC_PLAPR"_s,
               {u"COD_EMPR"_s, u"RMT_RELA"_s, u"RMT_PLAN"_s, u"COD_PROC"_s, u"COD_SPRO"_s, u"COD_ACTI"_s,
                u"PUN_ESPE"_s, u"PUN_OBTE"_s, u"DIF_PUNT"_s, u"EVA_LUAD"_s, u"COD_GPRO"_s, u"COD_PRCS"_s});
    for (const HeadPost &head : std::as_const(company.heads)) {
        const Contract *holder = head.holder >= 0 ? &company.contracts[head.holder] : nullptr;
        write(head.plan, holder, head.def->post, u"LN"_s, head.node, head.created, &head);
        // Finds the role by its code. If the catalogue does not have it, the position is still
        // there but has no functions, mission or requirements.
        for (const RoleDef &role : DemoCatalog::roles()) {
            if (role.code != head.def->role)
                continue;
            for (int f = 0; f < role.functions.size(); ++f)
                positionFunctions.insert(
                    {small(code), head.plan, role.code, f + 1, role.functions[f], date(head.created)});
            positionMissions.insert({small(code), head.plan, role.mission});
            // The same numbers as in writeCatalogue(), so the position starts with the profile of
            // its role. Scores obtained are 0.
            const int level = role.level.toInt();
            positionRequirements.insert({small(code), 0, head.plan, 1, 100 + level, QString(), u"AC"_s,
                                         40.0 + level * 5, 0.0, u"F"_s, u"C"_s});
            positionRequirements.insert({small(code), 0, head.plan, 2, 200 + level, QString(), u"AC"_s,
                                         30.0 + level * 4, 0.0, u"E"_s, u"C"_s});
            positionRequirements.insert(
                {small(code), 0, head.plan, 3, 300, QString(), u"AC"_s, 20.0, 0.0, u"C"_s, u"C"_s});
            for (int p = 1; p <= 2; ++p)
                for (int a = 1; a <= 2; ++a)
                    positionProcesses.insert({small(code), 0, head.plan, level, p, a, 0.0, 0.0, 0.0,
                                              QString(), QString::number(level), QString::number(p)});
        }
    }
    // Plan numbers were given in buildPeople(). The creation date of these positions is the day
    // the employee was hired.
    for (const int c : std::as_const(company.regularActive)) {
        const Contract &contract = company.contracts[c];
        write(contract.plan, &contract, *contract.post, contract.positionKind, contract.node, contract.hired,
              nullptr);
    }
    // Vacant ordinary positions waiting to be filled.
    const int vacancies = std::max(2, int(company.regularActive.size() / 30));
    for (int v = 0; v < vacancies; ++v) {
        const PostDef *post = drawPost(company);
        const int plan = company.nextPlan++;
        write(plan, nullptr, *post, r.percent(70) ? u"CA"_s : u"PR"_s, drawNode(company),
              m_today.addDays(-r.between(30, 2000)), nullptr);
    }
}

// Writes the planned assignments and the tasks of open workflow cases, then as many extra closed
// records as the options ask for. It needs the designation numbers and the occupants' contracts,
// and it moves the assignment counter on.
void DemoBuilder::writeAssignments(CompanyState &company)
{
    const short code = company.def->code;
    RowWriter &assignments =
        writer(u"NM_EASIG"_s,
               {u"COD_EMPR"_s, u"CAS_CONT"_s, u"RMT_EASI"_s, u"COD_EMPL"_s, u"NRO_CONT"_s, u"COD_CARG"_s,
                u"COD_NIVE"_s, u"RMT_REGI"_s, u"TIP_REGI"_s, u"FEC_DESD"_s, u"FEC_HAST"_s, u"NRO_ACTO"_s,
                u"FEC_ACTO"_s, u"EST_REGI"_s, u"COD_EDES"_s, u"NRO_CDES"_s, u"COD_CDES"_s, u"TIP_JEDE"_s,
                u"COD_JEDE"_s, u"COD_ADES"_s, u"IDE_ADES"_s, u"RMT_NDES"_s, u"OBS_ERVA"_s, u"COD_NIV1"_s,
                u"COD_NIV2"_s, u"COD_NIV3"_s, u"COD_NIV4"_s, u"COD_NIV5"_s, u"COD_NIV6"_s, u"COD_NIV7"_s,
                u"RMT_ANTE"_s, u"JEF_ATUR"_s, u"FEC_DESP"_s, u"FEC_HASP"_s, u"FEC_TERM"_s, u"RMT_PROR"_s,
                u"CAR_JEFA"_s, u"SUE_EJEF"_s, u"SUE_RJEF"_s, u"SUE_VJEF"_s, u"CAR_PRIM"_s, u"SUE_EPRI"_s,
                u"SUE_RPRI"_s, u"SUE_VPRI"_s, u"CAR_NIVE"_s, u"CAR_GRAD"_s, u"GEN_PAGO"_s, u"FEC_INCR"_s,
                u"VAC_DEFI"_s, u"NUM_ROLE"_s, u"COD_MDEJ"_s, u"SEP_FUNC"_s});
    RowWriter &tasks = writer(u"WF_NTARE"_s, {u"CAS_CONT"_s, u"COD_FLUJ"_s, u"COD_PROC"_s, u"COD_EMPL"_s,
                                              u"OBS_ERVA"_s, u"COD_ESTA"_s, u"COD_EMPR"_s, u"EMP_REGI"_s});
    // A follow-up has a higher number than its base, so in this order the record named in RMT_ANTE
    // is already in the table.
    std::sort(company.assignments.begin(), company.assignments.end(),
              [](const Assignment &a, const Assignment &b) { return a.number < b.number; });
    // Writes a record from what it refers to without storing it, which lets the long history below
    // go through without filling the list.
    auto writeOne = [&](const Assignment &a) {
        const Contract &contract = company.contracts[a.contract];
        const HeadPost &head = company.heads[a.head];
        const HeadPostDef &def = *head.def;
        const Node &node = company.nodes[head.node];
        // Set only for a cover that replaces a titular; otherwise the designation number and the
        // titular's columns are NULL.
        const Contract *titular =
            a.designated && head.holder >= 0 ? &company.contracts[head.holder] : nullptr;
        // The pay of the head post by the employee's salary regime, as the head-post rule fills it.
        const double related =
            contract.regime == u"A"_s ? def.post.salary : secondTableSalary(def.post.salary);
        const Variant bonusSalary = def.bonus ? Variant(related) : null();
        // 25 percent of a head-post pay of 4,000,000 is 1,000,000. A head post without bonus has
        // NULL here, not 0.
        const Variant bonus =
            def.bonus ? Variant(roundHalfEven(company.bonusPercent * related / 100.0)) : null();
        // Passes the record's own stamp in place of the shared one. The difference in pay is cut
        // off at 0: somebody who earns 5,000,000 and covers a post of 4,000,000 loses nothing.
        assignments.insert(a.audit, {small(code),
                                     a.workflowCase ? Variant(a.workflowCase) : null(),
                                     a.number,
                                     company.people[contract.person].id,
                                     contract.number,
                                     contract.post->code,
                                     contract.post->level,
                                     titular ? Variant(head.designation) : null(),
                                     QString(a.kind),
                                     date(a.from),
                                     date(a.to),
                                     text(a.actNumber),
                                     date(a.actDate),
                                     QString(a.state),
                                     titular ? Variant(company.people[titular->person].id) : null(),
                                     titular ? Variant(titular->number) : null(),
                                     def.post.code,
                                     designationKind,
                                     small(head.code),
                                     small(treeCode),
                                     treeKind,
                                     node.id,
                                     text(a.remark),
                                     small(node.path[0]),
                                     small(node.path[1]),
                                     small(node.path[2]),
                                     small(0),
                                     small(0),
                                     small(0),
                                     small(0),
                                     a.previous ? Variant(a.previous) : null(),
                                     null(),
                                     date(a.extensionFrom),
                                     date(a.extensionTo),
                                     date(a.termination),
                                     a.extension ? Variant(a.extension) : null(),
                                     def.post.code,
                                     contract.salary,
                                     related,
                                     std::max(0.0, related - contract.salary),
                                     def.bonus ? Variant(def.post.code) : null(),
                                     contract.salary,
                                     bonusSalary,
                                     bonus,
                                     def.post.level,
                                     def.grade,
                                     u"N"_s,
                                     null(),
                                     flag(a.definitiveVacancy),
                                     def.role,
                                     text(a.reason),
                                     flag(a.separateFunctions)});
        // The task stands at process 2 in state 1, in progress. It names the employee of the
        // assignment both as subject and as the one who registered it.
        if (a.workflowCase)
            tasks.insert({a.workflowCase, flowCode, 2, company.people[contract.person].id,
                          u"Solicitud de encargo en revisión por Talento Humano"_s, 1, small(code),
                          company.people[contract.person].id});
    };
    for (const Assignment &a : std::as_const(company.assignments))
        writeOne(a);

    // A long history, when asked for: earlier covers of the same head posts by the same people, all
    // closed (terminated, some cancelled) long before the current ones, so they change nothing that a
    // clerk sees today but weigh on every query of the table. They are made and written one at a time.
    const QList<CompanyDef> &all = DemoCatalog::companies();
    // Counts in 64 bits so that the product cannot overflow. As with the employees, the last
    // company takes what rounding leaves over.
    qint64 target = qint64(m_options.assignments) * company.def->employeeShare / 100;
    if (company.def == &all.constLast()) {
        qint64 others = 0;
        for (const CompanyDef &other : all)
            if (&other != company.def)
                others += qint64(m_options.assignments) * other.employeeShare / 100;
        target = m_options.assignments - others;
    }
    const qsizetype templates = company.assignments.size();
    DemoRandom &r = company.random;
    // Starts at the number already planned, so the target is a total: with 1,000 wanted and 120
    // planned, 880 are added. A target below the plan adds none, and an empty plan is ruled out
    // because k % templates would divide by zero.
    for (qint64 k = templates; k < target && templates > 0; ++k) {
        Assignment a = company.assignments[static_cast<qsizetype>(k % templates)];
        a.number = company.nextAssignment++;
        a.kind = u'N';
        a.state = r.percent(10) ? u'C' : u'T';
        // Starts between 800 and 20,799 days back and ends at most 60 days later, so none reaches
        // into the last two years. After 20,000 records the days repeat.
        a.from = m_today.addDays(-800 - (k % 20000));
        a.to = a.from.addDays(r.between(10, 60));
        // The template may be an extension or a termination. Clearing these fields, the links and
        // the case number turns the copy into a plain base record that produces no task.
        a.extensionFrom = a.extensionTo = a.termination = QDate();
        a.previous = 0;
        a.extension = 0;
        a.designated = false;
        a.workflowCase = 0;
        a.actDate = a.from.addDays(-3);
        a.actNumber =
            QStringLiteral("RES-%1-%2").arg(a.actDate.year()).arg(k % 10000, 4, 10, QLatin1Char('0'));
        writeOne(a);
    }
}

// Used by the planning for titulars and by writeAbsences() for the others. The contract is an
// index; the period includes both dates.
void DemoBuilder::writeAbsence(CompanyState &company, int contract, const QDate &from, const QDate &to,
                               const QString &absence)
{
    const Contract &c = company.contracts[contract];
    writer(u"NM_DIASN"_s,
           {u"COD_EMPR"_s, u"COD_EMPL"_s, u"NRO_CONT"_s, u"FEC_DESD"_s, u"FEC_HAST"_s, u"COD_CONC"_s})
        .insert(
            {small(company.def->code), company.people[c.person].id, c.number, date(from), date(to), absence});
}

void DemoBuilder::writeAbsences(CompanyState &company)
{
    // Ordinary absences of people who are not acting as heads: vacations, sick leave and the like.
    DemoRandom &r = company.random;
    const QList<CodeName> &concepts = DemoCatalog::absenceConcepts();
    // One weight per absence concept, in the catalogue's order and adding up to 100, so that list
    // needs at least seven entries.
    const int weights[] = {50, 25, 4, 3, 6, 7, 5};
    for (const int c : std::as_const(company.regularActive)) {
        // Somebody who acts as head at some time, even in the past, is left out altogether, so an
        // absence cannot collide with a cover.
        if (company.busy.contains(c) || !r.percent(10))
            continue;
        QDate from = m_today.addDays(-r.between(0, 400));
        const int count = r.percent(30) ? 2 : 1;
        for (int i = 0; i < count; ++i) {
            const int absence = r.weighted(weights);
            // The first concept lasts 15 days with both ends counted, the others between 1 and 10.
            const QDate to = from.addDays(absence == 0 ? 14 : r.between(0, 9));
            writeAbsence(company, c, from, to, concepts[absence].code);
            // Leaves at least 15 days between two absences of a person. The second may lie in the
            // future.
            from = to.addDays(r.between(15, 120));
        }
    }
}

void DemoBuilder::writePayrollSettings(CompanyState &company)
{
    const short code = company.def->code;
    RowWriter &companyVariables = writer(u"NM_VARIG"_s, {u"COD_EMPR"_s, u"COD_VARI"_s, u"VAL_VARI"_s});
    // The number becomes text without decimals: 25 is stored as "25".
    companyVariables.insert({small(code), bonusVariable, QString::number(company.bonusPercent)});
    companyVariables.insert({small(code), directiveVariable, directiveLevel});
    // The first company pays both the head-post difference and the bonus; the second only the difference.
    writer(u"NM_PACAR"_s, {u"COD_EMPR"_s, u"COD_CO03"_s, u"COD_CO04"_s})
        .insert({small(code), u"1105"_s, code == 1 ? Variant(u"1110"_s) : null()});
    // The group numbers are those writePeople() puts into the contracts. Both groups exist in each
    // company, even where nobody works in the field.
    RowWriter &groups = writer(u"NM_GPROT"_s, {u"COD_EMPR"_s, u"COD_GPRO"_s, u"CAL_NORM"_s});
    groups.insert({small(code), small(1), small(workdayCalendar)});
    groups.insert({small(code), small(2), small(sixDayCalendar)});
    // Reasons for starting and for ending an assignment share the table and are told apart by "I"
    // and "T", so a code may occur in both lists.
    RowWriter &reasons = writer(u"NM_MDEJA"_s, {u"COD_EMPR"_s, u"TIP_MDEJ"_s, u"COD_MDEJ"_s, u"NOM_MDEJ"_s});
    for (const CodeName &reason : DemoCatalog::reasons())
        reasons.insert({small(code), u"I"_s, reason.code, reason.name});
    for (const CodeName &reason : DemoCatalog::endReasons())
        reasons.insert({small(code), u"T"_s, reason.code, reason.name});
    // Heads restricted to the user's own levels, and the location permission, in the first company only.
    writer(u"QV_PARAM"_s, {u"COD_EMPR"_s, u"COD_PARA"_s, u"VAL_PARA"_s})
        .insert({small(code), flagParameter, code == 1 ? u"S"_s : u"N"_s});
}

// Writes one row per day for two calendars over the current and the next year. For 2025 and 2026
// that is 2 * 730 = 1,460 rows per company.
void DemoBuilder::writeCalendars(CompanyState &company)
{
    const short code = company.def->code;
    RowWriter &calendarDays =
        writer(u"GN_CALEN"_s, {u"COD_EMPR"_s, u"COD_TIPC"_s, u"INI_TIPC"_s, u"FEC_CALE"_s, u"TIP_DIAS"_s});
    for (const int calendar : {workdayCalendar, sixDayCalendar}) {
        for (int year = m_today.year(); year <= m_today.year() + 1; ++year) {
            const QSet<qint64> feasts = holidays(year);
            for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1)) {
                const int weekday = day.dayOfWeek(); // 1 Monday … 7 Sunday
                // Sunday is a day of rest in both calendars, Saturday only in the one from Monday
                // to Friday.
                const bool rest = weekday == 7 || (weekday == 6 && calendar == workdayCalendar);
                // The holiday is tested first: Christmas on a Sunday is "F", not "D".
                const QString kind = feasts.contains(dayNumber(day)) ? holiday : rest ? restDay : workingDay;
                calendarDays.insert({small(code), small(calendar), calendarKind, date(day), kind});
            }
        }
    }
}

void DemoBuilder::writeUsers()
{
    // DEMO works in both companies with every right; DIGITA keys in assignments; AUDITOR reviews them.
    // Their employees are people of the first company: the head of the human resources area, a clerk of
    // the payroll division and an internal auditor, when the organisation has them.
    CompanyState &first = m_companies[0];
    // Returns the identification of the first active contract that fits, or of the first active
    // one if none does, or 0 without any. Small organisations may therefore have two users with
    // the same employee.
    auto findContract = [&](auto predicate) -> double {
        for (const Contract &c : std::as_const(first.contracts))
            if (c.active && predicate(c))
                return first.people[c.person].id;
        for (const Contract &c : std::as_const(first.contracts))
            if (c.active)
                return first.people[c.person].id;
        return 0;
    };
    auto unitName = [&](const Contract &c) { return first.nodes[c.node].unit->name; };
    // The units are found by a word in their name. Renaming them in the catalogue does not fail
    // here; the user merely falls back to the first active employee.
    const double demo =
        findContract([&](const Contract &c) { return c.head && unitName(c).contains(u"Talento"_s); });
    const double digita =
        findContract([&](const Contract &c) { return !c.head && unitName(c).contains(u"Nómina"_s); });
    const double auditor =
        findContract([&](const Contract &c) { return !c.head && unitName(c).contains(u"Auditoría"_s); });

    struct User
    {
        QString code;
        QString name;
        double employee;
        QString type;
        QString letters;
        // Company codes, which must be those of the catalogue.
        QList<short> companies;
        QString mailbox;
    };
    const QList<User> users = {
        {u"DEMO"_s,
         u"Usuario de Demostración"_s,
         demo,
         u"C"_s,
         u"SSSSSSSSS"_s,
         {1, 2},
         u"demo@ispv.example"_s},
        {u"DIGITA"_s,
         u"Digitador de Nómina"_s,
         digita,
         u"D"_s,
         u"SSSSSNNNN"_s,
         {1},
         u"digita@ispv.example"_s},
        {u"AUDITOR"_s, u"Auditor Interno"_s, auditor, u"A"_s, QString(), {1}, u"auditor@ispv.example"_s},
    };
    RowWriter &userRows = writer(u"GN_USUAR"_s, {u"COD_USUA"_s, u"NOM_USUA"_s, u"COD_EMPL"_s, u"EST_USUA"_s,
                                                 u"TIP_USUA"_s, u"PER_USUA"_s, u"USU_MBOX"_s, u"HAS_CLAV"_s});
    RowWriter &userCompanies = writer(u"GN_UEMPR"_s, {u"COD_USUA"_s, u"COD_EMPR"_s});
    // Every demo user may open the assignment screen and the programs its field captions lead to.
    RowWriter &userPrograms = writer(u"GN_UPROG"_s, {u"COD_USUA"_s, u"COD_PROG"_s});
    for (const User &user : users) {
        // Matched by user name with the list in seedDemo(). The two lists have to be changed
        // together, or the new user is stored with an empty hash.
        QString hash;
        for (const auto &[name, hashed] : m_userHashes)
            if (name == user.code)
                hash = hashed;
        userRows.insert({user.code, user.name, user.employee ? Variant(user.employee) : null(), u"A"_s,
                         user.type, text(user.letters), user.mailbox, hash});
        for (const short company : user.companies)
            userCompanies.insert({user.code, small(company)});
        for (const CodeName &program : DemoCatalog::programs())
            userPrograms.insert({user.code, program.code});
    }
}

// Runs last, because the planning, the long history and the vacant positions all move the
// counters.
void DemoBuilder::writeSequences()
{
    // The last numbers handed out, so the server's sequences continue after the demo's rows.
    RowWriter &sequenceRows =
        writer(u"GN_CORMT"_s, {u"COD_EMPR"_s, u"NOM_TABL"_s, u"NOM_CAMP"_s, u"NUM_ULTI"_s});
    for (const CompanyState &company : std::as_const(m_companies)) {
        const short code = company.def->code;
        // A counter at 121 gives 120 as the last number used. Nodes and posts have no counter, so
        // their number is taken from the size of the list. Tables for which nothing is generated
        // start at 0.
        const QList<std::tuple<QString, QString, int>> sequences = {
            {u"NM_EASIG"_s, u"RMT_EASI"_s, company.nextAssignment - 1},
            {u"NM_HEASI"_s, u"RMT_EASI"_s, 0},
            {u"NM_PDJEF"_s, u"RMT_REGI"_s, company.nextDesignation - 1},
            {u"AC_PLANT"_s, u"RMT_PLAN"_s, company.nextPlan - 1},
            {u"GN_ANIVE"_s, u"RMT_ANIV"_s, int(company.nodes.size())},
            {u"BI_CARGO"_s, u"RMT_CARG"_s, int(company.postSequence.size())},
            {u"BI_RTEMP"_s, u"RMT_RTEM"_s, 0},
            {u"AC_MCOFU"_s, u"RMT_COFU"_s, 0},
        };
        for (const auto &[table, column, last] : sequences)
            sequenceRows.insert({small(code), table, column, last});
    }
    // Stored under company 0 since the case numbers run across the companies.
    sequenceRows.insert({small(0), u"WF_NTARE"_s, u"CAS_CONT"_s, m_nextCase - 1});
}

} // namespace

// Makes the whole demo or reports why not. The checks come first, so a wrong count, a database
// without tables or one that already has companies ends in an exception before anything is hashed
// or written.
DemoSummary seedDemo(DbConnection &connection, const DemoOptions &options)
{
    if (options.employees < DemoOptions::minimumEmployees ||
        options.employees > DemoOptions::maximumEmployees)
        throw Exception(QStringLiteral("El número de empleados de la demostración debe estar entre %1 y %2")
                            .arg(DemoOptions::minimumEmployees)
                            .arg(DemoOptions::maximumEmployees));
    // A given day makes ages, periods and stamps repeatable; without one they depend on the day of
    // the run.
    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();

    // This one table stands for the whole schema: if it is missing, the migrations have not run.
    if (!connection.readCatalog().table(QStringLiteral("GN_EMPRE")))
        throw Exception(QStringLiteral("La base de datos no tiene las tablas del sistema; créela con sus "
                                       "migraciones antes de cargar la demostración"));
    const Variant companies = connection.scalar(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE"));
    if (companies.toInt64() > 0)
        throw Exception(
            QStringLiteral("La base de datos ya tiene empresas; la demostración se crea en una base vacía"));

    // The same codes that writeUsers() gives its users and looks up in the hashes.
    const QStringList users = {QStringLiteral("DEMO"), QStringLiteral("DIGITA"), QStringLiteral("AUDITOR")};
    const DemoCredentials credentials = DemoCredentials::resolve(options.credential, users);
    // Hashed before the write transaction starts, so the database is not locked while argon2id works.
    QList<QPair<QString, QString>> hashes;
    for (const DemoCredential &entry : credentials.entries())
        hashes.append({entry.user, Credentials::hash(entry.credential, options.strength)});

    Transaction transaction(connection, TransactionKind::Write);
    DemoBuilder builder(connection, options, today, hashes);
    DemoSummary summary = builder.build();
    summary.credentialsGenerated = credentials.generated();
    if (credentials.generated()) {
        summary.credentialFile =
            options.credentialFile.isEmpty() ? DemoCredentials::defaultFilePath() : options.credentialFile;
        // Before the commit, so a file that cannot be written stops the load: users with a
        // generated credential that nobody can read do not get committed. With a given credential
        // no file is written and credentialFile stays empty.
        credentials.writeFile(summary.credentialFile);
    }
    try {
        transaction.commit();
    } catch (...) {
        // Credentials of users that were never stored would only mislead.
        if (!summary.credentialFile.isEmpty())
            QFile::remove(summary.credentialFile);
        // The caller still sees the original error from the commit.
        throw;
    }
    return summary;
}

// Borrows a connection for the duration of the load; the lease is held until the summary is
// returned.
DemoSummary seedDemo(Database &database, const DemoOptions &options)
{
    Database::Lease connection = database.acquire();
    return seedDemo(*connection, options);
}

} // namespace quorva::appserver::demo
