// The hosting account, the token field, the custom domain and the switch
// back to the default domain, against the local Cloudflare.
#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

using Cx = StudioApp::Cx;
using text_input::TextInputEvent;
using Kind = cloudflare::AttachOutcome::Kind;
using nlohmann::json;

constexpr const char* kPlaceholderHost = "kestrova-gallery.example.workers.dev";

// Builds a failed Cloudflare API answer for the fake's rules: success false, one error with the
// given code and message, no messages and a null result. For example, api_failure(10000,
// "Authentication error") gives errors [{code 10000, message "Authentication error"}].
json api_failure(int code, const std::string& message) {
  return {{"success", false}, {"errors", {{{"code", code}, {"message", message}}}}, {"messages", json::array()},
          {"result", nullptr}};
}

// Drives StudioApp through with() and click() as the window would, so each test reads as a run of
// user actions followed by checks on state, status line, jobs and the fake's call log.
class Hosting : public StudioTest {
 protected:
  // When connected, the token store holds "test-token" before start(), so the app opens already
  // connected. The log is reset after start so that calls made while starting never show up in
  // fake_calls().
  void open_studio(bool connected) {
    if (connected) tokens_->token = "test-token";
    start();
    fake_cloudflare().reset_log();
  }
  // Sets only the field's text and fires no input event; the check button reads the field when it
  // is pressed.
  void type_token(const std::string& text) {
    with([&](StudioApp& me, Cx& c) { me.set_input_text(me.token_input, text, c); });
  }
  // Delivers an input event without touching the field, so the test sees how on_token_input alone
  // reacts to each kind of event.
  void token_event(TextInputEvent::Kind kind, const std::string& text) {
    with([&](StudioApp& me, Cx& c) { me.on_token_input(me.token_input, TextInputEvent{kind, text}, c); });
  }
  // Sets the field and then fires the event with the same text, as typing would, so the handler
  // and the field agree.
  void domain_event(TextInputEvent::Kind kind, const std::string& text) {
    with([&](StudioApp& me, Cx& c) {
      me.set_input_text(me.domain_input, text, c);
      me.on_custom_domain_input(me.domain_input, TextInputEvent{kind, text}, c);
    });
  }
  // Types the domain and then presses the bind button, the way a user binds a domain.
  void bind(const std::string& typed) {
    with([&](StudioApp& me, Cx& c) { me.set_input_text(me.domain_input, typed, c); });
    click(&StudioApp::on_click_bind_domain);
  }
};

TEST_F(Hosting, TestingABlankTokenDisconnectsUnlessANewOneIsBeingEntered) {
  open_studio(true);
  ASSERT_TRUE(state().cf_connected);
  // Whitespace alone counts as blank: the check shows the paste prompt, disconnects and starts no
  // job.
  type_token(" \t ");
  click(&StudioApp::on_click_test_cf);
  EXPECT_EQ(status_text(), "请先粘贴 API Token");
  EXPECT_FALSE(state().cf_connected);
  EXPECT_EQ(pending_jobs(), 0u);

  // During reentry the stored connection stands while a new token is typed, so a blank field
  // neither disconnects nor starts a check.
  with([](StudioApp& me, Cx&) {
    me.cf_connected = true;
    me.token_reentry = true;
  });
  click(&StudioApp::on_click_test_cf);
  EXPECT_TRUE(state().cf_connected);
  EXPECT_EQ(pending_jobs(), 0u);
}

