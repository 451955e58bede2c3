/*
 * libQNmEasig.so: the "Asignación de Jefaturas" module as a host program loads it.
 *
 * Binary interface on Linux
 * -------------------------
 * Every function below has C linkage and the platform's C calling convention (the System V AMD64 ABI on
 * x86-64). The suite knows two families of exports that differ in how texts travel, not in how they are
 * called:
 *
 *   - the plain names (QVeLoadDll, getServerGuidNet, ...) take length-prefixed UTF-16 strings, the
 *     QNmBstr below: the same layout as a COM BSTR;
 *   - the names ending in W (QVeLoadDllW, getServerGuidNetW, ...) take null-terminated UTF-16 strings.
 *
 * A QNmBstr points at the first UTF-16 code unit of the text. The four bytes in front of it hold the
 * length of the text in bytes (code units × 2, without the terminator) as a uint32_t in the machine's
 * byte order, and a null code unit follows the text, so a QNmBstr can also be read as a null-terminated
 * string when the text holds no null. A null pointer is the empty text. Allocate them with QNmBstrAlloc
 * and release them with QNmBstrFree: the module reads the length prefix and never frees a string that it
 * receives as input.
 *
 * The module is a Qt 6 Widgets library that runs in the host's process and on the host's GUI thread: the
 * host creates the QApplication before it calls QVeLoadDll or PFormCreate, calls every function from that
 * thread, and calls QVeUnLoadDll before it destroys the QApplication or unloads the library (windows
 * whose code lives in the library must not outlive it).
 *
 * No C++ exception leaves a function of this interface. A function that fails returns its neutral value
 * (0, a null pointer, or nothing) and leaves the failure's message for QNmLastError; every call of a
 * function below (QNmLastError excepted) first clears that message.
 */
#pragma once

#include <stdint.h>

#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(QNMEASIG_BUILDING_LIBRARY)
#define QNMEASIG_EXPORT __attribute__((visibility("default")))
#else
#define QNMEASIG_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One UTF-16 code unit. */
typedef char16_t QNmChar;

/* A length-prefixed UTF-16 string (see above). */
typedef QNmChar *QNmBstr;

/* A native window id as Qt's QWidget::winId() gives it (an X11 window id under xcb). */
typedef uintptr_t QNmWindowId;

/* ---- Strings ------------------------------------------------------------------------------------- */

/* A new QNmBstr holding the `length` code units at `text` (text may be null when length is 0). Returns
 * null when the memory cannot be had. */
QNMEASIG_EXPORT QNmBstr QNmBstrAlloc(const QNmChar *text, uint32_t length);

/* Releases a string of QNmBstrAlloc or of an out argument below; null is ignored. */
QNMEASIG_EXPORT void QNmBstrFree(QNmBstr text);

/* The length of a QNmBstr in code units; 0 for null. */
QNMEASIG_EXPORT uint32_t QNmBstrLength(QNmBstr text);

/* The message of the last failed call on this thread as null-terminated UTF-16, or an empty text when
 * the last call succeeded. The text stays valid until the next call of a function of this interface. */
QNMEASIG_EXPORT const QNmChar *QNmLastError(void);

/* ---- Loading ------------------------------------------------------------------------------------- */

/* Stores the load arguments in the module's context and creates the module's data modules, its main
 * window (hidden) and its lookup dialog; returns the main window's native window id. `reserved` is not
 * read. The other arguments are, in order: the connection protocol ("DCOM" for a direct connection to
 * the application server, "LOCAL", "HTTP" or "HTTPS" for the local bridge), an opaque text of the host
 * that the login receives unchanged, the application server (computer, address or, for LOCAL, the
 * database file), the user code, the user's credential, the user profile, the initial record
 * condition and "version;build date" of the client. Nothing is connected here: the main window
 * connects and logs in when the host first shows it. Loading again without QVeUnLoadDll frees nothing:
 * it creates a new set of data modules, main window and lookup dialog and returns the new window's id,
 * while the previous set stays as it is, since the host may still show that window. The new arguments
 * replace the context values, which the earlier window also reads from then on (for instance when it is
 * first shown and logs in); CambiarAltura and CambiarTamano act on the new window only; QVeUnLoadDll
 * frees every set. Returns 0 on failure (for instance without a QApplication); see QNmLastError. */
