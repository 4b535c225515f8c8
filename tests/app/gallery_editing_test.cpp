// Creating, opening, closing and filling galleries, their settings, the link
// actions and the input subscriptions.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "studio_fixture.hpp"

namespace tovani::app::testing {
namespace {

using text_input::TextInputEvent;

// find_first_not_of over this set accepts only tokens drawn from it. The set has no 0, 1, i, l or
// o.
constexpr std::string_view kAlphabet = "23456789abcdefghjkmnpqrstuvwxyz";

// An empty string has no character outside the set, so it passes; the zero-length token case
// relies on this.
bool from_alphabet(std::string_view s) { return s.find_first_not_of(kAlphabet) == std::string_view::npos; }

class GalleryEditingTest : public StudioTest {
 protected:
  // Three galleries "One", "Two", "Three", all in tabs, `active` active.
  void start_with_three(std::optional<std::string> active = "g1") {
    // The workspace is written to its file before start(), so the studio loads it the way it would
    // at launch.
    model::WorkspaceState ws;
    // Only g1 holds photos (p1 to p4). The move, remove and drop cases depend on this order.
    ws.galleries = {gallery("g1", "One", {"p1", "p2", "p3", "p4"}), gallery("g2", "Two"), gallery("g3", "Three")};
    ws.open_tab_ids = {"g1", "g2", "g3"};
    ws.active_gallery_id = std::move(active);
    write_workspace(ws);
    start();
  }
  // Throwing turns a missing gallery into a failed test instead of a read through a dangling
  // reference.
  const model::Gallery& g(std::string_view id) {
    for (const auto& x : state().workspace.galleries) {
      if (x.id == id) return x;
    }
    throw std::runtime_error("no gallery");
  }
  // The copy outlives later acts that may reallocate the gallery, and it compares directly with
  // vector<string> literals.
  std::vector<std::string> items_of(std::string_view id) {
    const model::PhotoIds& items = g(id).items;
    return {items.begin(), items.end()};
  }
  // Marks the file so a test can tell whether an operation saved.
  void forget_file() { std::filesystem::remove(workspace_file()); }
};

// The lengths include 0 and 200. Two 32-character tokens from a 31-symbol set coincide with
// negligible chance, so the inequality check is stable.
TEST_F(GalleryEditingTest, RandomTokensUseTheAlphabetAndTheirLength) {
  for (std::size_t n : {0u, 4u, 6u, 32u, 200u}) {
    std::string token = StudioApp::random_token(n);
    EXPECT_EQ(token.size(), n);
    EXPECT_TRUE(from_alphabet(token)) << token;
  }
  EXPECT_NE(StudioApp::random_token(32), StudioApp::random_token(32));
}

TEST_F(GalleryEditingTest, ANewGalleryIsPrivateDirtyOpenActiveAndSaved) {
  start_with_three();
  act([](StudioApp& me, StudioApp::Cx&) {
    me.open_popover = OpenPopover::Publish;
    me.workspace.galleries[2].title = "未命名影集 #4";  // the number follows the count, not the titles
  });
  studio().update(app(), [&](StudioApp& me, StudioApp::Cx& cx) { me.new_gallery(window(), cx); });
  // The focus moved to the title input (checked before a frame of the bare
  // test root, which does not show the input, would release it).
  EXPECT_TRUE(window().is_focused(state().title_input.read(app()).focus_handle()));
  // Lets deferred work, such as the save and the status message, finish before the state is read.
  dispatcher().run_until_parked();

  const model::Gallery& made = state().workspace.galleries.back();
  const std::uint64_t ms = 1767225600000;  // the test clock's start, in milliseconds
  // The id is "gal-", the clock's milliseconds, "-" and four alphabet characters: 4 + 13 + 1 + 4 =
  // 22 characters with this 13-digit start.
  EXPECT_TRUE(made.id.starts_with("gal-" + std::to_string(ms) + "-")) << made.id;
  EXPECT_EQ(made.id.size(), std::string("gal-").size() + std::to_string(ms).size() + 1 + 4);
  EXPECT_TRUE(from_alphabet(made.id.substr(made.id.size() - 4)));
  EXPECT_TRUE(made.slug.starts_with("album-"));
  // "album-" is 6 characters, so 11 leaves 5 generated ones.
  EXPECT_EQ(made.slug.size(), 11u);
  EXPECT_EQ(made.title, "未命名影集 #4");
  EXPECT_EQ(made.visibility, model::Visibility::Private);
  EXPECT_EQ(made.passcode.size(), 6u);
  EXPECT_TRUE(from_alphabet(made.passcode));
  EXPECT_EQ(made.expires, model::Expiry::ThirtyDays);
  EXPECT_TRUE(made.dirty);
  EXPECT_FALSE(made.published || made.published_at || made.expires_at_epoch);
  EXPECT_TRUE(made.items.empty());

  EXPECT_EQ(state().workspace.open_tab_ids.back(), made.id);
  EXPECT_EQ(state().workspace.active_gallery_id, made.id);
  // Creating a gallery closes the publish popover that was opened before the call.
  EXPECT_EQ(state().open_popover, OpenPopover::None);
  EXPECT_EQ(text_of(state().title_input), made.title);
  EXPECT_EQ(text_of(state().slug_input), made.slug);
  EXPECT_EQ(text_of(state().passcode_input), made.passcode);
  EXPECT_EQ(status_text(), "已新建画廊，从左侧拖入照片即可开始组图");
  // saved_workspace reads the file back. Comparing the whole gallery shows every field reached the
  // file.
  ASSERT_TRUE(saved_workspace());
  EXPECT_EQ(saved_workspace()->galleries.back(), made);
}

TEST_F(GalleryEditingTest, OpeningAGalleryAddsItsTabAndResetsOverlays) {
  start_with_three();
  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries.push_back(gallery("g4", "Four"));
    // Overlays are set first so the test can show that open_gallery clears them.
    me.folder_menu_open = true;
    me.pending_delete_id = "g2";
  });
  act([](StudioApp& me, StudioApp::Cx& cx) { me.open_gallery("g4", cx); });
  EXPECT_EQ(state().workspace.open_tab_ids, (std::vector<std::string>{"g1", "g2", "g3", "g4"}));
  EXPECT_EQ(state().workspace.active_gallery_id, "g4");
  EXPECT_FALSE(state().folder_menu_open || state().pending_delete_id);
  EXPECT_EQ(text_of(state().title_input), "Four");
  EXPECT_FALSE(state().status);
  EXPECT_EQ(saved_workspace()->active_gallery_id, "g4");

