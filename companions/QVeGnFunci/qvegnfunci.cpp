/*
 * Defines, edits, deletes and runs Word mail merges whose definitions are rows of one server
 * table. A definition holds a DOCX template, the fields that template may name, the selection
 * behind the records and whether one record or all of them are merged. The dialog works on its own
 * copy and hands it back after validation, and the entry points then write it to the server.
 * Running a merge loads the definition, turns rows of the caller's dataset into text records,
 * fills the template and opens the result from a temporary folder. Every entry point returns at
 * once without a server or outside the GUI thread.
 */
#include "qvegnfunci.h"

#include "QVeComun/companioncommon.h"
#include "docxmerge.h"
#include "platform/core/exception.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/ui/dialogs.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

using namespace quorva;
using namespace quorva::companions;

namespace {

const QString table = QStringLiteral("GN_CWORD");

// One definition in memory, as load fills it, the dialog edits it and save writes it back.
struct MergeDefinition
{
    // Zero marks a definition not yet stored: the dialog titles it as new, and save passes the
    // number on to obtain the row to write.
    int number = 0;
    QString name;
    QString templateName; // the file the template came from
    // The whole DOCX is kept in the row, so a merge does not need the file the user picked.
    QByteArray templateData;
    // True gives one section per record of the dataset; false merges the current record alone.
    bool allRecords = false;
    // The names a template may use. They are fixed when the definition is created and come back
    // from the row on editing, where no dataset is at hand.
    QList<FieldChoice> fields;
    Selection selection;
};

// The result can be a dataset without rows when the number does not exist, so callers test isEmpty
// before reading a field.
std::unique_ptr<SClientDataSet> definitionRow(SDCOMConnection &server, const QString &program, int number)
{
    // The qualification is needed because the function being defined hides the shared one of the
    // same name, which also takes the table.
    return companions::definitionRow(server, table, program, number);
}

// Raises when the number does not exist for the program, so callers always get a stored
// definition.
MergeDefinition load(SDCOMConnection &server, const QString &program, int number)
{
    auto row = definitionRow(server, program, number);
    if (row->isEmpty())
        throw Exception(
            QStringLiteral("El documento de Word %1 del programa %2 no existe.").arg(number).arg(program));
    const auto s = [&](const char *column) { return row->fieldByName(QLatin1String(column))->asString(); };
    MergeDefinition d;
    d.number = number;
    d.name = s("NOM_CWOR");
    d.templateName = s("ARC_CWOR");
    d.templateData = row->fieldByName(QStringLiteral("PLA_CWOR"))->asBytes();
    // Only "T" means all records; "R", an empty value or anything else falls back to the current
    // record.
    d.allRecords = s("MOD_CWOR") == QLatin1String("T");
    d.fields = decodeFields(s("LIS_CAMP"));
    d.selection = {s("SQL_CWOR"), s("PAR_CWOR")};
    return d;
}

// Writes a new or an existing definition; the row's own state, not the number, tells which. The
// row is complete only after the stamp, so post comes last.
void save(SDCOMConnection &server, const QString &program, const QString &user, MergeDefinition &d)
{
    auto row = definitionForSave(server, table, program, user, d.number);
    // The selection is written on insert only. An edit changes the name, the template or the mode
    // and leaves the stored statement and parameters as they were.
    if (row->state() == DataSetState::Insert) {
        row->fieldByName(QStringLiteral("SQL_CWOR"))->setAsString(d.selection.statement);
        row->fieldByName(QStringLiteral("PAR_CWOR"))->setAsString(d.selection.parameters);
    }
    // The name and the file name are cut to 100 and 250 characters. The dialog already limits the
    // name to 100, but nothing earlier limits the file name.
    row->fieldByName(QStringLiteral("NOM_CWOR"))->setAsString(d.name.left(100));
    row->fieldByName(QStringLiteral("ARC_CWOR"))->setAsString(d.templateName.left(250));
    row->fieldByName(QStringLiteral("PLA_CWOR"))->setAsBytes(d.templateData);
    row->fieldByName(QStringLiteral("MOD_CWOR"))
        ->setAsString(d.allRecords ? QStringLiteral("T") : QStringLiteral("R"));
    row->fieldByName(QStringLiteral("LIS_CAMP"))->setAsString(encodeFields(d.fields));
    // Without a user from the caller, the stamp reuses the one the row already carries.
    stamp(*row, server, user.isEmpty() ? row->fieldByName(QStringLiteral("ACT_USUA"))->asString() : user);
    row->post();
}

// Tells the three audit columns by name, in either case, so that they can be withheld from users
// who are not auditors.
bool isAudit(const QString &field)
{
    return field.compare(QLatin1String("ACT_USUA"), Qt::CaseInsensitive) == 0 ||
           field.compare(QLatin1String("ACT_HORA"), Qt::CaseInsensitive) == 0 ||
           field.compare(QLatin1String("ACT_ESTA"), Qt::CaseInsensitive) == 0;
}

// The template's merge fields that the definition's fields do not have.
QStringList unknownFields(const QByteArray &docx, const QList<FieldChoice> &fields)
{
    // mergeFields gives each name once, so a field used several times in the template is reported
    // once. It also raises for a file that is no DOCX, which makes this the format check as well.
    QStringList unknown;
    for (const QString &name : docx::mergeFields(docx)) {
        // Case is ignored because records are keyed by upper-case names: a template field "Ciudad"
        // is known when the definition has "CIUDAD".
        const bool known = std::any_of(fields.begin(), fields.end(), [&](const FieldChoice &f) {
            return f.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            unknown.append(name);
    }
    return unknown;
}

// --- the definition window

class DefinitionDialog : public QDialog
{
public:
    // Edits a copy of the given definition. The caller reads definition() after exec returns
    // Accepted; until then the copy keeps its original values.
    DefinitionDialog(QWidget *owner, const QString &title, const MergeDefinition &d)
        : QDialog(owner)
        , m_definition(d)
    {
        setObjectName(QStringLiteral("FrmDefCombinacion"));
        const QString what = d.number ? QStringLiteral("Editar documento de Word %1").arg(d.number)
                                      : QStringLiteral("Nuevo documento de Word");
        setWindowTitle(title.isEmpty() ? what : title + QStringLiteral(" - ") + what);
        auto *form = new QFormLayout;
        m_name = new QLineEdit(d.name, this);
        m_name->setObjectName(QStringLiteral("EdtNombre"));
        m_name->setMaxLength(100);
        form->addRow(QStringLiteral("Nombre:"), m_name);

        auto *templateRow = new QHBoxLayout;
        m_template = new QLineEdit(this);
        m_template->setObjectName(QStringLiteral("EdtPlantilla"));
        // The box starts empty even when a template is stored, and the placeholder shows the
        // stored name. Leaving it empty on accept keeps the stored template.
        m_template->setPlaceholderText(d.templateName.isEmpty()
                                           ? QStringLiteral("Archivo DOCX con campos de combinación")
                                           : QStringLiteral("Guardada: ") + d.templateName);
        auto *browse = new QPushButton(QStringLiteral("Buscar..."), this);
        browse->setObjectName(QStringLiteral("BtnBuscarPlantilla"));
        templateRow->addWidget(m_template, 1);
        templateRow->addWidget(browse);
        form->addRow(QStringLiteral("Plantilla:"), templateRow);

        m_mode = new QComboBox(this);
        m_mode->setObjectName(QStringLiteral("CmbModo"));
        m_mode->addItem(QStringLiteral("Registro actual"), QStringLiteral("R"));
        m_mode->addItem(QStringLiteral("Todos los registros (una sección cada uno)"), QStringLiteral("T"));
        // The index follows the order of the two addItem calls: 0 is "R", 1 is "T".
        m_mode->setCurrentIndex(d.allRecords ? 1 : 0);
        form->addRow(QStringLiteral("Combinar:"), m_mode);

        m_fields = new QListWidget(this);
        m_fields->setObjectName(QStringLiteral("LstCampos"));
        for (const FieldChoice &f : d.fields) {
            auto *item = new QListWidgetItem(QStringLiteral("%1  «%2»").arg(f.label, f.name), m_fields);
            // The raw name and label travel with the item, so writeStarter need not take them
            // apart from the displayed text.
            item->setData(Qt::UserRole, f.name);
            item->setData(Qt::UserRole + 1, f.label);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The marks serve only the starter template. They are not saved, and unmarking a field
            // does not forbid it in the template.
            item->setCheckState(Qt::Checked);
        }
        auto *starter = new QPushButton(QStringLiteral("Crear plantilla con los campos marcados..."), this);
        starter->setObjectName(QStringLiteral("BtnCrearPlantilla"));
        auto *keep = new QPushButton(QStringLiteral("Guardar plantilla como..."), this);
        keep->setObjectName(QStringLiteral("BtnGuardarPlantilla"));
        // Only a definition that already holds a template has something to export; a new one
        // leaves the button disabled.
        keep->setEnabled(!d.templateData.isEmpty());
        auto *templateButtons = new QHBoxLayout;
        templateButtons->addWidget(starter);
        templateButtons->addWidget(keep);
        templateButtons->addStretch();

        auto *buttons = new QDialogButtonBox(this);
        QPushButton *ok = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("BtnAceptar"));
        QPushButton *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("BtnCancelar"));
        // Accept goes through tryAccept instead of straight to QDialog::accept, so the window
        // cannot close with the button before the checks pass.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] { tryAccept(); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString file = dialogs().openFileName(QStringLiteral("Plantilla de Word"), {},
                                                        QStringLiteral("Documento de Word (*.docx)"));
            if (!file.isEmpty())
                m_template->setText(file);
        });
        connect(starter, &QPushButton::clicked, this,
                [this] { guarded([this] { return writeStarter(); }, false); });
        connect(keep, &QPushButton::clicked, this,
                [this] { guarded([this] { return keepTemplate(); }, false); });

        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(new QLabel(QStringLiteral("Campos de la consulta:"), this));
        layout->addWidget(m_fields, 1);
        layout->addLayout(templateButtons);
        layout->addWidget(buttons);
        resize(560, 480);
    }

    const MergeDefinition &definition() const { return m_definition; }

