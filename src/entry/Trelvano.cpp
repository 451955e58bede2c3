/*
 * Starts and tears down the module's data modules and windows for a host application, and exposes
 * that through C exports. An export runs its work inside guarded or guardedVoid, which turn
 * exceptions into a per-thread error text plus a neutral result; the simple string calls only
 * clear that text. Loading, unloading, resizing and master form creation share one ModuleObjects
 * record, whose QPointers turn null when an object dies elsewhere. Objects replaced by a later
 * load or form creation move to its superseded list and live until the unload.
 */
#include "entry/Trelvano.h"

#include "documents/SHTTPRIOServiceManager.h"
#include "documents/SMTOMServiceManager.h"
#include "entry/bstr.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "workflow/wfservice.h"

#include <QApplication>
#include <QThread>
#include <QWindow>
#include <exception>
#include <limits>
#include <new>

namespace quorva {

ModuleObjects &moduleObjects()
{
    // Built on first use. It holds only QPointers and a window id, so its own destruction at exit
    // deletes no window or data module; unloadModule() must do that.
    static ModuleObjects objects;
    return objects;
}

namespace {

void requireGuiThread(const char *function)
{
    // The cast gives null both when no application object exists and when it is a plain
    // QCoreApplication, which cannot carry widgets.
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application)
        throw Exception(QStringLiteral("%1 needs the host's QApplication, created before the call")
                            .arg(QLatin1String(function)));
    if (QThread::currentThread() != application->thread())
        throw Exception(QStringLiteral("%1 must be called from the thread of the QApplication")
                            .arg(QLatin1String(function)));
}

template<typename T>
void freeObject(QPointer<T> &object)
{
    // Deleting null does nothing, so an object that was never created, or that Qt already
    // destroyed through its parent, needs no check here.
    delete object.data();
    object.clear();
}

} // namespace

QNmWindowId loadModule(const LoadArguments &arguments)
{
    requireGuiThread("QVeLoadDll");
    // The SOAP contracts are known before any screen exists, so any of them can obtain a proxy.
    workflow::registerWfService();
    documents::registerMTOMServiceManager();
    documents::registerHTTPRIOServiceManager();
    // Filled before any object is created, so code reached from the constructors below reads this
    // load's arguments rather than an earlier load's.
    storeLoadArguments(moduleContext(), arguments);
    ModuleObjects &objects = moduleObjects();
    // A second load without an unload: the host may still show the first window, so it stays, but it is
    // remembered, because no window may outlive the library's code.
    objects.superseded << objects.DtmNmEasig.data() << objects.DtmReporte.data() << objects.FrmNmEasig.data()
                       << objects.Captura.data();
    // Each pointer is assigned as soon as its object exists. If a later constructor throws, the
    // objects made so far stay reachable for unloadModule(), and a member not yet reassigned still
    // names the earlier object, which is also in superseded; the QPointers keep it from being
    // deleted twice.
    objects.DtmNmEasig = new TDtmNmEasig(qApp);
    objects.DtmReporte = new TDtmReporte(qApp);
    objects.DtmReporte->setDataModule(objects.DtmNmEasig);
    objects.FrmNmEasig = new TFrmNmEasig(objects.DtmNmEasig);
    objects.FrmNmEasig->setReport(objects.DtmReporte);
    objects.Captura = new TCaptura();
    // winId() creates the native window if there is none yet, so the host gets a usable id
    // although the window has not been shown.
    return static_cast<QNmWindowId>(objects.FrmNmEasig->winId());
}

void unloadModule()
{
    ModuleObjects &objects = moduleObjects();
    freeObject(objects.Captura);
    // close() lets the window run its close handling while its data modules still exist. Should
    // closing already delete it, the QPointer is null by the next line and freeObject does
    // nothing.
    if (objects.FrmNmEasig) {
        objects.FrmNmEasig->close();
        freeObject(objects.FrmNmEasig);
    }
    if (objects.FrmMaestro) {
        objects.FrmMaestro->close();
        freeObject(objects.FrmMaestro);
    }
    freeObject(objects.DtmReporte);
    freeObject(objects.DtmNmEasig);
    // Windows first, then the data modules they were made for (a window's destructor lets go of its own).
    for (QPointer<QObject> &object : objects.superseded)
        if (object && object->isWidgetType())
            freeObject(object);
    // Windows freed by the first pass read as null here, so this pass deletes just the remaining
    // objects.
    for (QPointer<QObject> &object : objects.superseded)
        freeObject(object);
    objects.superseded.clear();
}