TEST_F(Hosting, ASuccessfulCheckConnectsAndStoresTokenAccountAndDefaultHost) {
  open_studio(false);
  EXPECT_EQ(state().workspace.worker_domain, kPlaceholderHost);
  // The guide is open and an old outcome is set so that the test can see a successful check close
  // the guide and clear the outcome.
  with([](StudioApp& me, Cx&) {
    me.cf_guide_open = true;
    me.domain_outcome = cloudflare::AttachOutcome::pending();
  });
  // The padded text is trimmed: "  test-token \n" is checked, kept in the keyring and held in
  // memory as "test-token".
  type_token("  test-token \n");
  click(&StudioApp::on_click_test_cf);
  EXPECT_TRUE(state().jobs.running(JobKind::TokenCheck));
  // A second press while the check runs queues nothing, so pending_jobs stays at 1.
  click(&StudioApp::on_click_test_cf);
  EXPECT_EQ(pending_jobs(), 1u) << "one check at a time";
  settle();
  EXPECT_FALSE(state().jobs.running(JobKind::TokenCheck));
  EXPECT_EQ(status_text(), "已连接 Cloudflare");
  EXPECT_EQ(tokens_->token, "test-token");
  EXPECT_EQ(state().cf_token, "test-token");
  EXPECT_TRUE(state().cf_connected);
  EXPECT_FALSE(state().cf_guide_open);
  EXPECT_FALSE(state().domain_outcome);
  EXPECT_EQ(state().workspace.cf_account_id, "acc1");
  EXPECT_EQ(state().workspace.worker_domain, "kestrova-gallery.tester.workers.dev");
  EXPECT_EQ(saved_workspace()->cf_account_id, "acc1");
}

TEST_F(Hosting, AnAccountWithoutWorkersSubdomainKeepsTheDefaultHost) {
  open_studio(false);
  // The fake answers with no subdomains, so the check still connects but the worker host keeps the
  // placeholder.
  fake_cloudflare().set_state({{"subdomains", json::object()}});
  type_token("test-token");
  click(&StudioApp::on_click_test_cf);
  settle();
  EXPECT_EQ(status_text(), "已连接 Cloudflare");
  EXPECT_EQ(state().workspace.worker_domain, kPlaceholderHost);
}

TEST_F(Hosting, AFailedCheckDisconnectsOnlyOutsideReentry) {
  open_studio(true);
  // The fake does not accept this token. Outside reentry the app disconnects, but the token held
  // in memory is still the earlier "test-token".
  type_token("wrong-token");
  click(&StudioApp::on_click_test_cf);
  settle();
  ASSERT_TRUE(status_text());
  EXPECT_TRUE(status_text()->starts_with("Cloudflare API 错误: ")) << *status_text();
  EXPECT_FALSE(state().cf_connected);
  EXPECT_EQ(state().cf_token, "test-token");

  // In reentry the same failure leaves the connection and the reentry as they were, and nothing is
  // written to the keyring, so saves stays 0.
  with([](StudioApp& me, Cx&) {
    me.cf_connected = true;
    me.token_reentry = true;
  });
  click(&StudioApp::on_click_test_cf);
  settle();
  EXPECT_TRUE(state().cf_connected);
  EXPECT_TRUE(state().token_reentry);
  EXPECT_EQ(tokens_->saves, 0);
}

TEST_F(Hosting, AKeyringThatRefusesKeepsThePreviousToken) {
  open_studio(true);
  tokens_->save_error = CoreError(CoreError::Keychain{"the keyring is locked"});
  with([](StudioApp& me, Cx&) { me.token_reentry = true; });
  type_token("test-token-2");
  fake_cloudflare().set_state({{"tokens", {"test-token", "test-token-2"}}});
  click(&StudioApp::on_click_test_cf);
  settle();
  // The keyring's own error is shown, the old token is kept, reentry stays open and no account id
  // is stored.
  EXPECT_EQ(status_text(), CoreError(CoreError::Keychain{"the keyring is locked"}).display());
  EXPECT_EQ(state().cf_token, "test-token");
  EXPECT_TRUE(state().token_reentry);
  EXPECT_TRUE(state().workspace.cf_account_id.empty());
}