private:
    // Writes a new DOCX with the marked fields and selects it as the template. Returns false when
    // the user cancels the file dialog.
    bool writeStarter()
    {
        QList<QPair<QString, QString>> chosen;
        for (int i = 0; i < m_fields->count(); ++i) {
            const QListWidgetItem *item = m_fields->item(i);
            if (item->checkState() == Qt::Checked)
                chosen.append({item->data(Qt::UserRole).toString(), item->data(Qt::UserRole + 1).toString()});
        }
        QString file = dialogs().saveFileName(QStringLiteral("Crear plantilla de Word"),
                                              QStringLiteral("plantilla.docx"),
                                              QStringLiteral("Documento de Word (*.docx)"));
        if (file.isEmpty())
            return false;
        // "carta" becomes "carta.docx", while "CARTA.DOCX" stays as typed.
        if (!file.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive))
            file += QStringLiteral(".docx");
        const QString heading =
            m_name->text().trimmed().isEmpty() ? QStringLiteral("Documento") : m_name->text().trimmed();
        writeFile(file, docx::starterTemplate(heading, chosen));
        // The path goes into the box, not the bytes into the definition. The file is read on
        // accept, so changes the user makes to it in Word before then are included.
        m_template->setText(file);
        return true;
    }
    // Exports the template held in the definition, not the file currently named in the box.
    bool keepTemplate()
    {
        const QString file =
            dialogs().saveFileName(QStringLiteral("Guardar plantilla de Word"), m_definition.templateName,
                                   QStringLiteral("Documento de Word (*.docx)"));
        if (file.isEmpty())
            return false;
        writeFile(file, m_definition.templateData);
        return true;
    }
    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile out(path);
        // The order matters: write runs only if open succeeded. A short count or the -1 of a
        // failed write both differ from the size and raise.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size())
            throw Exception(QStringLiteral("No fue posible escribir %1: %2").arg(path, out.errorString()));
    }
    // Validates everything on a local copy and assigns it to m_definition as the last step, so a
    // failed check leaves the held definition untouched.
    void tryAccept()
    {
        const bool ok = guarded(
            [this] {
                MergeDefinition d = m_definition;
                d.name = m_name->text().trimmed();
                d.allRecords = m_mode->currentData().toString() == QLatin1String("T");
                if (d.name.isEmpty())
                    throw Exception(QStringLiteral("Escriba el nombre del documento."));
                const QString file = m_template->text().trimmed();
                // A named file replaces the stored template; an empty box skips this block and
                // keeps what the definition had.
                if (!file.isEmpty()) {
                    QFile in(file);
                    if (!in.open(QIODevice::ReadOnly))
                        throw Exception(QStringLiteral("No fue posible leer la plantilla %1: %2")
                                            .arg(file, in.errorString()));
                    d.templateData = in.readAll();
                    d.templateName = QFileInfo(file).fileName();
                    if (d.templateData.isEmpty())
                        throw Exception(QStringLiteral("La plantilla %1 está vacía.").arg(d.templateName));
                }
                // Reached with no data only when no file was named and none was stored, as in a
                // new definition accepted without a template.
                if (d.templateData.isEmpty())
                    throw Exception(QStringLiteral("Seleccione la plantilla de Word (un archivo DOCX)."));
                // Runs for a kept template too, not just a new one. With fields NOMBRE and CIUDAD,
                // a template naming NOMBRE and TELEFONO is refused with "TELEFONO" in the message.
                const QStringList unknown = unknownFields(d.templateData, d.fields);
                if (!unknown.isEmpty())
                    throw Exception(QStringLiteral("La plantilla nombra campos que la consulta no tiene: %1.")
                                        .arg(unknown.join(QStringLiteral(", "))));
                m_definition = d;
                return true;
            },
            false);
        if (ok)
            accept(); // otherwise the window stays open with what the user entered
    }

    // The starting values, and after an accepted close the validated result.
    MergeDefinition m_definition;
    QLineEdit *m_name, *m_template;
    QComboBox *m_mode;
    QListWidget *m_fields;
};

