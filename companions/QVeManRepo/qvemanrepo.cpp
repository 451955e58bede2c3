/*
 * Lists saved report, graph and Word definitions in one tree and opens the chosen one over its own
 * query, run again. MostrarPantalla takes the announced session and runs ManagerWindow, which
 * reads three tables into m_outputs and builds the tree from that list. Every leaf carries the
 * index of its entry, so the tree must be refilled whenever the list is replaced. Opening a leaf
 * resolves the owning library's function first, then reruns the stored statement with its kept
 * parameters and lends the dataset to that function for the length of the call.
 */
#include "qvemanrepo.h"

#include "QVeComun/companioncommon.h"
#include "QVeDReport/qvedreport.h"
#include "QVeGnFunci/qvegnfunci.h"
#include "QVerGrafica/qvergrafica.h"
#include "platform/core/exception.h"
#include "platform/core/libraryloader.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "server/SClientDataSet.h"
#include "server/SDCOMConnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace quorva;
using namespace quorva::companions;

namespace {

// Picks both the row of kinds that is read and the library that open() calls, so a new kind needs
// an entry in each.
enum class Kind { Report, Graph, Word };

// One saved definition, whichever table it came from. The statement and parameters are kept as
// stored text and turned into a dataset only when the entry is opened.
struct Output
{
    Kind kind;
    QString program;
    int number = 0;
    QString name;
    QString owner;
    QString statement;
    QString parameters;
};

struct KindInfo
{
    Kind kind;
    const char *label;
    const char *table;
    const char *program, *number, *name, *sql, *parameters;
};

// The column names are spliced into the SQL text, so they must stay constants of the program. The
// row order matters too: it decides how entries of one program follow each other in the tree,
// reports before graphs before Word documents.
const KindInfo kinds[] = {
    {Kind::Report, "Reporte dinámico", "GN_DREPO", "FOR_DREP", "RMT_DREP", "NOM_DREP", "SQL_DREP",
     "PAR_DREP"},
    {Kind::Graph, "Gráfica", "GN_DGRAF", "FOR_DGRA", "RMT_DGRA", "NOM_DGRA", "SQL_DGRA", "PAR_DGRA"},
    {Kind::Word, "Documento de Word", "GN_CWORD", "FOR_CWOR", "RMT_CWOR", "NOM_CWOR", "SQL_CWOR", "PAR_CWOR"},
};

// A kind without a row falls back to the first one, so the reference returned is valid in either
// case.
const KindInfo &infoOf(Kind kind)
{
    for (const KindInfo &k : kinds) {
        if (k.kind == kind)
            return k;
    }
    return kinds[0];
}

QList<Output> readOutputs(SDCOMConnection &server)
{
    QList<Output> outputs;
    for (const KindInfo &k : kinds) {
        // Fields are read below by position, so a change to this column list must be carried over
        // to the indexes 0 to 6. %1 and %2 serve twice, as columns and as sort keys: for graphs
        // the text ends in "FROM GN_DGRAF ORDER BY FOR_DGRA, RMT_DGRA".
        auto ds =
            query(server, QStringLiteral("QryDefiniciones"),
                  QStringLiteral("SELECT %1, %2, %3, COD_USUA, ACT_USUA, %4, %5 FROM %6 ORDER BY %1, %2")
                      .arg(QLatin1String(k.program), QLatin1String(k.number), QLatin1String(k.name),
                           QLatin1String(k.sql), QLatin1String(k.parameters), QLatin1String(k.table)));
        ds->open();
        for (ds->first(); !ds->eof(); ds->next()) {
            Output o;
            o.kind = k.kind;
            o.program = ds->field(0)->asString();
            o.number = ds->field(1)->asInteger();
            o.name = ds->field(2)->asString();
            // Rows made before their maker was kept name the last one who changed them.
            o.owner = ds->field(3)->isNull() ? ds->field(4)->asString() : ds->field(3)->asString();
            o.statement = ds->field(5)->asString();
            o.parameters = ds->field(6)->asString();
            outputs.append(o);
        }
    }
    // The sort has to be stable: comparing programs alone, it keeps the table order and the
    // ascending numbers that the queries produced. Reports 1 and 2 and graph 1 of the same program
    // stay in that order. It also brings together the entries of a program that came from
    // different tables, which fillTree needs for its headings.
    std::stable_sort(outputs.begin(), outputs.end(), [](const Output &a, const Output &b) {
        return a.program.compare(b.program, Qt::CaseInsensitive) < 0;
    });
    return outputs;
}

// The selection the output was defined on, opened again over the session's connection.
std::unique_ptr<SClientDataSet> selectionFor(SDCOMConnection &server, const Output &o)
{
    // Without a stored statement there is nothing to run, so this stops before a query is made and
    // tells the user which program to open the entry from.
    if (o.statement.trimmed().isEmpty())
        throw Exception(QStringLiteral("«%1» no guarda la consulta sobre la que se definió; ábralo desde el "
                                       "programa %2.")
                            .arg(o.name, o.program));
    auto ds = query(server, QStringLiteral("QryManRepo"), o.statement);
    const ParamList kept = decodeParameters(o.parameters);
    // Values are matched by name and must be in place before open(), which runs the statement with
    // them. A kept value whose name the statement lacks is ignored, and a parameter with no kept
    // value stays as the dataset had it.
    for (Param &p : ds->params()) {
        if (const Param *value = params::find(kept, p.name)) {
            p.dataType = value->dataType;
            p.value = value->value;
        }
    }
    ds->open();
    return ds;
}

class ManagerWindow : public QDialog
{
public:
    explicit ManagerWindow(const Session &session)
        : QDialog(QApplication::activeWindow())
        , m_session(session)
    {
        setObjectName(QStringLiteral("FrmManRepo"));
        setWindowTitle(QStringLiteral("Generar Reportes"));
        m_tree = new QTreeWidget(this);
        m_tree->setObjectName(QStringLiteral("TrvDefiniciones"));
        m_tree->setColumnCount(4);
        m_tree->setHeaderLabels({QStringLiteral("Programa / nombre"), QStringLiteral("Tipo"),
                                 QStringLiteral("Número"), QStringLiteral("Usuario")});
        m_tree->setRootIsDecorated(true);
        m_tree->setUniformRowHeights(true);
        m_mine = new QCheckBox(QStringLiteral("Sólo mis definiciones"), this);
        m_mine->setObjectName(QStringLiteral("ChkSoloMias"));
        // Set before the toggled signal is connected; otherwise it would call fillTree while
        // m_count does not exist yet.
        m_mine->setChecked(true);
        m_count = new QLabel(this);
        m_count->setObjectName(QStringLiteral("LblCantidad"));
        auto *open = new QPushButton(QStringLiteral("Abrir"), this);
        open->setObjectName(QStringLiteral("BtnAbrir"));
        open->setDefault(true);
        auto *reload = new QPushButton(QStringLiteral("Actualizar"), this);
        reload->setObjectName(QStringLiteral("BtnActualizar"));
        auto *close = new QPushButton(QStringLiteral("Cerrar"), this);
        close->setObjectName(QStringLiteral("BtnCerrar"));
        connect(open, &QPushButton::clicked, this, [this] { openCurrent(); });
        connect(reload, &QPushButton::clicked, this, [this] { reloadOutputs(); });
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        connect(m_mine, &QCheckBox::toggled, this, [this] { fillTree(); });
        // A double click on a program heading is left to the tree, which folds or unfolds it; only
        // leaves, which have a parent, open something.
        connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
            if (item && item->parent())
                openCurrent();
        });

