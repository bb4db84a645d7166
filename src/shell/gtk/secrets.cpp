// The credential store on Linux: libsecret (Secret Service). Every call fails
// with a clear text when no Secret Service answers.
#include <libsecret/secret.h>

#include "shell/gtk/gtk_window.h"

namespace orlavex::shell {

namespace {

const SecretSchema* credentialSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.orlavex.desktop.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

Error unavailable(GError* error) { return fail("The system keyring is not available: " + takeError(error)); }

}  // namespace

Result<std::optional<std::string>> GtkShell::loadSecret(const std::string& account) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(credentialSchema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error) return unavailable(error);
  if (!secret) return std::optional<std::string>{};
  std::string value = secret;
  secret_password_free(secret);
  return std::optional<std::string>{value};
}

Status GtkShell::storeSecret(const std::string& account, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = config_.productName + " sign-in (" + account + ")";
  secret_password_store_sync(credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                             &error, "account", account.c_str(), nullptr);
  if (error) return unavailable(error);
  return okStatus();
}

Status GtkShell::deleteSecret(const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(credentialSchema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error) return unavailable(error);
  return okStatus();
}

}  // namespace orlavex::shell
