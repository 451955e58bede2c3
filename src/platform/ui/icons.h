#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace quorva {

// The suite's bitmap resources ("Fecha", "QPFIELD", "dbn_PRIMERO", the menu bitmaps …) as icons of the
// freedesktop theme in force, or of Breeze when that theme lacks the icon. Every resource also names a
// standard pixmap of the widget style, so a machine without any icon theme still shows a picture on
// every button; nothing is drawn by hand or shipped with the program.
//
// Resource names are matched without regard to case, as the suite's resources are. The disabled look
// of a glyph (its second image) is the icon's disabled mode.
namespace icons {

// Every resource name the table knows, in table order.
QStringList resourceNames();
// The theme icon names tried for a resource, best first; empty for an unknown resource.
QStringList themeNames(const QString &resource);
// The icon of a resource: from the theme when it has one of the names, else the style's standard
// pixmap. Never null for a known resource; an unknown resource gives the style's generic file icon.
QIcon icon(const QString &resource);

} // namespace icons
} // namespace quorva