TEST_F(Hosting, TheTokenFieldDecidesTheConnectionWithoutANetworkCall) {
  open_studio(true);
  // A Changed event compares the trimmed text with the stored token: "test-tokenx" disconnects and
  // " test-token " connects again.
  token_event(TextInputEvent::Changed, "test-tokenx");
  EXPECT_FALSE(state().cf_connected);
  token_event(TextInputEvent::Changed, " test-token ");
  EXPECT_TRUE(state().cf_connected);
  // Submitted and Blurred leave the connection as the last Changed event set it.
  token_event(TextInputEvent::Submitted, "other");
  token_event(TextInputEvent::Blurred, "other");
  EXPECT_TRUE(state().cf_connected);
  with([](StudioApp& me, Cx&) { me.token_reentry = true; });
  // In reentry even an empty field keeps the connection.
  token_event(TextInputEvent::Changed, "");
  EXPECT_TRUE(state().cf_connected);
  // Settling leaves the call log empty, so none of these events reached the network.
  settle();
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(Hosting, DisconnectingForgetsTokenAndAccountButKeepsTheHosts) {
  open_studio(true);
  // Everything a disconnect could touch is set first, including a running domain job, so the
  // checks below show which parts are reset and which survive.
  with([](StudioApp& me, Cx& cx) {
    me.workspace.cf_account_id = "acc1";
    me.workspace.worker_domain = "kestrova-gallery.tester.workers.dev";
    me.workspace.custom_domain = kBoundDomain;
    me.workspace.use_custom_domain = true;
    me.use_custom_domain_choice = false;
    me.begin_job(JobKind::CustomDomain, cx.app());
    me.token_reentry = true;
    me.domain_outcome = cloudflare::AttachOutcome::live();
  });
  click(&StudioApp::on_click_disconnect_cf);
  EXPECT_EQ(status_text(), "已断开 Cloudflare 连接");
  EXPECT_EQ(tokens_->removes, 1);
  EXPECT_FALSE(tokens_->token);
  EXPECT_TRUE(state().cf_token.empty());
  EXPECT_FALSE(state().cf_connected);
  EXPECT_FALSE(state().token_reentry);
  // The disconnect does not cancel the job; it ends on its own.
  EXPECT_TRUE(state().jobs.running(app::HostingJob::DomainChange)) << "a domain job in flight ends by itself";
  // The view's choice follows the saved use_custom_domain again (true here), and the saved hosts
  // stay while the account id goes.
  EXPECT_TRUE(state().use_custom_domain_choice);
  EXPECT_FALSE(state().domain_outcome);
  EXPECT_EQ(input_text(state().token_input), "");
  auto saved = saved_workspace();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->cf_account_id.empty());
  EXPECT_EQ(saved->worker_domain, "kestrova-gallery.tester.workers.dev");
  EXPECT_EQ(saved->custom_domain, kBoundDomain);
  EXPECT_TRUE(saved->use_custom_domain);
}

