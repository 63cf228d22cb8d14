#pragma once
// Qt's own messages (its warnings about the session, the graphics it finds, the web engine's
// start-up report) are no text for the user: they go to the debug output (standard error only
// with KDPLAY_DEBUG set, and the debug log), a fatal one to standard error as well.
namespace kd::app {

// Installs the handler; before the application object, whose construction already speaks.
void RouteQtMessages();

}  // namespace kd::app
