/*
 * Mails the records of a screen as a workbook. The exported function recognises the caller's
 * connection, builds the window and has it prepared: the screen's statement is run again, written
 * to a temporary folder, and the sender and possible recipients are read. Only then is the window
 * shown, so a selection that cannot be mailed ends in an error message instead of a window. On
 * "Enviar" the entries are checked, the mailbox password is read and a worker thread sends while
 * the interface thread keeps the windows painting. A failure is shown inside the window, which
 * stays open for another try.
 */
#include "qvecorreo.h"

#include "QVeComun/companioncommon.h"
#include "framework/UGnEspera.h"
#include "framework/notesmail.h"
#include "framework/scExcelExport.h"
#include "platform/core/exception.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <exception>
#include <memory>

using namespace quorva;
using namespace quorva::companions;

namespace {

// Widgets may be used only with a QApplication and on its thread. Anything else, such as a console
// program or a call from a worker thread, makes the exported function return without doing
// anything.
bool usable()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

// The caller's connection, recognised by its class name: the caller's copy of the platform is not ours.
SDCOMConnection *connectionOf(void *server)
{
    if (!server)
        return nullptr;
    // The void* is read as a QObject*, so the caller must pass the address of the object's QObject
    // part. An object of another class gives null, which the exported function reports as a
    // missing connection.
    return static_cast<SDCOMConnection *>(
        static_cast<QObject *>(server)->qt_metacast("quorva::SDCOMConnection"));
}

// The mailbox and name the mail goes out from: the user's own, as the notes send theirs.
struct Sender
{
    QString name;
    QString mailbox;
};

// User codes are compared without regard to case. An unknown user gives an empty Sender, which
// prepare() treats like a user without a mailbox.
Sender senderOf(SDCOMConnection &server, const QString &user)
{
    auto ds = query(server, QStringLiteral("QryRemitente"),
                    QStringLiteral("SELECT NOM_USUA, USU_MBOX FROM GN_USUAR WHERE UPPER(COD_USUA) = "
                                   "UPPER(:COD_USUA)"));
    params::byName(ds->params(), QStringLiteral("COD_USUA")).value = user;
    ds->open();
    Sender sender;
    if (!ds->isEmpty()) {
        sender.name = ds->fieldByName(QStringLiteral("NOM_USUA"))->asString().trimmed();
        sender.mailbox = ds->fieldByName(QStringLiteral("USU_MBOX"))->asString().trimmed();
    }
    return sender;
}

// Read only when the mail goes: the dataset is closed at once so that the secret leaves its cache.
QString mailboxPassword(SDCOMConnection &server, const QString &user)
{
    auto ds = query(server, QStringLiteral("QryClaveBuzon"),
                    QStringLiteral("SELECT PAS_MBOX FROM GN_USUAR WHERE UPPER(COD_USUA) = UPPER(:COD_USUA)"));
    params::byName(ds->params(), QStringLiteral("COD_USUA")).value = user;
    ds->open();
    // Unlike the name and the mailbox, the password is not trimmed, since spaces may belong to it.
    // An unknown user gives an empty one.
    QString password = ds->isEmpty() ? QString() : ds->fieldByName(QStringLiteral("PAS_MBOX"))->asString();
    ds->close();
    return password;
}

struct Recipient
{
    QString user;
    QString name;
    QString mailbox;
};

// The active users with a mailbox; an inactive user no longer reads the suite's mail.
QList<Recipient> recipientsOf(SDCOMConnection &server)
{
    auto ds = query(server, QStringLiteral("QryDestinatarios"),
                    QStringLiteral("SELECT COD_USUA, NOM_USUA, USU_MBOX FROM GN_USUAR WHERE USU_MBOX IS NOT "
                                   "NULL AND EST_USUA = 'A' ORDER BY NOM_USUA, COD_USUA"));
    ds->open();
    QList<Recipient> list;
    for (ds->first(); !ds->eof(); ds->next()) {
        Recipient r{ds->fieldByName(QStringLiteral("COD_USUA"))->asString().trimmed(),
                    ds->fieldByName(QStringLiteral("NOM_USUA"))->asString().trimmed(),
                    ds->fieldByName(QStringLiteral("USU_MBOX"))->asString().trimmed()};
        // The statement leaves out only null mailboxes; one holding nothing but spaces is empty
        // after trimming and is dropped here.
        if (!r.mailbox.isEmpty())
            list.append(r);
    }
    return list;
}

// A file name that holds nothing but the program code's safe characters.
QString workbookName(const QString &program)
{
    // Every character outside letters A to Z, digits, "_" and "-" becomes "_", so "GN 01/A" gives
    // "GN_01_A.xlsx" and no path separator can get into the name. A blank program gives
    // "Seleccion.xlsx".
    QString name = program.trimmed();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return (name.isEmpty() ? QStringLiteral("Seleccion") : name) + QStringLiteral(".xlsx");
}

// The selection opened again through the server and written as a workbook, every field that a sheet
// can hold. The statement's company parameter, when it has one, takes the application's company, as the
// screen bound it.
int writeSelection(SDCOMConnection &server, const QString &statement, const QString &file, QWidget *owner)
{
    if (statement.trimmed().isEmpty())
        throw Exception(QStringLiteral("La pantalla no tiene una consulta de registros para enviar."));
    auto ds = query(server, QStringLiteral("QrySeleccion"), statement);
    for (Param &p : ds->params()) {
        // The screen's own parameter values are not handed over, only its statement. A parameter
        // such as P_COD_EMPR can be filled from the application; any other, say P_NUM_NIVE,
        // raises, because running without its value would select other records than the screen
        // shows.
        if (!p.name.toUpper().endsWith(QLatin1String("COD_EMPR")))
            throw Exception(QStringLiteral("La consulta de la pantalla tiene el parámetro %1, que el correo "
                                           "no puede llenar.")
                                .arg(p.name));
        p.value = applicationCompany();
    }
    ds->open();
    if (ds->isEmpty())
        throw Exception(QStringLiteral("La pantalla no muestra registros para enviar por correo."));
    TscExcelExport excel(owner);
    excel.setDataset(ds.get());
    for (const FieldChoice &f : fieldChoices(*ds))
        excel.Campos().append(f.name);
    excel.setFileName(file);
    // The workbook is only an attachment, so it must not be opened on the user's desktop.
    excel.setShowExcelAfterExport(false);
    excel.setWorkSheetTitle(QFileInfo(file).completeBaseName());
    excel.ExportDataSet();
    return ds->recordCount();
}

// A typed address: a local part and a domain of dotted labels, nothing a header could be bent with.
bool validAddress(const QString &address)
{
    // The domain needs at least two labels, so a bare host name is refused, and no label may begin
    // or end with "-". The pattern lets dots stand anywhere in the local part, so the checks after
    // it refuse a dot at either end and two in a row.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    return address.size() <= 254 && pattern.match(address).hasMatch() && !address.startsWith(u'.') &&
           !address.contains(QLatin1String("..")) && !address.section(u'@', 0, 0).endsWith(u'.');
}

// The window that writes and sends the mail. The order is constructor, prepare(), exec(): the
// constructor only lays out the controls, and prepare() fills them and sets the file and the
// sender that sending relies on.
class FrmCorreo : public QDialog
{
public:
    FrmCorreo(QWidget *owner, SDCOMConnection &server, const QString &program, const QString &user)
        : QDialog(owner)
        , m_server(server)
        , m_program(program)
        , m_user(user)
    {
        setObjectName(QStringLiteral("FrmCorreo"));
        setWindowTitle(QStringLiteral("Correo Electrónico"));
        auto *layout = new QVBoxLayout(this);
        auto *form = new QFormLayout;
        m_from = new QLabel(this);
        m_from->setObjectName(QStringLiteral("LblRemitente"));
        form->addRow(QStringLiteral("De:"), m_from);
        m_users = new QListWidget(this);
        m_users->setObjectName(QStringLiteral("LstDestinatarios"));
        m_users->setMinimumHeight(120);
        form->addRow(QStringLiteral("Para:"), m_users);
        m_typed = new QLineEdit(this);
        m_typed->setObjectName(QStringLiteral("EdtDirecciones"));
        m_typed->setPlaceholderText(QStringLiteral("otras direcciones, separadas por ;"));
        form->addRow(QStringLiteral("Otras direcciones:"), m_typed);
        m_subject = new QLineEdit(this);
        m_subject->setObjectName(QStringLiteral("EdtAsunto"));
        form->addRow(QStringLiteral("Asunto:"), m_subject);
        m_attachment = new QLabel(this);
        m_attachment->setObjectName(QStringLiteral("LblAdjunto"));
        form->addRow(QStringLiteral("Adjunto:"), m_attachment);
        layout->addLayout(form);
        m_body = new QPlainTextEdit(this);
        m_body->setObjectName(QStringLiteral("MemTexto"));
        layout->addWidget(m_body, 1);
        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("LblError"));
        m_error->setWordWrap(true);
        m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_error->setStyleSheet(QStringLiteral("QLabel { color: #a40000; font-weight: bold; }"));
        // The problem label takes no room until showProblem() has a text for it.
        m_error->hide();
        layout->addWidget(m_error);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        m_send = new QPushButton(QStringLiteral("&Enviar"), this);
        m_send->setObjectName(QStringLiteral("BtnEnviar"));
        m_send->setDefault(true);
        auto *cancel = new QPushButton(QStringLiteral("&Cancelar"), this);
        cancel->setObjectName(QStringLiteral("BtnCancelar"));
        buttons->addWidget(m_send);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        connect(m_send, &QPushButton::clicked, this, [this] { BtnEnviarClick(); });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        resize(620, 560);
    }

