// Hosting actions: the Cloudflare account, the API token and the domains.
//
// The token check and the two domain actions run on the background pool, one
// of each at a time (asked of the running jobs); a domain action also waits
// for a deploy that runs (StudioApp::hosting_exclusion). Binding problems are not status messages: the last
// outcome is kept in `domain_outcome` for the settings card, and only a
// binding that went through (live or pending) is announced.
#include <string>
#include <utility>

#include "app/message_text.hpp"
#include "app/studio_app.hpp"
#include "cloudflare/domain_rules.hpp"
#include "util/text.hpp"

namespace tovani::app {

namespace {

using text_input::TextInputEvent;

// The dashboard page that creates a token with exactly the permissions the
// studio uses: Workers scripts (edit), account settings (read), zones (read)
// and Workers routes (edit).
constexpr std::string_view kTokenPage =
    "https://dash.cloudflare.com/profile/api-tokens?"
    "permissionGroupKeys=%5B%7B%22key%22%3A%22workers_scripts%22%2C%22type%22%3A%22edit%22%7D%2C%7B%22key%22%3A%"
    "22account_settings%22%2C%22type%22%3A%22read%22%7D%2C%7B%22key%22%3A%22zone%22%2C%22type%22%3A%22read%22%7D%2C%"
    "7B%22key%22%3A%22workers_routes%22%2C%22type%22%3A%22edit%22%7D%5D&accountId=*&zoneId=all&name=tovani";

constexpr std::string_view kExampleDomain = "photos.example.com";

std::optional<std::string> account_id_of(const model::WorkspaceState& ws) {
  const std::string_view account = text::trim(ws.cf_account_id);
  if (account.empty()) return std::nullopt;
  return std::string(account);
}

std::string worker_name_of(const model::WorkspaceState& ws) {
  std::string name = cloudflare::worker_name_from_domain(text::trim(ws.worker_domain));
  if (name.empty()) name = cloudflare::kDefaultScriptName;
  return name;
}

std::optional<std::string_view> as_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// ------------------------------------------------------------------ jobs

TokenCheckResult run_token_check_job(std::string token, const net::Routing& routing) {
  auto info = cloudflare::verify_token(token, routing);
  return {std::move(token), std::move(info)};
}

cloudflare::AttachOutcome run_custom_domain_job(const CustomDomainJobInputs& in) {
  if (in.already_bound) {
    // A domain that still answers as the site needs no API call at all.
    if (cloudflare::check_custom_domain(in.domain, in.routing) == cloudflare::DomainCheck::Serving) {
      return cloudflare::AttachOutcome::live();
    }
    // Still waiting for its certificate.
    if (in.was_pending) return cloudflare::AttachOutcome::pending();
    // It was live and no longer answers as the site: bind it again.
  }
  return cloudflare::attach_custom_domain(in.token, as_view(in.account_id), in.worker_name, in.domain, in.routing);
}

DefaultDomainJobResult run_default_domain_job(std::string token, std::optional<std::string> account_id,
                                              std::string worker_name, const net::Routing& routing) {
  return cloudflare::switch_to_default_domain(token, as_view(account_id), worker_name, routing);
}

// --------------------------------------------------------------- account

void StudioApp::connect_cloudflare(Cx& cx) {
  if (jobs.running(JobKind::TokenCheck)) return;
  std::string token(text::trim(input_text(token_input, cx.app())));
  if (token.empty()) {
    // While a new token is being entered the old one stays in use.
    if (!token_reentry) cf_connected = false;
    set_status("请先粘贴 API Token", cx);
    return;
  }
  // It reads the field's text as trimmed here (Identity::TokenField).
  const JobTicket check = begin_job(JobKind::TokenCheck, cx.app());
  cx.notify();
  cx.spawn_background(
      [token = std::move(token), routing = services.routing]() { return run_token_check_job(token, routing); },
      [check](StudioApp& me, TokenCheckResult result, Cx& inner) {
        me.on_token_verified(check, std::move(result), inner);
      });
}

void StudioApp::on_token_verified(JobTicket check, TokenCheckResult result, Cx& cx) {
  // The check read the token field in one entry mode; disconnected, re-entry
  // begun or left, or the field changed since: the user no longer wants this
  // token, so it is neither stored nor connected.
  if (!end_job(check, cx.app()).applies()) {
    cx.notify();
    return;
  }
  if (!result.info) {
    if (!token_reentry) cf_connected = false;
    set_status_owned(result.info.error().display(), cx);
    return;
  }
  // The token is kept only once the keyring holds it; a keyring that refuses
  // leaves the previous token in place.
  if (auto stored = services.token_store->save(result.token); !stored) {
    set_status_owned(stored.error().display(), cx);
    return;
  }
  const std::optional<std::string_view> subdomain =
      result.info->subdomain ? std::optional<std::string_view>(*result.info->subdomain) : std::nullopt;
  const bool another_account =
      !same_account(workspace.cf_account_id, workspace.worker_domain, result.info->account_id, subdomain);
  cf_token = std::move(result.token);
  cf_connected = true;
  cf_guide_open = false;
  token_reentry = false;
  domain_outcome.reset();
  workspace.cf_account_id = result.info->account_id;
  if (result.info->subdomain) {
    workspace.worker_domain = cloudflare::default_domain_url(cloudflare::kDefaultScriptName, *result.info->subdomain);
  }
  if (another_account && leave_previous_account()) {
    save_and_report("已连接 Cloudflare；这是另一个账号：原账号上的站点保持原样，已发布的画廊需在此账号重新发布", cx);
    return;
  }
  save_and_report("已连接 Cloudflare", cx);
}

bool StudioApp::leave_previous_account() {
  // Nothing of the site there is online here: every gallery online there
  // waits for a publish, and no link of it is handed out, until one lands
  // on this account. Deletions waiting to reach that site stay there.
  bool left = !takedowns_waiting.empty();
  takedowns_waiting.clear();
  for (model::Gallery& g : workspace.galleries) {
    if (!g.published) continue;
    g.dirty = true;
    left = true;
  }
  if (left) workspace.site_profile_dirty = true;
  return left;
}

void StudioApp::disconnect_cloudflare(Cx& cx) {
  // A keyring that cannot delete is not worth a message: the token is
  // forgotten here either way.
  (void)services.token_store->remove();
  cf_token.clear();
  cf_connected = false;
  token_reentry = false;
  // A domain job in flight stays among the running jobs until it lands (and
  // then changes nothing), so that no second one runs beside it.
  use_custom_domain_choice = workspace.use_custom_domain;
  domain_outcome.reset();
  // The hosts stay, so reconnecting the same account continues with them;
  // the deployed site stays online.
  workspace.cf_account_id.clear();
  clear_input(token_input, cx);
  save_and_report("已断开 Cloudflare 连接", cx);
}

void StudioApp::on_token_input(const Input&, const TextInputEvent& event, Cx& cx) {
  if (event.kind != TextInputEvent::Changed) return;
  if (!token_reentry) {
    // Connected means: the field holds the stored token. Typing away from it
    // disconnects, typing back reconnects, without a network call.
    const std::string_view typed = text::trim(event.text);
    cf_connected = !typed.empty() && typed == cf_token;
  }
  cx.notify();
}

void StudioApp::open_token_page(Cx& cx) { open_link(std::string(kTokenPage), cx); }

// --------------------------------------------------------------- domains

// The field holds a draft: the workspace keeps the domain last bound, which
// links and deploys use, until a binding of the typed domain succeeds. Typing
// alone must not move the live site.
void StudioApp::on_custom_domain_input(const Input&, const TextInputEvent& event, Cx& cx) {
  switch (event.kind) {
    case TextInputEvent::Changed:
      domain_outcome.reset();
      cx.notify();
      return;
    case TextInputEvent::Blurred: {
      std::string normalised = cloudflare::normalize_domain(event.text);
      if (event.text != normalised) set_input_text(domain_input, std::move(normalised), cx);
      cx.notify();
      return;
    }
    case TextInputEvent::Submitted:
      return;
  }
}

void StudioApp::apply_custom_domain(Cx& cx) {
  if (jobs.running(HostingJob::DomainChange)) return;
  if (std::optional<std::string_view> reason = hosting_exclusion(HostingJob::DomainChange)) {
    set_status_owned(fill_text("{}，请稍候再绑定域名", {*reason}), cx);
    return;
  }
  const std::string typed = input_text(domain_input, cx.app());
  std::string domain = cloudflare::normalize_domain(typed);
  if (domain.empty() || domain.find('.') == std::string::npos) {
    set_status_owned(fill_text("请输入有效的自定义域名，例如 {}", {kExampleDomain}), cx);
    return;
  }
  // The workspace takes the domain only once the binding went through (the
  // completion); the field shows the normalised text at once.
  if (typed != domain) set_input_text(domain_input, domain, cx);

  CustomDomainJobInputs inputs;
  if (workspace.use_custom_domain && domain_outcome_host == domain && domain_outcome) {
    using Kind = cloudflare::AttachOutcome::Kind;
    inputs.already_bound = domain_outcome->kind == Kind::Live || domain_outcome->kind == Kind::Pending;
    inputs.was_pending = domain_outcome->kind == Kind::Pending;
  }
  inputs.domain = domain;
  inputs.token = cf_token;
  inputs.account_id = account_id_of(workspace);
  inputs.worker_name = worker_name_of(workspace);
  inputs.routing = services.routing;
  const bool already_bound = inputs.already_bound;

  const JobTicket change = begin_job(JobKind::CustomDomain, cx.app());
  cx.notify();
  cx.spawn_background([inputs = std::move(inputs)]() { return run_custom_domain_job(inputs); },
                      [change, domain, already_bound](StudioApp& me, cloudflare::AttachOutcome outcome, Cx& inner) {
                        me.on_custom_domain_done(change, domain, already_bound, std::move(outcome), inner);
                      });
}

void StudioApp::on_custom_domain_done(JobTicket change, const std::string& domain, bool already_bound,
                                      cloudflare::AttachOutcome outcome, Cx& cx) {
  using Kind = cloudflare::AttachOutcome::Kind;
  const JobEnd end = end_job(change, cx.app());
  cx.notify();
  // Deletions that waited for the domain change go up now.
  struct CarryAfter {
    StudioApp& me;
    Cx& cx;
    ~CarryAfter() { me.carry_waiting_takedowns(true, cx); }
  } carry{*this, cx};
  // Disconnected since, or another account: the outcome belongs to hosting
  // the studio no longer publishes to.
  if (!end.applies()) return;
  const bool bound = outcome.kind == Kind::Live || outcome.kind == Kind::Pending || outcome.kind == Kind::NotFound;
  const Kind kind = outcome.kind;
  domain_outcome = std::move(outcome);
  if (!bound) return;
  // The typed domain becomes the live one only now.
  workspace.custom_domain = domain;
  workspace.use_custom_domain = true;
  use_custom_domain_choice = true;
  domain_outcome_host = domain;
  // A re-check of a domain already bound stores its outcome silently.
  if (!already_bound && kind == Kind::Live) {
    save_and_report(fill_text("自定义域名已生效，默认 {} 已下线", {cloudflare::kWorkersDefaultDomain}), cx);
  } else if (!already_bound && kind == Kind::Pending) {
    save_and_report("已绑定自定义域名并下线默认域名，证书约 30 秒内生效", cx);
  } else {
    save(cx);
  }
}

void StudioApp::use_default_domain(Cx& cx) {
  if (jobs.running(HostingJob::DomainChange) || !workspace.use_custom_domain) return;
  if (std::optional<std::string_view> reason = hosting_exclusion(HostingJob::DomainChange)) {
    set_status_owned(fill_text("{}，请稍候再切回默认域名", {*reason}), cx);
    return;
  }
  const JobTicket change = begin_job(JobKind::DefaultDomain, cx.app());
  cx.notify();
  cx.spawn_background(
      [token = cf_token, account = account_id_of(workspace), worker = worker_name_of(workspace),
       routing = services.routing]() { return run_default_domain_job(token, account, worker, routing); },
      [change](StudioApp& me, DefaultDomainJobResult result, Cx& inner) {
        me.on_default_domain_done(change, std::move(result), inner);
      });
}

void StudioApp::on_default_domain_done(JobTicket change, DefaultDomainJobResult result, Cx& cx) {
  const JobEnd end = end_job(change, cx.app());
  struct CarryAfter {
    StudioApp& me;
    Cx& cx;
    ~CarryAfter() { me.carry_waiting_takedowns(true, cx); }
  } carry{*this, cx};
  if (!end.applies()) {
    cx.notify();
    return;
  }
  if (!result) {
    set_status_owned(std::move(result.error()), cx);
    return;
  }
  // The default route is on in every outcome below: the studio is back in
  // default-domain mode, whatever became of the old custom domain.
  workspace.use_custom_domain = false;
  use_custom_domain_choice = false;
  domain_outcome_host.clear();
  domain_outcome.reset();
  std::string_view message;
  if (result->kind == cloudflare::SwitchOutcome::Kind::Switched) {
    message = result->detached == 0 ? "已切回默认域名" : "已切回默认域名，原自定义域名已解绑下线";
  } else if (result->missing_permission) {
    domain_outcome = cloudflare::AttachOutcome::missing_permission();
    message = "默认域名已启用，但当前 Token 缺少权限解绑旧自定义域名";
  } else {
    message = "已切回默认域名，请确认旧自定义域名已从 Cloudflare 解绑";
  }
  save_and_report(std::string(message), cx);
}

// ---------------------------------------------------------------- clicks

void StudioApp::on_click_test_cf(const ui::ClickEvent&, ui::Window&, Cx& cx) { connect_cloudflare(cx); }

void StudioApp::on_click_open_cf_token(const ui::ClickEvent&, ui::Window&, Cx& cx) { open_token_page(cx); }

void StudioApp::on_click_toggle_cf_guide(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  cf_guide_open = !cf_guide_open;
  cx.notify();
}

void StudioApp::on_click_reauth_cf_token(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  token_reentry = true;
  // A check of a token typed before is abandoned (on_token_verified): the
  // user is about to get a new one, and that check landing would end the
  // entry just begun.
  clear_input(token_input, cx);
  open_token_page(cx);
  cx.notify();
}

void StudioApp::on_click_cancel_cf_reauth(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  token_reentry = false;
  // A check of the new token still running is abandoned with it.
  set_input_text(token_input, cf_token, cx);
  cx.notify();
}

void StudioApp::on_click_disconnect_cf(const ui::ClickEvent&, ui::Window&, Cx& cx) { disconnect_cloudflare(cx); }

void StudioApp::on_click_domain_default(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  use_custom_domain_choice = false;
  cx.notify();
}

void StudioApp::on_click_domain_custom(const ui::ClickEvent&, ui::Window&, Cx& cx) {
  use_custom_domain_choice = true;
  cx.notify();
}

void StudioApp::on_click_bind_domain(const ui::ClickEvent&, ui::Window&, Cx& cx) { apply_custom_domain(cx); }

void StudioApp::on_click_activate_default(const ui::ClickEvent&, ui::Window&, Cx& cx) { use_default_domain(cx); }

}  // namespace tovani::app