  act([](StudioApp& me, StudioApp::Cx& cx) { me.open_gallery("g2", cx); });
  // Opening a gallery whose tab is already open only activates it.
  EXPECT_EQ(state().workspace.open_tab_ids.size(), 4u) << "an open tab is not added twice";
  // With the file removed, its absence after the unknown id proves that no save happened.
  forget_file();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.open_gallery("nope", cx); });
  EXPECT_EQ(state().workspace.active_gallery_id, "g2");
  EXPECT_FALSE(std::filesystem::exists(workspace_file()));
}

TEST_F(GalleryEditingTest, ClosingTheActiveTabActivatesItsNeighbour) {
  struct Case {
    const char* name;
    std::vector<std::string> tabs;
    std::string active;
    std::string close;
    std::optional<std::string> new_active;
    std::string message_title;
  };
  // The neighbour is the tab that takes the closed one's index, or the one to its left when the
  // closed tab was last. Closing an inactive tab leaves the active one alone, and closing the only
  // tab leaves none active.
  const std::vector<Case> cases = {
      {"middle -> right neighbour", {"g1", "g2", "g3"}, "g2", "g2", "g3", "Two"},
      {"rightmost -> left neighbour", {"g1", "g2", "g3"}, "g3", "g3", "g2", "Three"},
      {"first -> new first", {"g1", "g2", "g3"}, "g1", "g1", "g2", "One"},
      {"inactive keeps active", {"g1", "g2", "g3"}, "g3", "g1", "g3", "One"},
      {"only tab -> none", {"g2"}, "g2", "g2", std::nullopt, "Two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_with_three(c.active);
    act([&](StudioApp& me, StudioApp::Cx&) {
      // The tab list is replaced in memory only. close_tab's own save is what the last check reads
      // back.
      me.workspace.open_tab_ids = c.tabs;
      me.open_popover = OpenPopover::Publish;
    });
    act([&](StudioApp& me, StudioApp::Cx& cx) { me.close_tab(c.close, cx); });
    EXPECT_EQ(state().workspace.active_gallery_id, c.new_active);
    EXPECT_EQ(std::ranges::count(state().workspace.open_tab_ids, c.close), 0);
    EXPECT_EQ(status_text(), "已关闭标签「" + c.message_title + "」（可在画廊库随时重新打开）");
    // The publish popover survives only while some gallery is still active.
    EXPECT_EQ(state().open_popover, c.new_active ? OpenPopover::Publish : OpenPopover::None);
    // The title input follows the new active gallery, and is emptied when none remains.
    EXPECT_EQ(text_of(state().title_input), c.new_active ? g(*c.new_active).title : "");
    EXPECT_EQ(saved_workspace()->open_tab_ids, state().workspace.open_tab_ids);
  }
}

// Actions handed a string the studio holds itself (a gallery's own id, an
// open tab, the active id, the pending confirmation, the gallery's own item,
// the workspace's own folder), as a handler may pass one: each acts on what
// the string named when it was called, although its own change moves or
// frees that string. The ids are longer than a string keeps inline, so a
// sanitizer build also sees a read of a freed one.
TEST_F(GalleryEditingTest, ActionsGivenAStringTheStudioHoldsActOnWhatItNamed) {
  const std::string one = "gallery-one-with-an-id-kept-on-the-heap";
  const std::string two = "gallery-two-with-an-id-kept-on-the-heap";
  const std::string three = "gallery-three-with-an-id-kept-on-the-heap";
  const std::vector<std::string> items = {"photo-one-with-an-id-kept-on-the-heap",
                                          "photo-two-with-an-id-kept-on-the-heap",
                                          "photo-three-with-an-id-kept-on-the-heap"};
  const std::filesystem::path first_folder = temp_path("a-folder-with-a-path-kept-on-the-heap");
  const std::filesystem::path second_folder = temp_path("another-folder-with-a-path-kept-on-the-heap");
  using Action = std::function<void(StudioApp&, StudioApp::Cx&)>;
  struct Case {
    const char* name;
    Action action;
    std::vector<std::string> galleries;  // left, in order
    std::vector<std::string> tabs;
    std::optional<std::string> active;
    std::vector<std::string> taken_down;  // waiting for the next deploy
  };
  // Each action passes a reference into the studio's own containers, which the action itself then
  // erases from or shifts.
  const std::vector<Case> cases = {
      {"delete: the first gallery's own id",
       [](StudioApp& me, StudioApp::Cx& cx) { me.delete_gallery(me.workspace.galleries.front().id, cx); },
       {two, three},
       {two, three},
       two,
       {one}},
      {"delete: the last gallery's own id",
       [](StudioApp& me, StudioApp::Cx& cx) { me.delete_gallery(me.workspace.galleries.back().id, cx); },
       {one, two},
       {one, two},
       two,
       {three}},
      {"delete: the active id",
       [](StudioApp& me, StudioApp::Cx& cx) { me.delete_gallery(*me.workspace.active_gallery_id, cx); },
       {one, three},
       {one, three},
       three,
       {two}},
      {"delete: an open tab",
       [](StudioApp& me, StudioApp::Cx& cx) { me.delete_gallery(me.workspace.open_tab_ids.front(), cx); },
       {two, three},
       {two, three},
       two,
       {one}},
      {"delete: the pending confirmation",
       [&](StudioApp& me, StudioApp::Cx& cx) {
         // pending_delete_id is set and then passed by dereference, so delete_gallery receives the
         // very string it is about to clear.
         me.pending_delete_id = one;
         me.delete_gallery(*me.pending_delete_id, cx);
       },
       {two, three},
       {two, three},
       two,
       {one}},
      {"close: the tab's own id",
       [](StudioApp& me, StudioApp::Cx& cx) { me.close_tab(me.workspace.open_tab_ids[1], cx); },
       {one, two, three},
       {one, three},
       three,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh start per case; the galleries are then replaced in memory with the long ids.
    start_with_three();
    act([&](StudioApp& me, StudioApp::Cx& cx) {
      me.workspace.galleries = {gallery(one, "One"), gallery(two, "Two", items), gallery(three, "Three")};
      // All galleries are published, so deleting one queues a takedown while closing a tab queues
      // none.
      for (model::Gallery& g : me.workspace.galleries) g.published = true;
      me.workspace.open_tab_ids = {one, two, three};
      me.workspace.active_gallery_id = two;
      // Cleared so the check below sees only what this case queued.
      me.takedowns_waiting.clear();
      // The inputs are synced after the galleries were replaced directly, bypassing open_gallery.
      me.sync_gallery_inputs(cx);
    });
    act(c.action);
    std::vector<std::string> left;
    for (const model::Gallery& g : state().workspace.galleries) left.push_back(g.id);
    EXPECT_EQ(left, c.galleries);
    EXPECT_EQ(state().workspace.open_tab_ids, c.tabs);
    EXPECT_EQ(state().workspace.active_gallery_id, c.active);
    std::vector<std::string> taken_down;
    for (const WaitingTakedown& t : state().takedowns_waiting) taken_down.push_back(t.id);
    EXPECT_EQ(taken_down, c.taken_down);
    ASSERT_TRUE(saved_workspace());
    EXPECT_EQ(saved_workspace()->open_tab_ids, c.tabs);
  }

  // This runs on the state the last case left behind: galleries one, two and three, with two
  // holding the three items.
  SCOPED_TRACE("move: the gallery's own item");
  act([&](StudioApp& me, StudioApp::Cx& cx) {
    me.workspace.active_gallery_id = two;
    // A target equal to items.size() (3) moves the first item to the end.
    me.move_in_gallery(me.workspace.galleries[1].items[0], items.size(), cx);
  });
  EXPECT_EQ(items_of(two), (std::vector<std::string>{items[1], items[2], items[0]}));

  SCOPED_TRACE("remove folder: the workspace's own entry");
  act([&](StudioApp& me, StudioApp::Cx& cx) {
    me.workspace.folders = {first_folder, second_folder};
    me.folder_filter = first_folder;
    me.remove_folder(me.workspace.folders.front(), cx);
  });
  EXPECT_EQ(state().workspace.folders, std::vector<std::filesystem::path>{second_folder});
  EXPECT_FALSE(state().folder_filter) << "the filter on the removed folder is dropped";
}

TEST_F(GalleryEditingTest, ClosingATabThatIsNotOpenDoesNothing) {
  start_with_three();
  forget_file();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.close_tab("g9", cx); });
  EXPECT_FALSE(state().status);
  EXPECT_FALSE(std::filesystem::exists(workspace_file()));
}

