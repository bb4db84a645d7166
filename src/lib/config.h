#pragma once
// The configuration the executable carries, fixed at build time.
#include <string>
#include <vector>

namespace orlavex {

struct WindowSettings {
  std::string label;
  std::string title;
  std::string url;  // relative to the front end's origin
  int width = 0;    // inner size, logical pixels
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  bool centered = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focused = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool alwaysOnTop = false;
  bool skipTaskbar = false;
  bool fileDropEnabled = true;
  bool zoomHotkeysEnabled = false;
  bool incognito = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a two-line minisign public-key file
};

struct AppConfig {
  std::string productName;
  std::string version;
  std::string identifier;
  std::string authors;
  std::string description;
  std::string packageName;
  std::string devServer;  // empty: serve the embedded front end
  std::vector<WindowSettings> windows;
  UpdaterSettings updater;
  std::string contentSecurityPolicy;
};

// The configuration of this build.
const AppConfig& embeddedConfig();

// The scheme and origin the embedded front end is served from.
inline constexpr const char* kAppScheme = "orlavex";
inline constexpr const char* kAppOrigin = "orlavex://localhost";

}  // namespace orlavex
