/*
 * Shows one refused update and returns the action the user picks for it. The constructor copies
 * the record, builds the widgets and fills the table; each switch of a filter rebuilds the table
 * from that copy. The radio buttons hold the only state of the choice, which action() reads and
 * setAction() changes. choose() wraps it all: it runs the dialog modally and maps any ending other
 * than acceptance to Abort.
 */
#include "reconcileerrordialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quorva {

namespace {

// Ties an action to the object name and caption of its radio button.
struct ActionChoice
{
    ReconcileAction action;
    const char *objectName;
    const char *text;
};

// The rows must stand in the order of the enumerators' numeric values. The constructor and
// setAction() index m_actions by the value of the action, while action() maps the position back
// through this array; a row out of place would make them disagree.
constexpr std::array<ActionChoice, 6> choices{{
    {ReconcileAction::Skip, "rbSkip", "Omitir"},
    {ReconcileAction::Abort, "rbAbort", "Abortar"},
    {ReconcileAction::Merge, "rbMerge", "Combinar"},
    {ReconcileAction::Correct, "rbCorrect", "Corregir"},
    {ReconcileAction::Cancel, "rbCancel", "Cancelar el cambio"},
    {ReconcileAction::Refresh, "rbRefresh", "Refrescar"},
}};

} // namespace

ReconcileErrorDialog::ReconcileErrorDialog(const ReconcileRecord &record, QWidget *parent)
    : QDialog(parent)
    , m_record(record)
{
    setObjectName(QStringLiteral("ReconcileErrorForm"));
    setWindowTitle(QStringLiteral("Error de actualización"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    m_updateType =
        new QLabel(QStringLiteral("Tipo de actualización: %1").arg(updateKindText(record.kind)), this);
    m_updateType->setObjectName(QStringLiteral("UpdateType"));
    m_message = new QLabel(record.message, this);
    m_message->setObjectName(QStringLiteral("ErrorMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_updateType);
    layout->addWidget(m_message);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("UpdateData"));
    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Valor modificado"),
                                        QStringLiteral("Valor original"),
                                        QStringLiteral("Valor en el servidor")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    auto *filters = new QHBoxLayout;
    m_conflictsOnly = new QCheckBox(QStringLiteral("Mostrar sólo los campos en conflicto"), this);
    m_conflictsOnly->setObjectName(QStringLiteral("ConflictsOnly"));
    m_changedOnly = new QCheckBox(QStringLiteral("Mostrar sólo los campos cambiados"), this);
    m_changedOnly->setObjectName(QStringLiteral("ChangedOnly"));
    filters->addWidget(m_conflictsOnly);
    filters->addWidget(m_changedOnly);
    filters->addStretch();
    layout->addLayout(filters);

    auto *box = new QGroupBox(QStringLiteral("Acción"), this);
    box->setObjectName(QStringLiteral("ActionGroup"));
    auto *boxLayout = new QHBoxLayout(box);
    auto *group = new QButtonGroup(this);
    // Button i belongs to choices[i], and its index is also its id in the group.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        auto *radio = new QRadioButton(QString::fromUtf8(choices[i].text), box);
        radio->setObjectName(QString::fromLatin1(choices[i].objectName));
        group->addButton(radio, static_cast<int>(i));
        boxLayout->addWidget(radio);
        m_actions[i] = radio;
    }
    // Merging needs the server's row; without it there is nothing to merge with.
    m_actions[static_cast<std::size_t>(ReconcileAction::Merge)]->setEnabled(record.hasServerValues);
    // With one button checked from the start in an exclusive group, action() has an answer even if
    // the user touches nothing.
    m_actions[static_cast<std::size_t>(ReconcileAction::Skip)]->setChecked(true);
    layout->addWidget(box);

    auto *buttons = new QDialogButtonBox(this);
    // The captions are custom, so it is the role that decides whether a button emits accepted or
    // rejected.
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("OK"));
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_conflictsOnly, &QCheckBox::toggled, this, &ReconcileErrorDialog::fillTable);
    connect(m_changedOnly, &QCheckBox::toggled, this, &ReconcileErrorDialog::fillTable);
    // The first fill has to wait until the table and both check boxes exist, as fillTable() reads
    // all three.
    fillTable();
    resize(640, 420);
}

QString ReconcileErrorDialog::valueText(const Variant &value)
{
    // Null is tested before the conversion, so it stays distinct from an empty text.
    if (value.isNull())
        return QStringLiteral("<Nulo>");
    return varToStr(value);
}

void ReconcileErrorDialog::fillTable()
{
    // Dropping all rows also deletes their items, so each fill starts from nothing.
    m_table->setRowCount(0);
    for (const ReconcileFieldValue &f : std::as_const(m_record.fields)) {
        // The filters add up: with both checked, only a field that is changed and in conflict gets
        // a row.
        if (m_conflictsOnly->isChecked() && !f.conflict)
            continue;
        if (m_changedOnly->isChecked() && !f.changed)
            continue;
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        QString modified;
        // Only a modification can leave a field unchanged; for other kinds of update the value
        // itself is written.
        if (m_record.kind == UpdateKind::Modify && !f.changed)
            modified = QStringLiteral("<Sin cambios>");
        else
            modified = valueText(f.modifiedValue);
        const QStringList cells{f.displayLabel, modified, valueText(f.originalValue),
                                valueText(f.serverValue)};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            // Column 3 is the server's value. An unchanged field in conflict, with original "A"
            // and server "B", reads "<Sin cambios>", "A", "B" in a modification, and only "B" is
            // red.
            if (f.conflict && c == 3)
                item->setForeground(Qt::red);
            // The table takes ownership of the item.
            m_table->setItem(row, c, item);
        }
    }
}

ReconcileAction ReconcileErrorDialog::action() const
{
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (m_actions[i]->isChecked())
            return choices[i].action;
    }
    return ReconcileAction::Skip;
}

void ReconcileErrorDialog::setAction(ReconcileAction action)
{
    QRadioButton *radio = m_actions[static_cast<std::size_t>(action)];
    // A disabled Merge, when the server sent no row, leaves the earlier choice checked.
    if (radio->isEnabled())
        radio->setChecked(true);
}

ReconcileAction ReconcileErrorDialog::choose(const ReconcileRecord &record, QWidget *parent)
{
    ReconcileErrorDialog dialog(record, parent);
    // The choice is read while the dialog still exists. On rejection the checked button is
    // ignored, so cancelling with "Omitir" checked answers Abort, not Skip.
    return dialog.exec() == QDialog::Accepted ? dialog.action() : ReconcileAction::Abort;
}

} // namespace quorva