// The target is an index in the list before the move, and the photo lands before the item there.
// So p2 onto 2 lands before p3, where it already stood, and nothing changes.
TEST_F(GalleryEditingTest, MovingAPhotoLandsItBeforeTheTarget) {
  struct Case {
    const char* name;
    std::string photo;
    std::size_t target;
    std::vector<std::string> items;
    bool saves;
  };
  const std::vector<Case> cases = {
      {"onto itself", "p2", 1, {"p1", "p2", "p3", "p4"}, false},
      {"onto the next", "p2", 2, {"p1", "p2", "p3", "p4"}, false},
      {"first to third", "p1", 3, {"p2", "p3", "p1", "p4"}, true},
      {"last to front", "p4", 0, {"p4", "p1", "p2", "p3"}, true},
      {"to the end", "p1", 4, {"p2", "p3", "p4", "p1"}, true},
      {"new photo far out appends", "p9", 99, {"p1", "p2", "p3", "p4", "p9"}, true},
      {"new photo inserted", "p9", 1, {"p1", "p9", "p2", "p3", "p4"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_with_three();
    forget_file();
    act([&](StudioApp& me, StudioApp::Cx& cx) { me.move_in_gallery(c.photo, c.target, cx); });
    EXPECT_EQ(items_of("g1"), c.items);
    // An unchanged list leaves the gallery clean and writes no file. A changed one marks it dirty
    // and saves.
    EXPECT_EQ(g("g1").dirty, c.saves);
    EXPECT_EQ(std::filesystem::exists(workspace_file()), c.saves);
    // Moves never post a status message.
    EXPECT_FALSE(state().status);
  }
}

// The first add to the empty g2 reports position 1, counted from one.
TEST_F(GalleryEditingTest, AddingRemovingAndTogglingPhotos) {
  start_with_three("g2");
  act([](StudioApp& me, StudioApp::Cx& cx) { me.add_to_gallery("p7", cx); });
  EXPECT_EQ(items_of("g2"), (std::vector<std::string>{"p7"}));
  EXPECT_EQ(status_text(), "已加入「Two」第 1 位");
  EXPECT_TRUE(g("g2").dirty);
  EXPECT_EQ(saved_workspace()->galleries[1].items, (std::vector<std::string>{"p7"}));

  // A second add of the same photo posts a message but never duplicates the item.
  act([](StudioApp& me, StudioApp::Cx& cx) { me.add_to_gallery("p7", cx); });
  EXPECT_EQ(status_text(), "已在画廊中，可直接拖拽调序");
  EXPECT_EQ(items_of("g2").size(), 1u);

  // Toggling adds an absent photo at the end and removes a present one.
  act([](StudioApp& me, StudioApp::Cx& cx) { me.toggle_in_gallery("p8", cx); });
  EXPECT_EQ(items_of("g2"), (std::vector<std::string>{"p7", "p8"}));
  act([](StudioApp& me, StudioApp::Cx& cx) { me.toggle_in_gallery("p7", cx); });
  EXPECT_EQ(items_of("g2"), (std::vector<std::string>{"p8"}));
  EXPECT_EQ(status_text(), "已从画廊移出");

  // next_status_seq advances with each message, so an unchanged value proves no message was
  // posted.
  const auto seq = state().next_status_seq;
  act([](StudioApp& me, StudioApp::Cx& cx) { me.remove_from_gallery(5, cx); });
  EXPECT_EQ(state().next_status_seq, seq) << "out of range: nothing, not even a message";
}

// Both add and toggle post the same prompt when no gallery is active.
TEST_F(GalleryEditingTest, WithoutAnActiveGalleryAddingAsksToOpenOne) {
  start_with_three(std::nullopt);
  for (bool toggle : {false, true}) {
    act([&](StudioApp& me, StudioApp::Cx& cx) {
      if (toggle) {
        me.toggle_in_gallery("p1", cx);
      } else {
        me.add_to_gallery("p1", cx);
      }
    });
    EXPECT_EQ(status_text(), "请先从「画廊库」打开或新建一个画廊");
  }
  // A move with no active gallery leaves g1's four items as they were.
  act([](StudioApp& me, StudioApp::Cx& cx) { me.move_in_gallery("p1", 0, cx); });
  EXPECT_EQ(items_of("g1").size(), 4u);
}

// The photo goes into the dropped-on gallery while the active one stays g1.
TEST_F(GalleryEditingTest, DroppingOnATabFillsThatGalleryWithoutActivatingIt) {
  start_with_three("g1");
  act([](StudioApp& me, StudioApp::Cx& cx) { me.drop_on_gallery_tab("p1", "g3", cx); });
  EXPECT_EQ(items_of("g3"), (std::vector<std::string>{"p1"}));
  EXPECT_TRUE(g("g3").dirty);
  EXPECT_EQ(status_text(), "已投递到「Three」第 1 位");
  EXPECT_EQ(state().workspace.active_gallery_id, "g1");
  // Dropping a photo the gallery already holds posts a message but adds nothing.
  act([](StudioApp& me, StudioApp::Cx& cx) { me.drop_on_gallery_tab("p1", "g3", cx); });
  EXPECT_EQ(status_text(), "已在「Three」中");
  const auto seq = state().next_status_seq;
  // An unknown gallery id posts no message at all.
  act([](StudioApp& me, StudioApp::Cx& cx) { me.drop_on_gallery_tab("p1", "nope", cx); });
  EXPECT_EQ(state().next_status_seq, seq);
}

// A passcode of only blanks counts as missing, so making the gallery private generates a new
// six-character one.
TEST_F(GalleryEditingTest, PrivateVisibilityGivesABlankPasscodeANewOne) {
  start_with_three();
  act([](StudioApp& me, StudioApp::Cx& cx) {
    me.active_gallery()->passcode = "  ";
    me.set_visibility(model::Visibility::Private, cx);
  });
  const std::string made = g("g1").passcode;
  EXPECT_EQ(made.size(), 6u);
  EXPECT_TRUE(from_alphabet(made));
  EXPECT_EQ(text_of(state().passcode_input), made);
  EXPECT_TRUE(g("g1").dirty);

  // Switching to public and back keeps the passcode, because it is no longer blank.
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_visibility(model::Visibility::Public, cx); });
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_visibility(model::Visibility::Private, cx); });
  EXPECT_EQ(g("g1").passcode, made) << "an existing passcode is kept";
  EXPECT_EQ(saved_workspace()->galleries[0].visibility, model::Visibility::Private);
}