TfrmFormaMaestro *createMasterForm(QNmWindowId applicationWindow)
{
    requireGuiThread("PFormCreate");
    ModuleObjects &objects = moduleObjects();
    objects.applicationWindow = applicationWindow;
    // Null on the first call; such an entry is skipped at unload.
    objects.superseded << objects.FrmMaestro.data();
    objects.FrmMaestro = new TfrmFormaMaestro();
    // Only a window of this process can own ours; a foreign id is kept but not adopted, since wrapping
    // it in a QWindow would tie its lifetime to ours.
    if (QWidget *host = QWidget::find(static_cast<WId>(applicationWindow))) {
        // Forces the native window into existence; before that windowHandle() returns null and the
        // next step would dereference it.
        objects.FrmMaestro->winId();
        if (QWindow *hostWindow = host->window()->windowHandle())
            objects.FrmMaestro->windowHandle()->setTransientParent(hostWindow);
    }
    return objects.FrmMaestro;
}

} // namespace quorva

// ---- The C interface ---------------------------------------------------------------------------------

using namespace quorva;

namespace {

// One text per thread: a failure on one thread is not visible from another, so the host must ask
// for it on the thread that made the failing call.
QString &lastError()
{
    thread_local QString message;
    return message;
}

// Runs one export: clears the last error, and turns every exception into the last error and the
// export's neutral result, since nothing may unwind into a C caller.
template<typename Result, typename Body>
Result guarded(Result failed, Body body) noexcept
{
    lastError().clear();
    try {
        return body();
    } catch (const quorva::Exception &error) {
        lastError() = error.message();
    } catch (const std::bad_alloc &) {
        lastError() = QStringLiteral("Out of memory");
    } catch (const std::exception &error) {
        lastError() = QString::fromUtf8(error.what());
    } catch (...) {
        lastError() = QStringLiteral("Unknown failure");
    }
    return failed;
}

template<typename Body>
void guardedVoid(Body body) noexcept
{
    // The zeros only give guarded a result type to work with; failure shows solely in the last
    // error.
    guarded(0, [&] {
        body();
        return 0;
    });
}

// Frees the string already in *out before storing the new one, so the caller must pass either null
// or a string from this module's allocator there, not an uninitialised variable. If allocation
// fails, *out is left null and the exception becomes the last error.
void replaceOut(QNmBstr *out, const char16_t *constant)
{
    if (!out)
        return;
    Bstr::free(*out);
    *out = Bstr::fromString(QString::fromUtf16(constant));
    if (!*out)
        throw std::bad_alloc();
}

// Hands out the constant itself, both through out and as the result, without a copy. The host must
// not pass it to QNmBstrFree, which would treat the bytes before it as a length prefix.
const QNmChar *constantOut(const QNmChar **out, const char16_t *constant)
{
    lastError().clear();
    if (out)
        *out = constant;
    return constant;
}

// Parses in 64 bits and then checks the range, so 2147483648, one above the 32-bit maximum, throws
// instead of wrapping to a negative size.
int toInt32(const QString &text)
{
    const std::int64_t value = strToInt(text);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<int>(value);
}

// The main window wins when both forms exist, so the master form is resized only while no main
// window is there. With neither, the result is null and the resize exports do nothing, without an
// error.
TfrmFormaMaestro *sizedForm()
{
    ModuleObjects &objects = moduleObjects();
    if (objects.FrmNmEasig)
        return objects.FrmNmEasig;
    return objects.FrmMaestro;
}

} // namespace

