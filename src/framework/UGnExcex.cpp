/*
 * Lets the user choose and order the fields of a dataset, then hands their names to the
 * spreadsheet or the desktop database exporter. Each list keeps two parallel sequences, the
 * visible labels and the field names in Codigos(), and moveItems() changes both together so that
 * an index means the same field in each. prepare() has to run before exportSelection(), because it
 * stores the dataset and the kind of export that the latter reads. The two entry methods run
 * prepare(), the modal loop and, on acceptance, the export.
 */
#include "UGnExcex.h"

#include "framework/QsLsCod.h"
#include "framework/UQAccessExport.h"
#include "framework/scExcelExport.h"
#include "platform/core/strings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorva {

TFrmExcelex::TFrmExcelex(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmExcelex"));
    setWindowTitle(QStringLiteral("Quorva HCM - Exportar Excel"));
    setModal(true);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    auto *lblDatos = new QLabel(QStringLiteral("Datos Disponibles"), this);
    lblDatos->setObjectName(QStringLiteral("LblDatos"));
    auto *lblSeleccion = new QLabel(QStringLiteral("Datos Seleccionados"), this);
    lblSeleccion->setObjectName(QStringLiteral("LblSeleccion"));
    LstCdgDatos = new TQsListCodigo(this);
    LstCdgDatos->setObjectName(QStringLiteral("LstCdgDatos"));
    LstCdgSeleccion = new TQsListCodigo(this);
    LstCdgSeleccion->setObjectName(QStringLiteral("LstCdgSeleccion"));
    for (TQsListCodigo *list : {LstCdgDatos, LstCdgSeleccion}) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setMinimumSize(200, 240);
    }
    lblDatos->setBuddy(LstCdgDatos);
    lblSeleccion->setBuddy(LstCdgSeleccion);

    auto arrow = [this](const char *name, const QString &text, const QString &hint) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setFixedWidth(40);
        // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter
        // would press the arrow that has the focus instead of "&Aceptar".
        b->setAutoDefault(false);
        return b;
    };
    SpBAgregar = arrow("SpBAgregar", QStringLiteral(">"), QStringLiteral("Agregar los seleccionados"));
    SpBAgregarTodos = arrow("SpBAgregarTodos", QStringLiteral(">>"), QStringLiteral("Agregar todos"));
    SpBQuitar = arrow("SpBQuitar", QStringLiteral("<"), QStringLiteral("Quitar los seleccionados"));
    SpBQuitarTodos = arrow("SpBQuitarTodos", QStringLiteral("<<"), QStringLiteral("Quitar todos"));
    auto *arrows = new QVBoxLayout;
    arrows->addStretch();
    for (QPushButton *b : {SpBAgregar, SpBAgregarTodos, SpBQuitar, SpBQuitarTodos})
        arrows->addWidget(b);
    arrows->addStretch();

    BtnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BtnAceptar->setObjectName(QStringLiteral("BtnAceptar"));
    BtnAceptar->setDefault(true);
    BtnCerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
    BtnCerrar->setObjectName(QStringLiteral("BtnCerrar"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnAceptar);
    buttons->addWidget(BtnCerrar);

    grid->addWidget(lblDatos, 0, 0);
    grid->addWidget(lblSeleccion, 0, 2);
    grid->addWidget(LstCdgDatos, 1, 0);
    grid->addLayout(arrows, 1, 1);
    grid->addWidget(LstCdgSeleccion, 1, 2);
    grid->addLayout(buttons, 2, 0, 1, 3);

    scExcelExport1 = new TscExcelExport(this);
    QAccessExport1 = new TQAccessExport(this);

    connect(SpBAgregar, &QPushButton::clicked, this,
            [this] { moveItems(LstCdgDatos, LstCdgSeleccion, false); });
    connect(SpBAgregarTodos, &QPushButton::clicked, this,
            [this] { moveItems(LstCdgDatos, LstCdgSeleccion, true); });
    connect(SpBQuitar, &QPushButton::clicked, this,
            [this] { moveItems(LstCdgSeleccion, LstCdgDatos, false); });
    connect(SpBQuitarTodos, &QPushButton::clicked, this,
            [this] { moveItems(LstCdgSeleccion, LstCdgDatos, true); });
    connect(LstCdgDatos, &QListWidget::itemDoubleClicked, this,
            [this] { moveItems(LstCdgDatos, LstCdgSeleccion, false); });
    connect(LstCdgSeleccion, &QListWidget::itemDoubleClicked, this,
            [this] { moveItems(LstCdgSeleccion, LstCdgDatos, false); });
    connect(BtnAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCerrar, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 360);
}

