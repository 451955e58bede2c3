#pragma once

#include "quorva/qnmeasig.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

namespace quorva {

// The host's main window: it embeds the module's main window, given by its native id, as its only
// content, takes over the module window's caption, and tells the module the size it has to fill.
class HostWindow : public QMainWindow
{
    Q_OBJECT
public:
    using SizeHandler = std::function<void(int alto, int ancho)>;

    HostWindow(QNmWindowId moduleWindow, SizeHandler sizeChanged);

    // The module's window as embedded: the module's own widget when it lives in this process, else a
    // container around the foreign window.
    QWidget *embedded() const { return m_embedded; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reportSize();

    QPointer<QWidget> m_embedded;
    SizeHandler m_sizeChanged;
};

} // namespace quorva
