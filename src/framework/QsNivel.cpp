/*
 * Opens the modal tree dialog for a button and copies the accepted path into the button's public
 * members. The saved path is a separate array shared by the whole process, not by one button.
 */
#include "QsNivel.h"

#include "UGnArbol.h"
#include "platform/ui/icons.h"

namespace quorva {

namespace {

// Read by RecuperarNiveles and written only by LimpiarNiveles.
std::array<int, 8> &savedPath()
{
    static std::array<int, 8> path{};
    return path;
}

} // namespace

TQNivel::TQNivel(QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("QNivel"));
    setFixedSize(28, 28);
    setAutoRaise(true);
    setIcon(icons::icon(QStringLiteral("QNivel")));
    setIconSize(QSize(20, 20));
}

void TQNivel::EjecutarFrmNiveles(int pInEmpr, int pInCodArbo, const QString &pStIdeArbo)
{
    // The short form keeps the tree fixed, so Arbol is not changed by it.
    EjecutarFrmNiveles(pInEmpr, pInCodArbo, false, pStIdeArbo);
}

void TQNivel::EjecutarFrmNiveles(int pCodEmpr, int pInCodArbo, bool pBoActArbo, const QString &pStIdeArbo)
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    TFrmGnArbol dialog(owner, m_connection, short(pCodEmpr), pStIdeArbo, pInCodArbo, pBoActArbo);
    if (onDialogo)
        onDialogo(dialog);
    BtnOK = dialog.exec() == QDialog::Accepted;
    // A cancel leaves Niveles and Arbol as they were; only BtnOK shows that the dialog was not
    // accepted.
    if (BtnOK) {
        Niveles = dialog.gArInNiveles;
        if (pBoActArbo)
            m_arbol = dialog.gInCodArbo;
    }
}

void TQNivel::RecuperarNiveles()
{
    Niveles = savedPath();
}

void TQNivel::LimpiarNiveles()
{
    savedPath().fill(0);
}

} // namespace quorva
