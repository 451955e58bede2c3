/*
 * Routes modal questions through one replaceable service and implements its two forms, one on Qt
 * boxes and one scripted. dialogs() reads a single pointer that setDialogs and ScopedDialogs
 * write, and falls back to the Qt form while it is null. The Qt form builds a box for the call,
 * blocks in exec() and turns the button pressed or file chosen into the return value. The scripted
 * form records each call first and, for a question, then takes the front of its answer queue, so a
 * question that throws is still in the record.
 */
#include "dialogs.h"

#include "platform/ui/reconcileerrordialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace quorva {

namespace {

// Borrowed, never deleted here: an installed service must outlive its time in this pointer. Null
// selects the built-in Qt service.
IDialogs *g_service = nullptr;

QtDialogs &qtDialogs()
{
    // Built on the first call that finds no service installed, so it does not depend on the order
    // in which globals are initialised.
    static QtDialogs service;
    return service;
}

QString captionOr(const QString &caption)
{
    return caption.isEmpty() ? QApplication::applicationDisplayName() : caption;
}

void showMessage(QMessageBox::Icon icon, const QString &text, const QString &caption)
{
    // NoButton keeps Qt from choosing the button, so the label is the Spanish text added below.
    QMessageBox box(icon, captionOr(caption), text, QMessageBox::NoButton, QApplication::activeWindow());
    box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    box.exec();
}

QString buttonsText(ConfirmButtons buttons)
{
    switch (buttons) {
    case ConfirmButtons::YesNo:
        return QStringLiteral("Sí/No");
    case ConfirmButtons::YesNoCancel:
        return QStringLiteral("Sí/No/Cancelar");
    case ConfirmButtons::OkCancel:
        return QStringLiteral("Aceptar/Cancelar");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new enumerator is not handled.
    return QString();
}

bool offers(ConfirmButtons buttons, DialogAnswer answer)
{
    switch (buttons) {
    case ConfirmButtons::YesNo:
        return answer == DialogAnswer::Yes || answer == DialogAnswer::No;
    case ConfirmButtons::YesNoCancel:
        // Tested by exclusion: Ok is the one answer of the four that this set lacks, so an
        // enumerator added to DialogAnswer would be accepted here.
        return answer != DialogAnswer::Ok;
    case ConfirmButtons::OkCancel:
        return answer == DialogAnswer::Ok || answer == DialogAnswer::Cancel;
    }
    return false;
}

} // namespace

IDialogs &dialogs()
{
    return g_service ? *g_service : qtDialogs();
}

void setDialogs(IDialogs *service)
{
    g_service = service;
}

// Saves the old pointer before replacing it, so scopes nest if they end in reverse order. With A
// outside and B inside, the end of B puts A back and the end of A restores what was there before,
// null included. A setDialogs call made within a scope is undone when it ends.
ScopedDialogs::ScopedDialogs(IDialogs &service)
    : m_previous(g_service)
{
    g_service = &service;
}

ScopedDialogs::~ScopedDialogs()
{
    g_service = m_previous;
}

// --- Qt

void QtDialogs::information(const QString &text, const QString &caption)
{
    showMessage(QMessageBox::Information, text, caption);
}

void QtDialogs::warning(const QString &text, const QString &caption)
{
    showMessage(QMessageBox::Warning, text, caption);
}

void QtDialogs::error(const QString &text, const QString &caption)
{
    showMessage(QMessageBox::Critical, text, caption);
}

DialogAnswer QtDialogs::confirmation(const QString &text, const QString &caption, ConfirmButtons buttons)
{
    QMessageBox box(QMessageBox::Question, captionOr(caption), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Order matters: the first entry becomes the default button, and entry 1 is No whenever there
    // is no Cancel.
    QList<std::pair<QAbstractButton *, DialogAnswer>> answers;
    if (buttons == ConfirmButtons::OkCancel) {
        QAbstractButton *ok = box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
        answers.append({ok, DialogAnswer::Ok});
    } else {
        answers.append({box.addButton(QStringLiteral("Sí"), QMessageBox::YesRole), DialogAnswer::Yes});
        answers.append({box.addButton(QStringLiteral("No"), QMessageBox::NoRole), DialogAnswer::No});
    }
    QAbstractButton *cancel = nullptr;
    if (buttons != ConfirmButtons::YesNo) {
        cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
        answers.append({cancel, DialogAnswer::Cancel});
    }
    box.setDefaultButton(qobject_cast<QPushButton *>(answers.first().first));
    // Escape answers Cancel where there is one and No otherwise, the least committal answer offered.
    box.setEscapeButton(cancel ? cancel : answers.at(1).first);
    box.exec();
    for (const auto &[button, answer] : answers) {
        if (box.clickedButton() == button)
            return answer;
    }
    // No listed button was clicked, so the result is the same one Escape gives.
    return cancel ? DialogAnswer::Cancel : DialogAnswer::No;
}

ReconcileAction QtDialogs::reconcileError(const ReconcileRecord &record)
{
    return ReconcileErrorDialog::choose(record, QApplication::activeWindow());
}

static QString fileName(QFileDialog::AcceptMode mode, const QString &caption, const QString &directory,
                        const QString &filter)
{
    QFileDialog dialog(QApplication::activeWindow(), captionOr(caption), directory, filter);
    dialog.setObjectName(QStringLiteral("QuorvaFileDialog"));
    // Set before the other properties, because the labels and object name are meant for Qt's own
    // widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    // Opening accepts only a file that exists; saving must also accept a new name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, mode == QFileDialog::AcceptOpen ? QStringLiteral("Abrir")
                                                                             : QStringLiteral("Guardar"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Buscar en:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nombre:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::openFileName(const QString &caption, const QString &directory, const QString &filter)
{
    return fileName(QFileDialog::AcceptOpen, caption, directory, filter);
}

QString QtDialogs::saveFileName(const QString &caption, const QString &directory, const QString &filter)
{
    return fileName(QFileDialog::AcceptSave, caption, directory, filter);
}

// --- scripted

ScriptedDialogs &ScriptedDialogs::answer(DialogAnswer answer)
{
    m_answers.append(answer);
    return *this;
}

ScriptedDialogs &ScriptedDialogs::answer(ReconcileAction action)
{
    m_answers.append(action);
    return *this;
}

ScriptedDialogs &ScriptedDialogs::answerFile(const QString &path)
{
    // The wrapper gives paths their own type in the variant, so take can tell them from the other
    // answers.
    m_answers.append(FileAnswer{path});
    return *this;
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const Shown &s : m_shown)
        out.append(s.text);
    return out;
}

void ScriptedDialogs::clear()
{
    m_answers.clear();
    m_shown.clear();
}

// Looks only at the front of the queue and removes it only if its type is T. With Yes queued
// before a path, a file question throws and both answers stay queued.
template<class T>
T ScriptedDialogs::take(const QString &question)
{
    if (m_answers.isEmpty() || !std::holds_alternative<T>(m_answers.first()))
        throw UnexpectedDialog(("Pregunta sin respuesta prevista: " + question).toStdString());
    return std::get<T>(m_answers.takeFirst());
}

void ScriptedDialogs::information(const QString &text, const QString &caption)
{
    m_shown.append({DialogKind::Information, text, caption});
}

void ScriptedDialogs::warning(const QString &text, const QString &caption)
{
    m_shown.append({DialogKind::Warning, text, caption});
}

void ScriptedDialogs::error(const QString &text, const QString &caption)
{
    m_shown.append({DialogKind::Error, text, caption});
}

DialogAnswer ScriptedDialogs::confirmation(const QString &text, const QString &caption,
                                           ConfirmButtons buttons)
{
    m_shown.append({DialogKind::Confirmation, text, caption, buttons});
    const DialogAnswer answer = take<DialogAnswer>(text);
    // The answer has already left the queue at this point, so a Cancel scripted for a YesNo
    // question is used up even though it throws.
    if (!offers(buttons, answer))
        throw UnexpectedDialog(
            ("Respuesta que la pregunta no ofrece (" + buttonsText(buttons) + "): " + text).toStdString());
    return answer;
}

ReconcileAction ScriptedDialogs::reconcileError(const ReconcileRecord &record)
{
    // The message and dataset name stand in as text and caption, so texts() lists refused changes
    // too.
    Shown shown{DialogKind::ReconcileError, record.message, record.dataSetName};
    shown.record = record;
    m_shown.append(shown);
    return take<ReconcileAction>(record.message);
}

} // namespace quorva

namespace quorva {

QString ScriptedDialogs::openFileName(const QString &caption, const QString &directory, const QString &)
{
    // The directory is recorded as the text, so texts() shows it for file dialogs, while the
    // caption names the question if take throws. The filter is ignored.
    m_shown.append({DialogKind::OpenFile, directory, caption});
    return take<FileAnswer>(caption).path;
}

QString ScriptedDialogs::saveFileName(const QString &caption, const QString &directory, const QString &)
{
    m_shown.append({DialogKind::SaveFile, directory, caption});
    return take<FileAnswer>(caption).path;
}

} // namespace quorva