// Setting an expiry also closes the expiry menu.
TEST_F(GalleryEditingTest, ExpiryAndSlugChanges) {
  start_with_three();
  act([](StudioApp& me, StudioApp::Cx& cx) {
    me.expiry_menu_open = true;
    me.set_expiry(model::Expiry::SevenDays, cx);
  });
  EXPECT_EQ(g("g1").expires, model::Expiry::SevenDays);
  EXPECT_TRUE(g("g1").dirty);
  EXPECT_FALSE(state().expiry_menu_open);

  // A regenerated slug is "g-" followed by seven alphabet characters, posts no status, and is
  // saved.
  act([](StudioApp& me, StudioApp::Cx& cx) { me.regenerate_slug(cx); });
  const std::string slug = g("g1").slug;
  EXPECT_TRUE(std::regex_match(slug, std::regex("g-[23456789abcdefghjkmnpqrstuvwxyz]{7}"))) << slug;
  EXPECT_EQ(text_of(state().slug_input), slug);
  EXPECT_FALSE(state().status);
  EXPECT_EQ(saved_workspace()->galleries[0].slug, slug);

  // Without an active gallery the menu still closes and the input still shows a new slug.
  act([](StudioApp& me, StudioApp::Cx& cx) {
    me.workspace.active_gallery_id.reset();
    me.expiry_menu_open = true;
    me.set_expiry(model::Expiry::Never, cx);
    me.regenerate_slug(cx);
  });
  EXPECT_FALSE(state().expiry_menu_open);
  EXPECT_NE(text_of(state().slug_input), slug);
  EXPECT_EQ(g("g1").slug, slug);
}

// The duplicate slug "taken" is reported in the message, and a slug with a space and capitals is
// also rejected.
TEST_F(GalleryEditingTest, SlugErrorsComeFromTheSlugRule) {
  start_with_three();
  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.galleries[0].slug = "taken";
    me.workspace.galleries[1].slug = "taken";
    me.workspace.galleries[2].slug = "Bad Slug";
  });
  auto taken = state().slug_error(g("g2"));
  ASSERT_TRUE(taken);
  EXPECT_NE(taken->find("taken"), std::string::npos) << *taken;
  EXPECT_TRUE(state().slug_error(g("g3")));
  // Once g2 moves to "fine-1", g1's "taken" is no longer a duplicate.
  act([](StudioApp& me, StudioApp::Cx&) { me.workspace.galleries[1].slug = "fine-1"; });
  EXPECT_FALSE(state().slug_error(g("g1")));
  EXPECT_FALSE(state().slug_error(g("g2")));
}