TEST_F(Hosting, TheTokenPageAndTheReentryButtons) {
  open_studio(true);
  // The exact address the app must open, compared whole against what the platform recorded.
  const std::string page =
      "https://dash.cloudflare.com/profile/api-tokens?permissionGroupKeys=%5B%7B%22key%22%3A%22workers_scripts%22%2C%"
      "22type%22%3A%22edit%22%7D%2C%7B%22key%22%3A%22account_settings%22%2C%22type%22%3A%22read%22%7D%2C%7B%22key%"
      "22%3A%22zone%22%2C%22type%22%3A%22read%22%7D%2C%7B%22key%22%3A%22workers_routes%22%2C%22type%22%3A%22edit%"
      "22%7D%5D&accountId=*&zoneId=all&name=tovani";
  // opened_urls lists each address the test platform was asked to open; here just the one.
  click(&StudioApp::on_click_open_cf_token);
  ASSERT_EQ(cx_.platform().opened_urls, std::vector<std::string>{page});

  click(&StudioApp::on_click_toggle_cf_guide);
  EXPECT_FALSE(state().status.has_value()) << "nothing to say when the browser opened";
  // Without a browser the status line says so, with the address.
  cx_.platform().no_browser = true;
  click(&StudioApp::on_click_open_cf_token);
  ASSERT_TRUE(state().status.has_value());
  EXPECT_EQ(state().status->text, "未能打开浏览器，请手动访问 " + page);
  cx_.platform().no_browser = false;
  // With no browser nothing more is recorded, yet the guide is still opened.
  ASSERT_EQ(cx_.platform().opened_urls.size(), 1u);
  EXPECT_TRUE(state().cf_guide_open);
  click(&StudioApp::on_click_toggle_cf_guide);
  EXPECT_FALSE(state().cf_guide_open);

  // Reauth enters reentry, empties the field and opens the token page again, so two addresses are
  // recorded, while the connection stays.
  click(&StudioApp::on_click_reauth_cf_token);
  EXPECT_TRUE(state().token_reentry);
  EXPECT_EQ(input_text(state().token_input), "");
  EXPECT_EQ(cx_.platform().opened_urls.size(), 2u);
  EXPECT_TRUE(state().cf_connected);
  // Cancelling ends reentry and puts the stored token back into the field.
  click(&StudioApp::on_click_cancel_cf_reauth);
  EXPECT_FALSE(state().token_reentry);
  EXPECT_EQ(input_text(state().token_input), "test-token");
  EXPECT_TRUE(state().cf_connected);

  // The mode buttons flip only use_custom_domain_choice; the saved setting waits for a binding or
  // a switch.
  click(&StudioApp::on_click_domain_custom);
  EXPECT_TRUE(state().use_custom_domain_choice);
  click(&StudioApp::on_click_domain_default);
  EXPECT_FALSE(state().use_custom_domain_choice);
  EXPECT_FALSE(state().workspace.use_custom_domain) << "the mode buttons change only the view";
}

TEST_F(Hosting, LeavingTheDomainFieldShowsTheNormalisedHost) {
  open_studio(true);
  with([](StudioApp& me, Cx&) { me.domain_outcome = cloudflare::AttachOutcome::live(); });
  // Changed keeps the text exactly as typed and clears any outcome shown for an earlier host.
  domain_event(TextInputEvent::Changed, "https://Photos.Example.com/path?x=1");
  EXPECT_FALSE(state().domain_outcome);
  EXPECT_EQ(input_text(state().domain_input), "https://Photos.Example.com/path?x=1");

  with([](StudioApp& me, Cx&) { me.domain_outcome = cloudflare::AttachOutcome::live(); });
  domain_event(TextInputEvent::Blurred, "https://Photos.Example.com/path?x=1");
  EXPECT_EQ(input_text(state().domain_input), "photos.example.com");
  EXPECT_TRUE(state().domain_outcome) << "leaving the field keeps the outcome";
  // Text that yields no host empties the field; custom_domain is untouched either way.
  domain_event(TextInputEvent::Blurred, "not a host!");
  EXPECT_EQ(input_text(state().domain_input), "");
  EXPECT_EQ(state().workspace.custom_domain, "") << "the field is a draft";
}

TEST_F(Hosting, AnInvalidDomainNeverReachesTheNetwork) {
  open_studio(true);
  // A bare "localhost", an empty field, whitespace and a scheme with no host each fail before any
  // job: same message, no job queued.
  for (const char* typed : {"localhost", "", "   ", "https://"}) {
    bind(typed);
    EXPECT_EQ(status_text(), "请输入有效的自定义域名，例如 photos.example.com") << typed;
    EXPECT_EQ(pending_jobs(), 0u);
    EXPECT_FALSE(state().jobs.running(app::HostingJob::DomainChange));
  }
  settle();
  EXPECT_TRUE(fake_calls().empty());
}