// --- merging

docx::Record recordOf(const DataSet &dataSet)
{
    // The keys are upper case because docx::merge looks fields up that way. Binary columns are
    // left out, since they have no text to put in a document.
    docx::Record record;
    for (const Field *f : dataSet.fields()) {
        if (f->dataType() == FieldType::Blob || f->dataType() == FieldType::Graphic)
            continue;
        // A null still gets an entry with empty text. Without the entry the merge would see a
        // field no record has and raise instead of leaving a blank.
        record.insert(f->fieldName().toUpper(), f->isNull() ? QString() : f->displayText());
    }
    return record;
}

// Gives one record or one per row, and never an empty list: a closed or empty dataset raises
// first.
QList<docx::Record> recordsOf(QWidget *owner, DataSet &dataSet, bool all)
{
    if (!dataSet.isActive() || dataSet.isEmpty())
        throw Exception(QStringLiteral("No hay registros para combinar: consulte antes los registros."));
    // The current row is read without moving the cursor, so this path also works while that row is
    // being edited.
    if (!all)
        return {recordOf(dataSet)};
    // Walking the rows would leave the record being edited, so the user must finish the edit
    // first.
    if (dataSet.isEditing())
        throw Exception(QStringLiteral("Guarde o cancele el registro en edición antes de combinar."));
    QList<docx::Record> records;
    // The walk moves the caller's cursor; its controls stay still and it ends where it was.
    const Bookmark where = dataSet.bookmark();
    // Created before the controls are disabled, so a failure here leaves nothing to undo.
    WaitWindow wait(owner, dataSet.recordCount(),
                    QStringLiteral("Combinando los registros, espere un momento por favor."));
    // Must be paired with enableControls on both ways out, the catch block and the normal end;
    // otherwise the caller's controls would stay frozen.
    dataSet.disableControls();
    try {
        for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
            wait.step();
            records.append(recordOf(dataSet));
        }
        // The bookmark is checked again after the walk, and the move back happens before the
        // controls are enabled, so they do not show the last row in between.
        if (where.isValid() && dataSet.bookmarkValid(where))
            dataSet.gotoBookmark(where);
    } catch (...) {
        dataSet.enableControls();
        throw;
    }
    dataSet.enableControls();
    return records;
}