// ------------------------------------------------------------------- links

class ShareLinkTest : public GalleryEditingTest {
 protected:
  // The slug is stored with blanks so the link checks can show it gets trimmed.
  void publish(model::Visibility visibility, std::string passcode) {
    start_with_three();
    act([&](StudioApp& me, StudioApp::Cx&) {
      model::Gallery& a = *me.active_gallery();
      a.published = true;
      a.dirty = false;
      a.visibility = visibility;
      a.passcode = std::move(passcode);
      a.slug = " summer ";
      me.workspace.worker_domain = "kestrova-gallery.acct.workers.dev";
    });
  }
  // The clipboard is reset first, so nullopt afterwards means nothing was copied.
  std::optional<std::string> copy() {
    platform().clipboard.reset();
    act([](StudioApp& me, StudioApp::Cx& cx) { me.copy_share_link(cx); });
    return platform().clipboard;
  }
};

// The passcode is trimmed and appended after the link, and the same text appears in the status
// message.
TEST_F(ShareLinkTest, APrivateGallerySharesItsLinkWithThePasscode) {
  publish(model::Visibility::Private, " 8k3m2p ");
  EXPECT_EQ(copy(), "https://kestrova-gallery.acct.workers.dev/g/summer/ 口令：8k3m2p");
  EXPECT_EQ(status_text(), "已复制：https://kestrova-gallery.acct.workers.dev/g/summer/ 口令：8k3m2p");
}

// Public links carry no passcode even when one is stored. The custom host is used because
// use_custom_domain is on.
TEST_F(ShareLinkTest, APublicGallerySharesItsLinkAloneOnTheCustomDomainWhenInUse) {
  publish(model::Visibility::Public, "unused");
  act([](StudioApp& me, StudioApp::Cx&) {
    me.workspace.custom_domain = "photos.example.org";
    me.workspace.use_custom_domain = true;
  });
  EXPECT_EQ(copy(), "https://photos.example.org/g/summer/");
}

TEST_F(ShareLinkTest, NothingIsCopiedForChangedUnpublishedOrExpiredGalleries) {
  publish(model::Visibility::Unlisted, "");
  const std::uint64_t now = unix_seconds(app().clock());
  struct Case {
    const char* name;
    std::function<void(model::Gallery&)> change;
  };
  const std::vector<Case> cases = {
      {"dirty", [](model::Gallery& a) { a.dirty = true; }},
      {"not published", [](model::Gallery& a) { a.published = false; }},
      {"expired now", [now](model::Gallery& a) { a.expires_at_epoch = now; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a copyable gallery and applies a single cause, so a failure names that
    // cause.
    act([&](StudioApp& me, StudioApp::Cx&) {
      model::Gallery& a = *me.active_gallery();
      a.published = true;
      a.dirty = false;
      a.expires_at_epoch.reset();
      c.change(a);
    });
    const auto seq = state().next_status_seq;
    EXPECT_FALSE(copy());
    // A refused copy posts no message either.
    EXPECT_EQ(state().next_status_seq, seq);
  }
  // An expiry one second after now still copies; an expiry equal to now counts as expired.
  act([now](StudioApp& me, StudioApp::Cx&) {
    model::Gallery& a = *me.active_gallery();
    a.dirty = false;
    a.expires_at_epoch = now + 1;
  });
  EXPECT_TRUE(copy()) << "valid until the instant";
}

// A passcode of blanks copies nothing. Otherwise the trimmed passcode is copied.
TEST_F(ShareLinkTest, PasscodeCopyAndOpenInBrowser) {
  publish(model::Visibility::Private, "  ");
  act([](StudioApp& me, StudioApp::Cx& cx) { me.copy_passcode(cx); });
  EXPECT_FALSE(platform().clipboard);
  act([](StudioApp& me, StudioApp::Cx& cx) {
    me.active_gallery()->passcode = " 7h8j9k ";
    me.copy_passcode(cx);
  });
  EXPECT_EQ(platform().clipboard, "7h8j9k");
  EXPECT_EQ(status_text(), "已复制访问口令");

  // open_in_browser only needs the gallery to be published with a non-blank slug. A blank slug or
  // an unpublished gallery opens nothing, so the count below stays 1.
  act([](StudioApp& me, StudioApp::Cx& cx) {
    me.active_gallery()->dirty = true;  // changes do not hide the published page
    me.open_in_browser(cx);
  });
  EXPECT_EQ(platform().opened_urls, (std::vector<std::string>{"https://kestrova-gallery.acct.workers.dev/g/summer/"}));
  act([](StudioApp& me, StudioApp::Cx& cx) {
    me.active_gallery()->slug = "  ";
    me.open_in_browser(cx);
    me.active_gallery()->slug = "x";
    me.active_gallery()->published = false;
    me.open_in_browser(cx);
  });
  EXPECT_EQ(platform().opened_urls.size(), 1u);
}

// A worker domain of blanks falls back to the placeholder host.
TEST_F(ShareLinkTest, ThePlaceholderHostServesBeforeAnyDeploy) {
  publish(model::Visibility::Public, "");
  act([](StudioApp& me, StudioApp::Cx&) { me.workspace.worker_domain = "  "; });
  EXPECT_EQ(copy(), "https://kestrova-gallery.example.workers.dev/g/summer/");
}

// The rows: a blank worker domain gives the placeholder; hosts are trimmed; the custom domain
// counts only with use_custom_domain on; and a blank custom domain falls back to the worker
// domain.
TEST_F(ShareLinkTest, ThePublishedHostFollowsTheDomainMode) {
  struct Case {
    const char* worker;
    const char* custom;
    bool use_custom;
    const char* host;
  };
  const Case cases[] = {
      {"", "", false, "kestrova-gallery.example.workers.dev"},
      {"  gal.acct.workers.dev ", "", false, "gal.acct.workers.dev"},
      {"gal.acct.workers.dev", "photos.example.com", false, "gal.acct.workers.dev"},
      {"gal.acct.workers.dev", " photos.example.com ", true, "photos.example.com"},
      {"gal.acct.workers.dev", "  ", true, "gal.acct.workers.dev"},
  };
  // One start serves every row, because each act overwrites all three fields.
  start_with_three();
  for (const Case& c : cases) {
    act([&](StudioApp& me, StudioApp::Cx&) {
      me.workspace.worker_domain = c.worker;
      me.workspace.custom_domain = c.custom;
      me.workspace.use_custom_domain = c.use_custom;
    });
    EXPECT_EQ(state().published_host(), c.host) << c.worker << " / " << c.custom;
  }
}

// ------------------------------------------------------------ subscriptions

TEST_F(GalleryEditingTest, TitleIsStoredOnEnterOrLeavingAndNeverBecomesBlank) {
  // Changed events store nothing; only Submitted and Blurred store the title, trimmed.
  start_with_three();
  forget_file();
  emit_input(state().title_input, TextInputEvent::Changed, "Typing");
  EXPECT_EQ(g("g1").title, "One") << "typing alone stores nothing";
  EXPECT_FALSE(std::filesystem::exists(workspace_file()));

  emit_input(state().title_input, TextInputEvent::Submitted, "  New title ");
  EXPECT_EQ(g("g1").title, "New title");
  EXPECT_TRUE(g("g1").dirty);
  EXPECT_EQ(saved_workspace()->galleries[0].title, "New title");

  // A title of only blanks is rejected, and the input is reset to the stored title.
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_input_text(me.title_input, "   ", cx); });
  emit_input(state().title_input, TextInputEvent::Blurred, "   ");
  EXPECT_EQ(g("g1").title, "New title");
  EXPECT_EQ(text_of(state().title_input), "New title") << "blanks put the stored title back";
}

