/*
 * Turns a fixed set of resource names into icons, preferring the icon theme and falling back to a
 * standard pixmap of the widget style. One constant table holds the candidates of each name, and
 * the public functions read nothing else about a resource. icon() first sets up the theme search
 * once per process, then finds the row, tries its theme names in order and returns the first that
 * renders. A name missing from the table is no error: it gives an empty list of theme names or the
 * generic file icon. Icons need a running QApplication, because the last resort asks its style.
 */
#include "icons.h"

#include <QApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStyle>
#include <array>

namespace quorva::icons {

namespace {

// One row of the table. It holds only pointers to string literals and an enumerator, so the whole
// table can be constexpr and needs no set-up at start or clean-up at exit.
struct Entry
{
    // The lookup key, compared as Latin-1 without regard to case. The whole name has to match,
    // including the space in "dbn_APLICAR CAMBIOS".
    const char *resource;
    // Theme icon names: the freedesktop standard name first where there is one, then Breeze's own.
    std::array<const char *, 2> themeNames;
    // Used when neither theme name yields an icon that renders. Each row has one, which is why a
    // known resource does not depend on an installed theme.
    QStyle::StandardPixmap fallback;
};

// clang-format off
constexpr Entry table[] = {
    // Buttons of the framework's components.
    {"QPFIELD",             {"edit-find", nullptr},                       QStyle::SP_FileDialogContentsView},
    {"Fecha",               {"view-calendar-day", "x-office-calendar"},   QStyle::SP_FileDialogDetailedView},
    {"NOTAS",               {"view-pim-notes", "note"},                   QStyle::SP_FileIcon},
    {"NOTASB",              {"view-pim-journal", nullptr},                QStyle::SP_FileDialogInfoView},
    {"QBE",                 {"view-filter", nullptr},                     QStyle::SP_FileDialogListView},
    {"QNivel",              {"view-list-tree", nullptr},                  QStyle::SP_DirIcon},
    // The query-by-example window: saved queries (plain, current) and the buttons of its lists.
    {"QBEConsulta",         {"text-plain", nullptr},                      QStyle::SP_FileIcon},
    {"QBEConsultaActual",   {"emblem-checked", "checkmark"},              QStyle::SP_DialogApplyButton},
    {"QBEArriba",           {"go-up", nullptr},                           QStyle::SP_ArrowUp},
    {"QBEAbajo",            {"go-down", nullptr},                         QStyle::SP_ArrowDown},
    {"QBEBorrar",           {"list-remove", nullptr},                     QStyle::SP_DialogDiscardButton},
    {"QBEAnterior",         {"go-previous", nullptr},                     QStyle::SP_ArrowLeft},
    {"QBESiguiente",        {"go-next", nullptr},                         QStyle::SP_ArrowRight},
    {"QBEBorraConsulta",    {"edit-delete", nullptr},                     QStyle::SP_TrashIcon},
    {"QBENueva",            {"document-new", nullptr},                    QStyle::SP_FileDialogNewFolder},
    {"Hojas",               {"folder", nullptr},                          QStyle::SP_DirClosedIcon},
    // The record navigator: "dbn_" and the glyph name of each button.
    {"dbn_PRIMERO",         {"go-first", nullptr},                        QStyle::SP_MediaSkipBackward},
    {"dbn_ANTERIOR",        {"go-previous", nullptr},                     QStyle::SP_ArrowLeft},
    {"dbn_PROXIMO",         {"go-next", nullptr},                         QStyle::SP_ArrowRight},
    {"dbn_ULTIMO",          {"go-last", nullptr},                         QStyle::SP_MediaSkipForward},
    {"dbn_INSERTAR",        {"list-add", nullptr},                        QStyle::SP_FileDialogNewFolder},
    {"dbn_BORRAR",          {"edit-delete", nullptr},                     QStyle::SP_TrashIcon},
    {"dbn_EDITAR",          {"document-edit", nullptr},                   QStyle::SP_FileDialogDetailedView},
    {"dbn_APLICAR",         {"dialog-ok-apply", "dialog-ok"},             QStyle::SP_DialogApplyButton},
    {"dbn_CANCELAR",        {"dialog-cancel", nullptr},                   QStyle::SP_DialogCancelButton},
    {"dbn_REFRESCAR",       {"view-refresh", nullptr},                    QStyle::SP_BrowserReload},
    {"dbn_APLICAR CAMBIOS", {"document-save", nullptr},                   QStyle::SP_DialogSaveButton},
    {"dbn_CANCELAR CAMBIOS",{"edit-undo", nullptr},                       QStyle::SP_DialogDiscardButton},
    // Bitmaps of the master form's menus.
    {"presentacion",        {"document-print-preview", nullptr},          QStyle::SP_FileDialogContentsView},
    {"confprint",           {"document-page-setup", "document-properties"},QStyle::SP_FileDialogDetailedView},
    {"printer",             {"document-print", nullptr},                  QStyle::SP_ComputerIcon},
    // The report preview's toolbar.
    {"ReportePdf",          {"application-pdf", "document-export"},       QStyle::SP_FileIcon},
    {"ReporteWord",         {"x-office-document", "document-export"},     QStyle::SP_FileIcon},
    {"ReporteAcercar",      {"zoom-in", nullptr},                         QStyle::SP_ArrowUp},
    {"ReporteAlejar",       {"zoom-out", nullptr},                        QStyle::SP_ArrowDown},
    {"Reporte100",          {"zoom-original", nullptr},                   QStyle::SP_FileDialogContentsView},
    {"ReporteAjustar",      {"zoom-fit-best", nullptr},                   QStyle::SP_TitleBarMaxButton},
    {"ReporteAncho",        {"zoom-fit-width", nullptr},                  QStyle::SP_ToolBarHorizontalExtensionButton},
    {"ReporteCerrar",       {"window-close", nullptr},                    QStyle::SP_DialogCloseButton},
    {"cortar",              {"edit-cut", nullptr},                        QStyle::SP_DialogDiscardButton},
    {"copiar",              {"edit-copy", nullptr},                       QStyle::SP_FileLinkIcon},
    {"pegar",               {"edit-paste", nullptr},                      QStyle::SP_DialogOpenButton},
    {"qbe",                 {"view-filter", nullptr},                     QStyle::SP_FileDialogListView},
    {"lista",               {"view-list-details", nullptr},               QStyle::SP_FileDialogListView},
    {"excel",               {"x-office-spreadsheet", nullptr},            QStyle::SP_FileIcon},
    {"TQAccessExport",      {"application-x-sqlite3", "x-office-database"},QStyle::SP_DriveHDIcon},
    {"correo",              {"mail-message-new", nullptr},                QStyle::SP_MessageBoxInformation},
    {"reportes",            {"x-office-document", nullptr},               QStyle::SP_FileDialogInfoView},
    {"graficas",            {"office-chart-bar", nullptr},                QStyle::SP_FileDialogDetailedView},
    {"word",                {"x-office-document", nullptr},               QStyle::SP_FileIcon},
    {"sumatoria",           {"black_sum", "gnumeric-autosum"},            QStyle::SP_ArrowDown},
    {"calculadora",         {"accessories-calculator", "kcalc"},          QStyle::SP_ComputerIcon},
    {"ayuda",               {"help-contents", nullptr},                   QStyle::SP_DialogHelpButton},
    // The master form's own glyphs: the suite's logo, the saved-query filter and the audit-date filter.
    {"QUORVA",              {"system-users", "user-group-properties"},    QStyle::SP_DesktopIcon},
    {"EJECFILTRO",          {"view-filter", nullptr},                     QStyle::SP_FileDialogListView},
    {"FECHA1",              {"view-calendar-day", "x-office-calendar"},   QStyle::SP_FileDialogDetailedView},
};
// clang-format on

const Entry *find(const QString &resource)
{
    // The first match in table order wins. As case is ignored, "QBE" and "qbe" both end at the
    // "QBE" row near the top; the later "qbe" row carries the same theme name and pixmap, so the
    // answer is the same. A different icon for either spelling has to go into the first row.
    for (const Entry &entry : table) {
        if (resource.compare(QLatin1String(entry.resource), Qt::CaseInsensitive) == 0)
            return &entry;
    }
    // Callers must expect nullptr: themeNames() then returns an empty list and icon() the generic
    // file icon.
    return nullptr;
}

// A desktop theme stays first; Breeze answers for the icons it lacks. Without a desktop (the offscreen
// platform, a bare window manager) Qt knows neither a theme nor where themes are installed, so both are
// given: Breeze, and the icon folders of the system's data directories.
void ensureTheme()
{
    // The initialiser of a local static runs once, on the first call, and the language makes other
    // threads wait for it. A search path or theme name the program sets later is therefore not
    // overwritten by further calls.
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        // Each data directory contributes its "icons" subfolder; "/usr/share", for example, gives
        // "/usr/share/icons".
        for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = dir + QStringLiteral("/icons");
            // Folders already listed are not added twice and missing ones are left out. New ones
            // go to the end, so the paths Qt knew before keep their precedence.
            if (!paths.contains(icons) && QFileInfo(icons).isDir())
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        // Only an empty name is replaced, so a theme chosen by the desktop stays in force.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("breeze"));
        // A fallback of "hicolor" is treated like none at all: it is the generic base theme and
        // cannot be counted on for the names in the table. Any other fallback already set is kept.
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("breeze"));
        // The value means nothing; it only gives the static something to be initialised with.
        return true;
    }();
    (void)done;
}

} // namespace

