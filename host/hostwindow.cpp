#include "hostwindow.h"

#include <QVBoxLayout>
#include <QWindow>

namespace quorva {

HostWindow::HostWindow(QNmWindowId moduleWindow, SizeHandler sizeChanged)
    : m_sizeChanged(std::move(sizeChanged))
{
    setObjectName(QStringLiteral("FrmQuorvaHost"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    // The module runs in this process, so its window is one of our widgets: adopting it keeps one
    // widget tree (painting, focus, grabbing) instead of a foreign-window container, which the
    // offscreen platform cannot even provide. The container remains for a window of another toolkit.
    const auto id = static_cast<WId>(moduleWindow);
    if (QWidget *widget = QWidget::find(id)) {
        // Its native window was only needed to hand over the id; as a plain child widget it needs none.
        widget->setAttribute(Qt::WA_NativeWindow, false);
        m_embedded = widget;
        layout->addWidget(widget);
        setWindowTitle(widget->windowTitle());
    } else if (QWindow *foreign = QWindow::fromWinId(id)) {
        m_embedded = QWidget::createWindowContainer(foreign, central);
        layout->addWidget(m_embedded);
        setWindowTitle(foreign->title());
    }
    resize(1024, 720);
}

void HostWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    reportSize();
}

void HostWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_embedded)
        m_embedded->show();
    reportSize();
}

void HostWindow::reportSize()
{
    if (m_embedded && m_sizeChanged)
        m_sizeChanged(centralWidget()->height(), centralWidget()->width());
}

} // namespace quorva