    // Fills the window for the selection; raises when there is nothing to mail.
    void prepare(const QString &statement, const QString &screenTitle)
    {
        if (!m_folder.isValid())
            throw Exception(QStringLiteral("No se pudo crear la carpeta temporal del adjunto: ") +
                            m_folder.errorString());
        m_file = m_folder.filePath(workbookName(m_program));
        // The workbook comes first: it raises when there is nothing to send, before the user
        // queries run, and its record count is needed for the texts below.
        const int records = writeSelection(m_server, statement, m_file, this);

        const Sender sender = senderOf(m_server, m_user);
        m_sender = sender;
        for (const Recipient &r : recipientsOf(m_server)) {
            auto *item = new QListWidgetItem(
                QStringLiteral("%1 <%2>").arg(r.name.isEmpty() ? r.user : r.name, r.mailbox), m_users);
            // The mailbox travels with the item, so chosenRecipients() never has to take the shown
            // "name <mailbox>" text apart.
            item->setData(Qt::UserRole, r.mailbox);
            item->setData(Qt::UserRole + 1, r.user);
            // Items can be ticked but not selected, so the tick is the only mark of a choice.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        const QString what =
            records == 1 ? QStringLiteral("1 registro") : QStringLiteral("%1 registros").arg(records);
        m_subject->setText(QStringLiteral("Quorva - %1: selección de %2").arg(m_program, what));
        m_body->setPlainText(
            QStringLiteral("Se adjunta la selección de %1 del programa %2").arg(what, m_program) +
            (screenTitle.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(screenTitle)) +
            QStringLiteral(" en el archivo %1.").arg(QFileInfo(m_file).fileName()));
        m_attachment->setText(QStringLiteral("%1 (%2)").arg(QFileInfo(m_file).fileName(), what));
        if (sender.mailbox.isEmpty()) {
            m_from->setText(m_user);
            showProblem(
                QStringLiteral("El usuario %1 no tiene un buzón de correo con el cual enviar. Pida que "
                               "se registre su buzón en la ficha del usuario.")
                    .arg(m_user));
            // Without a mailbox there is nothing to send from, so the window still opens and
            // explains why, but sending stays disabled.
            m_send->setEnabled(false);
        } else {
            m_from->setText(sender.name.isEmpty()
                                ? sender.mailbox
                                : QStringLiteral("%1 <%2>").arg(sender.name, sender.mailbox));
        }
    }

    // Escape, "Cancelar" and the window's close button all end here. Closing is refused while the
    // worker runs, because it uses members of this window.
    void reject() override
    {
        if (!m_sending)
            QDialog::reject();
    }

private:
    // An empty text hides the label, which is how each new attempt clears the previous problem.
    void showProblem(const QString &text)
    {
        m_error->setText(text);
        m_error->setVisible(!text.isEmpty());
    }

    // Joins the ticked mailboxes and the typed addresses, in that order. It raises when an address
    // is malformed or nobody is chosen, so its result is never empty.
    QStringList chosenRecipients()
    {
        QStringList list;
        for (int i = 0; i < m_users->count(); ++i)
            if (m_users->item(i)->checkState() == Qt::Checked)
                list.append(m_users->item(i)->data(Qt::UserRole).toString());
        QStringList wrong;
        // Any run of semicolons, commas and blanks separates addresses, so "a; b" gives two parts
        // and a trailing ";" adds none.
        for (const QString &part :
             m_typed->text().split(QRegularExpression(QStringLiteral("[;,\\s]+")), Qt::SkipEmptyParts)) {
            if (validAddress(part))
                list.append(part);
            else
                wrong.append(part);
        }
        // All malformed addresses are named in one message. This comes before the test for an
        // empty list, so someone who typed only a bad address is told about the address and not
        // asked to choose a recipient.
        if (!wrong.isEmpty())
            throw Exception(
                (wrong.size() == 1
                     ? QStringLiteral("La dirección «%1» no es una dirección de correo válida.")
                     : QStringLiteral("Las direcciones «%1» no son direcciones de correo válidas."))
                    .arg(wrong.join(QStringLiteral("», «"))));
        if (list.isEmpty())
            throw Exception(
                QStringLiteral("Elija al menos un destinatario de la lista o escriba su dirección."));
        // A person both ticked and typed gets the mail once, provided the two spellings are
        // identical, case included.
        list.removeDuplicates();
        return list;
    }

    // The send runs beside the window, which keeps painting behind the wait window and takes no clicks
    // until it is over.
    void send(const MailSettings &settings, QString password, const MailMessage &message)
    {
        std::exception_ptr failure;
        // Settings, message and sender are captured by reference, which holds only because the
        // loop below does not leave before the thread has ended. The password is captured as the
        // worker's own copy, since the local one is cleared right away.
        std::unique_ptr<QThread> worker(QThread::create([&, password]() mutable {
            try {
                NoteMailer::send(settings, m_sender.mailbox, std::move(password), message);
            } catch (...) {
                // An exception must not leave the thread's function, so it is parked here and
                // raised again on the interface thread.
                failure = std::current_exception();
            }
        }));
        password.fill(QLatin1Char('\0'));
        password.clear();
        TFrmEspera wait(this);
        if (auto *label = wait.findChild<QLabel *>(QStringLiteral("LblMensaje")))
            label->setText(QStringLiteral("Enviando el correo, espere por favor."));
        wait.show();
        m_sending = true;
        worker->start();
        // Each round waits up to 20 ms for the worker and then paints. The wait that succeeds also
        // makes `failure` readable here without a lock.
        while (!worker->wait(QDeadlineTimer(20)))
            TFrmEspera::keepPainting();
        m_sending = false;
        // Raising it here brings it to the handlers of BtnEnviarClick() with its original type, so
        // EMailError is still told apart.
        if (failure)
            std::rethrow_exception(failure);
    }

    void BtnEnviarClick()
    {
        showProblem(QString());
        const MailSettings settings = MailSettings::fromTextosIni();
        try {
            MailMessage message;
            message.recipients = chosenRecipients();
            message.subject = m_subject->text().trimmed();
            if (message.subject.isEmpty())
                throw Exception(QStringLiteral("Escriba el asunto del correo."));
            if (settings.host.isEmpty())
                throw Exception(QStringLiteral("No se ha configurado el servidor de correo (SERVIDOR de la "
                                               "sección CORREO de textos.ini)."));
            message.senderAddress = m_sender.mailbox;
            message.senderName = m_sender.name;
            message.body = m_body->toPlainText();
            message.attachments.append({m_file});
            // The password is read as an argument of the call, after every check has passed, so a
            // refused entry never fetches it.
            send(settings, mailboxPassword(m_server, m_user), message);
            // Reached only when the send did not throw; otherwise the window stays open with the
            // text and recipients as they were.
            accept();
        } catch (const EMailError &e) {
            // A failure to connect names the server, which points at the settings; a later one
            // shows the error's class and message. The checks' own messages take the handler below
            // and appear unchanged.
            if (e.connecting())
                showProblem(QStringLiteral("Imposible conectar con el servidor \"") + settings.host +
                            QStringLiteral("\"\n") + e.message());
            else
                showProblem(QStringLiteral("Error enviando correo electrónico.\n") + e.className() +
                            QStringLiteral(": ") + e.message());
        } catch (const std::exception &e) {
            showProblem(QString::fromUtf8(e.what()));
        }
    }

    // The connection belongs to the caller and has to stay alive as long as the window.
    SDCOMConnection &m_server;
    QString m_program;
    QString m_user;
    Sender m_sender;
    // Removes the folder and the workbook in it when the window is destroyed, so the attachment
    // exists through every attempt to send and is not left behind.
    QTemporaryDir m_folder;
    QString m_file;
    // Set only while the worker runs; reject() reads it. Both happen on the interface thread, so
    // it needs no lock.
    bool m_sending = false;
    QLabel *m_from;
    QListWidget *m_users;
    QLineEdit *m_typed;
    QLineEdit *m_subject;
    QLabel *m_attachment;
    QPlainTextEdit *m_body;
    QLabel *m_error;
    QPushButton *m_send;
};

} // namespace

