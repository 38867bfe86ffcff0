#pragma once
// The application's X connection, for the few window properties Qt has no API for.

#include <QByteArray>

#include <cstdint>

struct xcb_connection_t;

namespace brimlark::x11 {

// Qt's own connection when the application runs on X11 (the xcb platform); null otherwise
// (offscreen in tests, Wayland).
xcb_connection_t* connection();

// The atom of a name, created when missing; 0 when the server does not answer.
std::uint32_t atom(xcb_connection_t* connection, const QByteArray& name);

} // namespace brimlark::x11