        auto *top = new QHBoxLayout;
        top->addWidget(m_mine);
        top->addStretch();
        top->addWidget(m_count);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(open);
        buttons->addWidget(reload);
        buttons->addStretch();
        buttons->addWidget(close);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(top);
        layout->addWidget(m_tree, 1);
        layout->addLayout(buttons);
        resize(720, 460);
        // Comes last because it fills the tree and the label, and reads the check box, all created
        // above.
        reloadOutputs();
    }

private:
    // The list is assigned only after all tables were read, so a failed reload leaves the former
    // entries in m_outputs and the tree is drawn from them again.
    void reloadOutputs()
    {
        guarded(
            [this] {
                m_outputs = readOutputs(*m_session.connection);
                return true;
            },
            false);
        fillTree();
    }

    // Rebuilds the tree from m_outputs without going to the server, which is why the check box can
    // call it directly.
    void fillTree()
    {
        m_tree->clear();
        QTreeWidgetItem *program = nullptr;
        int shown = 0;
        for (int i = 0; i < m_outputs.size(); ++i) {
            const Output &o = m_outputs[i];
            if (m_mine->isChecked() && o.owner.compare(m_session.user, Qt::CaseInsensitive) != 0)
                continue;
            // The heading is created on the first entry that passes the filter, so a program whose
            // entries are all hidden gets none. Comparing with the last heading is enough because
            // the list is sorted by program.
            if (!program || program->text(0) != o.program) {
                program = new QTreeWidgetItem(m_tree, {o.program});
                program->setFirstColumnSpanned(false);
                QFont bold = program->font(0);
                bold.setBold(true);
                program->setFont(0, bold);
                program->setExpanded(true);
            }
            auto *item = new QTreeWidgetItem(program, {o.name, QString::fromUtf8(infoOf(o.kind).label),
                                                       QString::number(o.number), o.owner});
            // The index refers to m_outputs, not to the position in the tree: if the filter hides
            // entries 0 and 1, the first leaf carries 2.
            item->setData(0, Qt::UserRole, i);
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            ++shown;
        }
        m_tree->expandAll();
        m_tree->header()->resizeSections(QHeaderView::ResizeToContents);
        m_tree->header()->resizeSection(0, std::max(m_tree->header()->sectionSize(0), 320));
        // Selects the first definition rather than its heading, so that the default button has
        // something to open at once.
        if (m_tree->topLevelItemCount() && m_tree->topLevelItem(0)->childCount())
            m_tree->setCurrentItem(m_tree->topLevelItem(0)->child(0));
        m_count->setText(QStringLiteral("%1 definiciones").arg(shown));
    }

    void openCurrent()
    {
        const QTreeWidgetItem *item = m_tree->currentItem();
        if (!item || !item->parent())
            return;
        // A copy, so the definition stays intact while the library's window is open, whatever
        // becomes of m_outputs meanwhile.
        const Output o = m_outputs.value(item->data(0, Qt::UserRole).toInt());
        guarded(
            [&] {
                open(o);
                return true;
            },
            false);
    }

    // The UTF-16 strings are named locals because the libraries receive bare pointers into them,
    // which must hold until the call returns. Each case resolves its function before running the
    // selection, so a library that cannot be used costs no query.
    void open(const Output &o)
    {
        SDCOMConnection &server = *m_session.connection;
        const std::uint64_t window = std::uint64_t(winId());
        const std::u16string program = o.program.toStdU16String();
        const std::u16string user = m_session.user.toStdU16String();
        const std::int16_t company = std::int16_t(applicationCompany());
        QString error;
        switch (o.kind) {
        case Kind::Graph: {
            auto show = LibraryLoader::function<FAbrirGraficaDinamicaFn>(QStringLiteral("QVerGrafica.dll"),
                                                                         "FAbrirGraficaDinamica", &error);
            if (!show)
                throw Exception(missing(
                    QStringLiteral("QVerGrafica.dll"),
                    QStringLiteral("No se ha sido posible cargar la librería Gráficos: QVerGrafica.dll."),
                    error));
            // The dataset belongs to this block and is destroyed when the block ends, after the
            // library has returned.
            auto selection = selectionFor(server, o);
            show(window, &server, o.number, selection.get(), program.c_str());
            break;
        }
        case Kind::Word: {
            auto merge = LibraryLoader::function<AbrirCombinacionWordFn>(QStringLiteral("QVeGnFunci.dll"),
                                                                         "AbrirCombinacionWord", &error);
            if (!merge)
                throw Exception(missing(
                    QStringLiteral("QVeGnFunci.dll"),
                    QStringLiteral(
                        "No se ha sido posible cargar la librería Combinación con Word: QVeGnFunci.dll."),
                    error));
            auto selection = selectionFor(server, o);
            // The call appends the documents it writes to this list; nothing here reads it
            // afterwards.
            QStringList files;
            merge(window, &server, company, selection.get(), &files, o.number, u"", u"", user.c_str(),
                  program.c_str());
            break;
        }
        case Kind::Report: {
            auto report = LibraryLoader::function<AbrirReporteDinamicoFn>(QStringLiteral("QVeDReport.dll"),
                                                                          "AbrirReporteDinamico", &error);
            if (!report)
                throw Exception(missing(
                    QStringLiteral("QVeDReport.dll"),
                    QStringLiteral(
                        "No se ha sido posible cargar la librería de reportes dinámicos: QVeDReport.dll."),
                    error));
            auto selection = selectionFor(server, o);
            // The report library gets the statement's text as well as the dataset already opened
            // from it.
            const std::u16string sql = o.statement.toStdU16String();
            const std::u16string title = o.name.toStdU16String();
            report(window, this, &server, sql.c_str(), selection.get(), o.number, title.c_str(), u"",
                   user.c_str(), program.c_str(), company);
            break;
        }
        }
    }

    // A library that is there without the export does nothing, as the program's own calls do; one that
    // cannot be loaded is named, with the loader's reason after it.
    static QString missing(const QString &library, const QString &message, const QString &reason)
    {
        if (LibraryLoader::load(library))
            throw EAbort();
        return reason.isEmpty() ? message : message + QLatin1Char('\n') + reason;
    }

    Session m_session;
    // Leaves point into this list by index; replace it only together with a call to fillTree.
    QList<Output> m_outputs;
    QTreeWidget *m_tree;
    QCheckBox *m_mine;
    QLabel *m_count;
};

} // namespace

// Widgets may be used only on the QApplication's thread, so a call from elsewhere returns without
// a message. The connection is tested here once; the window dereferences it without asking again.
extern "C" void MostrarPantalla()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread())
        return;
    const Session session = applicationSession();
    if (!session.connection) {
        showError(QStringLiteral("No hay una sesión abierta con el servidor de aplicaciones: ingrese a un "
                                 "programa de Quorva antes de generar reportes."));
        return;
    }
    ManagerWindow window(session);
    window.exec();
}
