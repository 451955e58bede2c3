#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <QTreeWidgetItem>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace quorva {

class SClientDataSet;
class SDCOMConnection;
class TQsCmbCodigo;

// The data of one node of the organisation tree as the level window holds it.
struct TNodoNivel
{
    int RMT_ANIV = 0;
    int RMT_ANTE = 0;
    int COD_NIVE = 0;
    qint16 NUM_NIVE = 0;
    QString NOM_NIVE;
};

// One node of the level window's tree view.
class TNodoItem : public QTreeWidgetItem
{
public:
    explicit TNodoItem(const TNodoNivel &data);
    const TNodoNivel &nodo() const { return m_data; }
    // Text and image are made from the node data when the view asks for them, so a tree of many
    // thousands of nodes stores no text or picture per node.
    QVariant data(int column, int role) const override;

private:
    TNodoNivel m_data;
};

// "Selección de Niveles": picks one node of an organisation tree (GN_ARBOL, GN_ANIVE named in GN_NIVEL)
// and hands back its path. Children are read when a node is double-clicked; "Buscar" reads the whole
// tree once (one query per level, each node hung under its parent through an index of the nodes read,
// so the load costs the same per node whatever the tree's size) and enables searching by node or name.
//
// Child object names: QryArbol, QryNiveles, CmbArbol, TreeNiveles, ChkBuscar, GrpBusqueda, CmbCampo,
// EdtFiltro, BtnBuscar, BtnAceptar, BtnCancelar.
class TFrmGnArbol : public QDialog
{
    Q_OBJECT

public:
    // pBoActArbo: the user picks the tree in the combo box; otherwise the tree pInCodArbo is fixed.
    TFrmGnArbol(QWidget *owner, SDCOMConnection *connection, short pSmCodEmpr, const QString &pStIdeArbo,
                int pInCodArbo, bool pBoActArbo);
    ~TFrmGnArbol() override;

    // Results of an accepted dialog.
    int gInRmtNive = 0;
    int gInCodNive = 0;
    QString gStNomNivel;
    QString gStNomNivParent;
    std::array<int, 8> gArInNiveles{};
    std::array<int, 8> gArInCodNiveles{};
    int gInCodArbo = 0;
    short gSmCodEmpr = 0;
    QString gStIdeArbo;

    // Opens the tree query and, for a fixed tree, selects and loads it. Called on showing; public so a
    // caller may prepare the dialog before it is shown.
    void prepararArbol();
    // The combo box's choice of tree: the top level of that tree, the full tree not loaded.
    void CmbArbolClick();
    // The children of item (the top level for nullptr) read from the server.
    void cargarHijos(TNodoItem *item);
    // The double click on a node: its children when it has none yet.
    void TreeNivelesDblClick(TNodoItem *item);
    // The rule of "Buscar" for its current state; raises its message when no tree is chosen.
    void ChkBuscarClick();
    // One search with the field and filter shown; raises the messages of a missing field or filter.
    void BtnBuscarClick();
    // Accepting the focused node; raises when there is none.
    void BtnAceptarClick();

    bool arbolCompletoCargado() const { return m_loaded; }
    QTreeWidget *tree() const { return m_tree; }
    // A node read so far, by identifier; nullptr when it is not in the tree view.
    const TNodoItem *buscarNodo(int rmtAniv) const { return m_index.value(rmtAniv); }
    // How many queries of nodes the dialog has sent (double clicks that read again show here).
    int consultasNodos() const { return m_nodeQueries; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void run(const std::function<void()> &action);
    void vaciarArbol();
    void cargarArbolCompleto();
    void aplicarBuscar();
    void reiniciarBusqueda();
    TNodoItem *nodoEnfocado() const;

    SDCOMConnection *m_connection = nullptr;
    bool m_choose = false;
    bool m_loaded = false;
    bool m_prepared = false;
    int m_nodeQueries = 0;
    QHash<int, TNodoItem *> m_index;
    int m_lastFoundId = 0; // items are no QObjects: the last match is kept by identifier

    SClientDataSet *QryArbol = nullptr;
    SClientDataSet *QryNiveles = nullptr;
    TQsCmbCodigo *m_cmbArbol = nullptr;
    QTreeWidget *m_tree = nullptr;
    QCheckBox *m_chkBuscar = nullptr;
    QGroupBox *m_grpBusqueda = nullptr;
    TQsCmbCodigo *m_cmbCampo = nullptr;
    QLineEdit *m_edtFiltro = nullptr;
    QPushButton *m_btnBuscar = nullptr;
    QPushButton *m_btnAceptar = nullptr;
    QPushButton *m_btnCancelar = nullptr;
};

} // namespace quorva