TEST_F(Hosting, BindingALiveDomainAndCheckingItAgain) {
  open_studio(true);
  // The fake has the zone example.com and already serves the bound host, so this binding ends
  // live.
  fake_cloudflare().set_state(
      {{"zones", {{{"id", "z1"}, {"name", "example.com"}}}}, {"serving", {kBoundDomain}}});
  // The field shows the normalised host at once; custom_domain is written only when the binding
  // succeeds.
  bind("HTTPS://Photos.Example.com/");
  EXPECT_EQ(input_text(state().domain_input), kBoundDomain);
  EXPECT_EQ(state().workspace.custom_domain, "") << "stored once bound";
  EXPECT_TRUE(state().jobs.running(app::HostingJob::DomainChange));
  // While the domain job runs, binding again or switching to the default queues nothing.
  click(&StudioApp::on_click_bind_domain);
  click(&StudioApp::on_click_activate_default);
  EXPECT_EQ(pending_jobs(), 1u) << "one domain change at a time";
  settle();
  EXPECT_FALSE(state().jobs.running(app::HostingJob::DomainChange));
  EXPECT_EQ(status_text(), "自定义域名已生效，默认 workers.dev 已下线");
  EXPECT_EQ(state().domain_outcome, cloudflare::AttachOutcome::live());
  EXPECT_TRUE(state().workspace.use_custom_domain);
  EXPECT_TRUE(state().use_custom_domain_choice);
  EXPECT_EQ(state().domain_outcome_host, kBoundDomain);
  EXPECT_TRUE(saved_workspace()->use_custom_domain);
  EXPECT_EQ(saved_workspace()->custom_domain, kBoundDomain);

  // Pressed again while it answers as the site: only the probe.
  fake_cloudflare().reset_log();
  // next_status_seq moves with each posted status, so an unchanged value shows that nothing was
  // announced.
  const auto seq = state().next_status_seq;
  click(&StudioApp::on_click_bind_domain);
  settle();
  // A live host is only probed at its ping path; no API call is made.
  EXPECT_EQ(fake_calls(), std::vector<std::string>{std::string("GET ") + kBoundDomain + "/_kva_ping"});
  EXPECT_EQ(state().next_status_seq, seq);
  EXPECT_EQ(state().domain_outcome, cloudflare::AttachOutcome::live());

  // It stopped answering: bound again, silently.
  fake_cloudflare().set_state({{"serving", json::array()}});
  fake_cloudflare().reset_log();
  // Once the host stops answering, the press binds it again with a PUT; the outcome turns pending
  // with no announcement.
  click(&StudioApp::on_click_bind_domain);
  settle();
  const auto calls = fake_calls();
  EXPECT_NE(std::ranges::find(calls, "PUT /client/v4/accounts/acc1/workers/domains"), calls.end());
  EXPECT_EQ(state().next_status_seq, seq);
  EXPECT_EQ(state().domain_outcome, cloudflare::AttachOutcome::pending());
}

TEST_F(Hosting, APendingDomainIsOnlyProbedUntilItAnswers) {
  open_studio(true);
  fake_cloudflare().set_state({{"zones", {{{"id", "z1"}, {"name", "example.com"}}}}});
  // A zone exists but the host is not served yet, so the binding ends pending with its own
  // certificate message.
  bind(kBoundDomain);
  settle();
  EXPECT_EQ(status_text(), "已绑定自定义域名并下线默认域名，证书约 30 秒内生效");
  EXPECT_EQ(state().domain_outcome, cloudflare::AttachOutcome::pending());

  fake_cloudflare().reset_log();
  const auto seq = state().next_status_seq;
  // While pending, a press only probes; the outcome stays pending and nothing is posted.
  click(&StudioApp::on_click_bind_domain);
  settle();
  EXPECT_EQ(fake_calls(), std::vector<std::string>{std::string("GET ") + kBoundDomain + "/_kva_ping"});
  EXPECT_EQ(state().domain_outcome, cloudflare::AttachOutcome::pending());
  EXPECT_EQ(state().next_status_seq, seq);

  fake_cloudflare().set_state({{"serving", {kBoundDomain}}});
  // Once the host answers, the probe turns the outcome live, still silently.
  click(&StudioApp::on_click_bind_domain);
  settle();
  EXPECT_EQ(state().domain_outcome, cloudflare::AttachOutcome::live());
  EXPECT_EQ(state().next_status_seq, seq) << "a re-check is silent";

  // Another domain is a new binding, announced again.
  fake_cloudflare().set_state({{"serving", {kBoundDomain, kOtherDomain}}});
  // A different host is a new binding, so it is announced and becomes the outcome host.
  bind(kOtherDomain);
  settle();
  EXPECT_EQ(status_text(), "自定义域名已生效，默认 workers.dev 已下线");
  EXPECT_EQ(state().domain_outcome_host, kOtherDomain);
}

