#pragma once

#include "framework/UGNDLG.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <functional>

namespace quorva {

class ClientDataSet;
class DataSet;

// The query work of the query-by-example button: it reads the SELECT text and the fields of a client
// dataset, offers the fields to the dialog, and rewrites and reopens the dataset with the user's
// criteria, the company filter and, for extra contract or employee filters and status indicators, joins
// with NM_CONTR and BI_EMPLE. The button (a speed button) calls Click with the dialog; the master form
// and the lookup dialog call Qquery directly to reopen their dataset with a fixed condition.
//
// Every rewrite starts from FSQLOrig, the command text the dataset had when it was initialised, so
// criteria never accumulate. Criteria, indicator and extra filters stay here between clicks.
//
// Owners set FCodEmpr (empty or "0": no company filter) and Tag (not 0: the SELECT text already has a
// WHERE). Only client datasets are rewritten: any other dataset is closed by Qquery and reopened
// unchanged by QqueryJoin.
//
// Failure: when the rewritten statement cannot be opened (the server refuses it, a criterion is not valid
// SQL), FMensajeError becomes the error text, CR, "Criterio de Busqueda :", CR and the statement, and an
// Exception with that text is raised; the dataset gets its previous statement back and, when it was open,
// is opened again with it, so the user still sees what was shown before.
class QbeQueryRewriter
{
public:
    QbeQueryRewriter() = default;
    virtual ~QbeQueryRewriter() = default;

    // --- properties
    DataSet *Dataset = nullptr;
    bool PermiteFiltro = false; // show the "Consultas" page of the dialog
    QString FormatoFecha;       // date format handed to the dialog
    bool Refrescar = false;     // analyse before every rewrite; offer COD_EMPR as well
    bool Restingir = false;     // criteria are mandatory in the dialog
    bool PregTodo = false;      // handed to the dialog, which asks before querying everything anyway
    bool SQLUpperCase = false;  // not used here; windows read it for their own SQL
    std::function<void()> OnSetupParametros; // after the command text is set, before the criteria
    int Tag = 0;                             // not 0: the dataset's own SELECT text has a WHERE clause
    QString FCodEmpr;                        // company code as text

    // Field names never offered, compared without regard to case.
    const QStringList &ExcluirCampos() const { return m_excluirCampos; }
    void setExcluirCampos(const QStringList &names) { m_excluirCampos = names; }

    // --- operations
    // Empties the entries, stores Auditor (offer the audit columns), analyses the SELECT text unless
    // Refrescar, and keeps the command text as the base of every rewrite.
    void Inicializar(bool Auditor);
    // The query by example itself, after the button's own click handler: initialises when not yet done,
    // builds the field list, shows `dialog`, and on acceptance rewrites and reopens. True when the user
    // accepted.
    bool Click(const QbeDialog &dialog);
    // Rewrites with the company filter, appends pStConsulta and reopens.
    void Qquery(const QString &pStConsulta);
    // Rewrites with the joins the extra filters and indicators need, appends pStConsulta and reopens.
    void QqueryJoin(const QString &pStConsulta);

    // Reads the FROM clause and, when it lists several tables, the select list of `selectText`.
    void analyseSelect(const QString &selectText);
    // The entries offered to the dialog, from the dataset's fields; keeps the criteria of the entries
    // offered before.
    void buildFieldList();

    // --- state
    QString FSQLOrig;      // the command text every rewrite starts from
    QString GStTabEmpr;    // the first table of the FROM clause, or its alias
    bool FExJoin = false;  // the FROM clause lists several tables
    bool FExAlias = false; // the first table has an alias
    QStringList FCampos;   // select-list items, one per field (only with FExJoin)
    bool FBoNmContr = false;
    bool FBoBiEmple = false;
    QList<TArCampos> gArCampos;
    int gSiCantCampos() const { return int(gArCampos.size()); }
    bool FAuditor = false;
    bool FInicializo = false;
    QbeExtraFilters filtros; // indicator, extra-filter flags and the 28 texts
    QString FStTabla;
    QString FMensajeError;

private:
    bool hasCompany() const;
    QString codEmpr() const;
    bool entriesMention(const QString &column) const;
    // Opens the rewritten statement; on failure restores `before` and raises the query error.
    struct Before
    {
        QString commandText;
        bool active = false;
    };
    Before closeDataset();
    void openRewritten(ClientDataSet &cds, const Before &before);

    QStringList m_excluirCampos;
};

// The condition an extra contract or employee filter adds for `table`.`column` (" AND (…)"), or nothing
// for an empty text. Text-coded columns compare with LIKE on upper-cased text against the quoted text;
// a text that does not start with a digit carries its own operator and is embedded as typed; a date
// column compares with a quoted date; any other column with the number as typed.
QString qbeExtraFilterCondition(const QString &table, const QString &column, const QString &text);

// The query-by-example button of every data window: a flat 28 x 28 speed button with the "QBE" glyph.
// A click runs the owner's click handler (OnClick) first, then the query by example on Dataset: the
// dialog (TQQBE, owned by the button's window, whose class names the folder of saved queries), and on
// acceptance the rewriting and reopening of the dataset. An error of the rewritten statement is shown to
// the clerk through the dialogs service; the dataset keeps what it showed.
class TQSDBQbe : public QToolButton, public QbeQueryRewriter
{
    Q_OBJECT
    // The published properties, so that a window may set them by name as it sets any component's.
    Q_PROPERTY(bool PermiteFiltro MEMBER PermiteFiltro)
    Q_PROPERTY(QString FormatoFecha MEMBER FormatoFecha)
    Q_PROPERTY(bool Refrescar MEMBER Refrescar)
    Q_PROPERTY(bool Restingir MEMBER Restingir)
    Q_PROPERTY(bool PregTodo MEMBER PregTodo)
    Q_PROPERTY(bool SQLUpperCase MEMBER SQLUpperCase)
    Q_PROPERTY(int Tag MEMBER Tag)

public:
    explicit TQSDBQbe(QWidget *parent = nullptr);

signals:
    // The owner's click handler: runs before the dialog opens, so it may still set FCodEmpr, Tag or the
    // dataset's parameters.
    void OnClick();

private:
    void runQuery();
};

} // namespace quorva
