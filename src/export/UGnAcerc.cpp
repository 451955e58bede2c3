/*
 * Builds the about box once and fills it again whenever it is shown. The constructor creates the
 * labels and sets the two paths to measure; PGn_Acercade only stores texts, so it has to run
 * before the window appears. showEvent then calls FormShow, which sends the memory and disk
 * readings through the static readers and formatters into the labels and adds the stored texts.
 * The static helpers touch no window state, so they can be called without a window.
 */
#include "UGnAcerc.h"

#include "platform/core/format.h"
#include "platform/ui/icons.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include <sys/statvfs.h>

namespace quorva {

namespace {

// The first year of the suite's notice; the range always ends with the current year.
constexpr int firstYear = 2001;

// Shown as the title until FormShow runs with a stored file name.
const char designTitle[] = "QUORVA HCM";

// Gives a value label its object name and lets the mouse select its text, so that versions and
// paths can be copied. The parent owns the label.
QLabel *valueLabel(const char *name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

// The drive path is taken from the working directory at construction; a later change of directory
// does not alter which file system is measured. Both paths are public members and are read again
// by FormShow, so a caller can set others before showing the window.
TFrmGnAcerc::TFrmGnAcerc(QWidget *parent)
    : QDialog(parent)
    , memInfoPath(QStringLiteral("/proc/meminfo"))
    , drivePath(QDir::currentPath())
{
    setObjectName(QStringLiteral("FrmGnAcerc"));
    setWindowTitle(QStringLiteral("Acerca de QUORVA HCM"));
    setModal(true);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 10);
    root->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    ImgLogo = new QLabel(this);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setPixmap(icons::icon(QStringLiteral("QUORVA")).pixmap(QSize(64, 64)));
    ImgLogo->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    ImgLogo->setFixedWidth(72);
    top->addWidget(ImgLogo);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    int row = 0;
    // Adds one caption and value line to the grid. The row counter is captured by reference and
    // grows with each call, so the order of the calls below is the order on screen. An extra label
    // shares the value's cell, with a stretch keeping both to the left.
    auto addRow = [&](const QString &caption, QLabel *value, QLabel *extra = nullptr) {
        auto *c = new QLabel(caption, this);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(c, row, 0);
        if (extra) {
            auto *line = new QHBoxLayout;
            line->setSpacing(12);
            line->addWidget(value);
            line->addWidget(extra);
            line->addStretch(1);
            grid->addLayout(line, row, 1);
        } else {
            grid->addWidget(value, row, 1);
        }
        ++row;
    };
    LblTitulo = valueLabel("LblTitulo", this);
    LblTitulo->setText(QLatin1String(designTitle));
    QFont bold = LblTitulo->font();
    bold.setBold(true);
    LblTitulo->setFont(bold);
    LblNombreArchivo = valueLabel("LblNombreArchivo", this);
    LblNombreArchivo->setWordWrap(true);
    LblNombreArchivo->setMinimumWidth(260);
    LblFechaCliente = valueLabel("LblFechaCliente", this);
    LblFechaServidor = valueLabel("LblFechaServidor", this);
    LblVersionCliente = valueLabel("LblVersionCliente", this);
    LblVersionServidor = valueLabel("LblVersionServidor", this);
    LblMemoria = valueLabel("LblMemoria", this);
    LblCarga = valueLabel("LblCarga", this);
    LblCarga->setToolTip(QStringLiteral("Memoria en uso"));
    LblLibre = valueLabel("LblLibre", this);
    addRow(QStringLiteral("Título:"), LblTitulo);
    addRow(QStringLiteral("Nombre del Archivo:"), LblNombreArchivo);
    addRow(QStringLiteral("Versión Cliente:"), LblVersionCliente);
    addRow(QStringLiteral("Fecha Archivo Cliente:"), LblFechaCliente);
    addRow(QStringLiteral("Versión Servidor:"), LblVersionServidor);
    addRow(QStringLiteral("Fecha Archivo Servidor:"), LblFechaServidor);
    addRow(QStringLiteral("Memoria:"), LblMemoria, LblCarga);
    addRow(QStringLiteral("Libre:"), LblLibre);
    grid->setColumnStretch(1, 1);
    top->addLayout(grid, 1);
    root->addLayout(top);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    root->addWidget(rule);

    LblAdvertencia = new QLabel(
        QStringLiteral("Advertencia: este programa está protegido por las leyes de derechos de autor. Su "
                       "reproducción o distribución no autorizada, total o parcial, puede dar lugar a "
                       "sanciones civiles y penales."),
        this);
    LblAdvertencia->setObjectName(QStringLiteral("LblAdvertencia"));
    LblAdvertencia->setWordWrap(true);
    root->addWidget(LblAdvertencia);

    auto *bottom = new QHBoxLayout;
    LblAviso = new QLabel(this);
    LblAviso->setObjectName(QStringLiteral("LblAviso"));
    bottom->addWidget(LblAviso, 1);
    BtnCerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
    BtnCerrar->setObjectName(QStringLiteral("BtnCerrar"));
    BtnCerrar->setMinimumWidth(90);
    BtnCerrar->setDefault(true);
    bottom->addWidget(BtnCerrar);
    root->addLayout(bottom);

    connect(BtnCerrar, &QPushButton::clicked, this, &QDialog::accept);
    // The height comes from the size hint, so this has to follow the building of the whole layout.
    resize(520, sizeHint().height());
}

// The server's version and date come before the client's, and all six arguments are strings, so a
// swapped pair compiles unnoticed. A window already on screen keeps its old texts until FormShow
// runs again.
void TFrmGnAcerc::PGn_Acercade(const QString &pApplicationName, const QString &pFileName,
                               const QString &pVersionServidor, const QString &pFechaServidor,
                               const QString &pVersionCliente, const QString &pFechaCliente)
{
    m_applicationName = pApplicationName;
    m_fileName = pFileName;
    m_versionServidor = pVersionServidor;
    m_fechaServidor = pFechaServidor;
    m_versionCliente = pVersionCliente;
    m_fechaCliente = pFechaCliente;
}

QString TFrmGnAcerc::tituloDe(const QString &applicationName)
{
    // The last hyphen decides: "QUORVA - Sub-Menu" gives "Menu". A name without a hyphen is kept
    // whole, and one ending in a hyphen gives an empty title.
    const qsizetype dash = applicationName.lastIndexOf(u'-');
    return (dash < 0 ? applicationName : applicationName.mid(dash + 1)).trimmed();
}

TFrmGnAcerc::Memoria TFrmGnAcerc::leerMemoria(const QString &memInfoPath)
{
    Memoria m;
    QFile file(memInfoPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return m;
    // Minus one marks a figure not found, which keeps a missing line apart from a real zero.
    qint64 total = -1;
    qint64 available = -1;
    // Takes the name before the colon and the digits after it: "MemTotal:  8000 kB" gives MemTotal
    // and 8000. The unit is not captured.
    static const QRegularExpression line(QStringLiteral("^(\\w+):\\s+(\\d+)"));
    // The kernel's files report no size: read until the end rather than asking whether it is there.
    const QStringList lines = QString::fromLatin1(file.readAll()).split(u'\n');
    for (const QString &text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        if (match.captured(1) == QLatin1String("MemTotal"))
            total = match.captured(2).toLongLong();
        else if (match.captured(1) == QLatin1String("MemAvailable"))
            available = match.captured(2).toLongLong();
    }
    // Also keeps the percentage below from dividing by zero.
    if (total <= 0)
        return m;
    m.totalKb = total;
    // With 8000 in total and 2000 available, 100 * 6000 / 8000 gives 75. When the available figure
    // is missing or exceeds the total, the total is still returned and the load stays 0.
    if (available >= 0 && available <= total)
        m.carga = static_cast<int>(
            std::lround(100.0 * static_cast<double>(total - available) / static_cast<double>(total)));
    return m;
}

qint64 TFrmGnAcerc::espacioLibre(const QString &path)
{
    struct statvfs fs
    {
    };
    if (path.isEmpty() || statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return -1;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Both are
    // widened before multiplying: 1000000 blocks of 4096 bytes make 4096000000, more than a signed
    // 32-bit integer holds.
    return static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
}

QString TFrmGnAcerc::textoMemoria(qint64 totalKb)
{
    return formatFloat(QStringLiteral("#,##0"), static_cast<double>(totalKb)) + QStringLiteral(" KB");
}

QString TFrmGnAcerc::textoCarga(int carga)
{
    // The doubled percent sign prints as one, so 75 reads "75 %".
    return format(QStringLiteral("%d %%"), {Variant(carga)});
}

QString TFrmGnAcerc::textoLibre(qint64 bytes)
{
    // Unreadable space stays visibly negative rather than rounding to an empty "0 MB".
    const double megabytes = bytes < 0 ? -1.0 : static_cast<double>(bytes) / 1024.0 / 1024.0;
    // 1572864000 bytes become 1500 megabytes.
    return formatFloat(QStringLiteral("#,#"), megabytes) + QStringLiteral(" MB libres");
}

void TFrmGnAcerc::FormShow()
{
    const Memoria memory = leerMemoria(memInfoPath);
    LblMemoria->setText(textoMemoria(memory.totalKb));
    LblCarga->setText(QStringLiteral("en uso: ") + textoCarga(memory.carga));
    LblLibre->setText(textoLibre(espacioLibre(drivePath)));
    // The file name decides for both labels: without one, the stored application name is not used,
    // the title keeps its current text and the running program's path is shown in lower case.
    if (!m_fileName.isEmpty()) {
        LblTitulo->setText(tituloDe(m_applicationName));
        LblNombreArchivo->setText(m_fileName);
    } else {
        LblNombreArchivo->setText(QCoreApplication::applicationFilePath().toLower());
    }
    LblFechaCliente->setText(m_fechaCliente);
    LblFechaServidor->setText(m_fechaServidor);
    LblVersionCliente->setText(m_versionCliente);
    LblVersionServidor->setText(m_versionServidor);
    LblAviso->setText(QStringLiteral("Copyright © %1-%2 Quorva. Todos los derechos reservados.")
                          .arg(firstYear)
                          .arg(QDate::currentDate().year()));
}

void TFrmGnAcerc::showEvent(QShowEvent *event)
{
    // The labels are filled before the base class handles the event, so the window does not appear
    // with old figures.
    FormShow();
    QDialog::showEvent(event);
}

} // namespace quorva