TEST_F(Hosting, BindingProblemsAreKeptForTheSettingsCardNotAnnounced) {
  open_studio(true);
  // The fake has no zone for this host: the outcome is no_matching_zone, nothing is posted,
  // switched or stored, and the field keeps the draft.
  bind(kZonelessDomain);
  settle();
  EXPECT_FALSE(state().status);
  EXPECT_EQ(state().domain_outcome, cloudflare::AttachOutcome::no_matching_zone(kZonelessDomain));
  EXPECT_FALSE(state().workspace.use_custom_domain);
  EXPECT_FALSE(state().use_custom_domain_choice);
  EXPECT_EQ(state().domain_outcome_host, "");
  EXPECT_EQ(state().workspace.custom_domain, "") << "a domain that did not bind stays a draft";
  EXPECT_EQ(input_text(state().domain_input), kZonelessDomain);
}

TEST_F(Hosting, ABindingAnsweredNotFoundStillSwitchesToTheCustomDomainSilently) {
  open_studio(true);
  fake_cloudflare().set_state({{"zones", {{{"id", "z1"}, {"name", "example.com"}}}}});
  // The PUT answers 404 with an API failure. The outcome is not_found, yet the workspace switches
  // to the custom domain and saves it, with no status.
  fake_cloudflare().add_rule({{"method", "PUT"},
                              {"path", "/client/v4/accounts/acc1/workers/domains"},
                              {"status", 404},
                              {"json", api_failure(10007, "This Worker does not exist on your account.")}});
  bind(kBoundDomain);
  settle();
  EXPECT_FALSE(state().status);
  EXPECT_EQ(state().domain_outcome, cloudflare::AttachOutcome::not_found());
  EXPECT_TRUE(state().workspace.use_custom_domain);
  EXPECT_TRUE(state().use_custom_domain_choice);
  EXPECT_EQ(state().domain_outcome_host, kBoundDomain);
  EXPECT_TRUE(saved_workspace()->use_custom_domain);
}