// Unlike the title, a description may be stored empty. A blank submit clears both the field and
// the input.
TEST_F(GalleryEditingTest, DescriptionMayBecomeEmpty) {
  start_with_three();
  act([](StudioApp& me, StudioApp::Cx&) { me.active_gallery()->description = "old"; });
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_input_text(me.description_input, "  ", cx); });
  emit_input(state().description_input, TextInputEvent::Submitted, "  ");
  EXPECT_EQ(g("g1").description, "");
  EXPECT_EQ(text_of(state().description_input), "");
  EXPECT_TRUE(g("g1").dirty);
  emit_input(state().description_input, TextInputEvent::Blurred, " a line ");
  EXPECT_EQ(g("g1").description, "a line");
}

// The slug is stored trimmed on each Changed, while the input keeps the untrimmed text the user
// typed.
TEST_F(GalleryEditingTest, SlugAndPasscodeAreStoredOnEveryEdit) {
  start_with_three();
  act([](StudioApp& me, StudioApp::Cx& cx) { me.set_input_text(me.slug_input, "  my-slug ", cx); });
  emit_input(state().slug_input, TextInputEvent::Changed, "  my-slug ");
  EXPECT_EQ(g("g1").slug, "my-slug");
  EXPECT_EQ(text_of(state().slug_input), "  my-slug ") << "the input keeps what was typed";
  EXPECT_TRUE(g("g1").dirty);

  // U+3000 (ideographic space) and U+00A0 (no-break space) are trimmed as well.
  emit_input(state().slug_input, TextInputEvent::Changed, "\u3000wide-space\u00a0");
  EXPECT_EQ(g("g1").slug, "wide-space") << "every Unicode blank is trimmed";

  emit_input(state().slug_input, TextInputEvent::Changed, "Not Valid");
  EXPECT_EQ(g("g1").slug, "Not Valid") << "editing never validates";

  // The passcode is stored with its blanks.
  emit_input(state().passcode_input, TextInputEvent::Blurred, " spaced ");
  EXPECT_EQ(g("g1").passcode, " spaced ") << "the passcode is exact";
  EXPECT_EQ(saved_workspace()->galleries[0].passcode, " spaced ");
}

// With no active gallery none of these events writes the file.
TEST_F(GalleryEditingTest, EditsWithoutAnActiveGalleryStoreNothing) {
  start_with_three(std::nullopt);
  forget_file();
  emit_input(state().slug_input, TextInputEvent::Changed, "x");
  emit_input(state().passcode_input, TextInputEvent::Changed, "x");
  emit_input(state().title_input, TextInputEvent::Submitted, "x");
  EXPECT_FALSE(std::filesystem::exists(workspace_file()));
}

// Member pointers let one loop run the same checks over the three profile inputs.
TEST_F(GalleryEditingTest, SiteProfileTextsAreStoredTrimmedOnEveryChange) {
  start_with_three();
  struct Case {
    const StudioApp::Input* input;
    std::string model::SiteProfile::*field;
  };
  const std::vector<Case> cases = {{&state().site_name_input, &model::SiteProfile::name},
                                   {&state().site_bio_input, &model::SiteProfile::bio},
                                   {&state().site_link_input, &model::SiteProfile::link}};
  for (const Case& c : cases) {
    // Reset before each input so its dirty check does not inherit the previous one's.
    act([](StudioApp& me, StudioApp::Cx&) { me.workspace.site_profile_dirty = false; });
    // Blurred stores nothing for the profile inputs and leaves the profile clean. Only Changed
    // stores.
    emit_input(*c.input, TextInputEvent::Blurred, "ignored");
    EXPECT_EQ(state().workspace.site_profile.*c.field, "");
    EXPECT_FALSE(state().workspace.site_profile_dirty);
    emit_input(*c.input, TextInputEvent::Changed, "  text ");
    EXPECT_EQ(state().workspace.site_profile.*c.field, "text");
    EXPECT_TRUE(state().workspace.site_profile_dirty);
    EXPECT_EQ(saved_workspace()->site_profile.*c.field, "text");
  }
}

