#pragma once
// The script injected at document start of every app page: it defines the
// bridge object the front end talks to.
namespace orlavex::shell {
extern const char* const kBridgeScript;
}
