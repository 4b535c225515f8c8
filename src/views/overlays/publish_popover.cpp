// The publish popover: the active gallery's visibility, link path, passcode
// and expiry, its publishing state, the file-limit notice, and the actions
// that follow from the state (publish, copy the link, open it, withdraw).
#include <string>
#include <utility>
#include <vector>

#include "app/studio_app.hpp"
#include "ui/scrollbar.hpp"
#include "views/palette.hpp"
#include "views/view_text.hpp"
#include "views/widgets.hpp"

namespace tovani::app {

namespace {

using namespace tovani::ui;
namespace pal = views::palette;
namespace looks = views::looks;

// A small secondary-coloured label placed above each setting.
Div caption(std::string text) {
  return div().text_size(rem(0.75f)).text_color(pal::kTextSecondary).child(std::move(text));
}

// A vertical stack with a small gap, used for each settings group in the scrolling body.
Div section() { return div().flex_col().gap(rem(0.25f)); }

// A one-line note in a given colour. Used for the link preview, slug errors, passcode warnings,
// the file notice and the share hint.
Div small_line(ElementId id, Color color, std::string text) {
  return div().id(std::move(id)).text_size(rem(0.75f)).text_color(color).child(std::move(text));
}

// 7 and 30 days have their own labels. Never, and any value outside the named cases, read as
// "长期有效".
const char* expiry_label(model::Expiry e) {
  switch (e) {
    case model::Expiry::SevenDays: return "7 天";
    case model::Expiry::ThirtyDays: return "30 天";
    case model::Expiry::Never: break;
  }
  return "长期有效";
}

// Puts the separator only between items. An empty list gives an empty string, and a single title
// comes back unchanged.
std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

std::string published_label() { return "已发布"; }

// One option of the visibility switch.
AnyElement render_visibility_option(model::Visibility value, model::Visibility current, Context<StudioApp>& cx) {
  // Starts from the public id and label, and overrides both for the other two values. The comma
  // expressions set id and label together in one statement.
  const char* id = "vis-public";
  const char* label = "公开";
  if (value == model::Visibility::Unlisted) id = "vis-unlisted", label = "仅凭链接";
  if (value == model::Visibility::Private) id = "vis-private", label = "私密口令";
  Div option = views::segment_option(id, label).on_click(
      cx.listener([value](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
        me.on_click_visibility_option(value, e, w, c);
      }));
  // The selected option gets the "on" background. The others keep a transparent background and
  // secondary text.
  if (value == current) return std::move(option).bg(pal::kOn).text_color(pal::kText);
  return std::move(option).text_color(pal::kTextSecondary);
}

// One row of the expiry chooser.
AnyElement render_expiry_option(model::Expiry value, model::Expiry current, Context<StudioApp>& cx) {
  // Any value other than seven or thirty days gets the "never" id, matching how `expiry_label`
  // treats such values.
  const char* id = value == model::Expiry::SevenDays ? "exp-7d" : value == model::Expiry::ThirtyDays ? "exp-30d" : "exp-never";
  Div option = div()
                   .id(id)
                   .py(rem(0.25f))
                   .px(rem(0.5f))
                   .rounded(4)
                   .text_size(rem(0.75f))
                   .cursor_pointer()
                   .on_click(cx.listener([value](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                     me.on_click_expiry_option(value, e, w, c);
                   }))
                   .child(expiry_label(value));
  // Only unselected options get a hover look. The selected one keeps its accent tint.
  if (value == current) return std::move(option).bg(pal::kAccentTint).text_color(pal::kText);
  return std::move(option).text_color(pal::kTextSecondary).hover(looks::dark_button_hover);
}

// What the popover shows of the active gallery, worked out once a render
// in the order the sections read it.
struct PublishState {
  // This is a reference, so a PublishState is only valid while the gallery it was built from still
  // exists. It is built and used within one render.
  const model::Gallery& g;
  std::string passcode{};  // trimmed
  bool is_private = false;
  // True only for a private gallery whose trimmed passcode is empty. A passcode of spaces
  // therefore counts as missing.
  bool passcode_missing = false;
  std::vector<std::string> shared_titles{};
  bool no_photos = false;
  bool expired = false;
  bool needs_publish = false;
  // The estimate comes from `estimate_publish_files(now)`, which is not given this gallery.
  std::uint64_t estimate = 0;
  std::optional<std::string> slug_problem{};
  // These two flags copy the enabled state of the publish and withdraw verdicts, so the buttons
  // can never disagree with what the actions themselves would accept.
  bool can_publish = false;
  bool can_withdraw = false;
  // Why no valid share link is handed out, when none is.
  std::optional<std::string> hint{};
  std::string state_text{};
  Color state_color = pal::kText;
};

// Fills the state in the order its parts depend on each other. The trimmed passcode comes first,
// because both the missing-passcode check and the shared-passcode lookup use it. The expiry check
// comes before `needs_publish` and the state text, which both read it.
PublishState publish_state(const StudioApp& app, const model::Gallery& g, std::uint64_t now) {
  // Designated initialisation is needed because `g` is a reference member and has to be bound when
  // the struct is created.
  PublishState st{.g = g};
  st.passcode = views::trimmed(g.passcode);
  st.is_private = g.visibility == model::Visibility::Private;
  st.passcode_missing = st.is_private && st.passcode.empty();
  // Other galleries sharing the passcode are only looked up for a private gallery with a non-empty
  // passcode. In every other case the list stays empty and no warning is shown.
  if (st.is_private && !st.passcode.empty()) st.shared_titles = app.shared_passcode_titles(g, st.passcode, now);
  st.no_photos = g.items.empty();
  st.expired = link_expired(g, now);
  // A gallery needs publishing when it was never published, its link has expired, or it has
  // changes. Otherwise the site profile decides. For example, a clean, live gallery still needs
  // publishing while the site profile is dirty, so the publish button appears with the label
  // "发布更新".
  st.needs_publish = (!g.published || st.expired || g.dirty) ? true : app.workspace.site_profile_dirty;
  st.estimate = app.estimate_publish_files(now);
  st.slug_problem = app.slug_error(g);
  // The buttons follow the actions' own rules.
  st.can_publish = button_enabled(app.publish_verdict(now));
  st.can_withdraw = button_enabled(app.withdraw_verdict());
  // A verdict that holds a value carries the reason the share link cannot be handed out. That
  // reason becomes the hint, which both disables the copy button and, when non-empty, is shown
  // below the actions.
  if (Verdict share = app.share_link_verdict(now)) st.hint = std::move(share->message);

  // The first matching case sets the text. Expiry wins, then pending changes, then the expiry
  // date, then the publish time. For example, a published gallery that is both expired and dirty
  // reads "已过期" in the warning colour. Unpublished galleries show their recorded publish time if
  // they have one, and "草稿" otherwise.
  if (g.published && st.expired) {
    st.state_text = "已过期";
    st.state_color = pal::kWarning;
  } else if (g.published && st.needs_publish) {
    st.state_text = "有未发布改动";
  } else if (g.published && g.expires_at_epoch) {
    // `format_date_ymd` is dereferenced without a check. This branch is only reached when
    // `expires_at_epoch` holds a value.
    st.state_text = "有效至 " + *format_date_ymd(g.expires_at_epoch);
  } else if (g.published) {
    st.state_text = g.published_at ? *g.published_at : published_label();
  } else {
    st.state_text = g.published_at ? *g.published_at : std::string("草稿");
  }
  return st;
}

// All three visibility options are always drawn, in the fixed order public, link-only, private.
// The gallery's current visibility decides which one is highlighted.
Div render_visibility_section(const model::Gallery& g, Context<StudioApp>& cx) {
  return section().child(caption("可见范围")).child(div()
                                                      .id("vis-options")
                                                      .flex_row()
                                                      .p(px(2))
                                                      .rounded(7)
                                                      .bg(pal::kOptionFrame)
                                                      .border(1)
                                                      .border_color(pal::kButtonBorder)
                                                      .child(render_visibility_option(model::Visibility::Public, g.visibility, cx))
                                                      .child(render_visibility_option(model::Visibility::Unlisted, g.visibility, cx))
                                                      .child(render_visibility_option(model::Visibility::Private, g.visibility, cx)));
}

// The slug field with its random-slug button. Below it goes either the slug error or a preview of
// the public address, never both.
Div render_link_section(const StudioApp& app, const PublishState& st, Context<StudioApp>& cx) {
  Div link = section().child(caption("链接路径")).child(
      div()
          .flex_row()
          .items_center()
          .gap(rem(0.25f))
          .child(div().id("slug-field").flex_1().min_w(px(0)).child(view(app.slug_input)))
          .child(views::dark_button("btn-pub-rand", "随机", px(6), rem(0.5f), true,
                                    views::click_to<&StudioApp::on_click_regenerate_slug>(cx))));
  if (st.slug_problem) {
    link.child(small_line("slug-error", pal::kDangerText, *st.slug_problem));
  } else {
    link.child(small_line("link-preview", pal::kTextMuted,
                          "https://" + app.published_host() + "/g/" + views::trimmed(st.g.slug) + "/"));
  }
  return link;
}

// The copy button is enabled only when the trimmed passcode is non-empty. The warnings below
// appear only when their state fields are set.
Div render_passcode_section(const StudioApp& app, const PublishState& st, Context<StudioApp>& cx) {
  Div pass = section().child(caption("访问口令")).child(
      div()
          .flex_row()
          .items_center()
          .gap(rem(0.5f))
          .child(div().flex_1().min_w(px(0)).child(view(app.passcode_input)))
          .child(views::dark_button("btn-copy-passcode", "复制", px(6), rem(0.75f), !st.passcode.empty(),
                                    views::click_to<&StudioApp::on_click_copy_passcode>(cx))));
  if (st.passcode_missing) pass.child(small_line("passcode-missing", pal::kDangerText, "私密画廊必须设置访问口令"));
  if (!st.shared_titles.empty()) {
    // The shared titles are joined with "、" inside the 「」 quotes. For example, two titles A and B
    // read 「A、B」.
    pass.child(small_line("passcode-shared", pal::kWarning, "与「" + join(st.shared_titles, "、") + "」共用口令，解锁后互通"));
  }
  return pass;
}

// A clickable field showing the current expiry. While the menu is open, the three choices appear
// below it, in the order never, 7 days, 30 days.
Div render_expiry_section(const model::Gallery& g, bool menu_open, Context<StudioApp>& cx) {
  Div expiry = section().child(caption("有效期")).child(
      div()
          .id("btn-pub-exp")
          .py(px(6))
          .px(rem(0.5f))
          .rounded(6)
          .bg(pal::kInset)
          .border(1)
          .border_color(pal::kButtonBorder)
          .flex_row()
          .items_center()
          .justify_between()
          .text_size(rem(0.75f))
          .text_color(pal::kText)
          .cursor_pointer()
          .on_click(views::click_to<&StudioApp::on_click_toggle_expiry_menu>(cx))
          .child(expiry_label(g.expires))
          .child(div().text_color(pal::kTextMuted).child("▾")));
  // The menu is part of this section's stack, so opening it makes the scrolling body taller.
  if (menu_open) {
    expiry.child(div()
                     .id("expiry-menu")
                     .mt(rem(0.25f))
                     .p(rem(0.25f))
                     .rounded(6)
                     .bg(pal::kTitleBar)
                     .border(1)
                     .border_color(pal::kFloatingBorder)
                     .flex_col()
                     .gap(rem(0.25f))
                     // Opened at the foot of a body that scrolls: shown whole.
                     .bring_into_view("expiry-menu")
                     .child(render_expiry_option(model::Expiry::Never, g.expires, cx))
                     .child(render_expiry_option(model::Expiry::SevenDays, g.expires, cx))
                     .child(render_expiry_option(model::Expiry::ThirtyDays, g.expires, cx)));
  }
  return expiry;
}

// A warning with a link that leads to the settings. It is only shown while no hosting account is
// connected.
Div render_hosting_missing(Context<StudioApp>& cx) {
  return div()
      .id("hosting-missing")
      .flex_row()
      .items_center()
      .gap(rem(0.25f))
      .text_size(rem(0.75f))
      .text_color(pal::kWarning)
      .child("未配置在线托管，")
      .child(div()
                 .id("btn-pub-goto-settings")
                 .text_color(pal::kLink)
                 .cursor_pointer()
                 .on_click(views::click_to<&StudioApp::on_click_goto_settings>(cx))
                 .child("前往设置"));
}

// The label on the left and the state text from `publish_state` on the right, in the colour chosen
// there.
Div render_status_row(const PublishState& st) {
  return div()
      .id("publish-status")
      .flex_row()
      .justify_between()
      .text_size(rem(0.75f))
      .child(div().text_color(pal::kTextMuted).child("发布状态"))
      .child(div().id("publish-state").text_color(st.state_color).child(st.state_text));
}

// The counts read as estimate / limit. Only an estimate strictly above the free limit uses the
// danger colour and the "over the limit" wording. An estimate equal to the limit still gets the
// warning-coloured advice.
Div render_file_notice(std::uint64_t estimate) {
  const std::string counts = std::to_string(estimate) + " / " + std::to_string(views::kFreePlanFileLimit);
  if (estimate > views::kFreePlanFileLimit) {
    return small_line("file-notice", pal::kDangerText, "预计共 " + counts + " 个文件，超出免费上限，请先撤下较早画廊");
  }
  return small_line("file-notice", pal::kWarning, "免费托管预计占用 " + counts + " 个文件，建议撤下较早画廊释放额度");
}

Div render_publish_button(const PublishState& st, bool busy, Context<StudioApp>& cx) {
  // While a publish is running, the "in progress" label wins. Otherwise the label depends on the
  // state: "发布画廊" for a never-published gallery, "重新发布" for an expired one, and "发布更新" for any
  // other.
  std::string label = busy ? "发布中…" : !st.g.published ? "发布画廊" : st.expired ? "重新发布" : "发布更新";
  Div publish = div()
                    .id("btn-do-publish")
                    .w_full()
                    .py(px(7))
                    .rounded(6)
                    .bg(pal::kAccent)
                    .flex_row()
                    .center()
                    .text_size(rem(0.75f))
                    .text_color(pal::kText)
                    .child(std::move(label));
  // Dimmed and without a click handler unless the publish verdict allows it.
  return views::enabled_or_dimmed(std::move(publish), st.can_publish, nullptr,
                                  views::click_to<&StudioApp::on_click_do_publish>(cx));
}

// The copy button stands out in the accent colour only when the gallery is live and up to date.
// Otherwise it takes the plain button look. For a private gallery its label says the passcode is
// copied along with the link.
Div render_share_row(const PublishState& st, Context<StudioApp>& cx) {
  Div copy_share = div()
                       .id("btn-copy-share")
                       .flex_1()
                       .py(px(7))
                       .rounded(6)
                       .flex_row()
                       .center()
                       .text_size(rem(0.75f))
                       .text_color(pal::kText)
                       .child(st.is_private ? "复制链接与口令" : "复制分享链接");
  if (st.g.published && !st.needs_publish) {
    copy_share.bg(pal::kAccent);
  } else {
    copy_share.bg(pal::kButton).border(1).border_color(pal::kButtonBorder);
  }
  Div share_row = div().id("share-row").w_full().flex_row().gap(rem(0.5f)).child(
      views::enabled_or_dimmed(std::move(copy_share), !st.hint.has_value(), nullptr,
                               views::click_to<&StudioApp::on_click_copy_share>(cx)));
  // Opening in the browser is offered only for a published gallery whose link has not expired.
  if (st.g.published && !st.expired) {
    share_row.child(views::dark_button("btn-open-browser", "浏览器打开 ↗", px(7), rem(0.75f), true,
                                       views::click_to<&StudioApp::on_click_open_in_browser>(cx))
                        .flex_row()
                        .center());
  }
  return share_row;
}

// Withdrawal takes two steps. The first is a muted text button. Once `unpublish_confirm` is set,
// it is replaced by a danger-tinted confirm button. For an expired gallery, the wording speaks of
// turning it back into a local draft instead of taking it offline.
Div render_withdrawal(const PublishState& st, bool confirming, bool busy, Context<StudioApp>& cx) {
  if (!confirming) {
    return div()
        .id("btn-unpublish")
        .w_full()
        .py(rem(0.25f))
        .flex_row()
        .center()
        .text_size(rem(0.75f))
        .text_color(pal::kTextMuted)
        .cursor_pointer()
        .hover(looks::danger_text_hover)
        .on_click(views::click_to<&StudioApp::on_click_unpublish>(cx))
        .child(st.expired ? "转为本地草稿" : "从线上撤回下线");
  }
  // While a withdrawal runs, the busy label replaces the confirm text. The expired and live cases
  // have separate wordings.
  std::string label = busy ? (st.expired ? "处理中…" : "撤回中…") : (st.expired ? "确认转为本地草稿" : "确认撤回下线");
  Div confirm = div()
                    .id("btn-unpublish-confirm")
                    .w_full()
                    .py(rem(0.25f))
                    .rounded(6)
                    .bg(pal::kDangerTint)
                    .flex_row()
                    .center()
                    .text_size(rem(0.75f))
                    .text_color(pal::kDangerText)
                    .child(std::move(label));
  // The confirm button is dimmed and does nothing unless the withdraw verdict allows it.
  return views::enabled_or_dimmed(std::move(confirm), st.can_withdraw, nullptr,
                                  views::click_to<&StudioApp::on_click_unpublish_confirm>(cx));
}

}  // namespace

// Draws nothing without an active gallery. The publish state is worked out once, from a single
// clock reading, and shared by every section below.
AnyElement StudioApp::render_publish_popover(Window&, Context<StudioApp>& cx) {
  const model::Gallery* active_ptr = active_gallery();
  if (!active_ptr) return div();
  const model::Gallery& g = *active_ptr;
  const PublishState st = publish_state(*this, g, unix_seconds(cx.app().clock()));

  // The settings scroll when the window is too short for the whole card;
  // the state and the actions below them stay in sight.
  Div body = div()
                 .id("publish-body")
                 .flex_shrink(1)
                 .min_h(px(0))
                 .overflow_y_scroll()
                 // "复制" and the expiry menu stay clear of the bar.
                 .pr(px(kScrollbarGutter))
                 .flex_col()
                 .gap(rem(0.5f))
                 .child(render_visibility_section(g, cx))
                 .child(render_link_section(*this, st, cx));
  // The passcode section is drawn only for private galleries. Switching visibility away from
  // private hides it.
  if (st.is_private) body.child(render_passcode_section(*this, st, cx));
  // A public gallery has no expiry to choose.
  if (g.visibility != model::Visibility::Public) body.child(render_expiry_section(g, expiry_menu_open, cx));

  Div actions = div().id("publish-actions").flex_shrink_0().flex_col().gap(rem(0.5f));
  // The hosting warning comes first, so it is seen before the actions that need hosting.
  if (!cf_connected) actions.child(render_hosting_missing(cx));
  actions.child(render_status_row(st));
  // The file notice only appears from `kFileNoticeFrom` upward. `render_file_notice` then decides
  // between warning and danger.
  if (st.estimate >= views::kFileNoticeFrom) actions.child(render_file_notice(st.estimate));
  // The publish button appears only when something needs publishing. Its busy label follows
  // whether a publish deploy is running for this gallery.
  if (st.needs_publish) actions.child(render_publish_button(st, deploy_runs_for(DeployAction::Kind::Publish, g.id), cx));
  actions.child(render_share_row(st, cx));
  // An empty hint still disables the share button, but adds no line of text.
  if (st.hint && !st.hint->empty())
    actions.child(small_line("publish-hint", pal::kTextMuted, *st.hint).w_full().text_center());
  // Withdrawal is offered only for a published gallery. Its busy state follows whether a withdraw
  // deploy for this gallery is running.
  if (g.published) actions.child(render_withdrawal(st, unpublish_confirm, deploy_runs_for(DeployAction::Kind::Withdraw, g.id), cx));

  // A 310 px frame placed 12 px from the right edge. The body scrolls, and the actions keep their
  // full height beneath it.
  return views::popover_frame(310).right(px(12)).child(
      views::popover_card("publish-popover").child(std::move(body)).child(std::move(actions)));
}

}  // namespace tovani::app