extern "C" {

// A failed allocation shows only as a null result; the last error stays empty.
QNMEASIG_EXPORT QNmBstr QNmBstrAlloc(const QNmChar *text, uint32_t length)
{
    lastError().clear();
    return Bstr::alloc(text, length);
}

QNMEASIG_EXPORT void QNmBstrFree(QNmBstr text)
{
    lastError().clear();
    Bstr::free(text);
}

QNMEASIG_EXPORT uint32_t QNmBstrLength(QNmBstr text)
{
    lastError().clear();
    return Bstr::length(text);
}

// The one export that leaves the error text alone. The pointer refers to the calling thread's own
// buffer, so the host must copy the text before its next call into the module on that thread.
QNMEASIG_EXPORT const QNmChar *QNmLastError(void)
{
    return reinterpret_cast<const QNmChar *>(lastError().utf16());
}

QNMEASIG_EXPORT QNmWindowId QVeLoadDll(int32_t, QNmBstr protocol, QNmBstr hostContext, QNmBstr server,
                                       QNmBstr user, QNmBstr credential, QNmBstr profile, QNmBstr filter,
                                       QNmBstr version)
{
    return guarded<QNmWindowId>(0, [&] {
        return loadModule({Bstr::toString(protocol), Bstr::toString(hostContext), Bstr::toString(server),
                           Bstr::toString(user), Bstr::toString(credential), Bstr::toString(profile),
                           Bstr::toString(filter), Bstr::toString(version)});
    });
}

QNMEASIG_EXPORT QNmWindowId QVeLoadDllW(int32_t, const QNmChar *protocol, const QNmChar *hostContext,
                                        const QNmChar *server, const QNmChar *user, const QNmChar *credential,
                                        const QNmChar *profile, const QNmChar *filter, const QNmChar *version)
{
    // These texts end at their first null character, whereas the length-prefixed variant above
    // carries embedded nulls through.
    return guarded<QNmWindowId>(0, [&] {
        return loadModule({fromWideText(protocol), fromWideText(hostContext), fromWideText(server),
                           fromWideText(user), fromWideText(credential), fromWideText(profile),
                           fromWideText(filter), fromWideText(version)});
    });
}

QNMEASIG_EXPORT void QVeUnLoadDll(void)
{
    guardedVoid([] { unloadModule(); });
}

QNMEASIG_EXPORT void getServerGuidNet(QNmBstr *out)
{
    guardedVoid([&] { replaceOut(out, ServerIdentity::ServerGuidNet); });
}

QNMEASIG_EXPORT void getServerNameNet(QNmBstr *out)
{
    guardedVoid([&] { replaceOut(out, ServerIdentity::ServerNameNet); });
}

QNMEASIG_EXPORT void getServerPublicT(QNmBstr *out)
{
    guardedVoid([&] { replaceOut(out, ServerIdentity::PublicKeyToken); });
}

QNMEASIG_EXPORT const QNmChar *getServerGuidNetW(const QNmChar **out)
{
    return constantOut(out, ServerIdentity::ServerGuidNet);
}

QNMEASIG_EXPORT const QNmChar *getServerNameNetW(const QNmChar **out)
{
    return constantOut(out, ServerIdentity::ServerNameNet);
}

QNMEASIG_EXPORT const QNmChar *getServerPublicTW(const QNmChar **out)
{
    return constantOut(out, ServerIdentity::PublicKeyToken);
}

QNMEASIG_EXPORT void CambiarAltura(int32_t alto)
{
    guardedVoid([&] {
        if (TfrmFormaMaestro *form = sizedForm())
            form->CambiarAltura(alto);
    });
}

QNMEASIG_EXPORT void CambiarTamano(int32_t alto, int32_t ancho)
{
    guardedVoid([&] {
        if (TfrmFormaMaestro *form = sizedForm())
            form->CambiarTamano(alto, ancho);
    });
}

QNMEASIG_EXPORT void CambiarTamanoW(const QNmChar *alto, const QNmChar *ancho)
{
    guardedVoid([&] {
        // Both texts are converted before anything changes, so a bad second value leaves the height too.
        const int height = toInt32(fromWideText(alto));
        const int width = toInt32(fromWideText(ancho));
        if (TfrmFormaMaestro *form = sizedForm())
            form->CambiarTamano(height, width);
    });
}

QNMEASIG_EXPORT void *PFormCreate(QNmWindowId applicationWindow)
{
    // The conversion to QWidget comes before the one to void, so the host must cast the pointer
    // back to QWidget and no other type. The module keeps ownership: unloading deletes the form.
    return guarded<void *>(
        nullptr, [&]() -> void * { return static_cast<QWidget *>(createMasterForm(applicationWindow)); });
}

} // extern "C"
