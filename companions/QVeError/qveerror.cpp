/*
 * Shows one error in a modal dialog built on the stack and returns when the user closes it. The
 * exported function checks that it runs on the thread of a widgets application, turns the raw
 * arguments into QStrings and lays out icon, message, kind and a read-only details box. The same
 * details string feeds that box and the copy button, so what is pasted matches what was on screen.
 */
#include "qveerror.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QString text(const char16_t *value)
{
    return value ? QString::fromUtf16(value) : QString();
}

// A letter without a case of its own, such as X, reads as Excepción; the caller adds the letter
// itself, so X is shown as "Excepción (X)".
QString kindName(char16_t kind)
{
    switch (kind) {
    case u'R':
        return QStringLiteral("Recursos insuficientes");
    case u'D':
        return QStringLiteral("Error de base de datos");
    case u'C':
        return QStringLiteral("Error de conversión");
    case u'G':
        return QStringLiteral("Error general");
    default:
        return QStringLiteral("Excepción");
    }
}

} // namespace

extern "C" void PGnMostrarError(std::uint64_t window, const char16_t *title, char16_t kind,
                                const char16_t *message, int)
{
    // The cast gives null both without an application and with one that is not a QApplication, so
    // widgets are built only where Qt allows them: in a widgets application, on its thread.
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread())
        return;
    // find knows the widgets of this process only; for 0 or an unknown id the dialog gets no
    // parent.
    QWidget *owner = window ? QWidget::find(static_cast<WId>(window)) : nullptr;
    const QString caption = text(title);
    const QString body = text(message);
    const QString kindText = QStringLiteral("%1 (%2)").arg(kindName(kind), QString(QChar(kind)));

    QDialog dialog(owner ? owner->window() : nullptr);
    dialog.setObjectName(QStringLiteral("FrmQVeError"));
    dialog.setWindowTitle(caption.isEmpty() ? QStringLiteral("Quorva") : caption);
    auto *layout = new QVBoxLayout(&dialog);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(&dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *label = new QLabel(body, &dialog);
    label->setObjectName(QStringLiteral("LblMensaje"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(360);
    top->addWidget(label, 1);
    layout->addLayout(top);
    auto *kindLabel = new QLabel(QStringLiteral("Tipo: ") + kindText, &dialog);
    kindLabel->setObjectName(QStringLiteral("LblTipo"));
    layout->addWidget(kindLabel);
    // The details a clerk sends to support: what the window was, what kind of failure, the message.
    const QString details =
        QStringLiteral("Pantalla: %1\nTipo: %2\nMensaje: %3").arg(caption, kindText, body);
    auto *memo = new QPlainTextEdit(details, &dialog);
    memo->setObjectName(QStringLiteral("MemDetalle"));
    memo->setReadOnly(true);
    memo->setMaximumHeight(90);
    layout->addWidget(memo);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *copy = buttons->addButton(QStringLiteral("Copiar"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("BtnCopiar"));
    QPushButton *ok = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnAceptar"));
    ok->setDefault(true);
    // The button has ActionRole, so clicking it does not emit accepted and the dialog stays open
    // after copying.
    QObject::connect(copy, &QPushButton::clicked, &dialog,
                     [details] { QGuiApplication::clipboard()->setText(details); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}
