// A stand-in for the output companions (dynamic reports, graphs, Word merge, report manager) that records
// every call with its arguments, so a test sees exactly what the master form passes. Loaded by the
// companions' file names, as the real libraries are.

#include "outputs/qveoutputs.h"

#include <QString>
#include <QStringList>
#include <cstdio>

namespace {

// The list is created at the first call, so it exists whenever a companion function runs, whatever
// the order in which static objects are set up.
QStringList &log()
{
    static QStringList calls;
    return calls;
}
// The answer the next calls give, either through their changed argument or as their result, until
// RecorderReset sets another.
bool g_changed = false;
// Holds the bytes RecorderLog returns a pointer into, since a local array would be gone once the
// function returned.
QByteArray g_text;

// A null text is logged as an empty one, so the log cannot tell the two apart.
QString t(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// Logs the address only and never reads through it, so a test can print its own object with the
// same format and compare.
QString p(const void *pointer)
{
    return QString::asprintf("%p", pointer);
}

// Writes one entry as name(arg,arg). Commas inside an argument are not escaped, so a SELECT with
// two columns looks like two arguments to a test that splits the entry at commas.
void record(const char *name, const QStringList &args)
{
    log() << QLatin1String(name) + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
}

// A window handle differs from run to run, so only its presence is logged: 0 gives "0" and any
// other value gives "H".
QString w(std::uint64_t window)
{
    return window ? QStringLiteral("H") : QStringLiteral("0");
}

} // namespace

#define EXPORTED extern "C" __attribute__((visibility("default")))

// Returns the entries in call order, one per line, or an empty text when nothing was recorded. The
// pointer holds until the next RecorderLog call replaces g_text, so a caller that needs the text
// longer copies it.
EXPORTED const char *RecorderLog()
{
    g_text = log().join(QLatin1Char('\n')).toUtf8();
    return g_text.constData();
}
// Called before the action under test, it drops earlier entries and fixes the answer for the calls
// that follow.
EXPORTED void RecorderReset(bool changed)
{
    log().clear();
    g_changed = changed;
}

// changed must point to a bool, because it is written unconditionally. It is an output and does
// not appear in the logged arguments, so the entry goes straight from the connection to the SQL
// text.
EXPORTED void CrearReporteDinamico(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *connection,
                                   bool *changed, const char16_t *sql, quorva::DataSet *dataSet, bool auditor,
                                   const char16_t *title, const char16_t *formName,
                                   const char16_t *credential, const char16_t *user, const char16_t *program,
                                   std::int16_t company)
{
    *changed = g_changed;
    // Flags are logged as numbers, so auditor reads 1 or 0.
    record("CrearReporteDinamico",
           {w(window), p(form), p(connection), t(sql), p(dataSet), QString::number(auditor), t(title),
            t(formName), t(credential), t(user), t(program), QString::number(company)});
}
EXPORTED void EditarReporteDinamico(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *connection,
                                    const char16_t *title, const char16_t *formName,
                                    const char16_t *credential, const char16_t *user, const char16_t *program,
                                    std::int16_t company)
{
    // Editing has no changed argument, so the value given to RecorderReset has no effect here.
    record("EditarReporteDinamico", {w(window), p(form), p(connection), t(title), t(formName), t(credential),
                                     t(user), t(program), QString::number(company)});
}
EXPORTED void EliminarReporteDinamico(std::uint64_t window, QWidget *form,
                                      quorva::SDCOMConnection *connection, bool *changed,
                                      const char16_t *title, const char16_t *formName,
                                      const char16_t *credential, const char16_t *user,
                                      const char16_t *program, std::int16_t company)
{
    *changed = g_changed;
    record("EliminarReporteDinamico", {w(window), p(form), p(connection), t(title), t(formName),
                                       t(credential), t(user), t(program), QString::number(company)});
}
EXPORTED void AbrirReporteDinamico(std::uint64_t window, QWidget *form, quorva::SDCOMConnection *connection,
                                   const char16_t *sql, quorva::DataSet *dataSet, int number,
                                   const char16_t *title, const char16_t *credential, const char16_t *user,
                                   const char16_t *program, std::int16_t company)
{
    // The report number stands between the dataset and the title, and there is no form name in
    // this entry.
    record("AbrirReporteDinamico",
           {w(window), p(form), p(connection), t(sql), p(dataSet), QString::number(number), t(title),
            t(credential), t(user), t(program), QString::number(company)});
}
// The graph functions give their answer as the result instead of through a pointer.
EXPORTED bool FGenerarGrafica(std::uint64_t window, quorva::SDCOMConnection *server, quorva::DataSet *dataSet,
                              const char16_t *user, const char16_t *program)
{
    record("FGenerarGrafica", {w(window), p(server), p(dataSet), t(user), t(program)});
    return g_changed;
}
EXPORTED bool FEditarGraficaDinamica(std::uint64_t window, quorva::SDCOMConnection *server,
                                     const char16_t *program)
{
    record("FEditarGraficaDinamica", {w(window), p(server), t(program)});
    return g_changed;
}
EXPORTED bool FEliminarGraficaDinamica(std::uint64_t window, quorva::SDCOMConnection *server,
                                       const char16_t *program)
{
    record("FEliminarGraficaDinamica", {w(window), p(server), t(program)});
    return g_changed;
}
EXPORTED bool FAbrirGraficaDinamica(std::uint64_t window, quorva::SDCOMConnection *server, int number,
                                    quorva::DataSet *dataSet, const char16_t *program)
{
    record("FAbrirGraficaDinamica", {w(window), p(server), QString::number(number), p(dataSet), t(program)});
    // Opening a graph answers false even after RecorderReset(true), unlike the other three graph
    // functions.
    return false;
}
EXPORTED void CrearCombinacionWord(std::uint64_t window, quorva::SDCOMConnection *server,
                                   std::uint16_t company, bool *changed, quorva::DataSet *dataSet,
                                   bool auditor, QStringList *list, const char16_t *title,
                                   const char16_t *formName, const char16_t *credential, const char16_t *user,
                                   const char16_t *program)
{
    *changed = g_changed;
    // The company arrives unsigned here but is logged as a signed 16-bit number, as the report
    // functions log theirs: 65535 would read -1. Of the list only its size is logged, so it must
    // not be null and a test cannot see its contents.
    record("CrearCombinacionWord", {w(window), p(server), QString::number(std::int16_t(company)), p(dataSet),
                                    QString::number(auditor), QString::number(list->size()), t(title),
                                    t(formName), t(credential), t(user), t(program)});
}
EXPORTED void EditarCombinacionWord(std::uint64_t window, quorva::SDCOMConnection *server,
                                    std::uint16_t company, QStringList *list, const char16_t *title,
                                    const char16_t *formName, const char16_t *credential,
                                    const char16_t *user, const char16_t *program)
{
    record("EditarCombinacionWord",
           {w(window), p(server), QString::number(std::int16_t(company)), QString::number(list->size()),
            t(title), t(formName), t(credential), t(user), t(program)});
}
EXPORTED void EliminarCombinacionWord(std::uint64_t window, quorva::SDCOMConnection *server,
                                      std::uint16_t company, bool *changed, QStringList *list,
                                      const char16_t *title, const char16_t *formName,
                                      const char16_t *credential, const char16_t *user,
                                      const char16_t *program)
{
    *changed = g_changed;
    // As with creation, changed is written but not logged; the list size follows the company
    // directly because no dataset is passed.
    record("EliminarCombinacionWord",
           {w(window), p(server), QString::number(std::int16_t(company)), QString::number(list->size()),
            t(title), t(formName), t(credential), t(user), t(program)});
}
EXPORTED void AbrirCombinacionWord(std::uint64_t window, quorva::SDCOMConnection *server,
                                   std::uint16_t company, quorva::DataSet *dataSet, QStringList *list,
                                   int number, const char16_t *formName, const char16_t *credential,
                                   const char16_t *user, const char16_t *program)
{
    record("AbrirCombinacionWord", {w(window), p(server), QString::number(std::int16_t(company)), p(dataSet),
                                    QString::number(list->size()), QString::number(number), t(formName),
                                    t(credential), t(user), t(program)});
}
EXPORTED void MostrarPantalla()
{
    // An empty argument list still gets its parentheses, so the entry reads MostrarPantalla().
    record("MostrarPantalla", {});
}
