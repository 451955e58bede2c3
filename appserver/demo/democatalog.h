#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quorva::appserver::demo {

// The fixed texts and shapes of the demo organisation: the two companies, their designation trees, the
// post catalogue, the roles and their job profiles, reasons, absence concepts and names. Everything
// drawn at random is drawn from these lists; the lists themselves never change with the seed.

enum class HeadKind {
    Director,
    Manager,
    DeputyDirector,
    OfficeHead,
    DivisionHead,
    RegionalDirector,
    Coordinator
};

// One unit of a designation tree, listed depth first: a unit of level n belongs to the nearest unit of
// level n - 1 above it in the list.
struct UnitDef
{
    int level = 1; // 1 to 3
    QString name;
    QString headTitle; // name of the unit's head post
    HeadKind kind = HeadKind::Director;
};

struct CompanyDef
{
    short code = 0;
    QString initials; // INI_EMPR
    QString name;     // NOM_EMPR
    double taxNumber = 0;
    QString monogram;        // letters drawn on the logo
    unsigned background = 0; // logo colours, 0xRRGGBB
    unsigned foreground = 0;
    int employeeShare = 0;  // percent of the employees that work here
    bool fieldWork = false; // also employs field crews (second payroll group, six-day calendar)
    QString mailDomain;
    QList<UnitDef> units;
};

struct PostDef
{
    QString code; // COD_CARG
    QString name;
    QString level;          // COD_NIVE, numeric text
    double salary = 0;      // SUE_BASI of the first salary table
    int weight = 0;         // how often the post is held, relative to the others of its list
    bool fieldWork = false; // only in companies with field crews
};

struct HeadPostDef
{
    HeadKind kind;
    PostDef post;       // the post the head post corresponds to (CAR_JEFA)
    QString grade;      // CAR_GRAD
    QString role;       // role post code of its plan position
    bool bonus = false; // pays the management bonus (CAR_PRIM is the same post)
};

struct RoleDef
{
    QString code;
    QString name;
    QString level;
    bool current = true; // ACT_ROLL: offered for new assignments
    QString mission;
    QStringList functions;
};

struct CodeName
{
    QString code;
    QString name;
};

struct DemoCatalog
{
    static const QList<CompanyDef> &companies();
    static const QList<PostDef> &posts();         // ordinary posts
    static const QList<HeadPostDef> &headPosts(); // one per head kind
    static const HeadPostDef &headPost(HeadKind kind);
    static const QList<RoleDef> &roles();
    static const QList<CodeName> &levels();          // AC_NIVEL: "01" … "07"
    static const QList<CodeName> &positionKinds();   // AC_TIPCA: code and whether it is a career kind
    static const QList<CodeName> &reasons();         // NM_MDEJA of kind "I"
    static const QList<CodeName> &endReasons();      // NM_MDEJA of kind "T"
    static const QList<CodeName> &absenceConcepts(); // NM_DIASN.COD_CONC
    static const QStringList &femaleNames();
    static const QStringList &maleNames();
    static const QStringList &surnames();
    static const QList<CodeName> &programs(); // GN_PROGR: program code and help file
};

} // namespace quorva::appserver::demo