QNMEASIG_EXPORT QNmWindowId QVeLoadDll(int32_t reserved, QNmBstr protocol, QNmBstr hostContext,
                                       QNmBstr server, QNmBstr user, QNmBstr credential, QNmBstr profile,
                                       QNmBstr filter, QNmBstr version);

/* QVeLoadDll with null-terminated texts (a null pointer is the empty text). */
QNMEASIG_EXPORT QNmWindowId QVeLoadDllW(int32_t reserved, const QNmChar *protocol, const QNmChar *hostContext,
                                        const QNmChar *server, const QNmChar *user, const QNmChar *credential,
                                        const QNmChar *profile, const QNmChar *filter,
                                        const QNmChar *version);

/* Frees the lookup dialog, closes and frees the main window and any window of PFormCreate, then frees
 * the report and assignment data modules. Does nothing for objects that do not exist, so it may be
 * called before QVeLoadDll or twice. The context values keep their contents. */
QNMEASIG_EXPORT void QVeUnLoadDll(void);

/* ---- Identity of the bridge server object (constant; no QVeLoadDll needed) ----------------------- */

/* Each stores in *out a new QNmBstr holding the constant, after releasing the string *out held (which
 * must be null or a string of this interface). The caller releases the result with QNmBstrFree. */
QNMEASIG_EXPORT void getServerGuidNet(QNmBstr *out); /* "{603CE678-4DFB-471F-9DC4-FE693E305DDC}" */
QNMEASIG_EXPORT void getServerNameNet(QNmBstr *out); /* "QNmEasigBD.QNmEasig" */
QNMEASIG_EXPORT void getServerPublicT(QNmBstr *out); /* "7c41e09ab2d65f38" */

/* Each stores the address of the constant null-terminated text in *out (when out is not null) and
 * returns it. The text belongs to the library and lives as long as the library is loaded. */
QNMEASIG_EXPORT const QNmChar *getServerGuidNetW(const QNmChar **out);
QNMEASIG_EXPORT const QNmChar *getServerNameNetW(const QNmChar **out);
QNMEASIG_EXPORT const QNmChar *getServerPublicTW(const QNmChar **out);

/* ---- Size of the embedded window ----------------------------------------------------------------- */

/* Sets the main window's maximum height from the host's available height `alto`: alto + h + h / 2 with
 * h the height of the workflow panel when the window shows one, else alto - 18. Nothing happens while
 * no main window exists. */
QNMEASIG_EXPORT void CambiarAltura(int32_t alto);

/* CambiarAltura, and the maximum width becomes ancho - 2. */
QNMEASIG_EXPORT void CambiarTamano(int32_t alto, int32_t ancho);

/* CambiarTamano with both values as decimal texts. A text that is not a 32-bit integer changes nothing
 * and leaves its message for QNmLastError. */
QNMEASIG_EXPORT void CambiarTamanoW(const QNmChar *alto, const QNmChar *ancho);

/* ---- Framework form ------------------------------------------------------------------------------ */

/* Creates a bare master form of the suite's framework (hidden), remembers it as the module's master
 * form and returns it as an opaque object (a QWidget *). `applicationWindow` is the host's application
 * window: when it is a window of this process, the module's windows stay above it. QVeUnLoadDll frees
 * the form; calling PFormCreate again keeps the earlier form, no longer the module's master form, until
 * then. Returns null on failure; see QNmLastError. */
QNMEASIG_EXPORT void *PFormCreate(QNmWindowId applicationWindow);

#ifdef __cplusplus
} /* extern "C" */
#endif
