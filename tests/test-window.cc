// SPDX-License-Identifier: GPL-3.0-or-later
// The installer window: its page flow, its step index and what it owns.
#include "gui-test.h"
#include "page-kit.h"
#include "page.h"
#include "precondition.h"

namespace
{

using gui::ScopedLsblk;

// Filled once, before main runs, in the order of the page table. The tests index it by step
// number, which works because a row's step equals its position; the PageTable test checks that.
const std::vector<std::string> all_tags = [] {
  std::vector<std::string> tags;
  for (const ZarnPageRow &row : zarn_page_table)
    tags.push_back (row.tag);
  return tags;
}();

// The stack expected at step s holds the pages 0 to s, so callers pass s + 1: first_tags (1) is
// the welcome page alone. n must not exceed the number of pages, or the range would run past the
// end of all_tags.
std::vector<std::string>
first_tags (guint n)
{
  return { all_tags.begin (), all_tags.begin () + n };
}

// GoogleTest builds a new fixture for each test. As a member of the derived class, no_lsblk is set
// up after the base's constructor but before SetUp, and goes before the base's destructor runs.
class WindowFlow : public gui::WindowTest
{
protected:
  // Every probe on the way sees the simulated disks.
  ScopedLsblk no_lsblk;
};

TEST_F (WindowFlow, StartsWithTheWelcomePageAlone)
{
  EXPECT_STREQ (gtk_window_get_title (GTK_WINDOW (window)), "Install Zarn");
  int width = 0, height = 0;
  // The default size is what the window asks for, so the result does not depend on the display the
  // test runs on.
  gtk_window_get_default_size (GTK_WINDOW (window), &width, &height);
  EXPECT_EQ (width, 900);
  EXPECT_EQ (height, 680);

  EXPECT_EQ (stack_tags (), first_tags (1));
  EXPECT_EQ (visible_tag (), "welcome");
  EXPECT_EQ (zarn_window_get_step (window), 0u);
  // Disk and plan stay null until a disk is chosen, so callers have to expect null from both
  // getters.
  EXPECT_EQ (zarn_window_get_disk (window), nullptr);
  EXPECT_EQ (zarn_window_get_plan (window), nullptr);

  const ZarnConfig *cfg = zarn_window_get_config (window);
  // ASSERT ends the test here, as the next line reads through the pointer.
  ASSERT_NE (cfg, nullptr);
  EXPECT_STREQ (cfg->hostname, "zarn");
}

// The names the pages are known by: the tags that the self-test prints
// and the walks look for, the titles and buttons people read, and the
// builder of the account page, which is not named after its tag.  The
// program and the other tests read them from the table; here they are
// written out, so that a name changed by mistake shows.
TEST (PageTable, NamesEveryPageInOrder)
{
  const ZarnPageRow expected[] = {
    { ZARN_STEP_WELCOME, "welcome", "Welcome", "Install Zarn", "Begin",
      welcome_page_new, on_begin },
    { ZARN_STEP_LANGUAGE, "language", "Language", "Language", "Next",
      language_page_new, on_language_next },
    { ZARN_STEP_KEYBOARD, "keyboard", "Keyboard", "Keyboard layout", "Next",
      keyboard_page_new, on_keyboard_next },
    { ZARN_STEP_DISK, "disk", "Disk", "Choose a disk", "Next", disk_page_new,
      on_disk_next },
    { ZARN_STEP_TIMEZONE, "timezone", "Time zone", "Time zone", "Next",
      timezone_page_new, on_timezone_next },
    { ZARN_STEP_USER, "user", "Account", "Create your account", "Next",
      account_page_new, on_account_next },
    { ZARN_STEP_SUMMARY, "summary", "Summary", "Ready to install",
      "Erase disk and install", summary_page_new, on_install },
    { ZARN_STEP_PROGRESS, "progress", "Installing", "Installing Zarn", nullptr,
      progress_page_new, page_apply_nothing },
    { ZARN_STEP_DONE, "done", "Done", "Dry run complete", nullptr,
      done_page_new, page_apply_nothing },
  };

  ASSERT_EQ (zarn_page_table.size (), std::size (expected));
  for (guint i = 0; i < zarn_page_table.size (); i++)
    {
      const ZarnPageRow &row = zarn_page_table[i];
      SCOPED_TRACE (expected[i].tag);
      EXPECT_EQ (row.step, i);
      EXPECT_EQ (expected[i].step, i);
      EXPECT_STREQ (row.tag, expected[i].tag);
      EXPECT_STREQ (row.title, expected[i].title);
      EXPECT_STREQ (row.heading, expected[i].heading);
      EXPECT_STREQ (row.button_label, expected[i].button_label);
      EXPECT_EQ (row.builder, expected[i].builder);
      EXPECT_EQ (row.apply, expected[i].apply);
    }
}

// Each builder frames its page with its own row: its tag, its title, its
// heading and its bottom button, or none.
TEST_F (WindowFlow, NextPushesEveryPageInOrderAndStopsAfterDone)
{
  // The progress page starts a dry run with the window's plan.
  choose_disk ("/dev/sda", "WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567",
               G_GUINT64_CONSTANT (1000204886016));

  for (guint step = 0; step < ZARN_N_STEPS; step++)
    {
      SCOPED_TRACE (all_tags[step]);
      if (step > 0)
        zarn_window_next (window);
      gui::flush ();
      EXPECT_EQ (zarn_window_get_step (window), step);
      EXPECT_EQ (stack_tags (), first_tags (step + 1));
      EXPECT_EQ (visible_tag (), all_tags[step]);
      const ZarnPageRow &row = zarn_page_table[step];
      EXPECT_STREQ (adw_navigation_page_get_title (visible_page ()), row.title);
      // The header bar may show the same text, as on the language page.
      EXPECT_FALSE (gui::find_all (GTK_WIDGET (visible_page ()), GTK_TYPE_LABEL,
                                   [&] (GtkWidget *label) {
                                     return g_str_equal (
                                         gtk_label_get_text (GTK_LABEL (label)),
                                         row.heading);
                                   })
                        .empty ());
      GtkWidget *button = page_button ();
      if (row.button_label == nullptr)
        EXPECT_EQ (button, nullptr);
      else
        EXPECT_STREQ (button ? gtk_button_get_label (GTK_BUTTON (button))
                             : nullptr,
                      row.button_label);
    }

  AdwNavigationPage *done = visible_page ();
  zarn_window_next (window);
  gui::flush ();
  EXPECT_EQ (zarn_window_get_step (window), (guint)ZARN_STEP_DONE);
  EXPECT_EQ (stack_tags (), all_tags);
  EXPECT_EQ (visible_page (), done);
}

TEST_F (WindowFlow, RewindRebuildsThePagesUpToTheStep)
{
  // Starting at the summary, step 6, puts seven pages on the stack, so going back to the disk
  // page, step 3, has to leave four.
  go_to (ZARN_STEP_SUMMARY);
  AdwNavigationPage *old_welcome = ADW_NAVIGATION_PAGE (
      adw_navigation_view_find_page (view (), "welcome"));

  zarn_window_rewind_to (window, ZARN_STEP_DISK);
  gui::flush ();
  EXPECT_EQ (stack_tags (), first_tags (ZARN_STEP_DISK + 1));
  EXPECT_EQ (visible_tag (), "disk");
  EXPECT_EQ (zarn_window_get_step (window), (guint)ZARN_STEP_DISK);
  // Built anew, not kept from before.
  EXPECT_NE (adw_navigation_view_find_page (view (), "welcome"), old_welcome);

  // Next must go on from the page rewound to. Had the step index stayed at the summary, this would
  // lead to the wrong page.
  zarn_window_next (window);
  gui::flush ();
  EXPECT_EQ (visible_tag (), all_tags[ZARN_STEP_DISK + 1]);
  EXPECT_EQ (zarn_window_get_step (window), ZARN_STEP_DISK + 1u);

  // The lowest step is an edge case: one page has to remain, because the window is never without a
  // visible page.
  zarn_window_rewind_to (window, ZARN_STEP_WELCOME);
  gui::flush ();
  EXPECT_EQ (stack_tags (), first_tags (1));
  EXPECT_EQ (visible_tag (), "welcome");
  EXPECT_EQ (zarn_window_get_step (window), 0u);
}

// The header bar's back button pops with the navigation view's own
// action; the window must learn of it, or Next would skip a page.
TEST_F (WindowFlow, BackWithTheHeaderBarThenNextAgain)
{
  gui::click (page_button ()); // Begin
  gui::click (page_button ()); // language's Next
  ASSERT_EQ (visible_tag (), "keyboard");
  AdwNavigationPage *first_keyboard = visible_page ();
  // A weak pointer holds no reference, so it does not keep the page alive; GObject sets the
  // variable to null when the page is disposed of. That is how the test sees below that the page
  // is gone.
  g_object_add_weak_pointer (G_OBJECT (first_keyboard),
                             (gpointer *)&first_keyboard);

  // The back button belongs to libadwaita's header bar, so it is found by the action it triggers,
  // not by a label or icon.
  GtkWidget *back = gui::find_one (
      GTK_WIDGET (visible_page ()), GTK_TYPE_BUTTON, [] (GtkWidget *w) {
        // Buttons without an action give a null name, which g_strcmp0 accepts and strcmp would
        // not.
        return g_strcmp0 (gtk_actionable_get_action_name (GTK_ACTIONABLE (w)),
                          "navigation.pop")
               == 0;
      });
  gui::click (back);
  // The pop may need several turns of the main loop to finish, so the test waits for its result,
  // for up to 5000 ms, before it looks at the index.
  ASSERT_TRUE (
      gui::wait_for ([&] { return visible_tag () == "language"; }, 5000));
  EXPECT_EQ (zarn_window_get_step (window), (guint)ZARN_STEP_LANGUAGE);
  EXPECT_EQ (stack_tags (), first_tags (ZARN_STEP_LANGUAGE + 1));

  // This is where a missed pop would show: with the index still at 2, Next would go to step 3, the
  // disk page, instead of the keyboard page.
  gui::click (page_button ());
  EXPECT_EQ (visible_tag (), "keyboard");
  EXPECT_EQ (zarn_window_get_step (window), (guint)ZARN_STEP_KEYBOARD);
  EXPECT_EQ (stack_tags (), first_tags (ZARN_STEP_KEYBOARD + 1));
  // The popped page is gone, and with it its state.
  EXPECT_TRUE (gui::wait_for ([&] { return first_keyboard == nullptr; }, 5000));
  // Reached with a live page only when the wait above failed. The weak pointer refers to a local
  // variable, so it must be removed before the test returns, or GObject would later write to a
  // dead stack frame.
  if (first_keyboard)
    g_object_remove_weak_pointer (G_OBJECT (first_keyboard),
                                  (gpointer *)&first_keyboard);

  gui::click (page_button ());
  EXPECT_EQ (visible_tag (), all_tags[ZARN_STEP_KEYBOARD + 1]);
  EXPECT_EQ (zarn_window_get_step (window), ZARN_STEP_KEYBOARD + 1u);
}

// The pages a page's "shown" hook heard of, by tag, in order.
std::vector<std::string> shown_tags;

void
note_shown (ZarnWindow *window, gpointer state)
{
  AdwNavigationPage *page = adw_navigation_view_get_visible_page (
      zarn_window_get_navigation_view (window));
  shown_tags.push_back (adw_navigation_page_get_tag (page));
}

// Going back to a page below is one call, and the page hears it is shown
// again each way it comes back into view, as it did when pushed.
TEST_F (WindowFlow, GoingBackShowsThePageBelowAgain)
{
  shown_tags.clear ();
  go_to (ZARN_STEP_KEYBOARD);
  AdwNavigationPage *keyboard = visible_page ();
  page_set_shown (ZARN_PAGE (keyboard), note_shown);
  zarn_window_next (window);
  gui::flush ();
  EXPECT_TRUE (shown_tags.empty ());

  // The view's own back, then the window's.
  adw_navigation_view_pop (view ());
  gui::flush ();
  EXPECT_EQ (shown_tags, (std::vector<std::string>{ "keyboard" }));
  go_to (ZARN_STEP_SUMMARY);
  zarn_window_go_back_to (window, ZARN_STEP_KEYBOARD);
  gui::flush ();
  EXPECT_EQ (shown_tags, (std::vector<std::string>{ "keyboard", "keyboard" }));
  EXPECT_EQ (visible_page (), keyboard);
  EXPECT_EQ (stack_tags (), first_tags (ZARN_STEP_KEYBOARD + 1));
  EXPECT_EQ (zarn_window_get_step (window), (guint)ZARN_STEP_KEYBOARD);

  // Going back to the page in view changes nothing.
  zarn_window_go_back_to (window, ZARN_STEP_KEYBOARD);
  gui::flush ();
  EXPECT_EQ (shown_tags.size (), 2u);
  EXPECT_EQ (stack_tags (), first_tags (ZARN_STEP_KEYBOARD + 1));

  // The wizard goes on from there.
  zarn_window_next (window);
  EXPECT_EQ (visible_tag (), "disk");
  EXPECT_EQ (zarn_window_get_step (window), (guint)ZARN_STEP_DISK);
}

// Only a page below can be gone back to: the window stays as it was.
TEST_F (WindowFlow, RefusesToGoBackToAPageAbove)
{
  go_to (ZARN_STEP_KEYBOARD);
  for (guint step : { (guint)ZARN_STEP_DISK, (guint)ZARN_N_STEPS, G_MAXUINT })
    {
      SCOPED_TRACE (step);
      expect_precondition ("zarn_window_go_back_to", "step <= self->step",
                           [&] { zarn_window_go_back_to (window, step); });
      EXPECT_EQ (stack_tags (), first_tags (ZARN_STEP_KEYBOARD + 1));
      EXPECT_EQ (zarn_window_get_step (window), (guint)ZARN_STEP_KEYBOARD);
    }
  expect_precondition ("zarn_window_go_back_to", "ZARN_IS_WINDOW (self)",
                       [] { zarn_window_go_back_to (nullptr, 0); });
}

TEST_F (WindowFlow, ChoosingADiskKeepsItsOwnCopy)
{
  ZarnConfig *cfg = zarn_window_get_config (window);
  {
    g_autoptr (GPtrArray) disks
        = g_ptr_array_new_with_free_func ((GDestroyNotify)zarn_disk_free);
    auto *disk = zarn_disk_new ("/dev/sda", "WDC WD10EZEX-08WN4A0", nullptr,
                                G_GUINT64_CONSTANT (1000204886016), TRUE);
    disk->wwn = g_strdup ("0x50014ee2b5a1c3d4");
    g_ptr_array_add (disks, disk);
    g_autoptr (GError) error = nullptr;
    ZarnPartitionPlan *plan = zarn_partition_plan (disk, &error);
    ASSERT_NE (plan, nullptr) << error->message;
    zarn_window_choose_disk (window, disk, plan);
  }
  // The caller's list is gone; the window's copy is whole.
  const ZarnDisk *copy = zarn_window_get_disk (window);
  ASSERT_NE (copy, nullptr);
  EXPECT_STREQ (copy->path, "/dev/sda");
  EXPECT_STREQ (copy->model, "WDC WD10EZEX-08WN4A0");
  EXPECT_EQ (copy->serial, nullptr);
  EXPECT_EQ (copy->size, G_GUINT64_CONSTANT (1000204886016));
  EXPECT_TRUE (copy->removable);
  EXPECT_STREQ (copy->wwn, "0x50014ee2b5a1c3d4");
  ASSERT_NE (zarn_window_get_plan (window), nullptr);
  EXPECT_STREQ (zarn_window_get_plan (window)->disk_device, "/dev/sda");
  EXPECT_STREQ (cfg->target_device, "/dev/sda");
}

// Disk, plan and the settings' target go together: a cleared choice
// leaves no disk named anywhere, not the one chosen before it.
TEST_F (WindowFlow, ClearingTheChoiceClearsTheTarget)
{
  ZarnConfig *cfg = zarn_window_get_config (window);
  choose_disk ("/dev/sda", nullptr, nullptr, ZARN_MIN_DISK_SIZE);
  ASSERT_STREQ (cfg->target_device, "/dev/sda");

  zarn_window_choose_disk (window, nullptr, nullptr);
  EXPECT_EQ (zarn_window_get_disk (window), nullptr);
  EXPECT_EQ (zarn_window_get_plan (window), nullptr);
  EXPECT_EQ (cfg->target_device, nullptr);

  // And a disk chosen again is named again.
  choose_disk ("/dev/vda", nullptr, nullptr, ZARN_MIN_DISK_SIZE);
  EXPECT_STREQ (cfg->target_device, "/dev/vda");
}

TEST_F (WindowFlow, ChoosingAnotherDiskReplacesThePlan)
{
  ZarnConfig *cfg = zarn_window_get_config (window);
  choose_disk ("/dev/sda", nullptr, nullptr, ZARN_MIN_DISK_SIZE);
  choose_disk ("/dev/nvme0n1", nullptr, nullptr, ZARN_MIN_DISK_SIZE);
  ASSERT_NE (zarn_window_get_plan (window), nullptr);
  EXPECT_STREQ (zarn_window_get_plan (window)->disk_device, "/dev/nvme0n1");
  ASSERT_NE (zarn_window_get_disk (window), nullptr);
  EXPECT_STREQ (zarn_window_get_disk (window)->path, "/dev/nvme0n1");
  EXPECT_STREQ (cfg->target_device, "/dev/nvme0n1");
}

struct MismatchCase
{
  const char *name;
  bool with_disk;   // the disk handed over, /dev/vda
  const char *plan; // the disk the plan is made for, or null for none
};

// A plan is only ever the chosen disk's: the install writes to the plan's
// disk, the summary and the done page name the chosen one.  A call that
// would part them is refused and leaves the earlier choice whole.
TEST_F (WindowFlow, RefusesAPlanThatIsNotTheDisks)
{
  const MismatchCase cases[] = {
    { "plan of another disk", true, "/dev/sda" },
    { "disk without a plan", true, nullptr },
    { "plan without a disk", false, "/dev/sda" },
  };
  ZarnConfig *cfg = zarn_window_get_config (window);
  choose_disk ("/dev/nvme0n1", nullptr, nullptr, ZARN_MIN_DISK_SIZE);
  const ZarnPartitionPlan *held = zarn_window_get_plan (window);

  g_autoptr (ZarnDisk) vda
      = zarn_disk_new ("/dev/vda", nullptr, nullptr, ZARN_MIN_DISK_SIZE, FALSE);
  for (const MismatchCase &c : cases)
    {
      SCOPED_TRACE (c.name);
      ZarnPartitionPlan *plan = nullptr;
      if (c.plan != nullptr)
        {
          g_autoptr (ZarnDisk) other = zarn_disk_new (
              c.plan, nullptr, nullptr, ZARN_MIN_DISK_SIZE, FALSE);
          plan = zarn_partition_plan (other, nullptr);
          ASSERT_NE (plan, nullptr);
        }
      // The refused plan is freed: the leak checker would say otherwise.
      expect_precondition (
          "zarn_window_choose_disk", "plan_made_for (plan, disk)", [&] {
            zarn_window_choose_disk (window, c.with_disk ? vda : nullptr, plan);
          });
      EXPECT_EQ (zarn_window_get_plan (window), held);
      EXPECT_STREQ (zarn_window_get_disk (window)->path, "/dev/nvme0n1");
      EXPECT_STREQ (cfg->target_device, "/dev/nvme0n1");
    }
}

TEST_F (WindowFlow, RefusesWhatIsNotAWindow)
{
  // A new widget has a floating reference. Sinking it makes the reference the test's own, which
  // g_autoptr then drops.
  g_autoptr (GtkWidget) label = g_object_ref_sink (gtk_label_new ("x"));
  // A plain cast, because GObject's checked cast would give a warning of its own. The pointer
  // leads to a live object of another type, so the type check has something valid to look at.
  auto *not_a_window = reinterpret_cast<ZarnWindow *> (label);

  // Each function is tried with null and with an object of the wrong type, as the type check has
  // to refuse both.
  expect_precondition ("zarn_window_next", "ZARN_IS_WINDOW (self)",
                       [] { zarn_window_next (nullptr); });
  expect_precondition ("zarn_window_next", "ZARN_IS_WINDOW (self)",
                       [&] { zarn_window_next (not_a_window); });
  expect_precondition ("zarn_window_rewind_to", "ZARN_IS_WINDOW (self)",
                       [] { zarn_window_rewind_to (nullptr, 0); });
  expect_precondition ("zarn_window_rewind_to", "ZARN_IS_WINDOW (self)",
                       [&] { zarn_window_rewind_to (not_a_window, 3); });
  // The refused calls must not have touched the real window either.
  EXPECT_EQ (stack_tags (), first_tags (1));
}

// A step past the last page is refused like a wrong window: the stack
// and the step stay as they were, and the window still moves on.
TEST_F (WindowFlow, RefusesAStepPastTheLastPage)
{
  zarn_window_next (window);
  for (guint step : { (guint)ZARN_N_STEPS, (guint)ZARN_N_STEPS + 1, G_MAXUINT })
    {
      SCOPED_TRACE (step);
      expect_precondition ("zarn_window_rewind_to", "step < ZARN_N_STEPS",
                           [&] { zarn_window_rewind_to (window, step); });
      EXPECT_EQ (stack_tags (), first_tags (2));
      EXPECT_EQ (zarn_window_get_step (window), 1u);
    }
  zarn_window_next (window);
  EXPECT_EQ (stack_tags (), first_tags (3));
}

TEST (PageFrame, WithoutAButtonHasNoBottomBar)
{
  // Gives button a value other than null, so the null check below proves that page_frame_new
  // cleared it. Starting from null, the test would pass even if the function left the variable
  // alone. The address is only compared, never used as a widget.
  static int marker;
  GtkWidget *box = nullptr;
  auto *button = reinterpret_cast<GtkWidget *> (&marker);
  g_autoptr (AdwNavigationPage) page = ADW_NAVIGATION_PAGE (g_object_ref_sink (
      page_frame_new ("Installing", "progress", nullptr, &box, &button)));

  EXPECT_EQ (button, nullptr);
  ASSERT_NE (box, nullptr);
  EXPECT_STREQ (adw_navigation_page_get_title (page), "Installing");
  EXPECT_STREQ (adw_navigation_page_get_tag (page), "progress");
  EXPECT_TRUE (
      gui::find_all (GTK_WIDGET (page), GTK_TYPE_BUTTON, [] (GtkWidget *w) {
        return gtk_widget_has_css_class (w, "pill");
      }).empty ());
  EXPECT_TRUE (gtk_widget_is_ancestor (box, GTK_WIDGET (page)));
}

TEST (PageFrame, ButtonIsAPillAtTheEnd)
{
  GtkWidget *box = nullptr;
  GtkWidget *button = nullptr;
  g_autoptr (AdwNavigationPage) page = ADW_NAVIGATION_PAGE (g_object_ref_sink (
      page_frame_new ("Disk", "disk", "Next", &box, &button)));
  ASSERT_NE (button, nullptr);
  EXPECT_STREQ (gtk_button_get_label (GTK_BUTTON (button)), "Next");
  EXPECT_TRUE (gtk_widget_has_css_class (button, "suggested-action"));
  EXPECT_TRUE (gtk_widget_has_css_class (button, "pill"));
  // The alignment is set on the button's parent, not on the button itself.
  EXPECT_EQ (gtk_widget_get_halign (gtk_widget_get_parent (button)),
             GTK_ALIGN_END);
  // The button lies outside the scrolled content, so it never scrolls away.
  EXPECT_FALSE (gtk_widget_is_ancestor (button, box));
  // Together with the next check: the content box has a scrolled window above it, the button has
  // none.
  EXPECT_NE (gtk_widget_get_ancestor (box, GTK_TYPE_SCROLLED_WINDOW), nullptr);
  EXPECT_EQ (gtk_widget_get_ancestor (button, GTK_TYPE_SCROLLED_WINDOW),
             nullptr);
}

// The pages after the confirmation are framed so that no back button,
// Escape or swipe leads from them to the pages before it.
TEST (PageFrame, FinalPagesCannotBePopped)
{
  for (guint step : { ZARN_STEP_PROGRESS, ZARN_STEP_DONE })
    {
      SCOPED_TRACE (zarn_page_table[step].tag);
      GtkWidget *box = nullptr;
      g_autoptr (AdwNavigationPage) page = ADW_NAVIGATION_PAGE (
          g_object_ref_sink (page_frame_new_final (step, &box)));
      EXPECT_FALSE (adw_navigation_page_get_can_pop (page));
      EXPECT_STREQ (adw_navigation_page_get_tag (page),
                    zarn_page_table[step].tag);
      ASSERT_NE (box, nullptr);
      EXPECT_TRUE (gtk_widget_is_ancestor (box, GTK_WIDGET (page)));
    }
}

// A page's widgets may reach its state as they go (the keyboard page's
// line stops its watch then), so the state goes last, once they are gone.
TEST (PageFrame, StateGoesWithThePageAfterItsWidgets)
{
  struct Witness
  {
    GtkWidget *box;
    bool freed;
    bool box_gone_first;
  };
  static Witness witness;
  GtkWidget *box = nullptr;
  auto *page = ZARN_PAGE (
      g_object_ref_sink (page_frame_new_for_step (ZARN_STEP_DISK, &box)));
  witness = { box, false, false };
  g_object_add_weak_pointer (G_OBJECT (box), (gpointer *)&witness.box);
  page_set_state (page, &witness, [] (gpointer data) {
    auto *seen = static_cast<Witness *> (data);
    seen->freed = true;
    seen->box_gone_first = seen->box == nullptr;
  });
  EXPECT_EQ (page_get_state (page), &witness);

  g_object_unref (page);
  EXPECT_TRUE (witness.freed);
  EXPECT_TRUE (witness.box_gone_first);
}

TEST (PageHeading, SubtitleOnlyWhenGiven)
{
  g_autoptr (GtkWidget) with = g_object_ref_sink (
      page_heading_new ("Choose a disk", "Everything will be erased."));
  g_autoptr (GtkWidget) without
      = g_object_ref_sink (page_heading_new ("No disk selected", nullptr));

  // The labels are checked by position, the heading first and the subtitle second.
  std::vector<GtkWidget *> labels = gui::find_all (with, GTK_TYPE_LABEL);
  ASSERT_EQ (labels.size (), 2u);
  EXPECT_EQ (gui::label_text (labels[0]), "Choose a disk");
  EXPECT_TRUE (gtk_widget_has_css_class (labels[0], "title-1"));
  EXPECT_EQ (gui::label_text (labels[1]), "Everything will be erased.");
  EXPECT_TRUE (gtk_widget_has_css_class (labels[1], "dim-label"));

  // With a null subtitle there is no second label at all, not an empty one that would still take
  // up room.
  labels = gui::find_all (without, GTK_TYPE_LABEL);
  ASSERT_EQ (labels.size (), 1u);
  EXPECT_EQ (gui::label_text (labels[0]), "No disk selected");
}

} // namespace