// Builds a path in a temporary subfolder, created if needed. The time, down to milliseconds, keeps
// repeated merges of one definition from landing on the same file.
QString outputPath(const MergeDefinition &d)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/quorva-word");
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("No fue posible crear la carpeta %1.").arg(folder));
    QString name = d.name;
    // Anything but ASCII letters, digits, underscore, hyphen and space becomes an underscore,
    // which removes path separators: "Año 1/2" gives "A_o 1_2".
    name.replace(QRegularExpression(QStringLiteral("[^\\w\\- ]")), QStringLiteral("_"));
    // The three values go in with a single arg call, so a percent sign in the folder path is not
    // taken for a placeholder.
    return QStringLiteral("%1/%2 %3.docx")
        .arg(folder, name.left(60),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")));
}

// Widgets need a QApplication and may be used only from its thread. The cast gives null when there
// is no application or it is a console one.
bool usable()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

// Returns the number of the definition the user picked, or zero when none was picked, which
// callers take as a cancel.
int choose(QWidget *owner, SDCOMConnection &server, const QString &program, const QString &title)
{
    return chooseDefinition(
        owner, title,
        definitions(server, table, QStringLiteral("FOR_CWOR"), QStringLiteral("RMT_CWOR"),
                    QStringLiteral("NOM_CWOR"), program),
        QStringLiteral("El programa %1 no tiene documentos de Word definidos.").arg(program));
}

} // namespace

