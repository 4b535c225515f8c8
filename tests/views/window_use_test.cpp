// The studio as a hand uses it: only the primary button acts, long lists are
// travelled by their scroll bars, fields show their start once left, the
// window keeps a least size, and scroll positions go with what they
// scrolled. Checked through the window, by its pixels where it matters.
#include "studio_fixture.hpp"
#include "text_input/text_input_actions.hpp"
#include "ui/paint_util.hpp"
#include "ui/scrollbar.hpp"
#include "ui/window_input.hpp"
#include "views/palette.hpp"

namespace tovani::app::testing {
namespace {

using ui::ElementId;
namespace pal = views::palette;

QColor q(ui::Color c) { return ui::to_qcolor(c); }

class WindowUse : public StudioFixture {
 protected:
  void open_gallery_with(const std::vector<scanner::PhotoRecord>& photos, std::vector<std::string> items,
                         std::string title = "Kyoto") {
    change([&](StudioApp& me, StudioApp::Cx&) { me.photos = photos; });
    show_galleries({make_gallery("g1", std::move(title), std::move(items))}, {"g1"}, "g1");
  }
  // The middle of the bar's thumb of a scroll container in the last frame.
  std::optional<ui::Point> thumb_middle(const ElementId& id) {
    const ui::Scrollbars bars = ui::scrollbars_of(node(id));
    if (!bars.y) return std::nullopt;
    const ui::Rect& t = bars.y->thumb;
    return ui::Point{t.x + t.width / 2, t.y + t.height / 2};
  }
  // Columns of `area` that hold a pixel unlike `background`.
  int ink(ui::Rect area, ui::Color background) {
    return ui_test::count_pixels_unlike(*window_, area, q(background), 40);
  }
};

TEST_F(WindowUse, OtherButtonsOnAStageTileChangeNothing) {
  open();
  auto photos = make_photos(3);
  open_gallery_with(photos, {photos[0].id, photos[1].id, photos[2].id});
  hover(ElementId("stage-photo", 1));
  const ui::Point remove = sim_->center_of(ElementId("stage-remove", 1));
  const ui::Point tile = sim_->center_of(ElementId("stage-photo", 1));
  for (ui::MouseButton button : {ui::MouseButton::Right, ui::MouseButton::Middle}) {
    for (int twice = 0; twice < 2; ++twice) {
      sim_->mouse_down(remove, button);
      sim_->mouse_up(remove, button);
    }
    sim_->mouse_down(tile, button);
    sim_->mouse_up(tile, button);
    EXPECT_EQ(state().workspace.galleries[0].items.size(), 3u) << "the × took no other button";
    EXPECT_FALSE(state().lightbox.has_value()) << "the tile opened nothing";
    EXPECT_FALSE(exists("lightbox-overlay"));
    EXPECT_FALSE(state().status.has_value()) << "no toast";
  }
  // The × still shows over the tile, and the primary button removes.
  hover(ElementId("stage-remove", 1));
  EXPECT_TRUE(ui_test::near_color(pixel({remove.x, remove.y + 8}), q(pal::kDanger), 40));
  click(ElementId("stage-remove", 1));
  EXPECT_EQ(state().workspace.galleries[0].items.size(), 2u);
}

// Another button pressed and released while the primary one is held is not
// the primary's release: it neither clicks what the press armed nor drops
// the photo being dragged; the primary's own release still does.
TEST_F(WindowUse, AnotherButtonsReleaseDuringAPressEndsNothing) {
  open();
  auto photos = make_photos(3);
  change([&](StudioApp& me, StudioApp::Cx&) { me.photos = photos; });
  show_galleries({make_gallery("g1", "Kyoto", {}), make_gallery("g2", "Nara", {photos[2].id})}, {"g1", "g2"}, "g1");
  const ElementId add("contact-add", 0);
  hover(ElementId("contact-item", 0));
  const ui::Point on_add = sim_->center_of(add);
  for (ui::MouseButton other : {ui::MouseButton::Right, ui::MouseButton::Middle}) {
    SCOPED_TRACE(other == ui::MouseButton::Right ? "right" : "middle");
    sim_->mouse_down(on_add);
    sim_->mouse_down(on_add, other);
    sim_->mouse_up(on_add, other);
    EXPECT_TRUE(state().workspace.galleries[0].items.empty()) << "the + clicked on another button's release";
    sim_->mouse_up(on_add);
    EXPECT_EQ(state().workspace.galleries[0].items.size(), 1u) << "the primary's release clicks";
    change([](StudioApp& me, StudioApp::Cx& cx) { me.remove_from_gallery(0, cx); });
    hover(ElementId("contact-item", 0));

    // A photo dragged over the second tab, another button pressed and
    // released there, then the primary released back over the sheet.
    const ui::Point tab = sim_->center_of(ElementId("gallery-tab", 1));
    const ui::Point cell = sim_->center_of(ElementId("contact-item", 1));
    sim_->drag_to(cell, tab);
    ASSERT_TRUE(window_->input().dragging());
    sim_->mouse_down(tab, other);
    sim_->mouse_up(tab, other);
    EXPECT_TRUE(window_->input().dragging()) << "the drag ended on another button's release";
    EXPECT_EQ(state().workspace.galleries[1].items.size(), 1u) << "dropped on another button's release";
    sim_->mouse_move(cell, true);
    sim_->mouse_up(cell);
    EXPECT_FALSE(window_->input().dragging());
    EXPECT_EQ(state().workspace.galleries[1].items.size(), 1u) << "dropped where it was not released";
  }
}

TEST_F(WindowUse, TheSheetsThumbTravelsFourThousandPhotosToTheLast) {
  open();
  constexpr int kCount = 4400;
  auto photos = library_records(kCount, false);
  open_gallery_with(photos, {photos.back().id});
  const ui::Rect pane = bounds("contact-pane");

  // Scrolling shows the thumb, in the panel's quiet colour, even with the
  // pointer gone; it goes once the scrolling rests.
  sim_->wheel(sim_->center_of("contact-pane"), {0, 40});
  window_->input().mouse_exit();
  cx_.run_until_parked();
  std::optional<ui::Point> thumb = thumb_middle("contact-pane");
  ASSERT_TRUE(thumb);
  EXPECT_GT(thumb->x, pane.right() - 10);
  EXPECT_TRUE(ui_test::near_color(pixel(*thumb), q(pal::kFloatingBorder))) << "shown while scrolling";
  save_png("sheet-scrollbar");
  cx_.advance_clock(std::chrono::seconds(2));
  EXPECT_TRUE(ui_test::near_color(pixel(*thumb), q(pal::kContactPane))) << "gone once it rests";

  // Under the pointer it shows; held and dragged down, it lights up and
  // takes the sheet to its end.
  sim_->mouse_move(*thumb);
  EXPECT_TRUE(ui_test::near_color(pixel(*thumb), q(pal::kTextMuted))) << "lit under the pointer";
  sim_->mouse_down(*thumb);
  sim_->mouse_move({thumb->x, pane.y + pane.height / 2}, true);
  EXPECT_TRUE(ui_test::near_color(pixel({thumb->x, pane.y + pane.height / 2}), q(pal::kTextMuted)));
  sim_->mouse_move({thumb->x, 5000}, true);
  sim_->mouse_up({thumb->x, 5000});
  const ui::Node& sheet = node("contact-pane");
  EXPECT_NEAR(sheet.scroll_offset.y, sheet.scroll_extent.height - sheet.content_box().height, 0.5);
  EXPECT_FALSE(state().lightbox.has_value());

  // The last photo is drawn inside the pane with its number.
  const ElementId last("contact-item", kCount - 1);
  ASSERT_TRUE(exists(last));
  const ui::Rect cell = bounds(last);
  EXPECT_GE(cell.y, pane.y);
  EXPECT_LE(cell.bottom(), pane.bottom());
  const ui::Rect badge = bounds(ElementId("contact-badge", kCount - 1));
  EXPECT_EQ(text_of(ElementId("contact-badge", kCount - 1)), "01");
  EXPECT_TRUE(ui_test::near_color(pixel({badge.x + 2, badge.y + badge.height / 2}), q(pal::kText)));
  EXPECT_GT(ui_test::count_pixels_unlike(*window_, badge.inset(4, 8, 4, 8), q(pal::kText), 60), 5) << "its digits";
  EXPECT_GT(ink({cell.x + 4, cell.y + 40, cell.width - 8, 40}, pal::kWindow), 10) << "its name";
  save_png("sheet-scrolled-to-the-end");
}

TEST_F(WindowUse, TheStagesThumbIsDrawnInThePapersColours) {
  open();
  auto photos = make_photos(40, false);
  std::vector<std::string> items;
  for (const auto& p : photos) items.push_back(p.id);
  open_gallery_with(photos, items);
  sim_->wheel(sim_->center_of("studio-canvas"), {0, 120});
  std::optional<ui::Point> thumb = thumb_middle("studio-canvas");
  ASSERT_TRUE(thumb);
  EXPECT_TRUE(ui_test::near_color(pixel({thumb->x - 20, thumb->y}), q(pal::kPaper)));
  EXPECT_TRUE(ui_test::near_color(pixel(*thumb), q(pal::kPaperBorder)));
}

TEST_F(WindowUse, LeftFieldsShowTheirTextFromTheStart) {
  open();
  text_input::text_input_bindings(cx_.app());
  open_gallery_with({}, {});
  // Texts far wider than their fields, whose ends are blank: a field left
  // scrolled to its end would show nothing at its left.
  const std::string title = "开头" + std::string(120, ' ') + "结尾";
  const std::string description = "起点" + std::string(320, ' ') + "终点";
  struct Case {
    const StudioApp::Input* input;
    std::string text;
  };
  for (const Case& c : {Case{&state().title_input, title}, Case{&state().description_input, description}}) {
    change([&](StudioApp& me, StudioApp::Cx& cx) { me.set_input_text(*c.input, c.text, cx); });
    c.input->read(cx_.app()).focus_handle().focus(*window_);
    cx_.run_until_parked();
    sim_->keystroke("end");
    ASSERT_GT(c.input->read(cx_.app()).scroll_x(), 0) << "scrolled to the cursor while edited";
    sim_->keystroke("enter");
    ASSERT_FALSE(window_->is_focused(c.input->read(cx_.app()).focus_handle()));
    EXPECT_EQ(c.input->read(cx_.app()).scroll_x(), 0);
    const ui::Rect line = *c.input->read(cx_.app()).last_bounds();
    const ui::Rect header = bounds("stage-header");
    EXPECT_GT(ink({line.x, line.y, 28, line.height}, pal::kPaper), 10) << "its first glyph is drawn at its start";
    EXPECT_EQ(ink({header.right() - 40, line.y, 40, line.height}, pal::kPaper), 0) << "its blank end is not";
  }
  save_png("fields-left-at-their-start");
}

TEST_F(WindowUse, TheLeastWindowKeepsTheTitleBarsButtonsAndATab) {
  open();
  model::Gallery g = make_gallery("g1", std::string(60, 'W'), {});
  g.visibility = model::Visibility::Unlisted;  // the widest tab: a mark before its title
  show_galleries({g}, {"g1"}, "g1");
  window_->resize({480, 360});
  cx_.run_until_parked();
  const ui::Size size = window_->viewport_size();
  EXPECT_GT(size.width, 480);
  EXPECT_GT(size.height, 360);
  save_png("least-window");
  for (const char* id : {"btn-toggle-publish", "btn-open-settings", "btn-new-gallery", "btn-toggle-library"}) {
    const ui::Rect b = bounds(id);
    EXPECT_GE(b.x, 0) << id;
    EXPECT_LE(b.right(), size.width) << id;
  }
  EXPECT_TRUE(ui_test::near_color(pixel({bounds("btn-toggle-publish").x + 3, 22}), q(pal::kButton))) << "分享 drawn";
  const ui::Rect settings = bounds("btn-open-settings");
  EXPECT_GT(ink(settings, pal::kTitleBar), 10) << "设置 drawn";
  // The tab shows whole, its title cut at the tab's own limit, not by the strip.
  const ui::Rect tab = bounds(ElementId("gallery-tab", 0));
  const ui::Rect strip = bounds("gallery-tabs-scroll");
  EXPECT_GE(tab.x, strip.x);
  EXPECT_LE(tab.right(), strip.right());
  EXPECT_TRUE(ui_test::near_color(pixel({tab.x + 4, tab.y + tab.height / 2}), q(pal::kOn)));
  EXPECT_TRUE(ui_test::near_color(pixel({tab.right() - 4, tab.y + tab.height / 2}), q(pal::kOn)));
}

TEST_F(WindowUse, TheNextPhotosOneToOneOpensAtItsOrigin) {
  open();
  auto photos = make_photos(2);
  for (auto& p : photos) p.width = 6000, p.height = 4000;
  change([&](StudioApp& me, StudioApp::Cx&) {
    me.photos = photos;
    me.lightbox = LightboxState{{photos[0].id, photos[1].id}, 0, true};
  });
  sim_->wheel(sim_->center_of("lb-zoom-scroll"), {300, 500});
  ASSERT_EQ(window_->scroll_offset("lb-zoom-scroll"), (ui::Point{300, 500}));
  // By the button, and by the keys.
  click("btn-lb-next");
  click("btn-lb-zoom");
  ASSERT_TRUE(state().lightbox->zoomed);
  EXPECT_EQ(window_->scroll_offset("lb-zoom-scroll"), (ui::Point{0, 0}));
  const ui::Rect area = bounds("lb-zoom-scroll");
  EXPECT_EQ(bounds("lb-image").x, area.x);
  EXPECT_EQ(bounds("lb-image").y, area.y);
  sim_->wheel(sim_->center_of("lb-zoom-scroll"), {0, 700});
  sim_->keystroke("left");
  click("btn-lb-zoom");
  ASSERT_TRUE(state().lightbox->zoomed);
  EXPECT_EQ(state().lightbox->index, 0u);
  EXPECT_EQ(window_->scroll_offset("lb-zoom-scroll"), (ui::Point{0, 0}));
}

TEST_F(WindowUse, ASettingsCardOpenedAgainStartsAtItsTop) {
  open();
  window_->resize({1280, 600});
  cx_.run_until_parked();
  click("btn-open-settings");
  ASSERT_TRUE(exists("settings-body"));
  sim_->wheel(sim_->center_of("settings-body"), {0, 5000});
  ASSERT_GT(window_->scroll_offset("settings-body").y, 0);
  click("btn-close-settings");
  click("btn-open-settings");
  EXPECT_EQ(window_->scroll_offset("settings-body"), (ui::Point{0, 0}));
  const ui::Rect body = bounds("settings-body");
  EXPECT_NEAR(node("settings-body").children.front()->bounds.y, body.y, 0.5) << "its first section at the top";
}

// A long gallery title in a message is cut with "…" as a tab cuts it: the
// toast keeps to one line at the stage's corner, off the contact sheet,
// and what follows the title ("第 1 位") stays in sight.
TEST_F(WindowUse, ALongTitleInTheToastIsCutAndTheToastKeepsToItsCorner) {
  open();
  auto photos = make_photos(3);
  change([&](StudioApp& me, StudioApp::Cx&) { me.photos = photos; });
  std::string title;
  for (int i = 0; i < 40; ++i) title += "京都の秋 Autumn ";
  show_galleries({make_gallery("g1", title, {})}, {"g1"}, "g1");
  hover(ElementId("contact-item", 0));
  click(ElementId("contact-add", 0));
  ASSERT_TRUE(state().status.has_value());
  ASSERT_EQ(state().status->text, "已加入「" + title + "」第 1 位") << "the message keeps the whole title";
  save_png("toast-long-title");

  const ui::Rect toast = bounds("status-toast");
  const ui::Size window = window_->viewport_size();
  EXPECT_NEAR(toast.right(), window.width - 20, 0.5);
  EXPECT_NEAR(toast.bottom(), window.height - 20, 0.5);
  EXPECT_GT(toast.x, 360) << "the toast reaches over the contact sheet";
  EXPECT_LT(toast.height, 40) << "one line";
  ASSERT_FALSE(node("status-toast-title").children.empty());
  const std::string shown = ui_test::displayed_text(*window_, *node("status-toast-title").children.front());
  EXPECT_TRUE(shown.ends_with("…")) << shown;
  ASSERT_FALSE(node("status-toast-line").children.empty());
  EXPECT_EQ(ui_test::element_text(*node("status-toast-line").children.back()), "」第 1 位");
  // By the frame: no toast over the sheet's column, and the toast's words
  // after the title drawn inside it.
  for (float y = toast.y + 2; y < toast.bottom() - 2; y += 4) {
    for (float x = 2; x < 358; x += 3) {
      ASSERT_FALSE(ui_test::near_color(pixel({x, y}), q(pal::kToast), 2)) << x << "," << y;
    }
  }
  const ui::Rect tail = node("status-toast-line").children.back()->bounds;
  EXPECT_GE(tail.x, toast.x);
  EXPECT_LE(tail.right(), toast.right());
  EXPECT_GT(ink(tail, pal::kToast), 0) << "the count is drawn";
}

// Buttons at the right edge of a scrolling list or body keep clear of its
// bar: shown or not, the bar never lies over "复制" or "确认删除".
TEST_F(WindowUse, ScrollBarsLieBesideTheButtonsAtTheRightEdge) {
  open();
  window_->resize({1280, 520});
  cx_.run_until_parked();
  std::vector<model::Gallery> galleries;
  std::vector<std::string> tabs;
  for (int i = 0; i < 16; ++i) {
    model::Gallery g = make_gallery("g" + std::to_string(i), "Trip " + std::to_string(i), {});
    g.visibility = model::Visibility::Private;
    g.passcode = "k7m2p9";
    g.expires = model::Expiry::SevenDays;
    galleries.push_back(g);
    tabs.push_back(g.id);
  }
  show_galleries(galleries, {"g0"}, "g0");

  struct Case {
    const char* name;
    std::function<void()> open;
    ElementId container;
    std::vector<ElementId> buttons;
    bool pointer_at_top;  // where the pointer shows the bar, away from the buttons' rows
  };
  const std::vector<Case> cases = {
      {"publish",
       [&] { click("btn-toggle-publish"); },
       ElementId("publish-body"),
       {ElementId("btn-copy-passcode")},
       true},
      {"library",
       [&] {
         click("btn-toggle-library");
         hover(ElementId("lib-item", 0));
         click(ElementId("lib-del-ask", 0));
       },
       ElementId("library-list"),
       {ElementId("lib-del-confirm", 0)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    for (const ElementId& id : c.buttons) ASSERT_TRUE(exists(id)) << id.key();
    const ui::Scrollbars bars = ui::scrollbars_of(node(c.container));
    ASSERT_TRUE(bars.y.has_value()) << "the content overflows";
    for (const ElementId& id : c.buttons) {
      EXPECT_LE(bounds(id).right(), bars.y->grip.x + 0.01f) << id.key() << " lies under the bar";
    }
    // By the frame: the buttons look the same with the bar shown as without.
    sim_->mouse_move({1, 500});
    const QImage without = window_->frame().copy();
    const ui::Rect area = bounds(c.container);
    sim_->mouse_move({area.x + 4, c.pointer_at_top ? area.y + 4 : area.bottom() - 4});
    ASSERT_TRUE(window_->scrollbar_look(node(c.container)).shown);
    const ui::Rect thumb = bars.y->thumb;
    int bar_changed = 0;
    for (float y = thumb.y; y < thumb.bottom(); y += 1) {
      if (pixel({thumb.x + thumb.width / 2, y}) !=
          without.pixelColor(static_cast<int>(thumb.x + thumb.width / 2), static_cast<int>(y)))
        ++bar_changed;
    }
    EXPECT_GT(bar_changed, 0) << "the bar is drawn";
    for (const ElementId& id : c.buttons) {
      const ui::Rect b = bounds(id);
      int changed = 0;
      for (float y = std::max(b.y, area.y); y < std::min(b.bottom(), area.bottom()); y += 1) {
        for (float x = b.x; x < b.right(); x += 1) {
          if (pixel({x, y}) != without.pixelColor(static_cast<int>(x), static_cast<int>(y))) ++changed;
        }
      }
      EXPECT_EQ(changed, 0) << id.key() << " is drawn over by the bar";
    }
    sim_->keystroke("escape");
  }
}

}  // namespace
}  // namespace tovani::app::testing