QStringList resourceNames()
{
    // Names come out as the table spells them, so both "QBE" and "qbe" appear although they find
    // the same row.
    QStringList names;
    for (const Entry &entry : table)
        names.append(QLatin1String(entry.resource));
    return names;
}

QStringList themeNames(const QString &resource)
{
    QStringList names;
    if (const Entry *entry = find(resource)) {
        // The second slot may be nullptr and is then skipped: "Fecha" gives two names, "QPFIELD"
        // only "edit-find".
        for (const char *name : entry->themeNames) {
            if (name)
                names.append(QLatin1String(name));
        }
    }
    return names;
}

QIcon icon(const QString &resource)
{
    // Has to come before any fromTheme() call, which searches the paths and themes set there.
    ensureTheme();
    const Entry *entry = find(resource);
    if (entry) {
        // For "ReportePdf" this tries "application-pdf", then "document-export"; if neither
        // renders, control drops to the style's SP_FileIcon below.
        for (const char *name : entry->themeNames) {
            if (!name)
                continue;
            // The name alone proves little, so a 16 by 16 pixmap is rendered as a test before the
            // icon is accepted. A failure moves on to the next name.
            const QIcon themed = QIcon::fromTheme(QLatin1String(name));
            // An icon the theme lists but cannot render (an SVG without the SVG engine) is of no use.
            if (!themed.isNull() && !themed.pixmap(16, 16).isNull())
                return themed;
        }
    }
    // Reached by an unknown resource, which has no row to take a pixmap from, and by a known one
    // whose theme names all failed.
    return QApplication::style()->standardIcon(entry ? entry->fallback : QStyle::SP_FileIcon);
}

} // namespace quorva::icons