// Creates a definition from the fields and selection of the caller's open dataset. The changed
// flag, when given, ends true only if the definition was saved.
extern "C" void CrearCombinacionWord(std::uint64_t window, SDCOMConnection *server, std::uint16_t,
                                     bool *changed, DataSet *dataSet, bool auditor, QStringList *,
                                     const char16_t *title, const char16_t *, const char16_t *,
                                     const char16_t *user, const char16_t *program)
{
    // Cleared before the early return, so the caller never reads a stale value.
    if (changed)
        *changed = false;
    if (!usable() || !server)
        return;
    const bool saved = guarded(
        [&] {
            if (!dataSet || !dataSet->isActive())
                throw Exception(
                    QStringLiteral("Consulte los registros antes de definir un documento de Word."));
            MergeDefinition d;
            for (const FieldChoice &f : fieldChoices(*dataSet)) {
                // The audit columns are for auditors only, in the document as on the screen.
                if (auditor || !isAudit(f.name))
                    d.fields.append(f);
            }
            d.selection = selectionOf(dataSet);
            DefinitionDialog dialog(windowOf(window), text(title), d);
            if (dialog.exec() != QDialog::Accepted)
                return false;
            d = dialog.definition();
            save(*server, text(program), text(user), d);
            return true;
        },
        false);
    if (changed)
        *changed = saved;
}

// Edits a stored definition without a dataset: the field list and selection are those saved when
// it was created.
extern "C" void EditarCombinacionWord(std::uint64_t window, SDCOMConnection *server, std::uint16_t,
                                      QStringList *, const char16_t *title, const char16_t *,
                                      const char16_t *, const char16_t *user, const char16_t *program)
{
    if (!usable() || !server)
        return;
    guarded(
        [&] {
            QWidget *owner = windowOf(window);
            const int number =
                choose(owner, *server, text(program), QStringLiteral("Editar documento de Word"));
            if (!number)
                return false;
            MergeDefinition d = load(*server, text(program), number);
            DefinitionDialog dialog(owner, text(title), d);
            if (dialog.exec() != QDialog::Accepted)
                return false;
            d = dialog.definition();
            save(*server, text(program), text(user), d);
            return true;
        },
        false);
}

// Deletes a definition after the user picks and confirms it. The changed flag, when given, ends
// true only after the delete.
extern "C" void EliminarCombinacionWord(std::uint64_t window, SDCOMConnection *server, std::uint16_t,
                                        bool *changed, QStringList *, const char16_t *, const char16_t *,
                                        const char16_t *, const char16_t *, const char16_t *program)
{
    if (changed)
        *changed = false;
    if (!usable() || !server)
        return;
    const bool deleted = guarded(
        [&] {
            const int number = choose(windowOf(window), *server, text(program),
                                      QStringLiteral("Eliminar documento de Word"));
            if (!number)
                return false;
            auto row = definitionRow(*server, text(program), number);
            // The row may have gone between the list and this read; that counts as nothing deleted
            // rather than as an error.
            if (row->isEmpty())
                return false;
            if (!confirm(QStringLiteral("¿Desea eliminar el documento de Word %1 - %2?")
                             .arg(number)
                             .arg(row->fieldByName(QStringLiteral("NOM_CWOR"))->asString())))
                return false;
            row->deleteRecord();
            return true;
        },
        false);
    if (changed)
        *changed = deleted;
}

// Merges a definition with the caller's records and opens the document. The number comes from the
// caller, so there is no choice window here.
extern "C" void AbrirCombinacionWord(std::uint64_t window, SDCOMConnection *server, std::uint16_t,
                                     DataSet *dataSet, QStringList *files, int number, const char16_t *,
                                     const char16_t *, const char16_t *, const char16_t *program)
{
    if (!usable() || !server)
        return;
    guarded(
        [&] {
            const MergeDefinition d = load(*server, text(program), number);
            if (!dataSet)
                throw Exception(
                    QStringLiteral("No hay registros para combinar: consulte antes los registros."));
            // The merge finishes in memory before the output path is made, so missing records or
            // an unknown field leave no file behind.
            const QByteArray merged =
                docx::merge(d.templateData, recordsOf(windowOf(window), *dataSet, d.allRecords));
            const QString path = outputPath(d);
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(merged) != merged.size())
                throw Exception(QStringLiteral("No fue posible escribir el documento %1: %2")
                                    .arg(path, out.errorString()));
            // Closing flushes the data and releases the file before another application opens it.
            out.close();
            // The path is handed over before the attempt to open it, so the caller has it even
            // when no application can show the document.
            if (files)
                files->append(path);
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
                showInformation(
                    QStringLiteral("El documento se guardó en %1; no hay una aplicación para abrirlo.")
                        .arg(path));
            return true;
        },
        false);
}
