// The credential store on Linux: libsecret (Secret Service). Every call fails
// with a clear text when no Secret Service answers. The commands use the
// asynchronous calls, which answer on the main loop without holding it: the
// first question of a run may wait for D-Bus to start the keyring daemon.
#include <libsecret/secret.h>

#include <memory>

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

namespace {

// Carries a command's answer through a libsecret callback.
template <typename Answer>
struct Pending {
  Answer done;
};

}  // namespace

void GtkShell::loadSecretLater(const std::string& account, SecretAnswer done) {
  auto* pending = new Pending<SecretAnswer>{std::move(done)};
  secret_password_lookup(
      credentialSchema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending<SecretAnswer>> pending(static_cast<Pending<SecretAnswer>*>(data));
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_finish(result, &error);
        if (error) return pending->done(unavailable(error));
        if (!secret) return pending->done(std::optional<std::string>{});
        std::string value = secret;
        secret_password_free(secret);
        pending->done(std::optional<std::string>{std::move(value)});
      },
      pending, "account", account.c_str(), nullptr);
}

void GtkShell::storeSecretLater(const std::string& account, const std::string& secret, StatusAnswer done) {
  auto* pending = new Pending<StatusAnswer>{std::move(done)};
  const std::string label = config_.productName + " sign-in (" + account + ")";
  secret_password_store(
      credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending<StatusAnswer>> pending(static_cast<Pending<StatusAnswer>*>(data));
        GError* error = nullptr;
        secret_password_store_finish(result, &error);
        pending->done(error ? Status(unavailable(error)) : okStatus());
      },
      pending, "account", account.c_str(), nullptr);
}

void GtkShell::deleteSecretLater(const std::string& account, StatusAnswer done) {
  auto* pending = new Pending<StatusAnswer>{std::move(done)};
  secret_password_clear(
      credentialSchema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending<StatusAnswer>> pending(static_cast<Pending<StatusAnswer>*>(data));
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);
        pending->done(error ? Status(unavailable(error)) : okStatus());
      },
      pending, "account", account.c_str(), nullptr);
}

void GtkShell::warmCredentialStore() {
  // Runs once the first page has loaded: connecting to the Secret Service
  // then, rather than at the page's first question, means the daemon is up
  // and the session open by the time a sign-in needs it, without the daemon
  // starting while the first screen is drawn. The connection is libsecret's
  // shared one, which the lookups reuse.
  secret_service_get(
      SECRET_SERVICE_OPEN_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (SecretService* service = secret_service_get_finish(result, &error)) g_object_unref(service);
        if (error) g_error_free(error);  // the commands report an unavailable store when asked
      },
      nullptr);
}

}  // namespace orlavex::shell