extern "C" void FGenerarCorreo(std::uint64_t window, void *server, const char16_t *program,
                               const char16_t *sql, const char16_t * /*credential*/, const char16_t *user)
{
    // The credential is not needed: the caller's connection is logged in already, and the mail goes out
    // with the mailbox's own password.
    if (!usable())
        return;
    // Errors raised inside are shown to the user and do not cross the C interface. The bool exists
    // only because guarded() needs a result; nobody reads it.
    guarded(
        [&] {
            SDCOMConnection *connection = connectionOf(server);
            if (!connection)
                throw Exception(
                    QStringLiteral("La pantalla no tiene conexión con el servidor de aplicaciones."));
            QString code = text(user).trimmed();
            // A caller that passes no user falls back on the one the program announced at login.
            if (code.isEmpty())
                code = applicationSession().user;
            QWidget *owner = windowOf(window);
            FrmCorreo mail(owner, *connection, text(program).trimmed(), code);
            {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                // Gives the cursor back at the end of this block, also when prepare() throws, so
                // neither the mail window nor the error message appears under a wait cursor.
                struct Restore
                {
                    ~Restore() { QApplication::restoreOverrideCursor(); }
                } restore;
                mail.prepare(text(sql), owner ? owner->windowTitle() : QString());
            }
            mail.exec();
            return true;
        },
        false);
}