// An edit marks a published gallery changed exactly when what a publish
// puts online of it moved: the deploy's completion reads the same
// definition when it marks it unchanged.
TEST_F(GalleryEditingTest, AnEditMarksAPublishedGalleryChangedOnlyWhenItsPublishedContentMoves) {
  using Kind = TextInputEvent::Kind;
  struct Case {
    const char* name;
    model::Visibility visibility;
    std::function<void()> edit;
    bool changed;
    const char* stored_title = "One";
  };
  // The closures are deferred because each case starts a new studio; state().*input is resolved
  // only when the edit runs, after start().
  auto typed = [this](StudioApp::Input StudioApp::*input, Kind kind, std::string text) {
    return [=, this] { emit_input(state().*input, kind, text); };
  };
  auto action = [this](std::function<void(StudioApp&, StudioApp::Cx&)> f) {
    return [=, this] { act(f); };
  };
  using model::Visibility;
  // The unchanged cases: a trimmed title equal to the stored one, the stored slug with blanks, a
  // passcode that differs only by blanks, any passcode on a public gallery, private set again on a
  // private gallery, and a photo moved to where it already stood.
  const std::vector<Case> cases = {
      {"a new title", Visibility::Private, typed(&StudioApp::title_input, TextInputEvent::Submitted, "Harbour"), true},
      {"the same title again", Visibility::Private, typed(&StudioApp::title_input, TextInputEvent::Blurred, " One "),
       false},
      // The file holds the title with blanks; the site trims them.
      {"a stored title with blanks, submitted without", Visibility::Private,
       typed(&StudioApp::title_input, TextInputEvent::Submitted, "One"), false, " One "},
      {"a new description", Visibility::Private,
       typed(&StudioApp::description_input, TextInputEvent::Submitted, "Late light"), true},
      {"a new slug", Visibility::Private, typed(&StudioApp::slug_input, TextInputEvent::Changed, "harbour"), true},
      {"the same slug with blanks", Visibility::Private,
       typed(&StudioApp::slug_input, TextInputEvent::Changed, " s-g1 "), false},
      {"a new slug made", Visibility::Private, action([](StudioApp& me, StudioApp::Cx& cx) { me.regenerate_slug(cx); }),
       true},
      {"a new passcode", Visibility::Private, typed(&StudioApp::passcode_input, TextInputEvent::Changed, "lantern"),
       true},
      {"the passcode with blanks the site trims", Visibility::Private,
       typed(&StudioApp::passcode_input, TextInputEvent::Changed, " harbour "), false},
      {"a public gallery's passcode", Visibility::Public,
       typed(&StudioApp::passcode_input, TextInputEvent::Changed, "lantern"), false},
      {"made public", Visibility::Private,
       action([](StudioApp& me, StudioApp::Cx& cx) { me.set_visibility(Visibility::Public, cx); }), true},
      {"made private again", Visibility::Private,
       action([](StudioApp& me, StudioApp::Cx& cx) { me.set_visibility(Visibility::Private, cx); }), false},
      {"another expiry", Visibility::Private,
       action([](StudioApp& me, StudioApp::Cx& cx) { me.set_expiry(model::Expiry::SevenDays, cx); }), true},
      // Publishing it again gives a running link a new end.
      {"the same expiry again", Visibility::Private,
       action([](StudioApp& me, StudioApp::Cx& cx) { me.set_expiry(model::Expiry::Never, cx); }), true},
      {"a photo added", Visibility::Private,
       action([](StudioApp& me, StudioApp::Cx& cx) { me.add_to_gallery("p9", cx); }), true},
      {"a photo dropped on its tab", Visibility::Private,
       action([](StudioApp& me, StudioApp::Cx& cx) { me.drop_on_gallery_tab("p9", "g1", cx); }), true},
      {"a photo removed", Visibility::Private,
       action([](StudioApp& me, StudioApp::Cx& cx) { me.remove_from_gallery(1, cx); }), true},
      {"a photo moved", Visibility::Private,
       action([](StudioApp& me, StudioApp::Cx& cx) { me.move_in_gallery("p1", 3, cx); }), true},
      {"a photo moved where it stood", Visibility::Private,
       action([](StudioApp& me, StudioApp::Cx& cx) { me.move_in_gallery("p2", 2, cx); }), false},
      {"a photo taken out in the lightbox", Visibility::Private, action([](StudioApp& me, StudioApp::Cx& cx) {
         // p3 is in g1, so toggling from the lightbox takes it out. p9 below is not, so it is put
         // in.
         me.lightbox = LightboxState{{"p3"}, 0, false};
         me.toggle_lightbox_photo(cx);
       }),
       true},
      {"a photo put in from the lightbox", Visibility::Private, action([](StudioApp& me, StudioApp::Cx& cx) {
         me.lightbox = LightboxState{{"p9"}, 0, false};
         me.toggle_lightbox_photo(cx);
       }),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes a clean published g1 and starts anew, so one case's edits never carry into
    // the next.
    model::WorkspaceState ws;
    model::Gallery one = gallery("g1", c.stored_title, {"p1", "p2", "p3", "p4"});
    one.published = true;
    one.visibility = c.visibility;
    one.passcode = "harbour";
    ws.galleries = {one, gallery("g2", "Two")};
    ws.open_tab_ids = {"g1", "g2"};
    ws.active_gallery_id = "g1";
    write_workspace(ws);
    start();
    ASSERT_FALSE(g("g1").dirty);
    c.edit();
    EXPECT_EQ(g("g1").dirty, c.changed);
    EXPECT_FALSE(g("g2").dirty) << "only the edited gallery";
    // With no save, the file still holds `ws`, whose g1 is clean. So value_or(ws) lets a case with
    // no change pass whether or not it saved.
    EXPECT_EQ(saved_workspace().value_or(ws).galleries[0].dirty, c.changed);
    // Closed so the next start loads the freshly written file.
    close_studio();
  }
}

// The same for the site profile: a text the site would show as it is does
// not ask for a publish.
TEST_F(GalleryEditingTest, EveryProfileEditMarksTheProfileChanged) {
  model::WorkspaceState ws;
  ws.galleries = {gallery("g1", "One")};
  ws.site_profile = {"Veyla", "Light and water", "mailto:hi@example.com"};
  write_workspace(ws);
  start();
  // The same text typed again still counts as an edit of the profile.
  emit_input(state().site_name_input, TextInputEvent::Changed, " Veyla ");
  // A profile edit marks the profile changed even when the trimmed text equals what is stored.
  EXPECT_TRUE(state().workspace.site_profile_dirty);
  EXPECT_EQ(state().workspace.site_profile.name, "Veyla");
  EXPECT_TRUE(saved_workspace()->site_profile_dirty);
}

// A search edit redraws, shown by the frame count rising, but saves nothing.
TEST_F(GalleryEditingTest, SearchOnlyRedraws) {
  start_with_three();
  forget_file();
  const auto frames = window().frames_drawn();
  emit_input(state().search_input, TextInputEvent::Changed, "one");
  EXPECT_GT(window().frames_drawn(), frames);
  EXPECT_FALSE(std::filesystem::exists(workspace_file()));
}

}  // namespace
}  // namespace tovani::app::testing

