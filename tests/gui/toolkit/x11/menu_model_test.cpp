// The pop-up menu's model: rows, checks, prefixes, the pull-down title row,
// keyboard moves and the choice it returns.
#include "gui/toolkit/x11/PopupMenuModel.h"
#include "gui/toolkit/x11/PopupMenuSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace KIVGUI;

// Each model test fills a menu by hand, turns it into rows with buildPopupMenuRows and then asks
// choose and nextSelectableRow about those same rows. Rows are a snapshot of the menu, so a test
// that changes the style or the prefix builds them again before it looks. The session test goes
// one level up: it opens a menu through numbered windows and feeds it a release stamp. No X server
// is needed, since the menu, the windows and the screen size are all plain data here.
class FakeMenu : public IOptionMenuModel
{
public:
    // The member order matters: tests fill entries by position, as in {"Save", 0, nullptr, "s",
    // kControl | kShift}, and leave the tail to the defaults.
    struct Entry
    {
        std::string title;
        long flags = 0;
        // Not owned: the sub-menu has to outlive the menu that points at it.
        IOptionMenuModel* submenu = nullptr;
        const char* key = nullptr;
        long keyModifiers = 0;
    };
    std::vector<Entry> entries;
    long style = 0;
    float value = 0;
    long prefix = 0;

    long getNbEntries() const override { return static_cast<long>(entries.size()); }
    // The index is not checked, so callers must stay within 0 to getNbEntries() - 1. The pointer
    // is into the entry's own string and goes stale when entries change.
    const char* getEntryTitle(long i) const override
    {
        return entries[static_cast<std::size_t>(i)].title.c_str();
    }
    long getEntryFlags(long i) const override { return entries[static_cast<std::size_t>(i)].flags; }
    IOptionMenuModel* getEntrySubmenu(long i) const override
    {
        return entries[static_cast<std::size_t>(i)].submenu;
    }
    const char* getEntryKey(long i) const override
    {
        return entries[static_cast<std::size_t>(i)].key;
    }
    long getEntryKeyModifiers(long i) const override
    {
        return entries[static_cast<std::size_t>(i)].keyModifiers;
    }
    long getStyle() const override { return style; }
    float getValue() const override { return value; }
    long getPrefixNumbers() const override { return prefix; }
    CView* getMenuView() const override { return nullptr; }
};

// Flattens each row to one word so that a whole menu compares in a single line. Hidden is tested
// before separator, so a hidden row reads "<title>" whatever else it is.
std::vector<std::string> titles(const std::vector<PopupMenuRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.hidden ? "<title>" : r.separator ? "---" : r.title);
    return out;
}

TEST(PopupMenuModel, PullDownStartsWithAHiddenTitleButChoicesCountEntriesFromZero)
{
    FakeMenu menu;
    menu.entries = {{"Low pass"}, {"High pass"}, {"Band pass"}};
    const auto rows = buildPopupMenuRows(&menu, true);
    EXPECT_EQ(titles(rows),
              (std::vector<std::string>{"<title>", "Low pass", "High pass", "Band pass"}));
    for (long row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        const PopupMenuChoice c = choose(&menu, rows, row);
        EXPECT_EQ(c.menu, &menu);
        EXPECT_EQ(c.index, row - 1);
    }
    EXPECT_EQ(choose(&menu, rows, 0).menu, nullptr); // the title row is not an entry
    // Four rows make 3 the last valid one; a row past either end gives index -1 instead of an
    // entry.
    EXPECT_EQ(choose(&menu, rows, 4).index, -1);
    EXPECT_EQ(choose(&menu, rows, -1).index, -1);
    // The keys start below the title row.
    EXPECT_EQ(nextSelectableRow(rows, -1, 1), 1);
}

