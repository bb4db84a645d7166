#pragma once
// The script injected at document start of every app page: it defines the
// bridge object the front end talks to.
namespace orlavex::shell {
extern const char* const kBridgeScript;

// Tells the host (message handler "orlavexDrawn") once the page has loaded
// and drawn a frame after that, so start-up work the first screen does not
// need can wait until the screen is up. A hidden window draws no frames, so
// it reports a second after loading instead.
extern const char* const kFirstFrameScript;
}
