#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace quorva {

// The query-by-example builder: the field entries it offers, the extra filters of its "Consultas" page,
// the call the query button makes, and the SQL it writes from the criteria grid (AsignarSQL). Nothing
// here needs a window: the dialog fills these structures from its grids, and tests fill them directly.

// One field offered to query by example.
struct TArCampos
{
    QString lStNombCampo; // column reference used in SQL: plain, alias- or table-qualified, or an expression
    QString lStDescCampo; // label shown in the grid
    QString lStTipoCampo; // "S" text, "D" date or date-time, "M" long text, "I" anything else
    QString lStValoCampo; // criterion last accepted for this field
};

// A row of an extra filter grid: its label and the column it filters (of NM_CONTR or BI_EMPLE).
struct QbeFilterRow
{
    const char *label; // UTF-8
    const char *column;
};
inline constexpr int kQbeContractRows = 20;
inline constexpr int kQbeEmployeeRows = 8;
extern const std::array<QbeFilterRow, kQbeContractRows> kQbeContractFilterRows;
extern const std::array<QbeFilterRow, kQbeEmployeeRows> kQbeEmployeeFilterRows;

// Status indicator letters, in the order the check boxes list them and the contract filter tests them:
// Activos, Inactivos, Pensionados, Jubilados, Beneficiarios.
inline constexpr char kQbeIndicatorLetters[] = "AIPJB";
inline constexpr int kQbeIndicatorMaxLength = 255; // the indicator is a short string

// What the "Consultas" page adds to a query: extra contract and employee filters and status indicators.
// The query button keeps them between uses; the dialog shows and edits them.
struct QbeExtraFilters
{
    bool gBoFiltroAdicionalContr = false;
    bool gBoFiltroAdicionalEmple = false;
    std::array<QString, kQbeContractRows> contr; // gStCodCarg … gStFecCont, grid rows 1 to 20
    std::array<QString, kQbeEmployeeRows> emple; // gStNomEmpl … gStEstCivi, grid rows 1 to 8
    QString gStValorIndicador;                   // checked indicator letters, at most 255 characters

    // Some contract (employee) text holds more than blanks.
    bool hasContractText() const;
    bool hasEmployeeText() const;
};

// The arguments of FboGn_LlamarQBE, the one entry the query button uses. In: the FROM flags, whether the
// "Consultas" page may show, the table reference, whether the fragment opens its own WHERE, the
// mandatory-criteria and ask-all flags and the date format. In and out: the extra filters and the field
// entries (the dialog writes each accepted criterion back). Out: the fragment, appended to `sql`.
struct QbeDialogCall
{
    bool nmContr = false; // the dataset's FROM already lists NM_CONTR
    bool biEmple = false; // ... BI_EMPLE
    bool permiteFiltros = false;
    QString tabla;
    QbeExtraFilters filtros;
    QList<TArCampos> campos;
    bool clauswhere = true;
    bool restringir = false;
    bool pregTodo = false;
    QString formatoFecha;
    QString sql;
};
// Shows the dialog for one query; true when the user accepted. The query button gets one from its owner
// (the window that creates the modal dialog).
using QbeDialog = std::function<bool(QbeDialogCall &)>;

// One row of the criteria grid as AsignarSQL reads it: column 1 (criterion as typed), column 2 (type
// letter) and column 3 (column reference).
struct QbeCriteriaRow
{
    QString criterion;
    QString type;
    QString reference;
};

// The dialog state AsignarSQL reads besides the entries.
struct QbeSqlInput
{
    QList<QbeCriteriaRow> rows; // grid rows 1, 2, … (row n belongs to entry n-1)
    QStringList order;          // order list entries: a column reference and " - ASC" or " - DESC"
    QString tabla;              // gStTabla, the prefix of unqualified references
    QString formatoSesion;      // the date placeholder shown in an empty date criterion
    QChar dateSeparator;        // null: the process-wide date separator at the time of the call
};

// The dialog's gStTabla for the table reference the button hands over: the reference and a point when
// some entry names COD_EMPL (the rows are about employees, whose columns the joins of the extra filters
// repeat), nothing for a reference that lists several tables or for other rows. With the "Consultas" page
// permitted the point goes again; AsignarSQL adds it back either way.
QString qbeTabla(const QString &tabla, const QList<TArCampos> &entries, bool permiteFiltros);

// The grid rows the dialog shows for the entries: the criterion last accepted, or the placeholder for a
// date entry without one.
QList<QbeCriteriaRow> qbeGridRows(const QList<TArCampos> &entries, const QString &formatoSesion);

// Builds the WHERE conditions and ORDER BY list of a query from the criteria of rows 1 to CantCampos and
// the order list, and stores each row's criterion, as typed, in its entry's lStValoCampo.
//
// Per type, a criterion is either SQL syntax typed by the user (an operator first, the EXPR( … ) form,
// the NULL forms, a date range) and embedded as typed, or a value: text compared with LIKE on upper-cased
// text, long text with LIKE, a bare date with " = ". Values are always quoted literals with every quote
// doubled, so a value can never close its quote; what embedded syntax may do is the server's statement
// guard's decision (one read-only statement per fetch). The result is empty when nothing applies.
QString AsignarSQL(QList<TArCampos> &nombres1, bool clauswhere, int CantCampos, const QbeSqlInput &grid);

// ---- saved queries
//
// One profile file per query, "<name>.qqb", in the folder of the window that owns the query button
// ($QUORVA_HOME/Consultas/<owner class name>): section [SQL] holds one key per column reference with its
// criterion, section [ORDER] the order entries under "0", "1", … The files keep the profile-file
// semantics of IniFile, so a file written on either system reads back the same.
//
// Query names become file names: a name that is empty or blank, or that holds a path separator or a
// character the file systems refuse, or is "." or "..", raises Exception "Nombre de consulta no válido:
// <name>" before any file is touched, so no name reaches outside the folder.

QString qbeQueriesFolder(const QString &ownerClassName);
// The saved queries of `folder` (file names without ".qqb"), sorted by name; none for a missing folder.
QStringList SetupConsultas(const QString &folder);
// "SQL" and the number in three digits at least: SQL001, SQL012.
QString qbeNewQueryName(int number);
// Writes the criteria of the rows that have one (trimmed; line breaks become blanks) under [SQL]; keys of
// other rows already in the file stay. The folder is created when missing.
void GuardarExpresion(const QString &folder, const QString &pStFileName, const QList<QbeCriteriaRow> &rows);
// Writes the order entries under [ORDER] by position.
void GuardarOrdenamiento(const QString &folder, const QString &pStFileName, const QStringList &order);
// Loads a saved query: each row's criterion becomes the stored one (empty without a key), and the order
// entries are returned in file order. A date criterion that is still a placeholder in another format
// (a separator next to Y, M or D) is replaced, in the file too, by the current format. A missing file
// gives empty criteria and no order.
QStringList VisualizaConsulta(const QString &folder, const QString &pStFileName, QList<QbeCriteriaRow> &rows,
                              const QString &formatoFecha, QChar dateSeparator = QChar());
// Deletes the query's file; false when there was none to delete or it could not be deleted.
bool BorraConsulta(const QString &folder, const QString &pStFileName);
// Renames a saved query to the trimmed new name; raises Exception when the file system refuses (a name
// in use, a missing file) or the new name is not valid.
void qbeRenameQuery(const QString &folder, const QString &oldName, const QString &newName);

} // namespace quorva