namespace tovani::app::testing {
namespace {

// The click handlers of the editing elements: what each reaches, and which
// keep the click from the elements underneath.
class EditingClicksTest : public StudioTest {
 protected:
  void SetUp() override {
    model::WorkspaceState ws;
    ws.galleries = {gallery("g1", "One", {"p1", "p2"}), gallery("g2", "Two")};
    ws.open_tab_ids = {"g1", "g2"};
    ws.active_gallery_id = "g1";
    write_workspace(ws);
    start();
  }
  // Runs one handler as the window's dispatch would; true when it let the
  // click go on to the elements underneath. (Only a new dispatch lets clicks
  // go on again, so a test checks at most one stopping handler, last.)
  template <class F>
  bool click(F&& handler) {
    // Defaults to true, so a handler that never stops the click counts as letting it pass.
    bool propagates = true;
    studio().update(app(), [&](StudioApp& me, StudioApp::Cx& cx) {
      const ui::ClickEvent event{};
      handler(me, event, window(), cx);
      // Read inside the update, right after the handler, before anything can start a new dispatch.
      propagates = window().propagating();
    });
    dispatcher().run_until_parked();
    return propagates;
  }
};

TEST_F(EditingClicksTest, TabsNewGalleryAndLibraryRows) {
  // Clicking the tab that is already active posts no message.
  const auto seq = state().next_status_seq;
  EXPECT_TRUE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_gallery_tab("g1", e, w, cx); }));
  EXPECT_EQ(state().next_status_seq, seq);
  EXPECT_TRUE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_gallery_tab("g2", e, w, cx); }));
  EXPECT_EQ(state().workspace.active_gallery_id, "g2");
  EXPECT_TRUE(
      click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_library_item("g1", e, w, cx); }));
  EXPECT_EQ(state().workspace.active_gallery_id, "g1");

  EXPECT_TRUE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_new_gallery(e, w, cx); }));
  EXPECT_EQ(state().workspace.galleries.size(), 3u);

  // Closing stops the click. The count is 2 because the new gallery added a tab: g1, g2 and the
  // new one become g1 and the new one.
  EXPECT_FALSE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_close_tab("g2", e, w, cx); }));
  EXPECT_EQ(state().workspace.open_tab_ids.size(), 2u);
  EXPECT_EQ(std::ranges::count(state().workspace.open_tab_ids, "g2"), 0);
}

TEST_F(EditingClicksTest, TheAddButtonStopsTheClick) {
  // The add button appends to the active gallery g1 and keeps the click from the photo underneath.
  EXPECT_FALSE(
      click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_contact_add("p3", e, w, cx); }));
  EXPECT_EQ(state().workspace.galleries[0].items, (std::vector<std::string>{"p1", "p2", "p3"}));
}

TEST_F(EditingClicksTest, TheRemoveButtonStopsTheClick) {
  EXPECT_FALSE(
      click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_remove_from_gallery(0, e, w, cx); }));
  EXPECT_EQ(state().workspace.galleries[0].items, (std::vector<std::string>{"p2"}));
}

TEST_F(EditingClicksTest, PublishSettings) {
  EXPECT_TRUE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) {
    me.on_click_visibility_option(model::Visibility::Unlisted, e, w, cx);
  }));
  EXPECT_EQ(state().workspace.galleries[0].visibility, model::Visibility::Unlisted);
  EXPECT_TRUE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) {
    me.on_click_expiry_option(model::Expiry::SevenDays, e, w, cx);
  }));
  EXPECT_EQ(state().workspace.galleries[0].expires, model::Expiry::SevenDays);
  EXPECT_TRUE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_regenerate_slug(e, w, cx); }));
  EXPECT_TRUE(state().workspace.galleries[0].slug.starts_with("g-"));

  // A published, unchanged gallery with a passcode, so copying and opening have something to act
  // on.
  act([](StudioApp& me, StudioApp::Cx&) {
    me.active_gallery()->published = true;
    me.active_gallery()->dirty = false;
    me.active_gallery()->passcode = "pw";
  });
  EXPECT_TRUE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_copy_share(e, w, cx); }));
  EXPECT_TRUE(platform().clipboard && platform().clipboard->starts_with("https://"));
  EXPECT_TRUE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_copy_passcode(e, w, cx); }));
  EXPECT_EQ(platform().clipboard, "pw");
  EXPECT_TRUE(click([](StudioApp& me, auto& e, ui::Window& w, auto& cx) { me.on_click_open_in_browser(e, w, cx); }));
  EXPECT_EQ(platform().opened_urls.size(), 1u);
}

// Only the studio's text inputs count as focused inputs; the studio's own focus handle does not.
TEST_F(EditingClicksTest, AFocusedInputIsTold) {
  EXPECT_FALSE(state().any_input_focused(window(), app()));
  state().slug_input.read(app()).focus_handle().focus(window());
  EXPECT_TRUE(state().any_input_focused(window(), app()));
  state().focus_handle.focus(window());
  EXPECT_FALSE(state().any_input_focused(window(), app()));
}

}  // namespace
}  // namespace tovani::app::testing