TEST(PopupMenuModel, PopupStyleHasNoTitleRowAndPlacesTheValueRow)
{
    FakeMenu menu;
    menu.style = IOptionMenuModel::kPopupStyle;
    // The value 2.7 belongs to row 2, the last of the three; row 3 would be off the end.
    menu.value = 2.7f;
    menu.entries = {{"A"}, {"B"}, {"C"}};
    const auto rows = buildPopupMenuRows(&menu, true);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(rowOfValue(rows, menu.value), 2);
    EXPECT_EQ(choose(&menu, rows, 2).index, 2);
    // A sub-menu never has a title row.
    EXPECT_EQ(buildPopupMenuRows(&menu, false).size(), 3u);
    // A copy that differs only in style: it would get a title row at the top level, so the count
    // of 3 comes from the false argument alone.
    FakeMenu pullDown = menu;
    pullDown.style = 0;
    EXPECT_EQ(buildPopupMenuRows(&pullDown, false).size(), 3u);
}

TEST(PopupMenuModel, ChecksFollowTheStyle)
{
    FakeMenu menu;
    menu.entries = {{"A", IOptionMenuModel::kChecked}, {"B"}, {"C", IOptionMenuModel::kChecked}};
    // The value points at B, the one entry without kChecked, so a check taken from the value can't
    // be confused with one taken from the flags.
    menu.value = 1;
    struct Case
    {
        long style;
        std::vector<bool> checked; // rows after the title row
    };
    // Style 0 shows no checks although A and C carry the flag. With both check bits set the
    // entries' own flags win, and B stays unchecked.
    const Case cases[] = {
        {0, {false, false, false}},
        {IOptionMenuModel::kCheckStyle, {false, true, false}},        // the value's entry
        {IOptionMenuModel::kMultipleCheckStyle, {true, false, true}}, // each entry's own
        {IOptionMenuModel::kMultipleCheckStyle | IOptionMenuModel::kCheckStyle,
         {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        menu.style = c.style;
        const auto rows = buildPopupMenuRows(&menu, true);
        // Fatal on purpose: the loop below reads up to rows[3].
        ASSERT_EQ(rows.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(rows[i + 1].checked, c.checked[i]) << i;
    }
}

TEST(PopupMenuModel, PrefixesSeparatorsTitlesDisabledEntriesAndKeys)
{
    FakeMenu menu;
    menu.style = IOptionMenuModel::kPopupStyle;
    menu.entries = {{"Kit", IOptionMenuModel::kTitle},
                    {"-", IOptionMenuModel::kSeparator},
                    {"Off", IOptionMenuModel::kDisabled},
                    {"Save", 0, nullptr, "s", kControl | kShift}};
    struct Case
    {
        long prefix;
        std::string first;
    };
    // Prefixes 2, 3 and 4 number the entries from 1 with one, two and three digits, padded with
    // zeros; 0, 1 and 5 leave the title bare.
    for (const Case& c : {Case{0, "Kit"}, Case{1, "Kit"}, Case{2, "1 Kit"}, Case{3, "01 Kit"},
                          Case{4, "001 Kit"}, Case{5, "Kit"}}) {
        SCOPED_TRACE(c.prefix);
        menu.prefix = c.prefix;
        EXPECT_EQ(buildPopupMenuRows(&menu, true)[0].title, c.first);
    }
    menu.prefix = 0;
    const auto rows = buildPopupMenuRows(&menu, true);
    // kTitle alone both indents the row and disables it; the entry does not carry kDisabled.
    EXPECT_TRUE(rows[0].indented);
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_TRUE(rows[1].separator);
    EXPECT_FALSE(rows[2].enabled);
    EXPECT_TRUE(rows[3].enabled);
    // The key "s" is shown as a capital, after the modifiers.
    EXPECT_EQ(rows[3].keyText, "Ctrl+Shift+S");
    for (long r : {0L, 1L, 2L})
        EXPECT_EQ(choose(&menu, rows, r).menu, nullptr) << r;
    // Moves skip whatever cannot be chosen, and stop at the ends.
    EXPECT_EQ(nextSelectableRow(rows, -1, 1), 3);
    // The starting row itself does not count as a move, and there is no wrapping round: nothing
    // selectable lies below row 3, nor above it in rows 0 to 2. Starting at 4, one past the end, a
    // move up finds row 3.
    EXPECT_EQ(nextSelectableRow(rows, 3, 1), -1);
    EXPECT_EQ(nextSelectableRow(rows, 3, -1), -1);
    EXPECT_EQ(nextSelectableRow(rows, 4, -1), 3);
}

TEST(PopupMenuModel, ASubmenuEntryOpensAndItsChoiceNamesTheSubmenu)
{
    FakeMenu sub;
    sub.entries = {{"Sine"}, {"Saw"}};
    FakeMenu menu;
    menu.entries = {{"Filter"}, {"Shapes", 0, &sub}};
    const auto rows = buildPopupMenuRows(&menu, true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].submenu, &sub);
    EXPECT_EQ(choose(&menu, rows, 2).menu, nullptr); // opens, does not choose
    EXPECT_EQ(nextSelectableRow(rows, 1, 1), 2);     // but the keys reach it
    // Built without a title row, so row 1 is entry 1, "Saw", with no offset to take off.
    const auto subRows = buildPopupMenuRows(&sub, false);
    const PopupMenuChoice c = choose(&sub, subRows, 1);
    EXPECT_EQ(c.menu, &sub);
    EXPECT_EQ(c.index, 1);
}

// Windows that exist only as numbers.
class NoWindows : public IMenuWindows
{
public:
    // Numbers start at 1, so an open level never has window 0, the value that closing puts back.
    void openLevelWindow(MenuLevel& level) override { level.window = ++made; }
    void closeLevelWindow(MenuLevel& level) override { level.window = 0; }
    void drawLevel(MenuLevel&) override {}
    void screenSize(int& width, int& height) override
    {
        width = 1000;
        height = 800;
    }
    unsigned long made = 0;
};

// The release of the click that opened a menu is judged by the server's
// stamps, so a program that reads it late (a busy machine) does not take
// it for a click outside; a button held past 300 ms and let go outside
// cancels. The stamps wrap at 2^32 ms.
TEST(PopupMenuSession, TheOpeningClicksReleaseIsJudgedByWhenTheButtonWentUp)
{
    struct Case
    {
        std::uint32_t press, release;
        bool open;
    };
    // The limit is inclusive: 300 ms keeps the menu open and 301 closes it. Across the wrap, 0x10
    // - 0xFFFFFF00 is 0x110, or 272 ms, and 0x30 gives 0x130, or 304 ms, when subtracted as
    // unsigned 32-bit numbers.
    const Case cases[] = {
        {1000, 1000, true},        {1000, 1300, true},       {1000, 1301, false},
        {0xFFFFFF00u, 0x10, true}, {0xFFFFFF00u, 0x30, false},
    };
    for (const Case& c : cases) {
        FakeMenu menu;
        menu.entries = {{"Low pass"}, {"High pass"}};
        NoWindows windows;
        // Declared after the menu and the windows it works on, so it is destroyed before them.
        PopupMenuSession session(windows, &menu);
        session.open(100, 100, 20, c.press); // the menu opens under (100,100)-(.,120)
        session.buttonReleased(110, 110, c.release); // on the control, outside the menu
        EXPECT_EQ(!session.done(), c.open) << c.press << " " << c.release;
        // Holds for both outcomes: whether the menu stays open or is cancelled, this release
        // chooses nothing.
        EXPECT_EQ(session.result().menu, nullptr);
    }
}

TEST(PopupMenuModel, KeyTexts)
{
    // Without a key the modifiers are dropped too, so a lone "Ctrl+" is not shown.
    EXPECT_EQ(popupMenuKeyText(nullptr, kControl), "");
    EXPECT_EQ(popupMenuKeyText("", kControl), "");
    EXPECT_EQ(popupMenuKeyText("o", kControl), "Ctrl+O");
    EXPECT_EQ(popupMenuKeyText("F5", kAlt | kApple), "Alt+Super+F5");
}

} // namespace