TEST_F(Hosting, SwitchingBackToTheDefaultDomain) {
  // Each case gives the fake's state, extra rules, the expected status, whether use_custom_domain
  // ends false and the expected outcome.
  struct Case {
    const char* name;
    json state;
    json rules;
    std::string status;
    bool switched;
    std::optional<cloudflare::AttachOutcome> outcome;
  };
  // script is a worker script on acc1 as the fake holds it; bound is one custom domain attaching
  // the bound host to that script in zone z1.
  const json script = {{"kestrova-gallery", {{"account", "acc1"}, {"metadata", "{}"}, {"module", ""}}}};
  const json bound = {{{"id", "d1"}, {"hostname", kBoundDomain}, {"service", "kestrova-gallery"}, {"zone_id", "z1"},
                       {"environment", "production"}}};
  // list_domains matches GETs on the domain list by path prefix. with_answer copies a matcher,
  // adds status and body and wraps it in an array for add_rules.
  const json list_domains = {{"method", "GET"}, {"pathPrefix", "/client/v4/accounts/acc1/workers/domains"}};
  auto with_answer = [](json rule, int status, const json& body) {
    rule["status"] = status;
    rule["json"] = body;
    return json::array({rule});
  };
  // Removal gives the full message; no script, the short one; a 403 on listing switches but
  // records missing_permission; a 500 switches and asks for a manual check; a refused default
  // route does not switch, and the outcome stays live.
  const Case cases[] = {
      {"a domain removed", {{"scripts", script}, {"domains", bound}}, json::array(),
       "已切回默认域名，原自定义域名已解绑下线", true, std::nullopt},
      {"no script yet", json::object(), json::array(), "已切回默认域名", true, std::nullopt},
      {"no permission to remove", {{"scripts", script}, {"domains", bound}},
       with_answer(list_domains, 403, api_failure(10000, "Authentication error")),
       "默认域名已启用，但当前 Token 缺少权限解绑旧自定义域名", true, cloudflare::AttachOutcome::missing_permission()},
      {"listing failed", {{"scripts", script}, {"domains", bound}},
       with_answer(list_domains, 500, api_failure(10013, "internal error")),
       "已切回默认域名，请确认旧自定义域名已从 Cloudflare 解绑", true, std::nullopt},
      {"default route refused", {{"scripts", script}},
       with_answer({{"method", "POST"}, {"pathPrefix", "/client/v4/accounts/acc1/workers/scripts/"}}, 403,
                   api_failure(10000, "Authentication error")),
       "当前 Token 缺少权限开启默认域名", false, cloudflare::AttachOutcome::live()},
  };
  open_studio(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears state and rules between cases, so no rule from one case answers in the next.
    fake_cloudflare().reset();
    fake_cloudflare().set_state(c.state);
    if (!c.rules.empty()) fake_cloudflare().add_rules(c.rules);
    // Each case starts from a live custom domain on the bound host with the view set to default.
    with([](StudioApp& me, Cx&) {
      me.workspace.use_custom_domain = true;
      me.workspace.custom_domain = kBoundDomain;
      me.use_custom_domain_choice = false;
      me.domain_outcome_host = kBoundDomain;
      me.domain_outcome = cloudflare::AttachOutcome::live();
    });
    click(&StudioApp::on_click_activate_default);
    EXPECT_TRUE(state().jobs.running(app::HostingJob::DomainChange));
    settle();
    EXPECT_FALSE(state().jobs.running(app::HostingJob::DomainChange));
    EXPECT_EQ(status_text(), c.status);
    EXPECT_EQ(state().workspace.use_custom_domain, !c.switched);
    EXPECT_EQ(state().domain_outcome, c.outcome);
    // A successful switch clears the outcome host; a refused one keeps it.
    EXPECT_EQ(state().domain_outcome_host, c.switched ? "" : kBoundDomain);
    if (c.switched) {
      EXPECT_FALSE(saved_workspace()->use_custom_domain);
    }
  }

  // Already on the default domain: nothing to do.
  with([](StudioApp& me, Cx&) { me.workspace.use_custom_domain = false; });
  // The workspace is already on the default domain, so the click queues no job.
  click(&StudioApp::on_click_activate_default);
  EXPECT_EQ(pending_jobs(), 0u);
}

TEST_F(Hosting, ATokenCheckMayRunBesideADomainChange) {
  open_studio(true);
  bind(kZonelessDomain);
  type_token("test-token");
  click(&StudioApp::on_click_test_cf);
  // A token check and a domain change are different kinds of job, so both are queued at once.
  EXPECT_EQ(pending_jobs(), 2u);
  settle();
  EXPECT_FALSE(state().jobs.running(app::HostingJob::DomainChange));
  EXPECT_FALSE(state().jobs.running(JobKind::TokenCheck));
}

}  // namespace
}  // namespace tovani::app::testing
