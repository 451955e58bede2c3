#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace quorva {

// "Acerca de QUORVA HCM": which module runs, the client's and the server's versions and file dates, and
// the workstation's memory and free disk space. The caller stores the six texts with PGn_Acercade and
// shows the window modally; "&Cerrar" closes it. The figures are read each time the window is shown.
//
// Component names: ImgLogo, LblTitulo, LblNombreArchivo, LblFechaCliente, LblFechaServidor,
// LblVersionCliente, LblVersionServidor, LblMemoria, LblCarga, LblLibre, LblAdvertencia, LblAviso,
// BtnCerrar.
class TFrmGnAcerc : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmGnAcerc(QWidget *parent = nullptr);

    QLabel *ImgLogo = nullptr;
    QLabel *LblTitulo = nullptr;
    QLabel *LblNombreArchivo = nullptr;
    QLabel *LblFechaCliente = nullptr;
    QLabel *LblFechaServidor = nullptr;
    QLabel *LblVersionCliente = nullptr;
    QLabel *LblVersionServidor = nullptr;
    QLabel *LblMemoria = nullptr;
    QLabel *LblCarga = nullptr;
    QLabel *LblLibre = nullptr;
    QLabel *LblAdvertencia = nullptr;
    QLabel *LblAviso = nullptr;
    QPushButton *BtnCerrar = nullptr;

    void PGn_Acercade(const QString &pApplicationName, const QString &pFileName,
                      const QString &pVersionServidor, const QString &pFechaServidor,
                      const QString &pVersionCliente, const QString &pFechaCliente);

    // The title of an application name: the name, or its last "-"-separated part, trimmed.
    static QString tituloDe(const QString &applicationName);
    // The workstation's memory as the kernel reports it in a meminfo file: total kilobytes and the
    // percentage in use (0 and 0 when the file cannot be read).
    struct Memoria
    {
        qint64 totalKb = 0;
        int carga = 0;
    };
    static Memoria leerMemoria(const QString &memInfoPath);
    // Free bytes of the file system holding path; -1 when it cannot be read.
    static qint64 espacioLibre(const QString &path);
    // "<total> KB" and "<load> %"; "<megabytes> MB libres" (-1 when the space could not be read).
    static QString textoMemoria(qint64 totalKb);
    static QString textoCarga(int carga);
    static QString textoLibre(qint64 bytes);

    // Where the figures come from: the kernel's meminfo file and the current folder's file system.
    QString memInfoPath;
    QString drivePath;

    // Fills the labels; runs when the window is shown.
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_applicationName;
    QString m_fileName;
    QString m_versionServidor;
    QString m_fechaServidor;
    QString m_versionCliente;
    QString m_fechaCliente;
};

} // namespace quorva
