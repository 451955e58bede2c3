#pragma once

#include "framework/UGNDLG.h"

#include <QDialog>
#include <QStyledItemDelegate>
#include <QTableWidget>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace quorva {

class TQsCmbCodigo;
class TQsFecha;

// A grid of texts whose criterion column is edited in place, like the string grids of the suite: the
// cell takes every keystroke at once (so whatever reads the grid, the Enter that accepts the window
// included, sees what the clerk typed), and text put into the cell from outside (an operator, a date)
// shows in the open editor with the caret at the end. Only cells whose item is editable open an editor,
// and they open it as soon as they become current.
class QbeStringGrid : public QTableWidget
{
    Q_OBJECT

public:
    explicit QbeStringGrid(QWidget *parent = nullptr);

    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text, bool editable = false);
    // The popup menu of the grid and of its in-place editor.
    void setPopupMenu(QMenu *menu) { m_popup = menu; }
    // The open in-place editor, or nullptr.
    QLineEdit *editor() const;
    // Opens the editor on the current cell when it is editable.
    void showEditor();
    // Changes the current cell without opening an editor (which would take the focus).
    void setCurrentCellQuietly(int row, int column);

signals:
    // A double click on a cell or on the in-place editor.
    void cellDoubleClicked2(int row, int column);

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class QbeCellDelegate;
    void editorCreated(QLineEdit *editor);

    QMenu *m_popup = nullptr;
};

// The query-by-example window: one row per queryable field, in which a clerk types an example criterion,
// the fields to order by, on the "Consultas" page the status indicators and the extra contract and
// employee filters, and a list of queries kept on disk. Accepted, it writes the SQL fragment (AsignarSQL)
// and hands the criteria and filters back. Created for one query and shown modally by FboGn_LlamarQBE;
// the owner (the window of the query button) names the folder of the saved queries.
class TQQBE : public QDialog
{
    Q_OBJECT

public:
    explicit TQQBE(QWidget *owner = nullptr);
    ~TQQBE() override;

    // Shows the window for `call`; on acceptance appends the fragment to call.sql and writes the criteria,
    // indicator, extra-filter flags and texts back. True when the user accepted; on cancel the call keeps
    // what it had.
    bool FboGn_LlamarQBE(QbeDialogCall &call);
    // The fragment of the grid and the order list (the rules of the free AsignarSQL).
    QString AsignarSQL(QList<TArCampos> &nombres1, bool clauswhere, int CantCampos);
    QString FormatoFechaQBE() const { return FStFormatoFecha; }

    // Saved queries of the owner's folder.
    void SetupConsultas();
    void VisualizaConsulta(const QString &pStFileName);
    void GuardarExpresion(const QString &pStFileName);
    void GuardarOrdenamiento(const QString &pStFileName);
    bool BorraConsulta(const QString &pStFileName);
    QString carpetaConsultas() const;

    // --- state
    QString FStFormatoFecha;
    QString FStFormatoSesion;
    QString FNameOwner;
    quint16 FConsultas = 0;
    bool FBoNmContr = false;
    bool FBoBiEmple = false;
    bool gBoPermiteFiltros = false;
    QbeExtraFilters filtros; // flags, the 28 texts and the indicator, as the dialog holds them
    QString gStTabla;
    // Dialog-wide: criteria are mandatory; ask before querying every record.
    static bool gBoRestringir;
    static bool gBoPregTodo;

    // The criteria grid rows as AsignarSQL reads them.
    QList<QbeCriteriaRow> criteriaRows() const;
    QStringList orderEntries() const;

protected:
    void done(int result) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildGeneralPage(QWidget *page);
    void buildConsultasPage(QWidget *page);
    QMenu *buildOperatorMenu();
    void prepare(const QList<TArCampos> &entries);
    void acceptWithButton();
    QbeStringGrid *activeGrid() const;
    void appendOperator(int index);
    void chooseDateFormat(const QString &caption);
    void searchChanged(const QString &text);
    void gridDoubleClicked(QbeStringGrid *grid, int row, int column);
    void pickDate(int row);
    void limpiar();
    void setFilterGridActive(QbeStringGrid *grid, bool active);
    void ordenar();
    void orderDirectionChanged();
    void moveOrderEntry(int delta);
    void removeOrderEntry();
    void loadQuery(QListWidgetItem *item);
    void stepQuery(int delta);
    void nuevaConsulta();
    void borrarConsulta();
    void renameQuery(QListWidgetItem *item);
    void setCriteria(const QList<QbeCriteriaRow> &rows);
    bool anyIndicatorChecked() const;

    QTabWidget *m_pages = nullptr;
    QWidget *m_general = nullptr;
    QWidget *m_consulta = nullptr;
    QbeStringGrid *m_grid = nullptr;
    QLineEdit *m_search = nullptr;
    TQsCmbCodigo *m_operators = nullptr;
    QMenu *m_operatorMenu = nullptr;
    QMenu *m_dateFormats = nullptr;
    QListWidget *m_order = nullptr;
    QRadioButton *m_asc = nullptr;
    QRadioButton *m_desc = nullptr;
    QListWidget *m_queries = nullptr;
    TQsFecha *m_dateButton = nullptr;
    QGroupBox *m_indicators = nullptr;
    QList<QCheckBox *> m_indicatorBoxes; // A, I, P, J, B
    QTabWidget *m_filterPages = nullptr;
    QWidget *m_contractPage = nullptr;
    QWidget *m_employeePage = nullptr;
    QCheckBox *m_contractCheck = nullptr;
    QCheckBox *m_employeeCheck = nullptr;
    QbeStringGrid *m_contractGrid = nullptr;
    QbeStringGrid *m_employeeGrid = nullptr;
    QIcon m_plainIcon;
    QIcon m_currentIcon;
    bool m_renaming = false;
};

} // namespace quorva
