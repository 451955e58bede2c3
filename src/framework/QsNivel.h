#pragma once

#include <QPointer>
#include <QString>
#include <QToolButton>
#include <array>
#include <functional>

namespace quorva {

class SDCOMConnection;
class TFrmGnArbol;

// The button that opens "Selección de Niveles" and keeps the path of the node the user accepted:
// Niveles[0] the node, Niveles[k] the node of level k on its path.
class TQNivel : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString ProviderName READ ProviderName WRITE setProviderName)
    Q_PROPERTY(int NivelCaptura READ NivelCaptura WRITE setNivelCaptura)
    Q_PROPERTY(bool OnDemand READ OnDemand WRITE setOnDemand)
    Q_PROPERTY(int Arbol READ Arbol WRITE setArbol)

public:
    explicit TQNivel(QWidget *parent = nullptr);

    SDCOMConnection *DataBaseName() const { return m_connection; }
    void setDataBaseName(SDCOMConnection *connection) { m_connection = connection; }
    // Kept for the owner; the dialog does not read them.
    QString ProviderName() const { return m_providerName; }
    void setProviderName(const QString &name) { m_providerName = name; }
    int NivelCaptura() const { return m_nivelCaptura; }
    void setNivelCaptura(int level) { m_nivelCaptura = level; }
    bool OnDemand() const { return m_onDemand; }
    void setOnDemand(bool on) { m_onDemand = on; }
    int Arbol() const { return m_arbol; }
    void setArbol(int tree) { m_arbol = tree; }

    std::array<int, 8> Niveles{};
    bool BtnOK = false;

    // The dialog on the fixed tree pInCodArbo of kind pStIdeArbo.
    void EjecutarFrmNiveles(int pInEmpr, int pInCodArbo, const QString &pStIdeArbo);
    // With pBoActArbo the user chooses the tree in the dialog, and Arbol becomes the chosen one.
    void EjecutarFrmNiveles(int pCodEmpr, int pInCodArbo, bool pBoActArbo, const QString &pStIdeArbo);
    // Niveles := the path saved for the whole process; LimpiarNiveles sets that path to zeros.
    void RecuperarNiveles();
    static void LimpiarNiveles();

    // Runs with the dialog once it is created, before it is shown (tests and window scripts use the
    // dialog's own loop instead; this is for callers that prepare it, such as a preselected filter).
    std::function<void(TFrmGnArbol &)> onDialogo;

private:
    SDCOMConnection *m_connection = nullptr;
    QString m_providerName;
    int m_nivelCaptura = 0;
    bool m_onDemand = false;
    int m_arbol = 0;
};

} // namespace quorva
