#pragma once

#include "platform/core/datetime.h"
#include "platform/core/exception.h"
#include "platform/core/variant.h"
#include "platform/data/provider.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

class QListWidget;

namespace quorva {
class DataSet;
class ClientDataSet;
class SClientDataSet;
class SDCOMConnection;
} // namespace quorva

// What the companion libraries that keep user-defined outputs share: reading the objects the program
// hands over, the definition rows kept through the application server, and the window that picks one.
//
// The program and each companion carry their own copy of the platform, so an object handed over is used
// through its own virtual functions and its class is recognised by name (QObject::qt_metacast), never by a
// cast that compares the classes' meta-objects, which are per copy.
namespace quorva::companions {

QString text(const char16_t *value); // null reads as empty

// The window of a native handle of this process, or nullptr.
QWidget *windowOf(std::uint64_t handle);

// The dataset as the client dataset it is, or nullptr when it is none.
ClientDataSet *asClientDataSet(DataSet *dataSet);

// One field a definition may name: numeric fields may be summed and averaged.
struct FieldChoice
{
    QString name;
    QString label;
    bool numeric = false;
};
// The data and calculated fields of a dataset that can be shown as text (not bytes), in its order.
QList<FieldChoice> fieldChoices(const DataSet &dataSet);
// As kept in a definition: one "NAME|label|N" (or "|T") line each.
QString encodeFields(const QList<FieldChoice> &fields);
QList<FieldChoice> decodeFields(const QString &text);

// The statement and parameter values a dataset was opened with, so that the same selection can be
// opened again without the program's window; empty for a dataset that is no client dataset.
struct Selection
{
    QString statement;
    QString parameters; // JSON: [{"name":…, "type":…, "value":…}]
};
Selection selectionOf(DataSet *dataSet);
ParamList decodeParameters(const QString &json);

// The server's clock (BuscarFechaServidor), for the audit stamps.
DateTime serverTime(SDCOMConnection &server);

// A client dataset of the temporary provider over the connection, applying to `table` at once and
// raising the server's message when it refuses a change.
std::unique_ptr<SClientDataSet> query(SDCOMConnection &server, const QString &name, const QString &statement,
                                      const QString &table = {});
// The stored definition `number` of `program` in one of the definition tables (GN_DREPO, GN_DGRAF,
// GN_CWORD), opened and ready to edit or delete; empty when there is none. Their key columns are
// FOR_<tag> and RMT_<tag>, the tag being the four letters after "GN_" (DREP, DGRA, CWOR).
std::unique_ptr<SClientDataSet> definitionRow(SDCOMConnection &server, const QString &table,
                                              const QString &program, int number);
// The definition `number` of `program` opened for saving: a new row (program, number and owner `user`
// filled in) when number is 0, which takes the next number into it, or when none is stored under it; the
// stored row in edit state otherwise.
std::unique_ptr<SClientDataSet> definitionForSave(SDCOMConnection &server, const QString &table,
                                                  const QString &program, const QString &user, int &number);
// The next number of a program's definitions: one above the highest in use, 1 for the first.
int nextNumber(SDCOMConnection &server, const QString &table, const QString &programColumn,
               const QString &numberColumn, const QString &program);
// Fills the audit triple of the row being edited or inserted.
void stamp(SClientDataSet &row, SDCOMConnection &server, const QString &user);

// A definition as listed for picking: its number and name.
struct DefinitionItem
{
    int number = 0;
    QString name;
};
QList<DefinitionItem> definitions(SDCOMConnection &server, const QString &table, const QString &programColumn,
                                  const QString &numberColumn, const QString &nameColumn,
                                  const QString &program);

// The window that picks one definition of a list ("FrmSeleccion"): a list "LstDefiniciones" of
// "number - name" and the buttons "BtnAceptar" and "BtnCancelar". Answers the number picked, 0 when the
// user cancelled; an empty list tells so instead of showing the window.
int chooseDefinition(QWidget *owner, const QString &title, const QList<DefinitionItem> &items,
                     const QString &emptyMessage);

// The session a program announces on the application object when its user logs in (properties
// "QuorvaConexion", "QuorvaUsuario", "QuorvaPrograma"), for the calls that are handed none. The
// connection is null when no program announced one or its connection is closed.
struct Session
{
    SDCOMConnection *connection = nullptr;
    QString user;
    QString program;
};
Session applicationSession();
// The application's current company (its "Tag" property, set by the master form).
int applicationCompany();

void showError(const QString &message);

// Runs a companion action: an error is shown (the companion's export never throws into the caller) and
// the answer is then `failed`.
template<class Action, class Result>
Result guarded(Action &&action, Result failed)
{
    try {
        return action();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()));
    }
    return failed;
}

// The wait window (and the wait cursor) while a walk over many records runs; step() between records lets
// the windows paint. Few records show nothing.
class WaitWindow
{
public:
    WaitWindow(QWidget *owner, int records, const QString &message);
    ~WaitWindow();
    WaitWindow(const WaitWindow &) = delete;
    WaitWindow &operator=(const WaitWindow &) = delete;
    void step();

private:
    std::unique_ptr<QDialog> m_window;
};

// Shows an error of a companion action, over the program's window.
void showError(const QString &message);
void showInformation(const QString &message);
bool confirm(const QString &message);

// A number as the suite prints amounts: "." between thousands (from the first thousand on, so 7.000 and
// 15.000 line up in a column), "," before two decimals when it has a fraction.
QString amountText(double value);

} // namespace quorva::companions