// Applies the rules from the general to the particular: hidden and Blob fields are refused for
// both kinds of export, then fields that are not of kind Data for the desktop database, then the
// three audit columns for user types C and D. The type and the field name are upper-cased before
// comparing, and the type is trimmed too, so " c" counts as "C".
bool TFrmExcelex::offered(const Field &field, const QString &tipoUsuario, bool access)
{
    if (!field.isVisible() || field.dataType() == FieldType::Blob)
        return false;
    if (access && field.fieldKind() != FieldKind::Data)
        return false;
    const QString tipo = upperCase(trim(tipoUsuario));
    if (tipo == QLatin1String("C") || tipo == QLatin1String("D")) {
        const QString name = upperCase(field.fieldName());
        if (name == QLatin1String("ACT_USUA") || name == QLatin1String("ACT_HORA") ||
            name == QLatin1String("ACT_ESTA"))
            return false;
    }
    return true;
}

void TFrmExcelex::moveItems(TQsListCodigo *from, TQsListCodigo *to, bool all)
{
    // Walk backwards so that taking an item does not shift the ones still to visit; the moved items keep
    // their order at the end of the other list.
    QList<QPair<QString, QString>> moved;
    for (int i = from->count() - 1; i >= 0; --i) {
        if (!all && !from->item(i)->isSelected())
            continue;
        // An item beyond the end of the code list gets an empty code instead of an index out of
        // range.
        const QString code = i < from->Codigos().size() ? from->Codigos().at(i) : QString();
        // Prepending undoes the backward walk: with A, B, C listed and A and C selected, C is
        // visited first and A second, which leaves the order A, C for the other list.
        moved.prepend({from->item(i)->text(), code});
        // takeItem() removes the item from the list and passes its ownership to the caller, so it
        // must be deleted here. Its text and code have already been copied.
        delete from->takeItem(i);
        // The code at the same index goes with the item; otherwise the following labels would be
        // paired with the wrong field names.
        if (i < from->Codigos().size())
            from->Codigos().removeAt(i);
    }
    for (const auto &[text, code] : std::as_const(moved)) {
        to->addItem(text);
        to->Codigos().append(code);
    }
}

void TFrmExcelex::prepare(DataSet *FDataset, const QString &pStTipoUsuario, bool access)
{
    m_dataSet = FDataset;
    m_access = access;
    setWindowTitle(access ? QStringLiteral("Quorva HCM - Exportar MS Access")
                          : QStringLiteral("Quorva HCM - Exportar Excel"));
    // Both lists are emptied, labels and codes alike, so a choice made for an earlier dataset is
    // not carried into this one. This comes before the null check, so a null dataset leaves an
    // empty chooser.
    for (TQsListCodigo *list : {LstCdgDatos, LstCdgSeleccion}) {
        list->clear();
        list->Codigos().clear();
    }
    if (!FDataset)
        return;
    for (const Field *f : FDataset->fields()) {
        if (!offered(*f, pStTipoUsuario, access))
            continue;
        LstCdgDatos->addItem(f->displayLabel());
        LstCdgDatos->Codigos().append(f->fieldName());
    }
}

void TFrmExcelex::exportSelection()
{
    QStringList campos;
    // Bounded by the shorter of the two sequences; the order of the list becomes the order of the
    // exported fields.
    for (int i = 0; i < LstCdgSeleccion->count() && i < LstCdgSeleccion->Codigos().size(); ++i)
        campos << LstCdgSeleccion->Codigos().at(i);
    if (m_access) {
        QAccessExport1->setCampos(campos);
        QAccessExport1->setDataset(m_dataSet);
        QAccessExport1->ExportarDataSet();
    } else {
        scExcelExport1->setCampos(campos);
        scExcelExport1->setDataset(m_dataSet);
        scExcelExport1->ExportDataSet();
    }
}

void TFrmExcelex::PStGn_CamposExp(DataSet *FDataset, const QString &pStTipoUsuario)
{
    prepare(FDataset, pStTipoUsuario, false);
    if (exec() == QDialog::Accepted)
        exportSelection();
}

void TFrmExcelex::AccessExport(DataSet *FDataset, const QString &pStTipoUsuario)
{
    prepare(FDataset, pStTipoUsuario, true);
    if (exec() == QDialog::Accepted)
        exportSelection();
}

} // namespace quorva
